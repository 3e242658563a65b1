#include <gtest/gtest.h>
#include "support/AudioPlayerProbe.h"
#include "support/CraftedFiles.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

#include <unistd.h>

namespace
{
    struct LoadFixture  : public testing::Test
    {
        void SetUp() override
        {
            player.setSize (900, 280);
            ASSERT_TRUE (TestAudio::writeFile (good, TestAudio::Format::wav, 44100.0, 2, 22050, TestAudio::sine (440.0, 44100.0, 0.5f)));
        }

        void expectNothingToPlay (const juce::String& what)
        {
            EXPECT_EQ (probe.readerSource(), nullptr) << what;
            EXPECT_EQ (probe.transport(), nullptr) << what;
            EXPECT_EQ (probe.sourcePlayer().getCurrentSource(), nullptr) << what;

            probe.playButton().triggerClick();
            MessageLoop::run (10);
            EXPECT_FALSE (probe.isPlaying()) << what;
            EXPECT_EQ (probe.playButton().getButtonText(), "Play") << what;
        }

        juce::File bytesFile (const juce::String& name, const juce::MemoryBlock& bytes) const
        {
            auto f = temp.file (name);
            f.replaceWithData (bytes.getData(), bytes.getSize());
            return f;
        }

        TempFolder temp;
        juce::File good = temp.file ("good.wav");
        AudioPlayerComponent player;
        AudioPlayerProbe probe { player };
    };
}

TEST_F (LoadFixture, BadInputIsRefusedAndTheNextGoodFileLoads)
{
    const auto valid = [&] { juce::MemoryBlock b; good.loadFileAsData (b); return b; }();

    struct Case { const char* name; std::function<juce::File()> make; };
    const Case cases[] {
        { "missing file",        [&] { return temp.file ("nowhere.wav"); } },
        { "empty file",          [&] { auto f = temp.file ("empty.wav"); f.create(); return f; } },
        { "truncated header",    [&] { auto f = temp.file ("truncated.wav"); f.replaceWithData (valid.getData(), 20); return f; } },
        { "random bytes",        [&] { return temp.randomFile ("random.wav", 65536, 42); } },
        { "directory",           [&] { auto f = temp.file ("folder.wav"); f.createDirectory(); return f; } },
        { "absurd channel count",[&] { return bytesFile ("channels.wav", CraftedFiles::wav (30000, 44100, 16, 60000 * 4, 60000 * 4)); } },
        { "zero sample rate",    [&] { return bytesFile ("rate.wav", CraftedFiles::wav (2, 0, 16, 4000, 4000)); } },
    };

    for (auto& c : cases)
    {
        ASSERT_TRUE (player.loadAudioURL (juce::URL (good))) << "before " << c.name;
        EXPECT_FALSE (player.loadAudioURL (juce::URL (c.make()))) << c.name;
        expectNothingToPlay (c.name);
    }

    ASSERT_TRUE (player.loadAudioURL (juce::URL (good)));
    EXPECT_NE (probe.readerSource(), nullptr);
    EXPECT_EQ (probe.sourcePlayer().getCurrentSource(), probe.stage());
}

TEST_F (LoadFixture, FailedLoadLetsGoOfThePreviousFile)
{
    const auto openHandlesOnGoodFile = [&]
    {
        int count = 0;

        for (const auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles, false))
            count += fd.getLinkedTarget() == good ? 1 : 0;

        return count;
    };

    ASSERT_TRUE (player.loadAudioURL (juce::URL (good)));
    ASSERT_GT (openHandlesOnGoodFile(), 0);

    EXPECT_FALSE (player.loadAudioURL (juce::URL (temp.file ("nowhere.wav"))));
    EXPECT_EQ (probe.reader(), nullptr);
    EXPECT_EQ (openHandlesOnGoodFile(), 0);
}

TEST_F (LoadFixture, FileWithoutReadPermissionIsRefused)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";

    good.setReadOnly (true);
    ::chmod (good.getFullPathName().toRawUTF8(), 0);
    EXPECT_FALSE (player.loadAudioURL (juce::URL (good)));
    expectNothingToPlay ("unreadable");
}

TEST_F (LoadFixture, FormatIsFoundByContentWhateverTheExtension)
{
    struct Case { TestAudio::Format format; const char* name; const char* formatName; };
    const Case cases[] {
        { TestAudio::Format::wav,  "wav-as.mp3",  "WAV file" },
        { TestAudio::Format::aiff, "aiff-as.wav", "AIFF file" },
        { TestAudio::Format::flac, "tone.flac",   "FLAC file" },
        { TestAudio::Format::ogg,  "tone.ogg",    "Ogg-Vorbis file" },
        { TestAudio::Format::mp3,  "tone.mp3",    "MP3 file" },
        { TestAudio::Format::mp3WithTag, "tagged.mp3", "MP3 file" },
    };

    for (auto& c : cases)
    {
        const auto file = temp.file (c.name);
        ASSERT_TRUE (TestAudio::writeFile (file, c.format, 44100.0, 2, 44100, TestAudio::sine (440.0, 44100.0, 0.5f))) << c.name;
        ASSERT_TRUE (player.loadAudioURL (juce::URL (file))) << c.name;
        EXPECT_EQ (probe.reader()->getFormatName(), c.formatName) << c.name;
    }
}
