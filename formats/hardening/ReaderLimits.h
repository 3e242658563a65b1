#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** What a decoder may accept but the player can't sensibly play: no channels or more than
    it can mix down, a negative length, or a sample rate of 0 or above what any real
    recording uses (the transport's resampler would size its buffers by the ratio). Empty
    files and low rates (sensor and seismic recordings) are fine. */
namespace ReaderLimits
{
    /** Whether the reader's format is within the limits. */
    bool isUsable (const juce::AudioFormatReader& reader);

    /** The longest a usable reader may be at this rate, in frames: a week. */
    juce::int64 longestLength (double sampleRate);
}
