/*
 * Sits between an audio source and whatever plays it. Preparing passes the block size and rate to
 * the source and then sets up the filter bank; each later block is first written by the source and
 * then filtered in the same buffer. Blocks that arrive before preparation still carry the source's
 * audio, just unfiltered.
 */
#include "dsp/DSPAudioBlocks.h"

DSPAudioBlocks::DSPAudioBlocks (juce::AudioSource* input)
    : inputSource (input)
{
}

DSPAudioBlocks::~DSPAudioBlocks() = default;

void DSPAudioBlocks::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    inputSource->prepareToPlay (samplesPerBlockExpected, sampleRate);

    juce::dsp::ProcessSpec processSpec;
    processSpec.sampleRate = sampleRate;
    processSpec.maximumBlockSize = (juce::uint32) samplesPerBlockExpected;
    // The bank has two filters whatever the buffer holds: a mono buffer uses one, and in a
    // six-channel buffer the last four channels keep what the source wrote.
    processSpec.numChannels = 2;
    prepare (processSpec);
}

void DSPAudioBlocks::releaseResources()
{
    inputSource->releaseResources();
}

void DSPAudioBlocks::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    auto* buffer = bufferToFill.buffer;

    if (buffer == nullptr)
        return;

    inputSource->getNextAudioBlock (bufferToFill);

    const auto start = bufferToFill.startSample;
    const auto length = buffer->getNumSamples() - start;

    if (start < 0 || length <= 0)
        return;

    // Channels without a filter (all of them before the first prepare) pass unfiltered.
    const auto numFiltered = juce::jmin ((size_t) buffer->getNumChannels(),
                                         processor.getNumChannelFilters());

    if (numFiltered == 0)
        return;

    juce::dsp::AudioBlock<float> block (buffer->getArrayOfWritePointers(),
                                        numFiltered, (size_t) start, (size_t) length);

    const juce::ScopedLock sl (processLock);
    process (juce::dsp::ProcessContextReplacing<float> (block));
}

void DSPAudioBlocks::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const juce::ScopedLock sl (processLock);
}
