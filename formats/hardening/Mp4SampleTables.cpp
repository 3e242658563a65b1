/*
 * Adds up the bytes that the sample size tables of an MP4 claim and compares the sum with the
 * file's length. descend() follows one fixed path of box types from the top level, and
 * checkTables() reads the tables at its end. Both walk with forEachBox() on a shared budget, and
 * running out of it refuses the file.
 */
#include "formats/hardening/Mp4SampleTables.h"

namespace
{
    // More boxes than a real file's headers hold: the walk stops there.
    constexpr int maxBoxes = 100000;

    struct Box
    {
        char type[4] {};
        juce::int64 start = 0, end = 0; // of its contents
    };

    bool readBox (juce::InputStream& stream, juce::int64 position, juce::int64 parentEnd, Box& box)
    {
        unsigned char head[8] {};

        if (position + 8 > parentEnd || ! stream.setPosition (position) || stream.read (head, 8) != 8)
            return false;

        std::memcpy (box.type, head + 4, 4);
        auto size = (juce::int64) juce::ByteOrder::bigEndianInt (head);
        box.start = position + 8;

        // A size of 1 means that the real one follows as 64 bits, which makes the header 16 bytes
        // long.
        if (size == 1)
        {
            unsigned char large[8] {};

            if (stream.read (large, 8) != 8)
                return false;

            // Limited while still unsigned: a huge value would turn negative in the cast.
            size = (juce::int64) juce::jmin (juce::ByteOrder::bigEndianInt64 (large), (juce::uint64) parentEnd);
            box.start += 8;
        }

        // The size counts the header, so it is added to position, not to start. 0 means up to the
        // parent's end.
        box.end = size == 0 ? parentEnd : juce::jmin (parentEnd, position + size);
        // Refuses a size smaller than the header, so that the walk moves forward: size 4 at
        // position 100 would end at 104, before the contents at 108.
        return box.end >= box.start;
    }

    bool is (const Box& box, const char* type)    { return std::memcmp (box.type, type, 4) == 0; }

    /** Calls `visit` for each box in the range, until the boxes end or the budget does. */
    template <typename Visit>
    void forEachBox (juce::InputStream& stream, juce::int64 start, juce::int64 end, int& budget, Visit&& visit)
    {
        for (auto position = start; position < end && budget > 0; --budget)
        {
            Box box;

            if (! readBox (stream, position, end, box))
                return;

            visit (box);
            position = box.end;
        }
    }
}

bool Mp4SampleTables::fitTheFile (juce::InputStream& stream)
{
    const auto fileLength = stream.getTotalLength();
    Box first;

    if (! readBox (stream, 0, fileLength, first) || ! (is (first, "ftyp") || is (first, "moov") || is (first, "mdat")
                                                       || is (first, "wide") || is (first, "free")))
        return true;

    int budget = maxBoxes;
    juce::int64 claimedBytes = 0;

    // Every sample has a byte at least, and the tracks' samples don't share them.
    const auto checkTables = [&] (const Box& stbl)
    {
        forEachBox (stream, stbl.start, stbl.end, budget, [&] (const Box& table)
        {
            unsigned char fields[12] {};

            if (! (is (table, "stsz") || is (table, "stz2")) || ! stream.setPosition (table.start) || stream.read (fields, 12) != 12)
                return;

            const auto count = (juce::int64) juce::ByteOrder::bigEndianInt (fields + 8);
            // In stsz, 0 here means that the sizes differ and are listed one by one; stz2 has no
            // common size. Both count one byte a sample, so a million samples claim a million
            // bytes.
            const auto size = is (table, "stsz") ? (juce::int64) juce::ByteOrder::bigEndianInt (fields + 4) : 0;
            claimedBytes += count * juce::jmax ((juce::int64) 1, size);
        });
    };

    const std::vector<const char*> path { "moov", "trak", "mdia", "minf", "stbl" };

    std::function<void (juce::int64, juce::int64, size_t)> descend = [&] (juce::int64 start, juce::int64 end, size_t depth)
    {
        forEachBox (stream, start, end, budget, [&] (const Box& box)
        {
            // Once the claims exceed the file the answer is known, and the remaining boxes aren't
            // entered.
            if (claimedBytes > fileLength || ! is (box, path[depth]))
                return;

            if (depth + 1 == path.size())
                checkTables (box);
            else
                descend (box.start, box.end, depth + 1);
        });
    };

    descend (0, fileLength, 0);
    return budget > 0 && claimedBytes <= fileLength;
}
