/*
 * Tests the low-pass stage by pulling known signals through it and comparing the output with a
 * formula, with the input or with a second stage. StageRig joins an in-memory source to a stage,
 * and the tests either pull blocks through that chain or call process directly to control exactly
 * what the filters see. The stage has to be prepared at a sample rate before it filters, so most
 * tests start with prepareToPlay. The allocation test relies on replacements for the C allocator,
 * which count calls while a per-thread flag is set.
 */
#include <gtest/gtest.h>
#include "dsp/DSPAudioBlocks.h"
#include "support/TestAudio.h"

#include <atomic>
#include <new>

//==============================================================================
// Counts heap allocations made by this thread while a probe is armed: malloc, calloc
// and realloc themselves, which operator new and JUCE's HeapBlock both end in. (The
// sanitizers bring their own allocator, so the probe is left out under them.)
static thread_local bool countAllocations = false;
// Shared by all threads, but raised only by a thread whose own flag is set. Arming does not reset
// it, so a test that wants a fresh count has to store zero first.
static std::atomic<int> allocationCount { 0 };

#if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
 // Where this stays undefined the preprocessor reads it as 0, and the allocation test skips
 // itself.
 #define ONDREL_ALLOCATION_PROBE 1

// C linkage makes these definitions take the place of the library's own functions of the same
// name. Each one forwards to the __libc_ entry point, since calling the plain name from inside
// would recurse without end.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);

    void* malloc (size_t size)
    {
        if (countAllocations)
            ++allocationCount;

        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        if (countAllocations)
            ++allocationCount;

        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        if (countAllocations)
            ++allocationCount;

        return __libc_realloc (p, size);
    }
}
#endif

namespace
{
constexpr int blockSize = 512;

juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, const TestAudio::Generator& g)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, g (ch, i));

    return b;
}

// Each sample gets its own generator seeded from seed, channel and index, so its value does not
// depend on the order or block size in which samples are asked for. Seed 1, channel 1, index 0
// gives 7919 + 104729 = 112648. The results lie from -1 up to, but not including, 1.
TestAudio::Generator noise (int seed)
{
    return [seed] (int ch, juce::int64 i)
    {
        juce::Random r (seed * 7919 + ch * 104729 + i);
        return r.nextFloat() * 2.0f - 1.0f;
    };
}

/** A stage over a real in-memory source, the way the source player drives it. */
struct StageRig
{
    explicit StageRig (const juce::AudioBuffer<float>& signal)
        : signalCopy (signal), input (signalCopy, true, false), stage (&input) {}

    /** Pulls the whole signal through in device-sized blocks. */
    juce::AudioBuffer<float> pullAll (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> out (numChannels, numSamples);
        juce::AudioBuffer<float> block (numChannels, blockSize);

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const auto n = juce::jmin (blockSize, numSamples - start);
            // The request covers the whole block, so the block must shrink for the last part:
            // 48000 samples make 93 blocks of 512 and one of 384. The final argument keeps the
            // existing storage instead of allocating again.
            block.setSize (numChannels, n, false, false, true);
            stage.getNextAudioBlock (juce::AudioSourceChannelInfo (block));

            for (int ch = 0; ch < numChannels; ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
        }

        return out;
    }

    // The order matters: members are built from the top down and destroyed in reverse, so the
    // source exists for as long as the stage that points to it.
    juce::AudioBuffer<float> signalCopy;
    juce::MemoryAudioSource input;
    DSPAudioBlocks stage;
};

/** The magnitude of a bilinear-transform Butterworth low-pass with pre-warped cutoff. */
double butterworthGain (double frequency, double cutoff, double sampleRate)
{
    // Both frequencies are warped by the same tangent, so the ratio is 1 at the cutoff and the
    // gain there is 1 / sqrt (2), about -3 dB. The fourth power under the root makes this a
    // second-order response.
    const auto ratio = std::tan (juce::MathConstants<double>::pi * frequency / sampleRate)
                     / std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
    return 1.0 / std::sqrt (1.0 + std::pow (ratio, 4.0));
}

