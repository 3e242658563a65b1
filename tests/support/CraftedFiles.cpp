#include "CraftedFiles.h"

namespace CraftedFiles
{
// Writes 24 bytes in all: an 8-byte chunk header and 16 bytes of PCM format. The callers' RIFF
// sizes count on that length.
static void writeFormatChunk (juce::MemoryOutputStream& out, int channels, int rate, int bits)
{
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    // The product is taken unsigned, so a huge rate wraps round instead of overflowing an int.
    // 44100 Hz with 2 channels of 16 bits gives 44100 * 4 = 176400 bytes a second.
    out.writeInt ((int) ((juce::uint32) rate * (juce::uint32) (channels * bits / 8)));
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
}

juce::MemoryBlock wav (int channels, int rate, int bits, juce::uint32 claimedDataBytes, int actualDataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // 36 is "WAVE" (4), the format chunk (24) and the data chunk's header (8). The RIFF size
    // follows the bytes really written, so only the data chunk carries the claim.
    out.writeInt (36 + actualDataBytes);
    out.write ("WAVE", 4);
    writeFormatChunk (out, channels, rate, bits);
    out.write ("data", 4);
    out.writeInt ((int) claimedDataBytes);
    out.writeRepeatedByte (0x11, (size_t) actualDataBytes);
    return out.getMemoryBlock();
}

juce::MemoryBlock rf64 (int channels, int rate, juce::uint64 claimedDataBytes, int actualDataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    // All ones in a 32-bit size field says that the real size is in the ds64 chunk; the data chunk
    // below does the same.
    out.writeInt (-1);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    // Three 64-bit fields and one 32-bit table length: 3 * 8 + 4 = 28.
    out.writeInt (28);
    out.writeInt64 ((juce::int64) claimedDataBytes + 36);
    out.writeInt64 ((juce::int64) claimedDataBytes);
    out.writeInt64 (0);
    out.writeInt (0);
    writeFormatChunk (out, channels, rate, 16);
    out.write ("data", 4);
    out.writeInt (-1);
    out.writeRepeatedByte (0x11, (size_t) actualDataBytes);
    return out.getMemoryBlock();
}

juce::MemoryBlock wavWithChunk (const char* id, juce::uint32 claimedSize, juce::uint32 firstWord, int dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (44 + dataBytes);
    out.write ("WAVE", 4);
    writeFormatChunk (out, 2, 44100, 16);
    out.write (id, 4);
    // Four bytes of content follow whatever size is claimed. Only a claim of 4 leads a reader that
    // trusts it straight to the data chunk.
    out.writeInt ((int) claimedSize);
    out.writeInt ((int) firstWord);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    out.writeRepeatedByte (0x11, (size_t) dataBytes);
    return out.getMemoryBlock();
}

juce::MemoryBlock wavWithListIds (int count, int dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + 8 + count * 4 + dataBytes);
    out.write ("WAVE", 4);
    writeFormatChunk (out, 2, 44100, 16);
    // The LIST ids are the content of one JUNK chunk: a reader that skips by size passes over
    // them, and one that searches byte by byte meets `count` of them.
    out.write ("JUNK", 4);
    out.writeInt (count * 4);

    for (int i = 0; i < count; ++i)
        out.write ("LIST", 4);

    out.write ("data", 4);
    out.writeInt (dataBytes);
    out.writeRepeatedByte (0x11, (size_t) dataBytes);
    return out.getMemoryBlock();
}

juce::MemoryBlock aiffWithMarkChunks (const juce::MemoryBlock& aiff, int count)
{
    const auto* bytes = static_cast<const char*> (aiff.getData());
    juce::MemoryOutputStream marks;

    for (int i = 0; i < count; ++i)
    {
        marks.write ("MARK", 4);
        marks.writeIntBigEndian (2);
        // The marker count says 65535, but the chunk's 2 bytes end right after it, with no marker
        // inside.
        marks.writeShortBigEndian ((short) 0xffff);
    }

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // The FORM size leaves out its own 8-byte header, hence the - 8. The input must hold at least
    // the 12 bytes of header, or the unsigned subtractions here and below wrap round.
    out.writeIntBigEndian ((int) (aiff.getSize() - 8 + marks.getDataSize()));
    out.write (bytes + 8, 4); // AIFF or AIFC
    out << marks.getMemoryBlock();
    out.write (bytes + 12, aiff.getSize() - 12);
    return out.getMemoryBlock();
}

