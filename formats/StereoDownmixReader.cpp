/*
 * Presents a source reader as two float channels. The constructor copies the source's rate and
 * length and gives each source channel a weight per side, chosen by layout and normalised to a sum
 * of 1. readSamples then pulls the source through scratch block by block and adds up the weighted
 * channels. Each read overwrites scratch, so two reads of one instance must not overlap.
 */
#include "formats/StereoDownmixReader.h"

namespace
{
    constexpr int framesPerRead = 4096;

    void normalise (std::vector<float>& weights)
    {
        const auto sum = std::accumulate (weights.begin(), weights.end(), 0.0f);

        // A side without channels (the right of a one-channel source) keeps its zeros and plays
        // silence instead of dividing by zero.
        if (sum > 0.0f)
            for (auto& w : weights)
                w /= sum;
    }
}

// scratch takes its channel count from source, not from the emptied s, so source must stay
// declared before it.
StereoDownmixReader::StereoDownmixReader (std::unique_ptr<juce::AudioFormatReader> s)
    : juce::AudioFormatReader (nullptr, s->getFormatName()),
      source (std::move (s)),
      scratch ((int) source->numChannels, framesPerRead)
{
    sampleRate = source->sampleRate;
    lengthInSamples = source->lengthInSamples;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    numChannels = 2;

    const auto count = (size_t) source->numChannels;
    leftWeights.assign (count, 0.0f);
    rightWeights.assign (count, 0.0f);
    const auto layout = source->getChannelLayout();

    if (layout == juce::AudioChannelSet::create5point1())
    {
        constexpr auto minus3dB = juce::MathConstants<float>::sqrt2 / 2.0f;
        const auto at = [&] (juce::AudioChannelSet::ChannelType type) { return (size_t) layout.getChannelIndexForType (type); };
        leftWeights[at (juce::AudioChannelSet::left)] = 1.0f;
        rightWeights[at (juce::AudioChannelSet::right)] = 1.0f;
        leftWeights[at (juce::AudioChannelSet::centre)] = rightWeights[at (juce::AudioChannelSet::centre)] = minus3dB;
        leftWeights[at (juce::AudioChannelSet::leftSurround)] = minus3dB;
        rightWeights[at (juce::AudioChannelSet::rightSurround)] = minus3dB;
    }
    else
    {
        // Four channels give each side two at 0.5; five give the left three at a third and the
        // right two at 0.5.
        for (size_t ch = 0; ch < count; ++ch)
            (ch % 2 == 0 ? leftWeights : rightWeights)[ch] = 1.0f;
    }

    // In 5.1 each side sums to 1 + 0.707 + 0.707 = 2.414: the front ends at about 0.414, centre
    // and surround at 0.293 each.
    normalise (leftWeights);
    normalise (rightWeights);
}

bool StereoDownmixReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    const auto sourceChannels = scratch.getNumChannels();
    auto ok = true;

    while (numSamples > 0)
    {
        const auto count = juce::jmin (numSamples, framesPerRead);
        // The read stands left of && so that a failed block is remembered but later blocks are
        // still read.
        ok = source->read (scratch.getArrayOfWritePointers(), sourceChannels, startSampleInFile, count) && ok;

        for (int out = 0; out < numDestChannels; ++out)
        {
            if (destChannels[out] == nullptr)
                continue;

            auto* dest = reinterpret_cast<float*> (destChannels[out]) + startOffsetInDestBuffer;
            juce::FloatVectorOperations::clear (dest, count);

            // Outputs past the second are left cleared, since they have no weights.
            if (out > 1)
                continue;

            const auto& weights = out == 0 ? leftWeights : rightWeights;

            for (int ch = 0; ch < sourceChannels; ++ch)
                if (weights[(size_t) ch] != 0.0f)
                    juce::FloatVectorOperations::addWithMultiply (dest, scratch.getReadPointer (ch), weights[(size_t) ch], count);
        }

        startOffsetInDestBuffer += count;
        startSampleInFile += count;
        numSamples -= count;
    }

    return ok;
}