double measuredGain (double frequency, double sampleRate)
{
    // One second of audio. At 48000 Hz the first 12000 samples are skipped and the RMS is taken
    // over the other 36000, over the same range of input and output so that their ratio is the
    // gain.
    const auto n = (int) sampleRate;
    const auto signal = makeSignal (2, n, TestAudio::sine (frequency, sampleRate, 0.5f));
    StageRig rig (signal);
    rig.stage.prepareToPlay (blockSize, sampleRate);
    const auto out = rig.pullAll (2, n);

    const auto skip = n / 4; // past the filter's settling time
    return TestAudio::rms (out.getReadPointer (0, skip), n - skip)
         / TestAudio::rms (signal.getReadPointer (0, skip), n - skip);
}

// Compares bits, not values, so even 0.0 and -0.0 count as different. The lengths are checked
// first, which keeps memcmp from reading past a shorter buffer.
bool buffersEqual (const juce::AudioBuffer<float>& a, int chA, const juce::AudioBuffer<float>& b, int chB)
{
    return a.getNumSamples() == b.getNumSamples()
        && std::memcmp (a.getReadPointer (chA), b.getReadPointer (chB), sizeof (float) * (size_t) a.getNumSamples()) == 0;
}
}

//==============================================================================
struct CoefficientCase { double sampleRate; float b0, b1, b2, a1, a2; };

class LowPassCoefficients : public testing::TestWithParam<CoefficientCase> {};

TEST_P (LowPassCoefficients, AreTheNormalisedButterworthDesign)
{
    const auto c = GetParam();
    // The silent or unset content of this buffer plays no part, as nothing is pulled: preparing
    // the stage is enough to produce the design.
    StageRig rig (juce::AudioBuffer<float> (2, 16));
    auto& stage = rig.stage;
    stage.prepareToPlay (blockSize, c.sampleRate);

    const auto& coefficients = stage.processor.lowPassFilter.state->coefficients;
    // Five values, not six, because the design is divided through by a0. In the 48000 Hz case b0 +
    // b1 + b2 and 1 + a1 + a2 both come to about 3.3236, which is unity gain at 0 Hz.
    ASSERT_EQ (coefficients.size(), 5);
    EXPECT_NEAR (coefficients[0], c.b0, 1e-4);
    EXPECT_NEAR (coefficients[1], c.b1, 1e-4);
    EXPECT_NEAR (coefficients[2], c.b2, 1e-4);
    EXPECT_NEAR (coefficients[3], c.a1, 1e-4);
    EXPECT_NEAR (coefficients[4], c.a2, 1e-4);
    EXPECT_EQ (stage.processor.getNumChannelFilters(), 2u);
}

// At 44100 Hz the 22000 Hz cutoff sits just 50 Hz below half the rate, which pushes the
// coefficients close to 1, 2, 1, 2, 1.
INSTANTIATE_TEST_SUITE_P (Rates, LowPassCoefficients, testing::Values (
    CoefficientCase { 48000.0, 0.83090f, 1.66180f, 0.83090f, 1.63299f, 0.69060f },
    CoefficientCase { 44100.0, 0.99498f, 1.98995f, 0.99498f, 1.98993f, 0.98998f }));

//==============================================================================
class LowPassResponse : public testing::TestWithParam<double> {};

// The comparison is made in decibels, so the tolerance is relative and as strict for the strongly
// damped 23000 Hz tone as for those that pass nearly untouched.
TEST_P (LowPassResponse, MatchesTheAnalyticButterworthAt48k)
{
    const auto frequency = GetParam();
    const auto expected = butterworthGain (frequency, 22000.0, 48000.0);
    const auto measured = measuredGain (frequency, 48000.0);

    EXPECT_NEAR (TestAudio::toDecibels (measured), TestAudio::toDecibels (expected), 0.1)
        << "at " << frequency << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Frequencies, LowPassResponse, testing::Values (100.0, 1000.0, 10000.0, 20000.0, 23000.0));

TEST (LowPassStage, TwentyThreeKilohertzIsAboutTwelveDecibelsDown)
{
    // The formula gives a tangent ratio of about 2.009 here, hence a gain of about 0.241 or -12.4
    // dB, inside the allowed range of -13 to -11.
    EXPECT_NEAR (TestAudio::toDecibels (measuredGain (23000.0, 48000.0)), -12.0, 1.0);
}

TEST (LowPassStage, PassesDirectCurrentAtUnityGain)
{
    const int n = 48000;
    StageRig rig (makeSignal (2, n, [] (int, juce::int64) { return 0.5f; }));
    rig.stage.prepareToPlay (blockSize, 48000.0);
    const auto out = rig.pullAll (2, n);

    // Only the last sample is checked, since the filter starts from zero and needs time to rise to
    // the constant input.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (out.getSample (ch, n - 1), 0.5f, 1e-5f);
}

