#include "formats/ReaderChecks.h"

namespace
{
    constexpr unsigned int maxChannels = 64;
    constexpr double maxSampleRate = 768000.0;
    // Longer than any real recording: a length beyond it is a crafted or broken header.
    constexpr double maxSeconds = 7.0 * 24 * 3600;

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

    /** The whole tag's size from its 10-byte header: syncsafe size, header, and footer if flagged. */
    juce::int64 id3v2TagSize (const unsigned char* header)
    {
        const auto size = ((header[6] & 0x7f) << 21) | ((header[7] & 0x7f) << 14) | ((header[8] & 0x7f) << 7) | (header[9] & 0x7f);
        return 10 + size + ((header[5] & 0x10) != 0 ? 10 : 0);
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

            start += id3v2TagSize (id3);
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

MpegAudioStart findMpegAudioStart (juce::InputStream& stream)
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

bool mpegSampleRateChanges (juce::InputStream& stream, juce::int64 start)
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

bool isUsableReader (const juce::AudioFormatReader& reader)
{
    return reader.numChannels > 0 && reader.numChannels <= maxChannels
        && reader.sampleRate > 0.0 && reader.sampleRate <= maxSampleRate
        && reader.lengthInSamples >= 0 && (double) reader.lengthInSamples <= maxSeconds * reader.sampleRate;
}

juce::int64 longestUsableLength (double sampleRate)
{
    return (juce::int64) (maxSeconds * sampleRate);
}

bool startsLikeSndfileFormat (juce::InputStream& stream)
{
    char head[12] {};

    if (stream.read (head, 12) != 12)
        return false;

    const auto starts = [&] (const char* magic, int offset = 0) { return std::memcmp (head + offset, magic, std::strlen (magic)) == 0; };

    if (starts ("fLaC"))
        return true;

    // FLAC may follow an ID3v2 tag; MP3 is read elsewhere.
    if (starts ("ID3"))
    {
        char magic[4] {};
        return stream.setPosition (id3v2TagSize (reinterpret_cast<const unsigned char*> (head)))
            && stream.read (magic, 4) == 4 && std::memcmp (magic, "fLaC", 4) == 0;
    }

    if (starts ("FORM") && (starts ("AIFF", 8) || starts ("AIFC", 8) || starts ("8SVX", 8) || starts ("16SV", 8)))
        return true;

    if ((starts ("RIFF") || starts ("RF64") || starts ("BW64")) && starts ("WAVE", 8))
        return true;

    // The other containers libsndfile reads that people keep audio in: Sun/NeXT AU (either
    // byte order), Apple CAF, Sony Wave64, Creative VOC, NIST SPHERE, IRCAM and PAF.
    static constexpr unsigned char wave64[] { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11 };
    static constexpr unsigned char ircam[][4] { { 0x64, 0xa3, 0x01, 0x00 }, { 0x00, 0x01, 0xa3, 0x64 },
                                                { 0x64, 0xa3, 0x02, 0x00 }, { 0x00, 0x02, 0xa3, 0x64 },
                                                { 0x64, 0xa3, 0x03, 0x00 }, { 0x00, 0x03, 0xa3, 0x64 },
                                                { 0x64, 0xa3, 0x04, 0x00 }, { 0x00, 0x04, 0xa3, 0x64 } };

    if (starts (".snd") || starts ("dns.") || starts ("caff") || starts ("Creative Voi") || starts ("NIST_1A")
        || starts (" paf") || starts ("fap ") || std::memcmp (head, wave64, sizeof (wave64)) == 0)
        return true;

    return std::any_of (std::begin (ircam), std::end (ircam), [&] (const unsigned char* magic) { return std::memcmp (head, magic, 4) == 0; });
}

std::vector<juce::int64> findWavMetadataChunks (juce::InputStream& stream)
{
    char head[12] {};

    if (! stream.setPosition (0) || stream.read (head, 12) != 12 || std::memcmp (head + 8, "WAVE", 4) != 0)
        return {};

    // The header ends where the audio data starts; without a data chunk there is nothing
    // to play, and the whole file counts as header.
    const auto fileLength = stream.getTotalLength();
    auto headerEnd = fileLength;

    for (juce::int64 position = 12; position + 8 <= fileLength;)
    {
        char id[4] {};

        if (! stream.setPosition (position) || stream.read (id, 4) != 4)
            break;

        const auto size = (juce::int64) (juce::uint32) stream.readInt();

        if (std::memcmp (id, "data", 4) == 0)
        {
            headerEnd = position + 8;
            break;
        }

        position += 8 + size + (size & 1);
    }

    // Every "LIST" and "INFO" at an even offset of the header, nested ones and ones behind
    // broken chunk sizes included: metadata the player never reads.
    std::vector<juce::int64> found;
    juce::HeapBlock<char> buffer (65536 + 4);

    for (juce::int64 start = 12; start < headerEnd; start += 65536)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) 65536 + 3, headerEnd - start);

        if (! stream.setPosition (start))
            break;

        const auto got = stream.read (buffer.get(), wanted);

        for (int i = 0; i + 4 <= got && i < 65536; i += 2)
            if (std::memcmp (buffer.get() + i, "LIST", 4) == 0 || std::memcmp (buffer.get() + i, "INFO", 4) == 0)
                if (found.push_back (start + i); found.size() > maxWavMetadataChunks)
                    return found;
    }

    return found;
}
