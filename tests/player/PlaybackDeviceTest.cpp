#include <gtest/gtest.h>
#include "common/BackgroundWork.h"
#include "formats/AudioFormats.h"
#include "support/AudioPlayerProbe.h"
#include "support/JackCapture.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

namespace
{
    /** The rate of the JACK server this run plays to. */
    double serverRate()
    {
        const auto* rate = std::getenv ("ONDREL_TEST_RATE");
        return rate != nullptr ? std::atof (rate) : 0.0;
    }

    /** Passes reads on to another reader and keeps, where any thread can look, how far
        they have reached. */
    struct ReadEndRecorder  : public juce::AudioFormatReader
    {
        explicit ReadEndRecorder (std::unique_ptr<juce::AudioFormatReader> r)
            : juce::AudioFormatReader (nullptr, r->getFormatName()), source (std::move (r))
        {
            sampleRate = source->sampleRate;
            bitsPerSample = source->bitsPerSample;
            lengthInSamples = source->lengthInSamples;
            numChannels = source->numChannels;
            usesFloatingPointData = source->usesFloatingPointData;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            readEnd = startSampleInFile + numSamples;
            return source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
        }

        std::unique_ptr<juce::AudioFormatReader> source;
        std::atomic<juce::int64> readEnd { 0 };
    };

    struct WithDevice  : public testing::Test
    {
        void SetUp() override
        {
            ASSERT_GT (serverRate(), 0.0) << "run with ONDREL_TEST_RATE and a JACK server at that rate";
            player = std::make_unique<AudioPlayerComponent>();
            probe = std::make_unique<AudioPlayerProbe> (*player);
        }

        void TearDown() override
        {
            probe.reset();
            player.reset();
        }

        std::unique_ptr<AudioPlayerComponent> player;
        std::unique_ptr<AudioPlayerProbe> probe;
        TempFolder temp;
    };
}

TEST_F (WithDevice, OpensTheDefaultOutputAtTheServersRateWithTwoOutputs)
{
    auto* device = probe->deviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);

    EXPECT_EQ (device->getCurrentSampleRate(), serverRate());
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
    EXPECT_TRUE (device->isPlaying());
}

TEST_F (WithDevice, ChainIsCompleteAndPreparedForTheDevice)
{
    auto* stage = probe->stage();
    ASSERT_NE (stage, nullptr);
    ASSERT_NE (probe->transport(), nullptr);

    EXPECT_EQ (probe->sourcePlayer().getCurrentSource(), stage);
    EXPECT_EQ (stage->inputSource, probe->transport());
    EXPECT_EQ (stage->processor.getNumChannelFilters(), 2u);
    EXPECT_EQ (probe->transport()->getTotalLength(), 0); // no file yet

    const auto expected = DSPProcessBase::makeCoefficients (serverRate());
    EXPECT_EQ (stage->processor.lowPassFilter.state->coefficients, expected->coefficients);

    EXPECT_EQ (player->getThreadName(), "Audio Player Thread");
    EXPECT_TRUE (player->isThreadRunning());
}

TEST_F (WithDevice, ReadAheadBufferHoldsOneSecondOfTheFileWhateverTheDevicesRate)
{
    const auto file = temp.file ("long.wav");
    // At twice the highest rate a seat's server runs: a second of the device's frames
    // would be half a second of this file.
    constexpr double fileRate = 96000.0;
    ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, fileRate, 2, (int) fileRate * 6, TestAudio::sine (440.0, fileRate, 0.5f)));
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    auto recorder = std::make_unique<ReadEndRecorder> (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)));
    const auto& readEnd = recorder->readEnd;
    ASSERT_TRUE (probe->useReader (std::move (recorder)));

    // The read-ahead thread fills the buffer from the reader and then waits: where the
    // reads stop tells the buffer's size. On a busy machine
    // the thread can pause mid-fill between two looks, so the reads count as stopped only
    // once they have stayed put for half a second.
    juce::int64 last = -1;
    auto lastChange = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (MessageLoop::runUntil ([&]
    {
        const juce::int64 now = readEnd;
        const auto time = juce::Time::getMillisecondCounterHiRes();

        if (now != last)
        {
            last = now;
            lastChange = time;
        }

        return now > 0 && time - lastChange >= 500.0;
    }, 10000));

    EXPECT_EQ (last, (juce::int64) fileRate);
}

