#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Presents a reader of more than two channels as a stereo one, so that every channel is
    heard on a two-channel output. Where the file names its channels (in its own order), 5.1
    and its relatives are folded down with the ITU weights: fronts to their sides, centres
    at -3 dB in both, surrounds at -3 dB to their sides, LFE left out. Where nothing names
    them, channels go alternately left and right (first, third, ... left; second, fourth,
    ... right), each side the mean of its channels. Both are scaled so that full-scale
    input never clips. */
class StereoDownmixReader  : public juce::AudioFormatReader
{
public:
    explicit StereoDownmixReader (std::unique_ptr<juce::AudioFormatReader> source);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::vector<float> leftWeights, rightWeights;
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoDownmixReader)
};
