#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Registers the formats the player reads, in the order they are tried on a stream:
    WAV, AIFF, FLAC, Ogg and libsndfile's other containers through libsndfile, MPEG audio
    through libmpg123, and whatever else FFmpeg decodes (AAC, ALAC, WMA, AC-3, Matroska,
    WavPack, ...) through FFmpeg.
    The framework's own readers are left out on purpose: crafted files crash or stall
    them before any check of ours could run. */
void registerAudioFormats (juce::AudioFormatManager& manager);
