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

    /** Reads past `stallAt` wait until the test lets them go, as a file system that stops
        answering does. Shared with the reader, which a stuck read may keep past the test's
        own objects. */
    struct Stall
    {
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

        void stallFrom (juce::int64 frame)
        {
            const std::lock_guard<std::mutex> guard (lock);
            stallAt = frame;
        }

        std::mutex lock;
        std::condition_variable changed;
        juce::int64 stallAt = std::numeric_limits<juce::int64>::max();
        bool stuck = false, released = false, readEnded = false;
    };

    /** Sample i of the file is i + 1 on every channel: every played sample says where it
        came from, and silence (0) is told from the file. */
    struct NumberedReader  : public juce::AudioFormatReader
    {
        NumberedReader (std::shared_ptr<Stall> s, unsigned int channels)
            : juce::AudioFormatReader (nullptr, "numbered"), stall (std::move (s))
        {
            sampleRate = 48000.0;
            lengthInSamples = totalFrames;
            numChannels = channels;
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int frames) override
        {
            {
                std::unique_lock<std::mutex> guard (stall->lock);
                stall->stuck = start + frames > stall->stallAt;
                stall->changed.notify_all();
                stall->changed.wait (guard, [this] { return ! stall->stuck || stall->released; });
                stall->stuck = false;
            }

            for (int ch = 0; ch < numDest; ++ch)
                if (dest[ch] != nullptr)
                    for (int i = 0; i < frames; ++i)
                        reinterpret_cast<float*> (dest[ch])[offset + i] = start + i < totalFrames ? (float) (start + i + 1) : 0.0f;

            const std::lock_guard<std::mutex> guard (stall->lock);
            stall->readEnded = true;
            stall->changed.notify_all();
            return true;
        }

        std::shared_ptr<Stall> stall;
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
            readAhead->prepareToPlay (blockFrames, 48000.0);
        }

        void TearDown() override
        {
            stall->release();
            readAhead.reset();
            reader.reset();
            thread.stopThread (5000);
        }

        std::shared_ptr<Stall> stall = std::make_shared<Stall>();
        juce::TimeSliceThread thread { "Read-ahead test" };
        std::unique_ptr<AbandonableReader> reader = std::make_unique<AbandonableReader> (
            std::make_unique<NumberedReader> (stall, 2), ReadAheadSource::numChannels, ReadAheadSource::chunkFrames);
        std::unique_ptr<ReadAheadSource> readAhead = std::make_unique<ReadAheadSource> (*reader, thread, ringFrames);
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
        readAhead->setNextReadPosition (c.seekTo);
        ASSERT_EQ (readAhead->getNextReadPosition(), c.seekTo) << c.name;
        const auto played = play (*readAhead, c.frames);
        ASSERT_GE (played.advanced, c.frames) << c.name << ": playback stopped";
        expectFileFrom (played, c.seekTo, c.name);
        ASSERT_FALSE (HasFailure());
    }
}

TEST_F (Fixture, AMonoFileIsHeardOnBothChannels)
{
    auto monoStall = std::make_shared<Stall>();
    AbandonableReader mono (std::make_unique<NumberedReader> (monoStall, 1), ReadAheadSource::numChannels, ReadAheadSource::chunkFrames);
    ReadAheadSource monoAhead (mono, thread, ringFrames);
    monoAhead.prepareToPlay (blockFrames, 48000.0);
    monoAhead.setNextReadPosition (1000);

    // play() checks that both channels carry the same sample.
    expectFileFrom (play (monoAhead, 3 * blockFrames), 1000, "mono");
}

