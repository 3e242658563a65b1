/*
 * Tests what the player does with a chosen file: which inputs it refuses, what is left after a
 * refusal, how it finds the format and how it brings many channels down to two. Each test gets its
 * own folder, a valid half-second WAV and a player, which it drives and inspects through the
 * probe. Two of the tests load the good file before a bad one, because a player that never held a
 * file would pass the same checks without having dropped anything. Several cases rely on Linux,
 * such as /proc and /dev/zero.
 */
#include <gtest/gtest.h>
#include "support/AudioPlayerProbe.h"
#include "support/CraftedFiles.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

#include "player/StereoDownmixReader.h"
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    /** A listening Unix socket at the path; it stays until the test process ends. */
    juce::File makeSocket (const juce::File& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The copy is limited to the size of sun_path, so the test folder's path has to be short
        // enough to fit there with its terminator.
        path.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (fd, 1);
        return path;
    }

    struct LoadFixture  : public testing::Test
    {
        void SetUp() override
        {
            player.setSize (900, 280);
            ASSERT_TRUE (TestAudio::writeFile (good, TestAudio::Format::wav, 44100.0, 2, 22050, TestAudio::sine (440.0, 44100.0, 0.5f)));
        }

        // Checks first that the playback chain is gone, then that pressing Play cannot start
        // anything. The label goes into each message, since one test calls this for many inputs.
        void expectNothingToPlay (const juce::String& what)
        {
            EXPECT_EQ (probe.reader(), nullptr) << what;
            EXPECT_EQ (probe.transport(), nullptr) << what;
            EXPECT_EQ (probe.sourcePlayer().getCurrentSource(), nullptr) << what;

            // The click is delivered as a message, so the loop has to run before its effect can be
            // checked.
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

        // The order matters: the good file's path comes from the folder, and the probe refers to
        // the player. Destruction runs in reverse, so the player is gone before the folder is.
        TempFolder temp;
        juce::File good = temp.file ("good.wav");
        AudioPlayerComponent player;
        AudioPlayerProbe probe { player };
    };
}

TEST_F (LoadFixture, BadInputIsRefusedAndTheNextGoodFileLoads)
{
    // The bytes of a WAV that does load, so the truncated case fails for its length alone: its 20
    // bytes are fewer than the 44 of the smallest plain WAV header.
    const auto valid = [&] { juce::MemoryBlock b; good.loadFileAsData (b); return b; }();

    // Each input is made by a function, so it comes into being only when its turn comes, after the
    // good file has loaded.
    struct Case { const char* name; std::function<juce::File()> make; };
    const Case cases[] {
        { "missing file",        [&] { return temp.file ("nowhere.wav"); } },
        { "empty file",          [&] { auto f = temp.file ("empty.wav"); f.create(); return f; } },
        { "truncated header",    [&] { auto f = temp.file ("truncated.wav"); f.replaceWithData (valid.getData(), 20); return f; } },
        { "random bytes",        [&] { return temp.randomFile ("random.wav", 65536, 42); } },
        { "directory",           [&] { auto f = temp.file ("folder.wav"); f.createDirectory(); return f; } },
        { "absurd channel count",[&] { return bytesFile ("channels.wav", CraftedFiles::wav (30000, 44100, 16, 60000 * 4, 60000 * 4)); } },
        { "zero sample rate",    [&] { return bytesFile ("rate.wav", CraftedFiles::wav (2, 0, 16, 4000, 4000)); } },
        // Not regular files: an open or a read would wait forever, or never end.
        { "FIFO",                [&] { auto f = temp.file ("fifo.wav"); ::mkfifo (f.getFullPathName().toRawUTF8(), 0644); return f; } },
        { "character device",    [&] { return juce::File ("/dev/zero"); } },
        { "socket",              [&] { return makeSocket (temp.file ("socket.wav")); } },
    };

    for (auto& c : cases)
    {
        ASSERT_TRUE (probe.load (juce::URL (good))) << "before " << c.name;
        EXPECT_FALSE (probe.load (juce::URL (c.make()))) << c.name;
        EXPECT_TRUE (probe.showsErrorBox()) << c.name;
        expectNothingToPlay (c.name);
    }

    // The folder's recursive delete passes over sockets.
    ::unlink (temp.file ("socket.wav").getFullPathName().toRawUTF8());

    // A refusal must not leave the player stuck: after all the cases, the same player still loads
    // a good file and connects its chain again.
    ASSERT_TRUE (probe.load (juce::URL (good)));
    EXPECT_NE (probe.reader(), nullptr);
    EXPECT_EQ (probe.sourcePlayer().getCurrentSource(), probe.stage());
}

TEST_F (LoadFixture, FailedLoadLetsGoOfThePreviousFile)
{
    // Every entry in /proc/self/fd is a link to something this process holds open, so counting the
    // links that lead to the good file shows whether any reader still has it.
    const auto openHandlesOnGoodFile = [&]
    {
        int count = 0;

        for (const auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles, false))
            count += fd.getLinkedTarget() == good ? 1 : 0;

        return count;
    };

    ASSERT_TRUE (probe.load (juce::URL (good)));
    // Without this, a count that never finds anything would let the zero at the end pass.
    ASSERT_GT (openHandlesOnGoodFile(), 0);

    EXPECT_FALSE (probe.load (juce::URL (temp.file ("nowhere.wav"))));
    EXPECT_EQ (probe.reader(), nullptr);
    EXPECT_EQ (openHandlesOnGoodFile(), 0);
}

