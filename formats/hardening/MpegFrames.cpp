#include "formats/hardening/MpegFrames.h"
#include "formats/hardening/Id3v2.h"

namespace
{
    struct MpegFrameHeader
    {
        int version = 0;      // 1 = MPEG-1, 2 = MPEG-2, 3 = MPEG-2.5
        int layer = 0;        // 1, 2 or 3
        int sampleRate = 0;
        int length = 0;       // bytes, header included
    };

    bool parseMpegFrameHeader (juce::uint32 h, MpegFrameHeader& frame)
    {
        if ((h & 0xffe00000u) != 0xffe00000u)
            return false;

        const auto versionBits = (h >> 19) & 3, layerBits = (h >> 17) & 3;
        const auto bitrateIndex = (int) ((h >> 12) & 15), rateIndex = (int) ((h >> 10) & 3);
        const auto padding = (int) ((h >> 9) & 1);

        // Free format (index 0) has no computable frame length; 15 and the others are invalid.
        if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            return false;

        frame.version = versionBits == 3 ? 1 : (versionBits == 2 ? 2 : 3);
        frame.layer = 4 - (int) layerBits;

        static constexpr int rates[3][3] { { 44100, 48000, 32000 }, { 22050, 24000, 16000 }, { 11025, 12000, 8000 } };
        static constexpr int kbps[5][15] {
            { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // MPEG-1 layer I
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },    // MPEG-1 layer II
            { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },     // MPEG-1 layer III
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },    // MPEG-2/2.5 layer I
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },         // MPEG-2/2.5 layers II, III
        };

        frame.sampleRate = rates[frame.version - 1][rateIndex];
        const auto table = frame.version == 1 ? frame.layer - 1 : (frame.layer == 1 ? 3 : 4);
        const auto bitrate = kbps[table][bitrateIndex] * 1000;

        if (frame.layer == 1)
            frame.length = (12 * bitrate / frame.sampleRate + padding) * 4;
        else if (frame.layer == 3 && frame.version != 1)
            frame.length = 72 * bitrate / frame.sampleRate + padding;
        else
            frame.length = 144 * bitrate / frame.sampleRate + padding;

        return frame.length > 4;
    }

    juce::uint32 readHeaderAt (juce::InputStream& stream, juce::int64 position)
    {
        unsigned char bytes[4] {};

        if (! stream.setPosition (position) || stream.read (bytes, 4) != 4)
            return 0;

        return juce::ByteOrder::bigEndianInt (bytes);
    }
}

namespace
{
    /** Where the audio starts after any ID3v2 tags (some taggers write two or more). */
    juce::int64 skipId3v2Tags (juce::InputStream& stream, juce::int64 start)
    {
        constexpr int maxTags = 8;

        for (int tags = 0; tags < maxTags; ++tags)
        {
            unsigned char id3[10] {};

            if (! stream.setPosition (start) || stream.read (id3, 10) != 10 || std::memcmp (id3, "ID3", 3) != 0)
                break;

            start += Id3v2::tagSize (id3);
        }

        return start;
    }

    /** True if `count` frames of one kind follow each other from this position, or frames
        of one kind run from it to the end of the stream. */
    bool framesFollowEachOther (juce::InputStream& stream, juce::int64 position, int count)
    {
        MpegFrameHeader first;

        if (! parseMpegFrameHeader (readHeaderAt (stream, position), first))
            return false;

        const auto length = stream.getTotalLength();
        position += first.length;

        for (int found = 1; found < count; ++found)
        {
            MpegFrameHeader next;

            if (position == length && found > 1)
                return true;

            if (! parseMpegFrameHeader (readHeaderAt (stream, position), next) || next.version != first.version
                || next.layer != first.layer || next.sampleRate != first.sampleRate)
                return false;

            position += next.length;
        }

        return true;
    }
}

MpegFrames::AudioStart MpegFrames::findAudioStart (juce::InputStream& stream)
{
    const auto afterTags = skipId3v2Tags (stream, stream.getPosition());
    auto start = afterTags;

    // Encoders may pad with zeros before the first frame; two frames in a row from there
    // are a file of MPEG audio.
    constexpr int maxPadding = 4096;

    for (int skipped = 0; skipped < maxPadding; ++skipped)
    {
        stream.setPosition (start);

        if (stream.readByte() != 0)
            break;

        ++start;
    }

    if (framesFollowEachOther (stream, start, 2))
        return { start, false };

    // Further on (a ripper's padding, junk, a broken frame or two), as other players find
    // it: within a bounded stretch, and only where four frames of one kind follow each
    // other, which noise practically never holds.
    constexpr int searched = 1 << 20, maxFrameLength = 2881;
    juce::MemoryBlock window;

    if (! stream.setPosition (afterTags))
        return {};

    stream.readIntoMemoryBlock (window, searched + 4 * maxFrameLength);
    juce::MemoryInputStream inWindow (window, false);
    const auto* bytes = static_cast<const unsigned char*> (window.getData());

    for (size_t i = 0; i + 4 <= window.getSize() && i < (size_t) searched; ++i)
        if (bytes[i] == 0xff && (bytes[i + 1] & 0xe0) == 0xe0 && framesFollowEachOther (inWindow, (juce::int64) i, 4))
            return { afterTags + (juce::int64) i, true };

    return {};
}

bool MpegFrames::sampleRateChanges (juce::InputStream& stream, juce::int64 start)
{
    // Frame to frame, as the decoder goes, past tags and junk between files joined into
    // one: two frames in a row at another rate than the first one's change it.
    juce::BufferedInputStream buffered (stream, 65536);
    const auto length = buffered.getTotalLength();
    MpegFrameHeader first;

    if (! parseMpegFrameHeader (readHeaderAt (buffered, start), first))
        return false;

    constexpr int maxResync = 65536;

    for (auto position = start + first.length; position + 4 <= length;)
    {
        MpegFrameHeader frame;

        if (parseMpegFrameHeader (readHeaderAt (buffered, position), frame))
        {
            if (frame.sampleRate != first.sampleRate && framesFollowEachOther (buffered, position, 2))
                return true;

            position += frame.length;
            continue;
        }

        if (const auto afterTags = skipId3v2Tags (buffered, position); afterTags != position)
        {
            position = afterTags;
            continue;
        }

        // Junk: the next two frames in a row, not far on, or the end of the frames.
        auto next = position + 1;

        while (next < position + maxResync && next + 4 <= length && ! framesFollowEachOther (buffered, next, 2))
            ++next;

        if (next >= position + maxResync || next + 4 > length)
            return false;

        position = next;
    }

    return false;
}