juce::MemoryBlock withFlacTotalSamples (const juce::MemoryBlock& flac, juce::int64 totalSamples)
{
    // STREAMINFO follows "fLaC" and its block header; the total is the low 36 bits of
    // the 64-bit word at offset 10 of the block.
    auto copy = flac;
    auto* word = static_cast<juce::uint8*> (copy.getData()) + 8 + 10;
    auto value = juce::ByteOrder::bigEndianInt64 (word);
    // The upper 28 bits hold the sample rate, channels and bit depth and must survive. A total
    // over 36 bits loses its top: -1 is stored as 2^36 - 1.
    const auto mask = ((juce::uint64) 1 << 36) - 1;
    value = (value & ~mask) | ((juce::uint64) totalSamples & mask);

    for (int i = 0; i < 8; ++i)
        word[i] = (juce::uint8) (value >> (56 - 8 * i));

    return copy;
}

// Gives the offset of a box's size field, which stands 4 bytes before its type: a type found at 40
// gives 36. The first match in the raw bytes wins, and the type must be present, since a failed
// search still returns an offset.
static size_t boxAt (const juce::MemoryBlock& file, const char* type)
{
    const auto* begin = static_cast<const char*> (file.getData());
    return (size_t) (std::search (begin, begin + file.getSize(), type, type + 4) - begin) - 4;
}

static juce::uint32 bigEndianAt (const juce::MemoryBlock& bytes, size_t at)
{
    return juce::ByteOrder::bigEndianInt (static_cast<const char*> (bytes.getData()) + at);
}

static void putBigEndian (juce::MemoryBlock& bytes, size_t at, juce::uint32 value)
{
    const auto bigEndian = juce::ByteOrder::swapIfLittleEndian (value);
    bytes.copyFrom (&bigEndian, (int) at, 4);
}

// `offset` counts from the type field, so with a box at 100, offset 4 writes at 108, the first
// content byte, and -4 writes at 100, the box's own size. The signed sum is what allows the
// negative case.
juce::MemoryBlock withBoxField (const juce::MemoryBlock& mp4, const char* type, int offset, juce::uint32 value)
{
    auto copy = mp4;
    putBigEndian (copy, (size_t) ((juce::int64) boxAt (copy, type) + 4 + offset), value);
    return copy;
}

juce::MemoryBlock mp4WithTracks (const juce::MemoryBlock& m4a, int tracks, juce::uint32 samplesEach)
{
    const auto moov = boxAt (m4a, "moov"), trak = boxAt (m4a, "trak");
    const auto moovSize = bigEndianAt (m4a, moov), trakSize = bigEndianAt (m4a, trak);

    // One table entry of samplesEach samples, all of one size, in the chunk already there.
    juce::MemoryBlock track (static_cast<const char*> (m4a.getData()) + trak, trakSize);
    const auto stts = boxAt (track, "stts"), stsz = boxAt (track, "stsz");
    // In both tables the first 12 bytes are size, type and version with flags. The fields are
    // overwritten in place, so the box sizes stay right.
    putBigEndian (track, stts + 12, 1);
    putBigEndian (track, stts + 16, samplesEach);
    putBigEndian (track, stsz + 12, 10);
    putBigEndian (track, stsz + 16, samplesEach);

    juce::MemoryBlock result (m4a.getData(), trak);

    for (int i = 0; i < tracks; ++i)
        result.append (track.getData(), track.getSize());

    const auto afterTrak = trak + trakSize;
    result.append (static_cast<const char*> (m4a.getData()) + afterTrak, m4a.getSize() - afterTrak);
    // Only moov has to grow, by the tracks added to the one it had: 3 tracks of 500 bytes add
    // 1000. It starts before trak, so its offset still holds in the result.
    putBigEndian (result, moov, moovSize + (juce::uint32) ((size_t) (tracks - 1) * trakSize));
    return result;
}

static juce::uint8 flacHeaderChecksum (const juce::uint8* data, size_t size)
{
    juce::uint8 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];

        // Bits go in from the top with polynomial 0x07, and the cast drops the bit shifted out: a
        // single byte 0x01 gives 0x07.
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }

    return crc;
}

