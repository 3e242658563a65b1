/*
 * Passes a source stream through, overwriting the listed ids in each block after it is read. The
 * offsets are positions in the source.
 */
#include "formats/hardening/MaskedInputStream.h"

MaskedInputStream::MaskedInputStream (juce::InputStream& s, std::vector<juce::int64> offsets)
    : source (s), maskedIdOffsets (std::move (offsets))
{
    // The binary search in read() needs ascending order.
    std::sort (maskedIdOffsets.begin(), maskedIdOffsets.end());
}

int MaskedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    // Taken before the read moves it. With an id at 100 and a read from 102, its last two bytes
    // become "NK".
    const auto start = source.getPosition();
    const auto count = source.read (destBuffer, maxBytesToRead);
    auto* bytes = static_cast<char*> (destBuffer);
    static constexpr char junk[] = "JUNK";

    // Only the ids that overlap what was read: constant work for a read however many there are.
    for (auto it = std::lower_bound (maskedIdOffsets.begin(), maskedIdOffsets.end(), start - 3);
         it != maskedIdOffsets.end() && *it < start + count; ++it)
        for (int i = 0; i < 4; ++i)
            if (const auto at = *it + i - start; at >= 0 && at < count)
                bytes[at] = junk[i];

    return count;
}
