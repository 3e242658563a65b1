#include <gtest/gtest.h>
#include "support/AppUnderTest.h"
#include "support/CraftedFiles.h"
#include "support/JackCapture.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

#include <csignal>
#include <fnmatch.h>
#include <fstream>
#include <sys/stat.h>

namespace
{
    /** A FUSE file system whose "stuck.wav" hangs whoever looks it up, as a dead network
        mount does: a thread inside such a lookup can't be killed until the file system
        answers or goes away. Given a backing file and a flag file, its "held.wav" has the
        backing file's bytes, and reads of it wait while the flag file exists. */
    struct HangingMount
    {
        explicit HangingMount (const juce::File& mountPoint, const juce::File& backing = {}, const juce::File& flag = {})
            : point (madeFolder (mountPoint)),
              fs (backing == juce::File() ? std::vector<std::string> { ONDREL_DIALOG_STANDIN_DIR "/hanging-fs", point.getFullPathName().toStdString() }
                                          : std::vector<std::string> { ONDREL_DIALOG_STANDIN_DIR "/hanging-fs", point.getFullPathName().toStdString(),
                                                                       backing.getFullPathName().toStdString(), flag.getFullPathName().toStdString() })
        {
            mounted = waitUntil ([this] { return juce::File ("/proc/mounts").loadFileAsString().contains (point.getFullPathName() + " "); }, 10000, 50);
        }

        ~HangingMount()    { goAway(); }

        /** The server dies: every lookup still waiting fails, and the mount goes. */
        void goAway()
        {
            fs.sendSignal (SIGKILL);
            fs.waitForExit (5000);
            runCommand ({ "fusermount3", "-u", "-z", point.getFullPathName().toStdString() });
        }

        juce::File stuck() const    { return point.getChildFile ("stuck.wav"); }
        juce::File held() const     { return point.getChildFile ("held.wav"); }

        static juce::File madeFolder (const juce::File& folder)    { folder.createDirectory(); return folder; }

        juce::File point;
        TestProcess fs;
        bool mounted = false;
    };

    struct QuitRequest { const char* name; std::function<void (AppUnderTest&)> send; };

    std::vector<std::string> errorBoxes (AppUnderTest& app)
    {
        return Desktop::findWindows (app.process().getPid(), "^Error loading file$");
    }
}

TEST (Loading, AnOpenStuckInTheFileSystemHoldsUpNoLaterLoadAndNoQuit)
{
    TempFolder temp;
    const auto good = temp.file ("good.wav");
    ASSERT_TRUE (TestAudio::writeFile (good, TestAudio::Format::wav, 48000.0, 2, 48000, TestAudio::sine (1000.0, 48000.0, 0.5f)));

    const QuitRequest requests[] {
        { "close button", [] (AppUnderTest& app) { app.pressCloseButton(); } },
        { "SIGTERM",      [] (AppUnderTest& app) { app.process().sendSignal (SIGTERM); } },
        { "SIGHUP",       [] (AppUnderTest& app) { app.process().sendSignal (SIGHUP); } },
        { "SIGINT",       [] (AppUnderTest& app) { app.process().sendSignal (SIGINT); } },
    };

    int mounts = 0;

    for (const auto& request : requests)
    {
        HangingMount mount (temp.file (juce::String ("mount-") + juce::String (mounts++)));
        ASSERT_TRUE (mount.mounted) << "FUSE is needed: /dev/fuse, fusermount3 and python3-fusepy";
        AppUnderTest app (temp.folder);
        ASSERT_TRUE (app.hasWindow()) << request.name;

        // Stuck for good; a later file still loads and plays.
        app.choose (mount.stuck());
        ASSERT_TRUE (app.load (good)) << request.name << ": a load after a stuck one";
        const auto heard = [&]
        {
            JackCapture capture (temp.file ("capture.wav"), 0.6, AppUnderTest::jackServerFor (48000));
            app.clickPlay();
            double rate = 0.0;
            return capture.finish (&rate);
        }();
        if (capturedAudioIsMeasurable)
        {
            ASSERT_GT (heard.getNumSamples(), 0);
            EXPECT_GE (TestAudio::findActiveRegion (heard.getReadPointer (0), heard.getNumSamples()).first, 0) << request.name << ": nothing heard";
        }

        // Quitting with an open stuck: the program is gone from the screen at once. The
        // kernel keeps the process until the stuck lookup returns, which it does as soon
        // as the file system answers or dies; the exit code is then 0.
        app.choose (mount.stuck());
        const auto asked = juce::Time::getMillisecondCounter();
        request.send (app);
        EXPECT_TRUE (waitUntil ([&] { return Desktop::findWindows (app.process().getPid(), "^Ondrel Test$").empty(); }, 5000)) << request.name;
        EXPECT_LT (juce::Time::getMillisecondCounter() - asked, 1000u * AppUnderTest::slowdown) << request.name << ": gone within a second";

        mount.goAway();
        const auto code = app.process().waitForExit (5000);
        ASSERT_TRUE (code.has_value()) << request.name << ": still running";
        EXPECT_EQ (*code, 0) << request.name;
    }
}