juce::MemoryBlock withFlacFrameRates (const juce::MemoryBlock& file, int firstFrame, int count, int rate)
{
    auto copy = file;
    auto* bytes = static_cast<juce::uint8*> (copy.getData());
    const auto size = copy.getSize();
    int frameNumber = 0;

    // A frame header: sync, block size and rate codes, channels and bits, the frame number
    // in UTF-8's form, the block size where its code asks, then the rate in Hz (code 13),
    // then a CRC-8. Only headers whose CRC-8 holds are frames and not coded audio.
    for (size_t i = 0; i + 16 <= size && frameNumber < firstFrame + count; ++i)
    {
        if (bytes[i] != 0xff || bytes[i + 1] != 0xf8 || (bytes[i + 2] & 0x0f) != 13)
            continue;

        size_t at = i + 4;
        const auto lead = bytes[at];
        // The lead byte tells how long the coded number is: frame 200 is 0xc3 0x88, and 0xc3 is
        // below 0xe0, so 2 bytes are skipped.
        at += lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf8 ? 4 : 5;
        const auto sizeCode = bytes[i + 2] >> 4;
        at += sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;

        if (at + 3 > size || flacHeaderChecksum (bytes + i, at + 2 - i) != bytes[at + 2])
            continue;

        // Frames are counted from 0 as they are found, not by their stored number. With firstFrame
        // 10 and count 5, frames 10 to 14 are changed and the loop then ends.
        if (frameNumber++ < firstFrame)
            continue;

        // The field has 16 bits, so a rate above 65535 loses its top. The CRC comes last because
        // it covers both rate bytes.
        bytes[at] = (juce::uint8) (rate >> 8);
        bytes[at + 1] = (juce::uint8) rate;
        bytes[at + 2] = flacHeaderChecksum (bytes + i, at + 2 - i);
    }

    return copy;
}

// Ogg's CRC-32 starts at 0, takes the top bit first and has no final inversion, so zlib's crc32
// would not give the same value.
static juce::uint32 oggChecksum (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) data[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

juce::MemoryBlock withLastOggGranule (const juce::MemoryBlock& ogg, juce::int64 granule)
{
    auto copy = ogg;
    auto* bytes = static_cast<juce::uint8*> (copy.getData());
    size_t last = 0;

    for (size_t i = 0; i + 4 <= copy.getSize(); ++i)
        if (std::memcmp (bytes + i, "OggS", 4) == 0)
            last = i;

    auto* page = bytes + last; // granule at 6, checksum at 22, segment table at 26
    for (int i = 0; i < 8; ++i)
        page[6 + i] = (juce::uint8) ((juce::uint64) granule >> (8 * i));

    const auto segments = page[26];
    // The page is its 27-byte header, the segment table and the segments' lengths added up:
    // lengths 255 and 40 make 27 + 2 + 295 = 324 bytes.
    size_t size = 27 + segments;

    for (int i = 0; i < segments; ++i)
        size += page[27 + i];

    // The checksum is defined over the page with its own field zeroed, and it must see the new
    // granule, so this comes after that write.
    std::memset (page + 22, 0, 4);
    const auto crc = oggChecksum (page, size);

    for (int i = 0; i < 4; ++i)
        page[22 + i] = (juce::uint8) (crc >> (8 * i));

    return copy;
}

juce::MemoryBlock withXingFrameCount (const juce::MemoryBlock& mp3, juce::uint32 frames)
{
    auto copy = mp3;
    auto* bytes = static_cast<juce::uint8*> (copy.getData());

    for (size_t i = 0; i + 12 <= copy.getSize(); ++i)
    {
        if (std::memcmp (bytes + i, "Xing", 4) == 0 || std::memcmp (bytes + i, "Info", 4) == 0)
        {
            // The count follows the tag and 4 bytes of flags, which are left alone. It is stored
            // high byte first: 1000 becomes 00 00 03 e8. Without either tag the copy comes back
            // unchanged.
            for (int b = 0; b < 4; ++b)
                bytes[i + 8 + (size_t) b] = (juce::uint8) (frames >> (24 - 8 * b));

            break;
        }
    }

    return copy;
}

juce::MemoryBlock noise (int size, int seed)
{
    juce::MemoryBlock bytes ((size_t) size);
    // Seeded, so the same size and seed give the same bytes on every run.
    juce::Random random (seed);

    for (int i = 0; i < size; ++i)
        static_cast<char*> (bytes.getData())[i] = (char) random.nextInt (256);

    return bytes;
}

juce::MemoryBlock prefixedWithNoise (const juce::MemoryBlock& file, int size)
{
    auto bytes = noise (size);
    bytes.append (file.getData(), file.getSize());
    return bytes;
}

juce::MemoryBlock zlibCompressed (const juce::MemoryBlock& head, size_t size)
{
    juce::MemoryOutputStream out;
    {
        juce::GZIPCompressorOutputStream zlib (out, 9);

        if (head.getSize() > 0)
            zlib.write (head.getData(), head.getSize());

        const std::vector<char> zeros (1 << 20);

        for (auto left = size - head.getSize(); left > 0;)
        {
            const auto n = juce::jmin (left, zeros.size());
            zlib.write (zeros.data(), n);
            left -= n;
        }
    }
    return out.getMemoryBlock();
}

static void putSyncsafe (juce::MemoryOutputStream& out, juce::uint32 value)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        out.writeByte ((char) ((value >> shift) & 0x7f));
}

