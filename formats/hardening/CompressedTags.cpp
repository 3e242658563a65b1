#include "formats/hardening/CompressedTags.h"
#include "formats/hardening/Id3v2.h"

namespace
{
    // More chunks than a real WAV or AIFF header holds: the search stops there.
    constexpr int maxChunks = 100000;

    juce::int64 bigEndian (const unsigned char* b)
    {
        return (juce::int64) juce::ByteOrder::bigEndianInt (b);
    }

    bool looksLikeFrameId (const unsigned char* id)
    {
        for (int i = 0; i < 4; ++i)
            if (! ((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9')))
                return false;

        return true;
    }

    /** Where a frame header at `position` ends the tag, or holds a frame id. */
    bool frameOrEndAt (juce::InputStream& stream, juce::int64 position, juce::int64 end)
    {
        unsigned char id[4] {};

        if (position >= end)
            return position == end;

        return stream.setPosition (position) && stream.read (id, 4) == 4 && (id[0] == 0 || looksLikeFrameId (id));
    }

    /** Walks the frames of an ID3v2.3 or 2.4 tag as FFmpeg does: raw headers, even in an
        unsynchronised tag. */
    void findInTag (juce::InputStream& stream, juce::int64 tagStart, juce::int64 limit, std::vector<juce::int64>& found)
    {
        unsigned char header[10] {};

        if (! stream.setPosition (tagStart) || stream.read (header, 10) != 10 || std::memcmp (header, "ID3", 3) != 0)
            return;

        const int version = header[3];

        // ID3v2.2 knows no compressed frames (FFmpeg skips a tag that says it is compressed).
        if (version != 3 && version != 4)
            return;

        const auto end = juce::jmin (limit, tagStart + 10 + Id3v2::syncsafe (header + 6));
        auto position = tagStart + 10;

        if ((header[5] & 0x40) != 0)
        {
            unsigned char size[4] {};

            if (stream.read (size, 4) != 4)
                return;

            position += version == 4 ? Id3v2::syncsafe (size) : 4 + bigEndian (size);
        }

        while (position + 10 <= end)
        {
            unsigned char frame[10] {};

            if (! stream.setPosition (position) || stream.read (frame, 10) != 10 || frame[0] == 0)
                return;

            // ID3v2.4 sizes are syncsafe, but some writers put plain ones: the one that leads
            // to another frame is the one FFmpeg follows too.
            auto size = version == 4 ? Id3v2::syncsafe (frame + 4) : bigEndian (frame + 4);

            if (version == 4 && ! frameOrEndAt (stream, position + 10 + size, end)
                && frameOrEndAt (stream, position + 10 + bigEndian (frame + 4), end))
                size = bigEndian (frame + 4);

            // Compressed: 2.4's flag, and 2.3's.
            const auto flags = (frame[8] << 8) | frame[9];

            if ((flags & 0x0088) != 0)
                if (found.push_back (position); found.size() > CompressedTags::maxFrames)
                    return;

            position += 10 + size;
        }
    }

    /** The ID3v2 tags in the chunks of a RIFF WAVE (little-endian sizes) or an AIFF FORM (big-endian). */
    void findInChunks (juce::InputStream& stream, bool bigEndianSizes, std::vector<juce::int64>& found)
    {
        const auto fileLength = stream.getTotalLength();
        juce::int64 position = 12;

        for (int chunks = 0; chunks < maxChunks && position + 8 <= fileLength && found.size() <= CompressedTags::maxFrames; ++chunks)
        {
            unsigned char head[8] {};

            if (! stream.setPosition (position) || stream.read (head, 8) != 8)
                return;

            const auto size = bigEndianSizes ? bigEndian (head + 4) : (juce::int64) juce::ByteOrder::littleEndianInt (head + 4);

            if (std::memcmp (head, "id3 ", 4) == 0 || std::memcmp (head, "ID3 ", 4) == 0)
                findInTag (stream, position + 8, position + 8 + size, found);

            position += 8 + size + (size & 1);
        }
    }
}

std::vector<juce::int64> CompressedTags::find (juce::InputStream& stream)
{
    std::vector<juce::int64> found;
    unsigned char head[12] {};

    if (! stream.setPosition (0) || stream.read (head, 12) != 12)
        return found;

    if ((std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0) && std::memcmp (head + 8, "WAVE", 4) == 0)
    {
        findInChunks (stream, false, found);
        return found;
    }

    if (std::memcmp (head, "FORM", 4) == 0 && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0))
    {
        findInChunks (stream, true, found);
        return found;
    }

    // Tags one after another at the start, as FFmpeg reads them.
    for (juce::int64 position = 0; found.size() <= maxFrames;)
    {
        unsigned char header[10] {};

        if (! stream.setPosition (position) || stream.read (header, 10) != 10 || std::memcmp (header, "ID3", 3) != 0)
            break;

        findInTag (stream, position, stream.getTotalLength(), found);
        position += Id3v2::tagSize (header);
    }

    return found;
}
