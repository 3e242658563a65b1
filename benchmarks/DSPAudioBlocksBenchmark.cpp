// Prints what the low-pass stage costs the audio thread: time per device block, as a
// share of the block's real-time budget, and against pulling the input alone.
#include "dsp/DSPAudioBlocks.h"

#include <cstdio>

namespace
{
    // 20000 blocks of 512 samples are 10.24 million samples a channel, about 213 s of audio at 48
    // kHz.
    constexpr int blockSize = 512, numBlocks = 20000;
    constexpr double sampleRate = 48000.0;

    // A template rather than a std::function, so that no indirect call is added to the time
    // measured.
    template <typename Pull>
    double secondsPerBlock (Pull&& pull)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        const juce::AudioSourceChannelInfo info (buffer);

        for (int i = 0; i < numBlocks / 10; ++i) // warm up
            pull (info);

        const auto start = juce::Time::getHighResolutionTicks();

        for (int i = 0; i < numBlocks; ++i)
            pull (info);

        return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) / numBlocks;
    }
}

int main()
{
    juce::AudioBuffer<float> signal (2, (int) sampleRate);
    // The fixed seed gives each run the same noise, one second of it, scaled from 0..1 to -1..1.
    juce::Random random (1);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    // The source loops, because one second of signal has to feed all the blocks of both
    // measurements.
    juce::MemoryAudioSource input (signal, true, true);
    DSPAudioBlocks stage (&input);
    stage.prepareToPlay (blockSize, sampleRate);

    const auto inputOnly = secondsPerBlock ([&] (const juce::AudioSourceChannelInfo& info) { input.getNextAudioBlock (info); });
    const auto withStage = secondsPerBlock ([&] (const juce::AudioSourceChannelInfo& info) { stage.getNextAudioBlock (info); });
    // 512 / 48000 is about 10.67 ms, the time the device takes to play one block.
    const auto budget = blockSize / sampleRate;

    std::printf ("block: %d stereo samples at %.0f Hz, budget %.1f us\n", blockSize, sampleRate, budget * 1.0e6);
    std::printf ("input alone:      %8.2f us/block\n", inputOnly * 1.0e6);
    std::printf ("input + low-pass: %8.2f us/block  (%.3f %% of the budget)\n", withStage * 1.0e6, 100.0 * withStage / budget);
    // The stage pulls its input itself, so its own cost is the difference between the two
    // measurements.
    std::printf ("low-pass alone:   %8.2f us/block  (ratio to input alone: %.2f)\n",
                 (withStage - inputOnly) * 1.0e6, (withStage - inputOnly) / inputOnly);
    return 0;
}