TEST_F (Fixture, AStuckReadCostsSilenceNeverAWaitAndPlaybackGoesOnFromWhereItStood)
{
    // The file system stops answering 20000 frames in.
    stall->stallFrom (20000);
    readAhead->setNextReadPosition (0);
    ASSERT_TRUE (stall->waitUntilStuck());

    // Playing everything that was read, and then blocks while the read is stuck: each
    // comes back at once (on another thread, so that a wait shows as a missed deadline).
    const auto ready = readAhead->getFramesReady();
    ASSERT_GT (ready, 0);

    auto playing = std::async (std::launch::async, [this, ready]
    {
        auto played = play (*readAhead, ready);
        juce::AudioBuffer<float> block (2, blockFrames);

        for (int i = 0; i < 50; ++i)
            readAhead->getNextAudioBlock (juce::AudioSourceChannelInfo (block));

        return std::make_pair (played, block.getMagnitude (0, 0, blockFrames));
    });

    ASSERT_EQ (playing.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "the audio thread waited on a stuck read";
    const auto [played, lastBlockLevel] = playing.get();
    expectFileFrom (played, 0, "up to the stall");
    EXPECT_EQ (readAhead->getNextReadPosition(), ready) << "silence moved the position on";
    EXPECT_EQ (lastBlockLevel, 0.0f) << "silence while the read is stuck";
    const auto stoodAt = readAhead->getNextReadPosition();

    // Once it answers, what follows is the file from where playback stood.
    stall->release();
    expectFileFrom (play (*readAhead, 30000), stoodAt, "after the stall");
}

TEST_F (Fixture, ASeekDuringAStuckReadDropsThatReadAndStartsAtItsTarget)
{
    stall->stallFrom (60000);
    readAhead->setNextReadPosition (50000);
    ASSERT_TRUE (stall->waitUntilStuck());

    // The read for the old place comes back after the seek: it is never played.
    readAhead->setNextReadPosition (150000);
    stall->release();
    expectFileFrom (play (*readAhead, 10000), 150000, "after the seek");
}

TEST_F (Fixture, TakingItDownDuringAStuckReadNeverWaitsForTheRead)
{
    stall->stallFrom (10000);
    readAhead->setNextReadPosition (0);
    ASSERT_TRUE (stall->waitUntilStuck());

    // As a new load does: the read-ahead goes, then the reader, with the read still stuck.
    auto takingDown = std::async (std::launch::async, [this]
    {
        readAhead->releaseResources();
        readAhead.reset();
        reader.reset();
    });

    ASSERT_EQ (takingDown.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "waited for a stuck read";

    // The stuck read still ends on its own once the file system answers.
    stall->release();
    std::unique_lock<std::mutex> guard (stall->lock);
    EXPECT_TRUE (stall->changed.wait_for (guard, std::chrono::seconds (10), [&] { return stall->readEnded; }));
}

TEST_F (Fixture, SeeksWhileAnotherThreadPlaysNeverPlayAnythingButTheFileInOrder)
{
    // The audio thread plays on while the message thread seeks again and again: each
    // block is the file's samples in order from where the block began (then silence, where
    // nothing was read yet), never slots that a seek's reading overwrote meanwhile.
    std::atomic<bool> done { false };
    std::atomic<int> blocksHeard { 0 };

    auto playing = std::async (std::launch::async, [&]
    {
        juce::AudioBuffer<float> block (2, blockFrames);
        std::vector<std::string> faults;

        while (! done && faults.size() < 5)
        {
            readAhead->getNextAudioBlock (juce::AudioSourceChannelInfo (block));
            const auto* samples = block.getReadPointer (0);
            int i = 1;

            while (i < blockFrames && samples[i] != 0.0f && samples[i] == samples[i - 1] + 1.0f)
                ++i;

            while (i < blockFrames && samples[i] == 0.0f)
                ++i;

            if (i < blockFrames && samples[0] != 0.0f)
                faults.push_back ("at " + std::to_string (i) + ": " + std::to_string (samples[i - 1]) + " then " + std::to_string (samples[i]));

            blocksHeard += samples[0] != 0.0f ? 1 : 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (1)); // a device's pace, a few times over
        }

        return faults;
    });

    // Each seek is followed by a block of the file heard from it before the next.
    juce::Random random (42);
    int seeksHeard = 0;

    for (int seek = 0; seek < 300; ++seek)
    {
        const auto heardBefore = blocksHeard.load();
        readAhead->setNextReadPosition (random.nextInt (totalFrames - 20000));
        const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (blocksHeard.load() <= heardBefore && std::chrono::steady_clock::now() < giveUpAt)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        seeksHeard += blocksHeard.load() > heardBefore ? 1 : 0;
    }

    done = true;
    const auto faults = playing.get();
    EXPECT_TRUE (faults.empty()) << faults.front();
    EXPECT_EQ (seeksHeard, 300) << "seeks after which nothing of the file was heard";
}
