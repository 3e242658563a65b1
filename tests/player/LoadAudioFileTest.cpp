#include <gtest/gtest.h>
#include "support/AudioPlayerProbe.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

#include <unistd.h>

namespace
{
    /** A PCM WAV header (RIFF, or RF64 with a 64-bit data length) and some real data. */
    juce::MemoryBlock wavBytes (int channels, int rate, juce::uint64 claimedDataBytes, int actualDataBytes, bool rf64 = false)
    {
        juce::MemoryOutputStream out;
        out.write (rf64 ? "RF64" : "RIFF", 4);
        out.writeInt (rf64 ? -1 : 36 + actualDataBytes);
        out.write ("WAVE", 4);

        if (rf64)
        {
            out.write ("ds64", 4);
            out.writeInt (28);
            out.writeInt64 ((juce::int64) claimedDataBytes + 36);
            out.writeInt64 ((juce::int64) claimedDataBytes);
            out.writeInt64 (0);
            out.writeInt (0);
        }

        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (rate);
        out.writeInt (rate * channels * 2);
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (rf64 ? -1 : (int) (juce::uint32) claimedDataBytes);
        out.writeRepeatedByte (0x11, (size_t) actualDataBytes);
        return out.getMemoryBlock();
    }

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
        { "absurd length",       [&] { auto f = temp.file ("long.wav"); auto b = wavBytes (2, 44100, 0xfffffff0u, 4000); f.replaceWithData (b.getData(), b.getSize()); return f; } },
        { "absurd 64-bit length",[&] { auto f = temp.file ("rf64.wav"); auto b = wavBytes (2, 44100, (juce::uint64) 1 << 60, 4000, true); f.replaceWithData (b.getData(), b.getSize()); return f; } },
        { "absurd channel count",[&] { auto f = temp.file ("channels.wav"); auto b = wavBytes (30000, 44100, 60000 * 4, 60000 * 4); f.replaceWithData (b.getData(), b.getSize()); return f; } },
        { "zero sample rate",    [&] { auto f = temp.file ("rate.wav"); auto b = wavBytes (2, 0, 4000, 4000); f.replaceWithData (b.getData(), b.getSize()); return f; } },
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
