/*
 * Passes reads through to another stream, writing JUNK over four bytes at each listed offset in
 * the caller's buffer.
 */
#include "formats/MaskedInputStream.h"

MaskedInputStream::MaskedInputStream (juce::InputStream& s, std::vector<juce::int64> offsets)
    : source (s), maskedIdOffsets (std::move (offsets))
{
}

int MaskedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto start = source.getPosition();
    const auto count = source.read (destBuffer, maxBytesToRead);
    auto* bytes = static_cast<char*> (destBuffer);
    static constexpr char junk[] = "JUNK";

    // Tested byte by byte, as an id may straddle reads: for offset 100, a read from 102 gets only
    // "NK".
    for (const auto offset : maskedIdOffsets)
        for (int i = 0; i < 4; ++i)
            if (const auto at = offset + i - start; at >= 0 && at < count)
                bytes[at] = junk[i];

    return count;
}
