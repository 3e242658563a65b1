#include <gtest/gtest.h>
#include "formats/DeadlineReader.h"
#include "support/TestProcess.h"
#include <condition_variable>

namespace
{
    constexpr int channels = 2;
    constexpr juce::int64 fileFrames = 200000;

    /** A sample that tells its channel and frame apart from every near one; nothing past the end. */
    float expectedSample (int ch, juce::int64 frame)
    {
        return frame < fileFrames ? (float) ((frame * 7 + ch * 13) % 10007) / 10007.0f : 0.0f;
    }

    /** A file system that can stop answering: reads wait while the gate is shut. */
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool open = true;
        juce::int64 servedUpTo = 0;

        void setOpen (bool shouldBeOpen)
        {
            const std::lock_guard<std::mutex> guard (lock);
            open = shouldBeOpen;
            changed.notify_all();
        }

        juce::int64 served()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return servedUpTo;
        }
    };

    class GatedReader  : public juce::AudioFormatReader
    {
    public:
        explicit GatedReader (std::shared_ptr<Gate> g)  : juce::AudioFormatReader (nullptr, "gated"), gate (std::move (g))
        {
            sampleRate = 48000.0;
            lengthInSamples = fileFrames;
            numChannels = channels;
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int frames) override
        {
            std::unique_lock<std::mutex> guard (gate->lock);
            gate->changed.wait (guard, [this] { return gate->open; });

            for (int ch = 0; ch < numDest; ++ch)
                if (dest[ch] != nullptr)
                    for (int i = 0; i < frames; ++i)
                        reinterpret_cast<float*> (dest[ch])[offset + i] = expectedSample (ch, start + i);

            gate->servedUpTo = juce::jmax (gate->servedUpTo, start + frames);
            return true;
        }

    private:
        std::shared_ptr<Gate> gate;
    };

    /** The first frame of a read that differs from the file, or -1. */
    juce::int64 firstWrongFrame (juce::AudioFormatReader& reader, juce::int64 start, int frames, bool* succeeded = nullptr)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        buffer.clear();
        const auto ok = reader.read (&buffer, 0, frames, start, true, true);

        if (succeeded != nullptr)
            *succeeded = ok;

        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                if (buffer.getSample (ch, i) != expectedSample (ch, start + i))
                    return start + i;

        return -1;
    }

    struct DeadlineReaderTest  : public testing::Test
    {
        ~DeadlineReaderTest() override    { gate->setOpen (true); } // the reader's thread ends with it

        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    };
}

TEST_F (DeadlineReaderTest, GivesTheFilesSamplesWhereverAndHoweverMuchIsRead)
{
    DeadlineReader reader (std::make_unique<GatedReader> (gate), 10000);

    struct Read { juce::int64 start; int frames; const char* what; };
    const Read reads[] {
        { 0,      2048,  "the start" },
        { 2048,   2048,  "on from there" },
        { 1000,   500,   "back inside what was read" },
        { 100000, 4096,  "a seek forwards" },
        { 99000,  2000,  "back to before what was read" },
        { 120000, 60000, "more than is read ahead" },
        { 199000, 2048,  "across the end" },
        { 250000, 100,   "past the end" },
        { 0,      2048,  "the start again" },
    };

    for (const auto& r : reads)
    {
        bool ok = false;
        EXPECT_EQ (firstWrongFrame (reader, r.start, r.frames, &ok), -1) << r.what;
        EXPECT_TRUE (ok) << r.what;
    }
}

TEST_F (DeadlineReaderTest, ReadsInOrderComeFromWhatWasReadAheadWhileTheFileSystemStalls)
{
    constexpr int deadline = 2000, block = 2048;
    DeadlineReader reader (std::make_unique<GatedReader> (gate), deadline);

    // It reads the start ahead before anyone asks; then the file system stops answering.
    ASSERT_TRUE (waitUntil ([&] { return gate->served() >= DeadlineReader::readAheadFrames; }, 5000));
    gate->setOpen (false);

    for (juce::int64 start = 0; start + block <= DeadlineReader::readAheadFrames; start += block)
        ASSERT_EQ (firstWrongFrame (reader, start, block), -1) << "what was read ahead plays on";

    // Past that, a read waits its deadline for the file system, then gives silence.
    juce::AudioBuffer<float> buffer (channels, block);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    EXPECT_FALSE (reader.read (&buffer, 0, block, DeadlineReader::readAheadFrames, true, true));
    EXPECT_EQ (buffer.getMagnitude (0, block), 0.0f);

    // While that read is still stuck, the reads after it give silence without another
    // wait: one hang costs one deadline, not one for every block played.
    for (int i = 1; i <= 3; ++i)
    {
        buffer.setSample (0, 0, 1.0f);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (reader.read (&buffer, 0, block, DeadlineReader::readAheadFrames + i * block, true, true));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, deadline / 2) << "read " << i << " waited again";
        EXPECT_EQ (buffer.getMagnitude (0, block), 0.0f);
    }

    // It answers again: reads go on from where they are asked for.
    gate->setOpen (true);
    ASSERT_TRUE (waitUntil ([&] { return gate->served() > DeadlineReader::readAheadFrames; }, 5000));
    EXPECT_EQ (firstWrongFrame (reader, DeadlineReader::readAheadFrames + 10 * block, block), -1);
}