/** An ID3v2 tag's header, then its frames. */
static juce::MemoryBlock id3TagOf (int version, const juce::MemoryOutputStream& frames)
{
    juce::MemoryOutputStream tag;
    tag.write ("ID3", 3);
    tag.writeByte ((char) version);
    tag.writeShort (0);
    putSyncsafe (tag, (juce::uint32) frames.getDataSize());
    tag.write (frames.getData(), frames.getDataSize());
    return tag.getMemoryBlock();
}

juce::MemoryBlock compressedId3Pictures (int count, int inflatedSize)
{
    // APIC: latin-1, MIME type, front cover, no description, then the picture.
    const juce::MemoryBlock head ("\0image/png\0\x03\0", 14);
    const auto compressed = zlibCompressed (head, (size_t) inflatedSize);

    juce::MemoryOutputStream frames;

    for (int i = 0; i < count; ++i)
    {
        frames.write ("APIC", 4);
        putSyncsafe (frames, (juce::uint32) compressed.getSize() + 4);
        frames.writeByte (0);
        frames.writeByte (0x09); // compressed, with the data length indicator (as FFmpeg reads it: not syncsafe)
        frames.writeIntBigEndian (inflatedSize);
        frames.write (compressed.getData(), compressed.getSize());
    }

    return id3TagOf (4, frames);
}

juce::MemoryBlock withRiffChunk (const juce::MemoryBlock& wav, const char* id, const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    out.write (wav.getData(), 12);
    out.write (id, 4);
    out.writeInt ((int) data.getSize());
    out.write (data.getData(), data.getSize());

    if ((data.getSize() & 1) != 0)
        out.writeByte (0);

    out.write (static_cast<const char*> (wav.getData()) + 12, wav.getSize() - 12);
    auto result = out.getMemoryBlock();
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) result.getSize() - 8);
    result.copyFrom (&riffSize, 4, 4);
    return result;
}

namespace
{
    /** An EBML element: its id as written, an eight-byte size, its data. */
    juce::MemoryBlock element (juce::uint32 id, const juce::MemoryBlock& data)
    {
        juce::MemoryOutputStream out;

        for (int shift = 24; shift >= 0; shift -= 8)
            if ((id >> shift) != 0)
                out.writeByte ((char) ((id >> shift) & 0xff));

        out.writeByte (0x01);

        for (int shift = 48; shift >= 0; shift -= 8)
            out.writeByte ((char) ((data.getSize() >> shift) & 0xff));

        out.write (data.getData(), data.getSize());
        return out.getMemoryBlock();
    }

    juce::MemoryBlock unsignedElement (juce::uint32 id, juce::uint64 value)
    {
        juce::MemoryOutputStream data;
        data.writeInt64BigEndian ((juce::int64) value);
        return element (id, data.getMemoryBlock());
    }

    juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock all;

        for (const auto& p : parts)
            all.append (p.getData(), p.getSize());

        return all;
    }

    /** The EBML header of a Matroska file. */
    juce::MemoryBlock matroskaHeader()
    {
        const char* docType = "matroska";
        return element (0x1A45DFA3, joined ({ unsignedElement (0x4286, 1), unsignedElement (0x42F7, 1), unsignedElement (0x42F2, 4),
                                              unsignedElement (0x42F3, 8), element (0x4282, juce::MemoryBlock (docType, 8)),
                                              unsignedElement (0x4287, 4), unsignedElement (0x4285, 2) }));
    }
}

