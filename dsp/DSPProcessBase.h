#pragma once

#include <juce_dsp/juce_dsp.h>

/** The low-pass filter bank run by DSPAudioBlocks: one fixed 22 kHz Butterworth
    low-pass per channel, built from the framework's IIR filter. */
struct DSPProcessBase
{
    static constexpr float cutoffFrequency = 22000.0f;

    /** Designs the filter for a sample rate. At rates that cannot carry the cutoff
        (44 kHz and below) the design would be unstable, and every frequency such a
        rate carries lies below the cutoff anyway, so the set passes audio through. */
    static juce::dsp::IIR::Coefficients<float>::Ptr makeCoefficients (double sampleRate);

    void prepare (const juce::dsp::ProcessSpec& processSpec);
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void reset() noexcept;

    /** How many channels have a filter: 0 before the first prepare. */
    size_t getNumChannelFilters() const noexcept    { return numChannelFilters; }

    juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>,
                                   juce::dsp::IIR::Coefficients<float>> lowPassFilter;

private:
    size_t numChannelFilters = 0;
};
