#include "formats/hardening/ReaderLimits.h"

namespace
{
    constexpr unsigned int maxChannels = 64;
    constexpr double maxSampleRate = 768000.0;
    // Longer than any real recording: a length beyond it is a crafted or broken header.
    constexpr double maxSeconds = 7.0 * 24 * 3600;
}

bool ReaderLimits::isUsable (const juce::AudioFormatReader& reader)
{
    return reader.numChannels > 0 && reader.numChannels <= maxChannels
        && reader.sampleRate > 0.0 && reader.sampleRate <= maxSampleRate
        && reader.lengthInSamples >= 0 && (double) reader.lengthInSamples <= maxSeconds * reader.sampleRate;
}

juce::int64 ReaderLimits::longestLength (double sampleRate)
{
    return (juce::int64) (maxSeconds * sampleRate);
}