juce::MemoryBlock matroskaWithCompressedCodecData (int tracks, int inflatedSize)
{
    const auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };
    const auto compressed = zlibCompressed ({}, (size_t) inflatedSize);
    juce::MemoryBlock entries;

    for (int i = 1; i <= tracks; ++i)
    {
        juce::MemoryOutputStream rate;
        rate.writeDoubleBigEndian (44100.0);
        const auto encoding = element (0x6240, joined ({ unsignedElement (0x5031, 0), unsignedElement (0x5032, 2), unsignedElement (0x5033, 0),
                                                         element (0x5034, unsignedElement (0x4254, 0)) }));
        const auto entry = element (0xAE, joined ({ unsignedElement (0xD7, (juce::uint64) i), unsignedElement (0x73C5, (juce::uint64) i),
                                                    unsignedElement (0x83, 2), element (0x86, text ("A_PCM/INT/LIT")),
                                                    element (0xE1, joined ({ element (0xB5, rate.getMemoryBlock()), unsignedElement (0x9F, 2),
                                                                             unsignedElement (0x6264, 16) })),
                                                    element (0x63A2, compressed), element (0x6D80, encoding) }));
        entries.append (entry.getData(), entry.getSize());
    }

    // One block of silence on the first track: 0.1 s.
    juce::MemoryOutputStream block;
    block.writeByte ((char) 0x81);
    block.writeShortBigEndian (0);
    block.writeByte ((char) 0x80);
    block.writeRepeatedByte (0, 4410 * 4);

    const auto segment = element (0x18538067, joined ({ element (0x1549A966, unsignedElement (0x2AD7B1, 1000000)),
                                                        element (0x1654AE6B, entries),
                                                        element (0x1F43B675, joined ({ unsignedElement (0xE7, 0), element (0xA3, block.getMemoryBlock()) })) }));
    return joined ({ matroskaHeader(), segment });
}

juce::MemoryBlock matroskaOfOneFlacFrame (const juce::MemoryBlock& flac, int frameSamples, double rate, int count, double durationMs)
{
    // The metadata blocks, and the one frame after the last of them.
    const auto* bytes = static_cast<const juce::uint8*> (flac.getData());
    size_t frameStart = 4;

    for (bool last = false; ! last && frameStart + 4 <= flac.getSize();)
    {
        last = (bytes[frameStart] & 0x80) != 0;
        frameStart += 4 + (size_t) ((bytes[frameStart + 1] << 16) | (bytes[frameStart + 2] << 8) | bytes[frameStart + 3]);
    }

    const juce::MemoryBlock codecData (bytes, frameStart), frame (bytes + frameStart, flac.getSize() - frameStart);
    const auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };
    const auto floatElement = [] (juce::uint32 id, double value)
    {
        juce::MemoryOutputStream data;
        data.writeDoubleBigEndian (value);
        return element (id, data.getMemoryBlock());
    };

    juce::MemoryOutputStream segment;
    juce::MemoryBlock info;
    info.append (unsignedElement (0x2AD7B1, 1000000).getData(), unsignedElement (0x2AD7B1, 1000000).getSize());

    if (durationMs >= 0.0)
        info.append (floatElement (0x4489, durationMs).getData(), floatElement (0x4489, durationMs).getSize());

    segment << element (0x1549A966, info);
    segment << element (0x1654AE6B, element (0xAE, joined ({ unsignedElement (0xD7, 1), unsignedElement (0x73C5, 1), unsignedElement (0x83, 2),
                                                              element (0x86, text ("A_FLAC")), element (0x63A2, codecData),
                                                              element (0xE1, floatElement (0xB5, rate)) })));

    // One frame per cluster, each at its own time.
    juce::MemoryOutputStream block;
    block.writeByte ((char) 0x81);
    block.writeShortBigEndian (0);
    block.writeByte ((char) 0x80);
    block.write (frame.getData(), frame.getSize());

    for (int i = 0; i < count; ++i)
        segment << element (0x1F43B675, joined ({ unsignedElement (0xE7, (juce::uint64) std::llround (i * (double) frameSamples * 1000.0 / rate)),
                                                  element (0xA3, block.getMemoryBlock()) }));

    return joined ({ matroskaHeader(), element (0x18538067, segment.getMemoryBlock()) });
}

juce::MemoryBlock id3v23Tag (const std::vector<std::pair<std::string, juce::MemoryBlock>>& frames, juce::uint32 claimedSizeOfLast)
{
    juce::MemoryOutputStream body;

    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto& [id, data] = frames[i];
        body.write (id.data(), 4);
        body.writeIntBigEndian ((int) (i + 1 == frames.size() && claimedSizeOfLast > 0 ? claimedSizeOfLast : (juce::uint32) data.getSize()));
        body.writeShort (0);
        body.write (data.getData(), data.getSize());
    }

    return id3TagOf (3, body);
}
}