TEST (Loading, AMountThatStopsAnsweringWhilePlayingHoldsUpNothingAndPlayGoesOnWhenItAnswers)
{
    TempFolder temp;
    const auto backing = temp.file ("tone.wav"), flag = temp.file ("hold"), waiting = temp.file ("hold.waiting");
    ASSERT_TRUE (TestAudio::writeFile (backing, TestAudio::Format::wav, 48000.0, 2, 48000 * 20, TestAudio::sine (1000.0, 48000.0, 0.5f)));
    HangingMount mount (temp.file ("mount"), backing, flag);
    ASSERT_TRUE (mount.mounted) << "FUSE is needed: /dev/fuse, fusermount3 and python3-fusepy";
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (mount.held()));

    const auto buttonTurns = [&] (bool green)
    {
        return waitUntil ([&] { return PlayerLook::playButtonIsGreen (app.screenshot()) == green; }, 5000);
    };

    // Reads stop answering while it plays: once the read-ahead is inside one, the window
    // still stops and starts playback.
    app.clickPlay();
    ASSERT_TRUE (buttonTurns (false));
    ASSERT_TRUE (flag.create());
    ASSERT_TRUE (waitUntil ([&] { return waiting.existsAsFile(); }, 10000)) << "a read waits in the file system";
    app.clickPlay();
    EXPECT_TRUE (buttonTurns (true)) << "stopped while a read hangs";
    app.clickPlay();
    EXPECT_TRUE (buttonTurns (false)) << "playing again while a read hangs";

    // The mount answers again: the tone goes on, without a restart.
    {
        JackCapture capture (temp.file ("after.wav"), 3.0, AppUnderTest::jackServerFor (48000));
        ASSERT_TRUE (flag.deleteFile());
        double rate = 0.0;
        const auto heard = capture.finish (&rate);

        if (capturedAudioIsMeasurable)
        {
            ASSERT_GT (heard.getNumSamples(), 0);
            const auto [start, end] = TestAudio::findActiveRegion (heard.getReadPointer (0), heard.getNumSamples());
            ASSERT_GE (start, 0) << "nothing heard after the mount answered";
            EXPECT_GT (end - start, (int) (0.5 * rate));
            EXPECT_NEAR (TestAudio::estimateFrequency (heard.getReadPointer (0, end - (int) (0.5 * rate)), (int) (0.4 * rate), rate), 1000.0, 2.0);
        }
    }

    // Quitting while a read hangs: the window goes at once; the process ends with 0 as
    // soon as the kernel lets it go (when the file system answers or dies).
    ASSERT_TRUE (waiting.deleteFile());
    ASSERT_TRUE (flag.create());
    ASSERT_TRUE (waitUntil ([&] { return waiting.existsAsFile(); }, 10000)) << "a read waits in the file system";
    const auto asked = juce::Time::getMillisecondCounter();
    app.process().sendSignal (SIGTERM);
    EXPECT_TRUE (waitUntil ([&] { return Desktop::findWindows (app.process().getPid(), "^Ondrel Test$").empty(); }, 5000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - asked, 1000u * AppUnderTest::slowdown) << "gone within a second";
    mount.goAway();
    const auto code = app.process().waitForExit (5000);
    ASSERT_TRUE (code.has_value()) << "still running";
    EXPECT_EQ (*code, 0);
}

