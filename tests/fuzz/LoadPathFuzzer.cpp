// libFuzzer target over the program's load path (see LoadPath.h). Built by
// scripts/fuzz.sh with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
#include "LoadPath.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    LoadPath::run (data, size);
    return 0;
}
