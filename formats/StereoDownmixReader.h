#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Presents a reader of more than two channels as a stereo one, so that every channel is
    heard on a two-channel output. A 5.1 layout is folded down with the ITU weights (centre
    and surrounds at -3 dB, LFE left out); any other layout spreads its channels alternately
    left and right (first, third, ... left; second, fourth, ... right), each side the mean of
    its channels. Both are scaled so that full-scale input never clips. */
class StereoDownmixReader  : public juce::AudioFormatReader
{
public:
    explicit StereoDownmixReader (std::unique_ptr<juce::AudioFormatReader> source);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** The weight of each source channel in the left and right outputs. */
    const std::vector<float>& getLeftWeights() const noexcept     { return leftWeights; }
    const std::vector<float>& getRightWeights() const noexcept    { return rightWeights; }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::vector<float> leftWeights, rightWeights;
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoDownmixReader)
};