TEST (Loading, ALaterLoadStopsTheDecodingOfTheFileBefore)
{
    TempFolder temp;
    // Two days of 7.1 (one FLAC frame repeated in Matroska): many seconds of decoding for its
    // waveform, from a file of a few hundred kilobytes.
    juce::MemoryBlock oneFrame, longFile;
    const auto frameFile = temp.file ("one-frame.flac");
    ASSERT_EQ (runCommand ({ "ffmpeg", "-v", "quiet", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=7.1", "-t", "8.191875",
                             "-c:a", "flac", "-frame_size", "65535", frameFile.getFullPathName().toStdString() }).first, 0);
    ASSERT_TRUE (frameFile.loadFileAsData (oneFrame));
    constexpr int frames = 440 * 48;
    longFile = CraftedFiles::matroskaOfOneFlacFrame (oneFrame, 65535, 8000.0, frames, 65535.0 * frames / 8.0);
    const auto days = temp.file ("two days.mka"), tone = temp.file ("tone.wav");
    ASSERT_TRUE (days.replaceWithData (longFile.getData(), longFile.getSize()));
    ASSERT_TRUE (TestAudio::writeFile (tone, TestAudio::Format::wav, 44100.0, 2, 44100, TestAudio::sine (1000.0, 44100.0, 0.5f)));

    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    app.choose (days); // silence: nothing to see but its length
    const auto pid = app.process().getPid();
    const auto busy = cpuSecondsOf (pid);
    ASSERT_TRUE (waitUntil ([&] { return cpuSecondsOf (pid) - busy > 0.5; }, 10000)) << "the long file's waveform is being decoded";

    // Once the next file shows, nothing of the one before is decoded any more.
    ASSERT_TRUE (app.load (tone));
    ASSERT_TRUE (waitUntil ([&] { return PlayerLook::waveformPixels (app.screenshot()) > 20000; }, 10000, 50));
    const auto before = cpuSecondsOf (pid);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (2000); // a window to measure CPU over, not a wait for a state
    const auto share = (cpuSecondsOf (pid) - before) / ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    EXPECT_LT (share, 0.3 * AppUnderTest::slowdown) << "of a core, stopped, after a later load";
}

TEST (Loading, ThePlayersKeysWorkWhileItsBoxHasTheFocus)
{
    TempFolder temp;
    const auto good = temp.file ("good.wav");
    ASSERT_TRUE (TestAudio::writeFile (good, TestAudio::Format::wav, 48000.0, 2, 48000 * 10, TestAudio::sine (1000.0, 48000.0, 0.5f)));
    const auto corrupt = temp.randomFile ("corrupt.wav", 50000, 7);
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());

    // A failed load leaves nothing loaded: the good file comes while its box is up.
    app.choose (corrupt);
    std::vector<std::string> boxes;
    ASSERT_TRUE (waitUntil ([&] { boxes = errorBoxes (app); return boxes.size() == 1; }, 5000));
    ASSERT_TRUE (Desktop::moveWindow (boxes.front(), { 0, 0 }, 3000 * (int) AppUnderTest::slowdown));
    ASSERT_TRUE (app.load (good));
    Desktop::focus (boxes.front());

    // Space plays and pauses the loaded file; the box stays, as Return and Escape are its own.
    Desktop::key ("space");
    EXPECT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsSalmon (app.screenshot()); }, 3000)) << "Space played";
    Desktop::key ("space");
    EXPECT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsGreen (app.screenshot()); }, 3000)) << "Space paused";
    EXPECT_EQ (errorBoxes (app).size(), 1u);

    Desktop::key ("ctrl+q");
    const auto code = app.process().waitForExit (5000);
    ASSERT_TRUE (code.has_value()) << "Ctrl+Q quits";
    EXPECT_EQ (*code, 0);
}

