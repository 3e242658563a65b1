#include "formats/ReaderChecks.h"

namespace
{
    constexpr unsigned int maxChannels = 64;
    constexpr double maxSampleRate = 768000.0;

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

bool startsWithMpegAudioFrames (juce::InputStream& stream)
{
    juce::int64 start = 0;
    unsigned char id3[10] {};

    if (stream.read (id3, 10) == 10 && std::memcmp (id3, "ID3", 3) == 0)
    {
        start = id3v2TagSize (id3);
    }

    // Encoders may pad with zeros before the first frame.
    constexpr int maxPadding = 4096;

    for (int skipped = 0; skipped < maxPadding; ++skipped)
    {
        stream.setPosition (start);

        if (stream.readByte() != 0)
            break;

        ++start;
    }

    MpegFrameHeader first, second;

    return parseMpegFrameHeader (readHeaderAt (stream, start), first)
        && parseMpegFrameHeader (readHeaderAt (stream, start + first.length), second)
        && second.version == first.version && second.layer == first.layer
        && second.sampleRate == first.sampleRate;
}

bool isUsableReader (const juce::AudioFormatReader& reader)
{
    return reader.numChannels > 0 && reader.numChannels <= maxChannels
        && reader.sampleRate > 0.0 && reader.sampleRate <= maxSampleRate
        && reader.lengthInSamples >= 0;
}

bool startsLikeSndfileFormat (juce::InputStream& stream)
{
    char head[12] {};

    if (stream.read (head, 12) != 12)
        return false;

    const auto starts = [&] (const char* magic, int offset = 0) { return std::memcmp (head + offset, magic, std::strlen (magic)) == 0; };

    if (starts ("fLaC") || starts ("OggS"))
        return true;

    // FLAC may follow an ID3v2 tag; MP3 is read elsewhere.
    if (starts ("ID3"))
    {
        char magic[4] {};
        return stream.setPosition (id3v2TagSize (reinterpret_cast<const unsigned char*> (head)))
            && stream.read (magic, 4) == 4 && std::memcmp (magic, "fLaC", 4) == 0;
    }

    if (starts ("FORM") && (starts ("AIFF", 8) || starts ("AIFC", 8)))
        return true;

    return (starts ("RIFF") || starts ("RF64") || starts ("BW64")) && starts ("WAVE", 8);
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
