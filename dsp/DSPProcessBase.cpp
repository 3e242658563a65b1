#include "dsp/DSPProcessBase.h"

juce::dsp::IIR::Coefficients<float>::Ptr DSPProcessBase::makeCoefficients (double sampleRate)
{
    if (sampleRate > 2.0 * (double) cutoffFrequency)
        return juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, cutoffFrequency);

    // Second order like the low-pass, so the filters never resize their state.
    return new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

void DSPProcessBase::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    // The channel filters hold references to the shared set. Replacing the pointer would
    // leave the existing filters on the previous rate's design, so overwrite it in place.
    *lowPassFilter.state = *makeCoefficients (processSpec.sampleRate);
    lowPassFilter.prepare (processSpec);
    numChannelFilters = processSpec.numChannels;
}

void DSPProcessBase::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    lowPassFilter.process (context);
}

void DSPProcessBase::reset() noexcept
{
    lowPassFilter.reset();
}