TEST (Loading, WhatIsNotARegularFileGetsTheBoxAndTheBoxNeverBlocksTheWindow)
{
    TempFolder temp;
    const auto fifo = temp.file ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto corrupt = temp.randomFile ("corrupt.wav", 50000, 7);
    const auto good = temp.file ("good.wav");
    ASSERT_TRUE (TestAudio::writeFile (good, TestAudio::Format::wav, 48000.0, 2, 48000, TestAudio::sine (1000.0, 48000.0, 0.5f)));

    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());

    app.choose (fifo);
    std::vector<std::string> boxes;
    ASSERT_TRUE (waitUntil ([&] { boxes = errorBoxes (app); return ! boxes.empty(); }, 5000)) << "a FIFO is refused";
    const auto firstBox = boxes.front();

    // While the box is up (moved aside, as a user would) the window takes clicks: a second
    // failed load replaces the box.
    ASSERT_TRUE (Desktop::moveWindow (firstBox, { 0, 0 }, 3000 * (int) AppUnderTest::slowdown));
    app.choose (corrupt);
    ASSERT_TRUE (waitUntil ([&] { boxes = errorBoxes (app); return boxes.size() == 1 && boxes.front() != firstBox; }, 5000 * (int) AppUnderTest::slowdown))
        << "one new box in place of the first";

    ASSERT_TRUE (Desktop::moveWindow (boxes.front(), { 0, 0 }, 3000 * (int) AppUnderTest::slowdown));
    ASSERT_TRUE (app.load (good)) << "loads while the box is up";
    EXPECT_TRUE (Desktop::pressUntil (errorBoxes (app).front(), "Return", [&] { return errorBoxes (app).empty(); },
                                      1500 * (int) AppUnderTest::slowdown)) << "\"OK\" closes the box";
}

TEST (Loading, EveryFailureShowsItsBoxAfterBoxesClosedByKeysSentToThem)
{
    TempFolder temp;
    const auto corrupt = temp.randomFile ("corrupt.wav", 50000, 7);
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());

    // Automation tools send a key to a window as a press and a release, each to whichever
    // window has the focus when it goes. The whole keystroke must stay with the box: a box
    // gone at the press leaves the release to another window and the key held down,
    // repeating into the main window, and the next boxes never get their keys.
    for (int round = 1; round <= 3; ++round)
    {
        const auto starts = app.dialogStarts();
        app.choose (corrupt);
        std::vector<std::string> boxes;
        ASSERT_TRUE (waitUntil ([&] { boxes = errorBoxes (app); return boxes.size() == 1; }, 5000)) << "round " << round << ": the box shows";
        ASSERT_TRUE (waitUntil ([&] { return runCommand ({ "xdotool", "getwindowfocus" }).second == boxes.front() + "\n"; }, 3000))
            << "round " << round << ": the box has the focus";

        // Return goes down: the box either goes (wrong) or shows its button held down.
        const auto box = Desktop::clientBounds (boxes.front());
        const auto before = Desktop::screenshot().getClippedImage (box);
        const auto boxChanged = [&]
        {
            const auto now = Desktop::screenshot().getClippedImage (box);
            int changed = 0;

            for (int y = 0; y < box.getHeight(); ++y)
                for (int x = 0; x < box.getWidth(); ++x)
                    changed += now.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;

            return changed > 100;
        };
        runCommand ({ "xdotool", "keydown", "--window", boxes.front(), "Return" });
        ASSERT_TRUE (waitUntil ([&] { return errorBoxes (app).empty() || boxChanged(); }, 5000)) << "round " << round;
        EXPECT_EQ (errorBoxes (app).size(), 1u) << "round " << round << ": the box waits for the key's release";

        runCommand ({ "xdotool", "keyup", "--window", boxes.front(), "Return" });
        ASSERT_TRUE (waitUntil ([&] { return errorBoxes (app).empty(); }, 3000)) << "round " << round << ": the Return closes the box";
        EXPECT_EQ (app.dialogStarts(), starts + 1) << "round " << round << ": the Return went nowhere else";
    }
}