//==============================================================================
TEST (LowPassStage, RequestWithoutBufferLeavesTheInputUnpulled)
{
    StageRig rig (makeSignal (2, 4096, noise (1)));
    rig.stage.prepareToPlay (blockSize, 48000.0);

    juce::AudioSourceChannelInfo info (nullptr, 0, blockSize);
    rig.stage.getNextAudioBlock (info);

    // A read position still at 0 shows that the stage returned before asking its source for
    // anything.
    EXPECT_EQ (rig.input.getNextReadPosition(), 0);
}

TEST (LowPassStage, FiltersFromTheStartSampleToTheEndOfTheBuffer)
{
    const int total = blockSize, start = 100;
    const auto signal = makeSignal (2, total - start, noise (2));

    StageRig rig (signal);
    rig.stage.prepareToPlay (blockSize, 48000.0);
    juce::AudioBuffer<float> buffer (2, total);

    // 7.0 lies outside the range of the noise, so any write before the start sample would show.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 7.0f, total);

    rig.stage.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, start, total - start));

    // The reference takes the same 412 samples from offset 0, so sample 100 of the buffer must
    // equal sample 0 here.
    StageRig reference (signal);
    reference.stage.prepareToPlay (blockSize, 48000.0);
    const auto expected = reference.pullAll (2, total - start);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < start; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), 7.0f) << "channel " << ch << " sample " << i;

        for (int i = start; i < total; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i - start));
    }
}

TEST (LowPassStage, MonoBlockLeavesTheSecondFilterAlone)
{
    const auto first = makeSignal (2, blockSize, noise (3));
    const auto mono = makeSignal (1, blockSize, noise (4));
    const auto last = makeSignal (2, blockSize, noise (5));

    // Both stages get the same first and last blocks, and only one gets the mono block between
    // them. A filter's output depends on what it saw before, so the last block reveals which
    // filters the mono one reached.
    StageRig rigA (first), rigB (first);
    auto& withMono = rigA.stage;
    auto& without = rigB.stage;
    withMono.prepareToPlay (blockSize, 48000.0);
    without.prepareToPlay (blockSize, 48000.0);

    // Drive the filters directly, so the input's content plays no part.
    auto run = [] (DSPAudioBlocks& stage, juce::AudioBuffer<float> buffer)
    {
        // The buffer arrives by value, so filtering in place leaves the caller's noise intact for
        // the other stage.
        juce::dsp::AudioBlock<float> block (buffer);
        stage.process (juce::dsp::ProcessContextReplacing<float> (block));
        return buffer;
    };

    run (withMono, first);
    run (without, first);
    run (withMono, mono);
    const auto a = run (withMono, last);
    const auto b = run (without, last);

    EXPECT_TRUE (buffersEqual (a, 1, b, 1));
    EXPECT_FALSE (buffersEqual (a, 0, b, 0)); // filter 0 did see the mono block
}

TEST (LowPassStage, ReleaseThenPrepareStartsFromZeroState)
{
    juce::AudioBuffer<float> impulse (2, blockSize);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);

    // Noise is run through first to leave the filters with a history. If releasing and preparing
    // again kept any of it, it would be added to the impulse response and the bits would differ
    // from those of the fresh stage.
    StageRig used (makeSignal (2, blockSize, noise (6)));
    used.stage.prepareToPlay (blockSize, 48000.0);
    used.pullAll (2, blockSize);
    used.stage.releaseResources();
    used.stage.prepareToPlay (blockSize, 48000.0);

    juce::AudioBuffer<float> a (impulse), b (impulse);
    juce::dsp::AudioBlock<float> blockA (a);
    used.stage.process (juce::dsp::ProcessContextReplacing<float> (blockA));

    StageRig fresh (impulse);
    fresh.stage.prepareToPlay (blockSize, 48000.0);
    juce::dsp::AudioBlock<float> blockB (b);
    fresh.stage.process (juce::dsp::ProcessContextReplacing<float> (blockB));

    EXPECT_TRUE (buffersEqual (a, 0, b, 0));
    EXPECT_TRUE (buffersEqual (a, 1, b, 1));
}