TEST_F (WithDevice, AChoiceTakesEffectAtOnceAndOnlyTheLatestChoiceLoads)
{
    // A short WAV opens at once; a long MP3 takes a while (every frame is counted). The
    // WAV is chosen first and dropped by the choice of the MP3: its result must never be used.
    const auto dropped = temp.file ("dropped.wav");
    ASSERT_TRUE (TestAudio::writeFile (dropped, TestAudio::Format::wav, 48000.0, 1, 12345, TestAudio::sine (440.0, 48000.0, 0.5f)));
    const auto chosen = temp.file ("chosen.mp3");
    ASSERT_TRUE (TestAudio::writeFile (chosen, TestAudio::Format::mp3, 44100.0, 2, 44100 * 300, TestAudio::sine (440.0, 44100.0, 0.5f)));

    const auto good = temp.file ("good.wav");
    ASSERT_TRUE (TestAudio::writeFile (good, TestAudio::Format::wav, 44100.0, 2, 22050, TestAudio::sine (440.0, 44100.0, 0.5f)));
    ASSERT_TRUE (probe->load (juce::URL (good)));
    probe->playButton().triggerClick();
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return probe->isPlaying(); }, 1000));

    std::vector<juce::int64> loaded;
    const TrackChanges changes (*player, [&] { if (probe->reader() != nullptr) loaded.push_back (probe->reader()->lengthInSamples); });

    // The old file stops and its chain goes before anything is opened. Nothing runs the
    // message loop until the next choice: the first open's answer can only come after it.
    player->loadAudioURL (juce::URL (dropped));
    EXPECT_FALSE (probe->isPlaying());
    EXPECT_EQ (probe->playButton().getButtonText(), "Play");
    EXPECT_EQ (probe->readAhead(), nullptr);
    EXPECT_EQ (probe->transport(), nullptr);
    EXPECT_EQ (probe->sourcePlayer().getCurrentSource(), nullptr);

    player->loadAudioURL (juce::URL (chosen));
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return BackgroundWork::running() == 0 && probe->reader() != nullptr; }, 30000));
    MessageLoop::run (50);

    ASSERT_EQ (loaded.size(), 1u) << "only the latest choice loads; loaded: " << ::testing::PrintToString (loaded);
    EXPECT_GT (loaded.front(), 44100 * 299);
}

TEST_F (WithDevice, EachLoadBuildsAPreparedStageOverANewTransport)
{
    const auto file = temp.file ("short.wav");
    ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, 48000.0, 2, 4800, TestAudio::sine (440.0, 48000.0, 0.5f)));

    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (probe->load (juce::URL (file)));
        auto* stage = probe->stage();
        EXPECT_EQ (probe->sourcePlayer().getCurrentSource(), stage);
        EXPECT_EQ (stage->inputSource, probe->transport());
        EXPECT_EQ (stage->processor.getNumChannelFilters(), 2u);
        EXPECT_NEAR (probe->transport()->getLengthInSeconds(), 0.1, 1e-6);
        MessageLoop::run (20);
        EXPECT_EQ (probe->thumbnail().getTransportSource(), probe->transport());
    }
}

TEST_F (WithDevice, PlaysDigitalSilenceWithoutAFile)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    JackCapture capture (temp.file ("silence.wav"), 1.5);
    MessageLoop::run (1700);

    double rate = 0.0;
    const auto recorded = capture.finish (&rate);
    ASSERT_EQ (recorded.getNumChannels(), 2);
    ASSERT_GT (recorded.getNumSamples(), (int) serverRate());
    EXPECT_EQ (rate, serverRate());

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (TestAudio::peak (recorded.getReadPointer (ch), recorded.getNumSamples()), 0.0f);

    // And the player is what the recording listened to.
    EXPECT_TRUE (JackCapture::isPlaybackConnected (JackCapture::defaultServer(), "device_tests"));
}
