#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Refuses what a decoder accepts but the player can't sensibly play: no channels or
    more than it can mix down, a negative length, or a sample rate of 0 or above what
    any real recording uses (the transport's resampler would size its buffers by the ratio).
    Empty files and low rates (sensor and seismic recordings) are fine. */
bool isUsableReader (const juce::AudioFormatReader& reader);

/** The longest a usable reader may be at this rate, in frames: a week. */
juce::int64 longestUsableLength (double sampleRate);

struct MpegAudioStart
{
    juce::int64 position = -1;   // -1: no MPEG audio
    bool pastOtherBytes = false; // found by searching past bytes a decoder would stop at
};

/** Where the MPEG audio frames of the stream start: after any ID3v2 tags and zero padding,
    two frames of one kind in a row; or, past other bytes (a long run of zeros, junk,
    broken frames) within the first megabyte, four in a row. Leaves the stream's position
    undefined. */
MpegAudioStart findMpegAudioStart (juce::InputStream& stream);

/** True if the MPEG audio frames from this position change their sample rate. Leaves the
    stream's position undefined. */
bool mpegSampleRateChanges (juce::InputStream& stream, juce::int64 start);

/** True if the stream starts like one of the formats the player reads through libsndfile:
    RIFF/RF64 WAVE, AIFF/AIFC, FLAC (also after an ID3v2 tag), or another container
    of audio it reads (AU, CAF, W64, VOC, IFF 8SVX, NIST, IRCAM, PAF). libsndfile parses
    every format it knows before it says which it found; only these should reach it.
    Leaves the position undefined. */
bool startsLikeSndfileFormat (juce::InputStream& stream);

/** More metadata chunk ids than a real WAV header holds: such a file is refused, so that
    masking them costs bounded memory. */
constexpr size_t maxWavMetadataChunks = 256;

/** Where the ids of a WAV file's LIST and INFO chunks stand, before its audio data, in
    ascending order: libsndfile 1.2.0's parser for them spins forever on some malformed
    ones, so the player hides them. Stops after maxWavMetadataChunks + 1 of them. Empty for
    other formats. Leaves the position undefined. */
std::vector<juce::int64> findWavMetadataChunks (juce::InputStream& stream);
