#pragma once

#include <juce_core/juce_core.h>

/** Hostile and odd files, made byte by byte or by changing a few bytes of real encoder
    output, the way fuzzing found them. */
namespace CraftedFiles
{
    /** A PCM WAV whose data chunk claims claimedDataBytes and holds actualDataBytes. */
    juce::MemoryBlock wav (int channels, int rate, int bits, juce::uint32 claimedDataBytes, int actualDataBytes);

    /** The same as RF64, with a 64-bit claimed data length. */
    juce::MemoryBlock rf64 (int channels, int rate, juce::uint64 claimedDataBytes, int actualDataBytes);

    /** A 16-bit stereo WAV with an extra chunk before the data: its id, claimed size and
        first 32-bit word (a count, for chunks that have one). */
    juce::MemoryBlock wavWithChunk (const char* id, juce::uint32 claimedSize, juce::uint32 firstWord, int dataBytes);

    /** A 16-bit stereo WAV whose JUNK chunk before the data holds this many "LIST" ids. */
    juce::MemoryBlock wavWithListIds (int count, int dataBytes);

    /** An AIFF file with this many MARK chunks, each claiming 65535 markers, in front of its chunks. */
    juce::MemoryBlock aiffWithMarkChunks (const juce::MemoryBlock& aiff, int count);

    /** A FLAC file whose STREAMINFO claims this many samples. */
    juce::MemoryBlock withFlacTotalSamples (const juce::MemoryBlock& flac, juce::int64 totalSamples);

    /** An MP4 file with a big-endian word set `offset` bytes after the first box of this type's name. */
    juce::MemoryBlock withBoxField (const juce::MemoryBlock& mp4, const char* type, int offset, juce::uint32 value);

    /** An MP4 file (moov first) whose one track is copied to this many, each claiming
        samplesEach samples of one size. */
    juce::MemoryBlock mp4WithTracks (const juce::MemoryBlock& m4a, int tracks, juce::uint32 samplesEach);

    /** A FLAC stream in any container, coded at a rate FLAC's headers give in Hz, whose
        frames from firstFrame on (count of them) claim this rate instead. */
    juce::MemoryBlock withFlacFrameRates (const juce::MemoryBlock& file, int firstFrame, int count, int rate);

    /** An Ogg file whose last page claims this granule position (with a valid page checksum). */
    juce::MemoryBlock withLastOggGranule (const juce::MemoryBlock& ogg, juce::int64 granule);

    /** An MP3 file whose Xing/Info tag claims this many frames. */
    juce::MemoryBlock withXingFrameCount (const juce::MemoryBlock& mp3, juce::uint32 frames);

    /** Arbitrary bytes, the same for the same seed. */
    juce::MemoryBlock noise (int size, int seed = 1);

    /** The file with arbitrary bytes in front. */
    juce::MemoryBlock prefixedWithNoise (const juce::MemoryBlock& file, int size);

    /** zlib's compression of `size` bytes: `head`, then zeros. */
    juce::MemoryBlock zlibCompressed (const juce::MemoryBlock& head, size_t size);

    /** An ID3v2.4 tag of `count` zlib-compressed pictures, each `inflatedSize` bytes inflated. */
    juce::MemoryBlock compressedId3Pictures (int count, int inflatedSize);

    /** The WAV with a chunk of that id and data first after its RIFF header. */
    juce::MemoryBlock withRiffChunk (const juce::MemoryBlock& wav, const char* id, const juce::MemoryBlock& data);

    /** A Matroska file of 16-bit PCM tracks whose codec data is zlib-compressed, each
        `inflatedSize` bytes inflated, with a tenth of a second of silence on the first. */
    juce::MemoryBlock matroskaWithCompressedCodecData (int tracks, int inflatedSize);

    /** FLAC in Matroska: a FLAC file's one frame of `frameSamples` at `rate`, `count` times
        over, with that Duration, or none if negative. Without Cues. */
    juce::MemoryBlock matroskaOfOneFlacFrame (const juce::MemoryBlock& flac, int frameSamples, double rate, int count, double durationMs);

    /** An ID3v2.3 tag of these frames (id, contents); the last may claim another size. */
    juce::MemoryBlock id3v23Tag (const std::vector<std::pair<std::string, juce::MemoryBlock>>& frames, juce::uint32 claimedSizeOfLast = 0);
}