TEST (Loading, TheDialogOffersARecordersFilesWhateverTheirCaseThenEveryAudioFileThenAll)
{
    TempFolder temp;
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    app.clickLoad();
    ASSERT_TRUE (waitUntil ([&] { return app.dialogStarts() == 1; }, 5000));

    // zenity's filters, "NAME | PATTERN ...", in the order it offers them.
    juce::StringArray lines;
    temp.folder.getChildFile ("dialog-starts.log").readLines (lines);
    struct Filter { juce::String name; juce::StringArray patterns; };
    std::vector<Filter> filters;

    for (auto rest = lines[0]; rest.contains ("--file-filter=");)
    {
        rest = rest.fromFirstOccurrenceOf ("--file-filter=", false, false);
        const auto filter = rest.upToFirstOccurrenceOf (" --", false, false);
        auto patterns = juce::StringArray::fromTokens (filter.fromFirstOccurrenceOf (" | ", false, false), " ", "");
        patterns.removeEmptyStrings();
        filters.push_back ({ filter.upToFirstOccurrenceOf (" | ", false, false), patterns });
    }

    ASSERT_EQ (filters.size(), 3u) << lines[0];
    EXPECT_TRUE (filters[0].name.contains ("*.wav;*.mp3;*.aif") && ! filters[0].name.contains ("[")) << "a name a person reads: " << filters[0].name;

    // zenity matches its patterns with case, as fnmatch does.
    struct Case { const char* name; bool inFirst, inSecond; };
    for (const auto& c : { Case { "TAKE.WAV", true, true }, Case { "take.wav", true, true }, Case { "Song.Mp3", true, true },
                           Case { "B.AIF", true, true }, Case { "b.aiff", false, true }, Case { "tone.flac", false, true },
                           Case { "Voice Memo.M4A", false, true }, Case { "album.wma", false, true }, Case { "radio.opus", false, true },
                           Case { "notes.txt", false, false } })
    {
        const auto offers = [&] (const Filter& filter)
        {
            return std::any_of (filter.patterns.begin(), filter.patterns.end(),
                                [&] (const juce::String& p) { return ::fnmatch (p.toRawUTF8(), c.name, 0) == 0; });
        };

        EXPECT_EQ (offers (filters[0]), c.inFirst) << c.name << " with " << filters[0].patterns.joinIntoString (" ");
        EXPECT_EQ (offers (filters[1]), c.inSecond) << c.name << " with " << filters[1].patterns.joinIntoString (" ");
        EXPECT_TRUE (offers (filters[2])) << c.name << ": all files";
    }

    app.answerDialog ({});
}

TEST (Loading, AChosenFileWhoseNameIsNotUtf8Loads)
{
    TempFolder temp;
    const auto tone = temp.file ("tone.wav");
    ASSERT_TRUE (TestAudio::writeFile (tone, TestAudio::Format::wav, 44100.0, 2, 44100 * 2, TestAudio::sine (440.0, 44100.0, 0.5f)));

    // Latin-1, as old archives and file systems keep names: not UTF-8. Removed by name
    // before the folder goes: JUCE's own directory listing can't take such a name.
    const auto latin1 = temp.folder.getFullPathName().toStdString() + "/caf\xe9 \xe0 la cr\xe8me.wav";
    ASSERT_EQ (::link (tone.getFullPathName().toRawUTF8(), latin1.c_str()), 0);
    const std::unique_ptr<const char, void (*) (const char*)> removeIt (latin1.c_str(), [] (const char* path) { ::unlink (path); });

    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    const auto before = PlayerLook::waveformPixels (app.screenshot());
    app.clickLoad();
    ASSERT_TRUE (waitUntil ([&] { return app.dialogStarts() == 1; }, 5000));

    // The dialog answers with the name's bytes as they are.
    {
        std::ofstream answer (temp.folder.getChildFile ("dialog-answer.tmp").getFullPathName().toStdString(), std::ios::binary);
        answer << latin1;
    }

    ASSERT_TRUE (temp.folder.getChildFile ("dialog-answer.tmp").moveFileTo (temp.folder.getChildFile ("dialog-answer")));
    EXPECT_TRUE (waitUntil ([&] { return std::abs (PlayerLook::waveformPixels (app.screenshot()) - before) > 2000; }, 20000 * (int) AppUnderTest::slowdown, 50))
        << "the file's waveform shows";
    EXPECT_TRUE (errorBoxes (app).empty()) << "no box: the file loaded";
}
