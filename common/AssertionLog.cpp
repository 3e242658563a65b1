// Built only into the AddressSanitizer build, where our code's assertions (the thread rules
// among them) are logged while JUCE's modules are compiled as shipped, with theirs off: this
// is the logger those modules would otherwise have held. The text is JUCE's own, which the
// tests look for in every output.
#include <juce_core/juce_core.h>
#include <cstdio>

namespace juce
{
    void JUCE_CALLTYPE logAssertion (const char* const filename, const int lineNum) noexcept
    {
        const auto* name = std::strrchr (filename, '/');
        std::fprintf (stderr, "JUCE Assertion failure in %s:%d\n", name != nullptr ? name + 1 : filename, lineNum);
        std::fflush (stderr);
    }
}
