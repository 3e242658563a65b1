#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Registers the formats the player reads, in the order they are tried on a stream:
    WAV, AIFF, FLAC and Ogg through libsndfile, then MPEG audio through libmpg123.
    The framework's own readers are left out on purpose: crafted files crash or stall
    them before any check of ours could run. */
void registerAudioFormats (juce::AudioFormatManager& manager);
