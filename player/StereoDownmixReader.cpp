/*
 * Folds a reader's channels into two by weighted sums. The constructor settles the weights once:
 * by the channels' names if they are distinct and known and give both sides something, otherwise
 * by taking channels alternately. It then scales each side's weights to a sum of 1. readSamples
 * fetches the source in chunks into the member `scratch` and mixes from there, so two reads of one
 * object must not overlap.
 */
#include "player/StereoDownmixReader.h"
#include "formats/decoders/StreamingAudioFormatReader.h"

namespace
{
    constexpr int framesPerRead = 4096;

    struct SideWeights { float left = 0.0f, right = 0.0f; };

    /** A channel's share of each side; nothing for a position that has no side. */
    std::optional<SideWeights> sideWeightsOf (juce::AudioChannelSet::ChannelType type)
    {
        using T = juce::AudioChannelSet;
        constexpr auto c = juce::MathConstants<float>::sqrt2 / 2.0f; // -3 dB
        struct Share { T::ChannelType type; float left, right; };
        static constexpr Share shares[] {
            { T::left, 1, 0 },                { T::right, 0, 1 },
            { T::leftCentre, 1, 0 },          { T::rightCentre, 0, 1 },
            { T::wideLeft, 1, 0 },            { T::wideRight, 0, 1 },
            { T::centre, c, c },              { T::centreSurround, c, c },
            { T::leftSurround, c, 0 },        { T::rightSurround, 0, c },
            { T::leftSurroundSide, c, 0 },    { T::rightSurroundSide, 0, c },
            { T::leftSurroundRear, c, 0 },    { T::rightSurroundRear, 0, c },
            { T::topFrontLeft, c, 0 },        { T::topFrontRight, 0, c },
            { T::topRearLeft, c, 0 },         { T::topRearRight, 0, c },
            { T::topFrontCentre, c, c },      { T::topMiddle, c, c },
            { T::topRearCentre, c, c },
            { T::LFE, 0, 0 },                 { T::LFE2, 0, 0 },
        };

        // LFE is listed with zeros, which leaves it out of the mix, while a type missing from the
        // table gives no value and makes the constructor drop the names of the whole file.
        for (const auto& share : shares)
            if (share.type == type)
                return SideWeights { share.left, share.right };

        return {};
    }

    /** The file's own channel order, which our readers keep (the framework's channel sets
        are sorted by position, and so lose it). */
    StreamingAudioFormatReader::ChannelOrder channelOrderOf (juce::AudioFormatReader& reader)
    {
        if (auto* streaming = dynamic_cast<StreamingAudioFormatReader*> (&reader))
            return streaming->getChannelOrder();

        // An empty order cannot match the channel count, so the constructor goes on to alternate.
        return {};
    }

    void normalise (std::vector<float>& weights)
    {
        // With weights that sum to 1, the mix stays within the range of its inputs. For 5.1, the
        // left side's 1, 0.707 and 0.707 sum to 2.414 and become 0.414, 0.293 and 0.293. A sum of
        // 0 is left alone, as there is nothing to divide by.
        const auto sum = std::accumulate (weights.begin(), weights.end(), 0.0f);

        if (sum > 0.0f)
            for (auto& w : weights)
                w /= sum;
    }
}

// The format name is read before `s` is moved from, as the base is initialised before the members.
// `scratch` takes its channel count from `source`, which must therefore stay declared ahead of it.
StereoDownmixReader::StereoDownmixReader (std::unique_ptr<juce::AudioFormatReader> s)
    : juce::AudioFormatReader (nullptr, s->getFormatName()),
      source (std::move (s)),
      scratch ((int) source->numChannels, framesPerRead)
{
    sampleRate = source->sampleRate;
    lengthInSamples = source->lengthInSamples;
    bitsPerSample = 32;
    // Tells callers that the 32 bits readSamples writes through its int pointers are floats.
    usesFloatingPointData = true;
    numChannels = 2;

    const auto count = (size_t) source->numChannels;
    leftWeights.assign (count, 0.0f);
    rightWeights.assign (count, 0.0f);
    const auto order = channelOrderOf (*source);
    // A repeated name shrinks the set: six channels with two called left give five entries, and
    // the names are not used.
    auto named = order.size() == count && std::set<juce::AudioChannelSet::ChannelType> (order.begin(), order.end()).size() == count;

    for (size_t ch = 0; named && ch < count; ++ch)
    {
        const auto weights = sideWeightsOf (order[ch]);
        named = weights.has_value();
        leftWeights[ch] = weights.value_or (SideWeights()).left;
        rightWeights[ch] = weights.value_or (SideWeights()).right;
    }

    // Both sides must hear something, or the names don't make a stereo picture.
    const auto sum = [] (const std::vector<float>& w) { return std::accumulate (w.begin(), w.end(), 0.0f); };

    // Left, left surround and LFE, for example, are known names that leave the right side at 0.
    // Weights the loop above had already filled in are overwritten here.
    if (! named || sum (leftWeights) <= 0.0f || sum (rightWeights) <= 0.0f)
    {
        for (size_t ch = 0; ch < count; ++ch)
        {
            // Three channels get 1, 0, 1 on the left and 0, 1, 0 on the right; scaled, the left
            // becomes 0.5, 0, 0.5.
            leftWeights[ch] = ch % 2 == 0 ? 1.0f : 0.0f;
            rightWeights[ch] = ch % 2 == 0 ? 0.0f : 1.0f;
        }
    }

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
        // 10000 samples are read as 4096, 4096 and 1808, so `scratch` never has to grow.
        const auto count = juce::jmin (numSamples, framesPerRead);
        // The read stands before `&& ok` so that it still runs after a chunk has failed: the
        // failure is remembered, and the later chunks are fetched and mixed all the same.
        ok = source->read (scratch.getArrayOfWritePointers(), sourceChannels, startSampleInFile, count) && ok;

        for (int out = 0; out < numDestChannels; ++out)
        {
            if (destChannels[out] == nullptr)
                continue;

            auto* dest = reinterpret_cast<float*> (destChannels[out]) + startOffsetInDestBuffer;
            // The channels are added on top of each other below, so the destination must start
            // from silence. Outputs past the second stay at that silence.
            juce::FloatVectorOperations::clear (dest, count);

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
