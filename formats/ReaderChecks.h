#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Refuses what a decoder accepts but the player can't sensibly play: no channels or
    more than it can mix down, no length, or a sample rate outside what any real
    recording uses (the transport's resampler would size its buffers by the ratio). */
bool isUsableReader (const juce::AudioFormatReader& reader);

/** True if the stream starts (after an ID3v2 tag and zero padding) with two consecutive
    MPEG audio frames of the same kind. Leaves the stream's position undefined. */
bool startsWithMpegAudioFrames (juce::InputStream& stream);

/** True if the stream starts like one of the formats the player reads through libsndfile
    (RIFF/RF64 WAVE, AIFF/AIFC, FLAC, Ogg), and its layout can't send libsndfile's header
    parser into an endless loop: a WAV whose LIST chunk runs past the end of the file, or
    whose subchunks run past the LIST, does (libsndfile 1.2.0 then spins without reading).
    Leaves the position undefined. */
bool isSafeForSndfile (juce::InputStream& stream);
