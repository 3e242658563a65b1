#include <gtest/gtest.h>
#include "player/ReadAheadSource.h"
#include <condition_variable>
#include <future>
#include <mutex>

namespace
{
    constexpr int totalFrames = 200000;
    constexpr int ringFrames = 48000;
    constexpr int blockFrames = 512;

    /** Sample i of the file is i + 1 on both channels: every played sample says where it
        came from, and silence (0) is told from the file. Reads past `stallAt` wait until
        the test lets them go, as a file system that stops answering does. */
    struct NumberedSource  : public juce::PositionableAudioSource
    {
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}

        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            {
                std::unique_lock<std::mutex> guard (lock);
                stuck = position + info.numSamples > stallAt;
                changed.notify_all();
                changed.wait (guard, [this] { return ! stuck || released; });
                stuck = false;
            }

            for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
                for (int i = 0; i < info.numSamples; ++i)
                    info.buffer->setSample (ch, info.startSample + i,
                                            position + i < totalFrames ? (float) (position + i + 1) : 0.0f);

            position += info.numSamples;
        }

        void setNextReadPosition (juce::int64 p) override    { position = p; }
        juce::int64 getNextReadPosition() const override     { return position; }
        juce::int64 getTotalLength() const override          { return totalFrames; }
        bool isLooping() const override                      { return false; }

        bool waitUntilStuck()
        {
            std::unique_lock<std::mutex> guard (lock);
            return changed.wait_for (guard, std::chrono::seconds (10), [this] { return stuck; });
        }

        void release()
        {
            const std::lock_guard<std::mutex> guard (lock);
            released = true;
            changed.notify_all();
        }

        juce::int64 position = 0;
        juce::int64 stallAt = std::numeric_limits<juce::int64>::max();
        std::mutex lock;
        std::condition_variable changed;
        bool stuck = false, released = false;
    };

    struct Played
    {
        std::vector<float> samples;   // what came out, silence included
        juce::int64 advanced = 0;     // how far the position moved
    };

    /** Plays blocks as the audio thread does until `frames` of the file have played, or
        the read-ahead has nothing more to give after waiting for it. */
    Played play (ReadAheadSource& readAhead, int frames)
    {
        Played played;
        juce::AudioBuffer<float> block (2, blockFrames);
        const auto start = readAhead.getNextReadPosition();

        while (played.advanced < frames)
        {
            if (readAhead.getFramesReady() < blockFrames && ! readAhead.waitUntilReady (blockFrames, 5000))
                break;

            readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
            EXPECT_EQ (block.getSample (0, 7), block.getSample (1, 7));

            for (int i = 0; i < blockFrames; ++i)
                played.samples.push_back (block.getSample (0, i));

            played.advanced = readAhead.getNextReadPosition() - start;
        }

        return played;
    }

    /** The file's samples come out in order from `from` on, with nothing skipped: silence
        (what was not read in time) never moves the position. */
    void expectFileFrom (const Played& played, juce::int64 from, const char* what)
    {
        juce::int64 expected = from;

        for (const auto sample : played.samples)
        {
            if (sample == 0.0f && expected < totalFrames)
                continue;

            const auto value = expected < totalFrames ? (float) (expected + 1) : 0.0f;
            ASSERT_EQ (sample, value) << what << ": sample " << expected;
            ++expected;
        }

        EXPECT_EQ (expected - from, played.advanced) << what;
    }

    struct Fixture  : public ::testing::Test
    {
        void SetUp() override
        {
            thread.startThread();
            readAhead.prepareToPlay (blockFrames, 48000.0);
        }

        void TearDown() override
        {
            source.release();
            readAhead.releaseResources();
            thread.stopThread (5000);
        }

        NumberedSource source;
        juce::TimeSliceThread thread { "Read-ahead test" };
        ReadAheadSource readAhead { source, thread, ringFrames };
    };
}

TEST_F (Fixture, PlaysEverySampleInOrderFromWhereItIsSentAcrossTheRingAndPastTheEnd)
{
    struct Case { const char* name; juce::int64 seekTo; int frames; };
    const Case cases[] {
        { "from the start, round the ring three times",    0,                   3 * ringFrames + 777 },
        { "from an odd place",                             12345,               ringFrames / 2 },
        { "over the end, into silence that still moves",   totalFrames - 1000,  5000 },
        { "back again after the end",                      100,                 20000 },
    };

    for (const auto& c : cases)
    {
        readAhead.setNextReadPosition (c.seekTo);
        ASSERT_EQ (readAhead.getNextReadPosition(), c.seekTo) << c.name;
        const auto played = play (readAhead, c.frames);
        ASSERT_GE (played.advanced, c.frames) << c.name << ": playback stopped";
        expectFileFrom (played, c.seekTo, c.name);
        ASSERT_FALSE (HasFailure());
    }
}

TEST_F (Fixture, AStuckReadCostsSilenceNeverAWaitAndPlaybackGoesOnFromWhereItStood)
{
    // The file system stops answering 20000 frames in.
    source.stallAt = 20000;
    readAhead.setNextReadPosition (0);
    ASSERT_TRUE (source.waitUntilStuck());

    // Playing everything that was read, and then blocks while the read is stuck: each
    // comes back at once (on another thread, so that a wait shows as a missed deadline).
    const auto ready = readAhead.getFramesReady();
    ASSERT_GT (ready, 0);

    auto playing = std::async (std::launch::async, [this, ready]
    {
        auto played = play (readAhead, ready);
        juce::AudioBuffer<float> block (2, blockFrames);

        for (int i = 0; i < 50; ++i)
            readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (block));

        return std::make_pair (played, block.getMagnitude (0, 0, blockFrames));
    });

    ASSERT_EQ (playing.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "the audio thread waited on a stuck read";
    const auto [played, lastBlockLevel] = playing.get();
    expectFileFrom (played, 0, "up to the stall");
    EXPECT_EQ (readAhead.getNextReadPosition(), ready) << "silence moved the position on";
    EXPECT_EQ (lastBlockLevel, 0.0f) << "silence while the read is stuck";
    const auto stoodAt = readAhead.getNextReadPosition();

    // Once it answers, what follows is the file from where playback stood.
    source.release();
    expectFileFrom (play (readAhead, 30000), stoodAt, "after the stall");
}

TEST_F (Fixture, ASeekDuringAStuckReadDropsThatReadAndStartsAtItsTarget)
{
    source.stallAt = 60000;
    readAhead.setNextReadPosition (50000);
    ASSERT_TRUE (source.waitUntilStuck());

    // The read for the old place comes back after the seek: it is never played.
    readAhead.setNextReadPosition (150000);
    source.release();
    expectFileFrom (play (readAhead, 10000), 150000, "after the seek");
}