TEST_F (LoadFixture, FileWithoutReadPermissionIsRefused)
{
    // Permission bits do not stop root, so the load would succeed and the test would fail for no
    // fault of the player.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";

    // Mode 0 takes reading away from the owner too. The file still exists and can be looked up,
    // which sets this apart from the missing file.
    good.setReadOnly (true);
    ::chmod (good.getFullPathName().toRawUTF8(), 0);
    EXPECT_FALSE (probe.load (juce::URL (good)));
    expectNothingToPlay ("unreadable");
}

TEST_F (LoadFixture, FormatIsFoundByContentWhateverTheExtension)
{
    // The format name tells which registered format opened the file. The first two cases carry
    // another format's extension, so a choice by name would show up here.
    struct Case { TestAudio::Format format; const char* name; const char* formatName; };
    const Case cases[] {
        { TestAudio::Format::wav,  "wav-as.mp3",  "WAV file" },
        { TestAudio::Format::aiff, "aiff-as.wav", "AIFF file" },
        { TestAudio::Format::flac, "tone.flac",   "FLAC file" },
        { TestAudio::Format::ogg,  "tone.ogg",    "FFmpeg file" },
        { TestAudio::Format::mp3,  "tone.mp3",    "MP3 file" },
        { TestAudio::Format::mp3WithTag, "tagged.mp3", "MP3 file" },
    };

    for (auto& c : cases)
    {
        const auto file = temp.file (c.name);
        ASSERT_TRUE (TestAudio::writeFile (file, c.format, 44100.0, 2, 44100, TestAudio::sine (440.0, 44100.0, 0.5f))) << c.name;
        ASSERT_TRUE (probe.load (juce::URL (file))) << c.name;
        EXPECT_EQ (probe.reader()->getFormatName(), c.formatName) << c.name;
    }
}

TEST_F (LoadFixture, EveryChannelOfAMultichannelFileIsHeardOnTheTwoOutputs)
{
    // Each channel a constant level of its own, (channel + 1) / 10: the outputs show the weights.
    const auto level = [] (int ch, juce::int64) { return (float) (ch + 1) / 10.0f; };
    // The sum of the weights that reach one side in 5.1, about 2.414. Dividing by it keeps full
    // scale on all channels at full scale.
    constexpr float c = 0.70710678f, fivePointOneSum = 1.0f + 2.0f * c;

    // The expected levels, worked out by hand from the weights. For 5.1 the left is (0.1 + 0.212 +
    // 0.354) / 2.414, about 0.276, and the right about 0.346. The LFE's 0.4 appears in neither.
    struct Case { int channels; float left, right; };
    const Case cases[] {
        // 5.1 (the WAV's channel mask: L R C LFE Ls Rs): centre and surrounds at -3 dB, no LFE.
        { 6, (0.1f + c * 0.3f + c * 0.5f) / fivePointOneSum, (0.2f + c * 0.3f + c * 0.6f) / fivePointOneSum },
        // L R C: the centre at -3 dB in both sides.
        { 3, (0.1f + c * 0.3f) / (1.0f + c), (0.2f + c * 0.3f) / (1.0f + c) },
        // 7.1 as JUCE's mask names it (L R C LFE Ls Rs, then left and right of centre).
        { 8, (0.1f + 0.7f + c * (0.3f + 0.5f)) / (2.0f + 2.0f * c), (0.2f + 0.8f + c * (0.3f + 0.6f)) / (2.0f + 2.0f * c) },
        // Quadraphonic (L R Ls Rs): each surround to its side.
        { 4, (0.1f + c * 0.3f) / (1.0f + c), (0.2f + c * 0.4f) / (1.0f + c) },
    };

    for (const auto& k : cases)
    {
        const auto file = temp.file (juce::String (k.channels) + "-channels.wav");
        ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, 44100.0, k.channels, 4410, level));
        ASSERT_TRUE (probe.load (juce::URL (file))) << k.channels;
        // The reader the player holds is already mixed down, so nothing after it sees more than
        // two channels.
        ASSERT_EQ (probe.reader()->numChannels, 2u) << k.channels;

        const auto out = probe.played (100, 1000);
        // The levels are constant, so one sample from the middle is enough. In each case left and
        // right differ by far more than the tolerance, so swapped sides would fail.
        EXPECT_NEAR (out.getSample (0, 500), k.left, 1.0e-3f) << k.channels;
        EXPECT_NEAR (out.getSample (1, 500), k.right, 1.0e-3f) << k.channels;
    }

    // Full scale everywhere never clips.
    const auto loud = temp.file ("loud.wav");
    // Five of the six channels add up to 0.999 * 2.414 on the two sides before the division, and
    // to 0.999 after it.
    ASSERT_TRUE (TestAudio::writeFile (loud, TestAudio::Format::wav, 44100.0, 6, 4410, [] (int, juce::int64) { return 0.999f; }));
    ASSERT_TRUE (probe.load (juce::URL (loud)));
    const auto out = probe.played (0, 1000);
    // The lower bound keeps silence, or a mix made far too quiet, from passing as free of
    // clipping.
    EXPECT_GT (out.getMagnitude (0, 1000), 0.9f);
    EXPECT_LE (out.getMagnitude (0, 1000), 1.0f);
}