//==============================================================================
TEST (LowPassStage, PreparedAgainAtAnotherRateEveryChannelTakesUpTheNewDesign)
{
    const int n = 96000;
    const auto signal = makeSignal (2, n, noise (7));

    StageRig restarted (signal), fresh (signal);
    restarted.stage.prepareToPlay (blockSize, 44100.0);
    // There is no release between the two calls, so the second one alone has to replace the design
    // in both channels' filters.
    restarted.stage.prepareToPlay (blockSize, 96000.0);
    fresh.stage.prepareToPlay (blockSize, 96000.0);

    const auto a = restarted.pullAll (2, n);
    const auto b = fresh.pullAll (2, n);

    EXPECT_TRUE (buffersEqual (a, 0, b, 0));
    EXPECT_TRUE (buffersEqual (a, 1, b, 1));
}

class LowRates : public testing::TestWithParam<double> {};

// At these rates half the sample rate is 16000 or 22000 Hz, not above the 22000 Hz cutoff, so no
// such low-pass can be designed and the output must match the input bit for bit.
TEST_P (LowRates, PassAudioThroughUnchangedAndBounded)
{
    const auto rate = GetParam();
    const int n = (int) rate * 2;
    const auto signal = makeSignal (2, n, noise (8));

    StageRig rig (signal);
    rig.stage.prepareToPlay (blockSize, rate);
    const auto out = rig.pullAll (2, n);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_TRUE (buffersEqual (out, ch, signal, ch)) << "channel " << ch;
        EXPECT_LE (TestAudio::peak (out.getReadPointer (ch), n), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (AtOrBelowTwiceTheCutoff, LowRates, testing::Values (32000.0, 44000.0));

TEST (LowPassStage, ExtraChannelsPassUnfiltered)
{
    const auto signal = makeSignal (3, blockSize, noise (9));
    StageRig rig (signal), reference (signal);
    rig.stage.prepareToPlay (blockSize, 48000.0);
    reference.stage.prepareToPlay (blockSize, 48000.0);

    // Channels 0 and 1 must come out as they do in a plain stereo pull, so the third channel must
    // not disturb their filters.
    const auto out = rig.pullAll (3, blockSize);
    const auto stereo = reference.pullAll (2, blockSize);

    EXPECT_TRUE (buffersEqual (out, 0, stereo, 0));
    EXPECT_TRUE (buffersEqual (out, 1, stereo, 1));
    EXPECT_TRUE (buffersEqual (out, 2, signal, 2));
}

TEST (LowPassStage, UnpreparedStagePassesItsInputThrough)
{
    const auto signal = makeSignal (2, blockSize, noise (10));
    StageRig rig (signal);
    // Only the source is prepared, directly and not through the stage, so it can deliver audio
    // while the stage has no design yet.
    rig.input.prepareToPlay (blockSize, 48000.0);

    const auto out = rig.pullAll (2, blockSize);

    EXPECT_TRUE (buffersEqual (out, 0, signal, 0));
    EXPECT_TRUE (buffersEqual (out, 1, signal, 1));
}

TEST (LowPassStage, ProducingABlockDoesNotAllocate)
{
   #if ! ONDREL_ALLOCATION_PROBE
    GTEST_SKIP() << "the sanitizers own the allocator";
   #endif

    StageRig rig (makeSignal (2, blockSize * 8, noise (11)));
    rig.stage.prepareToPlay (blockSize, 48000.0);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const juce::AudioSourceChannelInfo info (buffer);

    // The signal, stage and buffer are built before this point, so their allocations are not
    // counted.
    allocationCount = 0;
    countAllocations = true;

    for (int i = 0; i < 8; ++i)
        rig.stage.getNextAudioBlock (info);

    // Disarmed before the check, so that anything the test framework allocates stays out of the
    // count.
    countAllocations = false;
    EXPECT_EQ (allocationCount.load(), 0);

    // The probe itself sees what the audio thread must not do: new, and a JUCE buffer.
    countAllocations = true;
    auto probe = std::make_unique<int> (1);
    countAllocations = false;
    // The count runs on from the 0 confirmed above, so the single new makes it 1. The buffer made
    // next must then raise it to at least 2.
    EXPECT_EQ (allocationCount.load(), 1);

    countAllocations = true;
    juce::AudioBuffer<float> madeInside (2, blockSize);
    countAllocations = false;
    EXPECT_GE (allocationCount.load(), 2);
}
