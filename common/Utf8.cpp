/*
 * Copies well-formed UTF-8 sequences whole and puts U+FFFD for each byte that starts none, then
 * tries again at the next byte.
 */
#include "common/Utf8.h"

std::string Utf8::valid (const char* text)
{
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (size_t i = 0; bytes[i] != 0;)
    {
        const auto lead = bytes[i];
        const auto length = lead < 0x80 ? 1 : (lead >= 0xc2 && lead <= 0xdf) ? 2 : (lead >= 0xe0 && lead <= 0xef) ? 3
                          : (lead >= 0xf0 && lead <= 0xf4) ? 4 : 0;
        auto valid = length > 0;

        // The terminating zero is no continuation byte, so a sequence cut short at the end fails
        // here before anything past it is read.
        for (int k = 1; valid && k < length; ++k)
            valid = (bytes[i + (size_t) k] & 0xc0) == 0x80;

        // Overlong forms, surrogates and code points past U+10FFFF.
        if (valid && length == 3)
            valid = ! (lead == 0xe0 && bytes[i + 1] < 0xa0) && ! (lead == 0xed && bytes[i + 1] >= 0xa0);
        if (valid && length == 4)
            valid = ! (lead == 0xf0 && bytes[i + 1] < 0x90) && ! (lead == 0xf4 && bytes[i + 1] >= 0x90);

        if (valid)
        {
            out.append (text + i, (size_t) length);
            i += (size_t) length;
        }
        else
        {
            // Only one byte is skipped: "\xe2A" gives U+FFFD and keeps the A.
            out += "\xef\xbf\xbd";
            ++i;
        }
    }

    return out;
}
