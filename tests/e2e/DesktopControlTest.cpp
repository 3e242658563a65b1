/*
 * Drives the running program from outside, by keys, drops and MPRIS calls on a private session
 * bus, and judges it by screenshots, bus answers, signals and recorded sound. The program is a
 * process of its own, so a state it should reach is mostly polled for with a time limit instead of
 * being read once. A file of two tones ties pitch to position, which lets a short recording tell
 * where playing began. Folders and buses are declared before the program that uses them, so the
 * program is taken down first.
 */
#include <gtest/gtest.h>
#include "support/AppUnderTest.h"
#include "support/JackCapture.h"
#include "support/SessionBus.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

#include <csignal>
#include <sys/stat.h>

namespace
{
    constexpr double rate = 48000.0, fileSeconds = 20.0;

    /** 500 Hz for the first ten seconds, 1500 Hz after: the tone tells where playing is. */
    juce::File writeTwoTones (const TempFolder& temp)
    {
        const auto file = temp.file ("two tones.wav");
        EXPECT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, rate, 2, (juce::int64) (rate * fileSeconds), [] (int ch, juce::int64 i)
        {
            // The amplitude of 0.5 is what the recordings are measured against: 0.45 is expected
            // at 90 % volume, 0.125 at 25 %.
            return TestAudio::sine ((double) i / rate < fileSeconds / 2 ? 500.0 : 1500.0, rate, 0.5f) (ch, i);
        }));
        return file;
    }

    /** The line's x for a position in the file, as the waveform view places it. */
    int lineAt (double seconds)    { return (int) std::floor (850.0 * seconds / fileSeconds); }

    // The view has 42.5 pixels per second (850 for 20 s), so the 2 pixels allowed are about 0.05
    // s. The smallest key step, 1 s, moves the line some 42 pixels and cannot be mistaken for
    // standing still.
    bool lineNear (AppUnderTest& app, int x)
    {
        return waitUntil ([&] { return std::abs (PlayerLook::positionLineX (app.screenshot()) - x) <= 2; }, 3000, 30);
    }

    // Both values stay 0 when too little sound was heard, so a comparison with a real tone then
    // fails. The amplitude is a sine's peak, not its RMS.
    struct Heard
    {
        double frequency = 0.0, amplitude = 0.0;
    };

    /** Records while doing something, then measures the tone that was heard. */
    template <typename Action>
    Heard hear (const TempFolder& temp, double seconds, Action&& action)
    {
        // The capture starts before the action, so the beginning of the sound is in the recording.
        JackCapture capture (temp.file ("heard.wav"), seconds, AppUnderTest::jackServerFor ((int) rate));
        action();
        double captureRate = 0.0;
        // The capture reports its own sample rate, and the lengths and the frequency below are
        // worked out from that instead of the file's rate.
        const auto audio = capture.finish (&captureRate);
        const auto [start, end] = TestAudio::findActiveRegion (audio.getReadPointer (0), audio.getNumSamples());

        // Less than 0.2 s of sound counts as nothing heard.
        if (start < 0 || end - start < (int) (0.2 * captureRate))
            return {};

        // The first 50 ms are skipped to measure a settled tone. At 48000 Hz that is 2400 samples,
        // followed by up to 14400; the shortest region let through, 9600, still leaves 7200 to
        // measure.
        const auto from = start + (int) (0.05 * captureRate), length = juce::jmin ((int) (0.3 * captureRate), end - from);
        // A sine's RMS is its peak divided by the square root of 2, so multiplying gives the peak
        // back: 0.354 becomes 0.5.
        return { TestAudio::estimateFrequency (audio.getReadPointer (0, from), length, captureRate),
                 TestAudio::rms (audio.getReadPointer (0, from), length) * std::sqrt (2.0) };
    }
}

TEST (DesktopControl, KeysWorkWhicheverControlHasTheFocus)
{
    TempFolder temp;
    const auto file = writeTwoTones (temp);
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (file));

    struct Focus { const char* name; std::function<void()> take; };
    // Each entry puts the focus on its control by using it, and has to leave the player stopped
    // with the same file and the volume at 100, because the same key sequence follows for each.
    // The dialog is therefore answered with no file.
    const Focus focuses[] {
        { "the Play button", [&] { app.clickPlay(); app.clickPlay(); } },  // played and stopped: at the start again
        { "the slider",      [&] { app.click ({ 855, 230 }); } },         // its right end: the volume stays 100
        { "the Load button", [&] { app.clickLoad(); waitUntil ([&] { return app.dialogStarts() > 0; }, 5000); app.answerDialog ({}); app.waitForDialogToClose(); } },
    };

    for (const auto& focus : focuses)
    {
        focus.take();
        // Gives each round the same start: the round before ends paused somewhere in the file.
        app.key ("Home");
        ASSERT_TRUE (lineNear (app, 0)) << focus.name;

        // Space plays, and pauses where it is (no rewind): the button says "Play" again.
        const auto dialogsBefore = app.dialogStarts();
        app.key ("space");
        EXPECT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsSalmon (app.screenshot()); }, 2000)) << focus.name << ": Space plays";
        EXPECT_TRUE (waitUntil ([&] { return PlayerLook::positionLineX (app.screenshot()) > 2; }, 3000)) << focus.name;
        app.key ("space");
        EXPECT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsGreen (app.screenshot()); }, 2000)) << focus.name << ": Space pauses";
        // Stop would have turned the button green as well; the line's place is what tells a pause
        // from it.
        EXPECT_GT (PlayerLook::positionLineX (app.screenshot()), 2) << focus.name << ": paused, not rewound";
        // With the Load button focused, a Space that reached the button would have opened another
        // dialog. The count was taken after the focus step, which opens one itself.
        EXPECT_EQ (app.dialogStarts(), dialogsBefore) << focus.name << ": Space clicked nothing";

        // Seeking: 5 s with the arrows, 1 s with Shift, the ends with Home and End.
        struct Step { const char* key; double seconds; };
        // The steps build on each other: 0, 5, 6, 1 and 0 s, with the line at 0, 212, 255, 42 and
        // 0. The last Left is pressed at the start and must leave the position at 0.
        for (const auto& step : { Step { "Home", 0.0 }, Step { "Right", 5.0 }, Step { "shift+Right", 6.0 }, Step { "Left", 1.0 },
                                  Step { "shift+Left", 0.0 }, Step { "Left", 0.0 } })
        {
            app.key (step.key);
            EXPECT_TRUE (lineNear (app, lineAt (step.seconds))) << focus.name << ", " << step.key;
        }

        // At the end the line stands on the view's right edge, just outside it.
        app.key ("End");
        EXPECT_TRUE (waitUntil ([&] { return PlayerLook::positionLineX (app.screenshot()) < 0; }, 3000)) << focus.name << ", End";

        // At the end, Play starts again from the beginning.
        app.key ("space");
        EXPECT_TRUE (waitUntil ([&] { return PlayerLook::positionLineX (app.screenshot()) < lineAt (2.0); }, 3000)) << focus.name;
        // Pauses, so that the next round's Space, or the recordings below, meet a player that is
        // not playing.
        app.key ("space");
    }

    // What is heard: Right lands 5 s later, a pause resumes where it stopped, Down lowers the volume.
    app.key ("Home");
    // Home, twice 5 s and once 1 s make 11 s, one second into the second tone. The stretch that is
    // measured therefore lies well away from the change at 10 s.
    app.key ("Right");
    app.key ("Right");
    app.key ("shift+Right");
    const auto at11 = hear (temp, 1.0, [&] { app.key ("space"); });
    // The key presses stay outside this condition, so the steps that follow start from the same
    // player state whether or not the sound is compared.
    if (capturedAudioIsMeasurable)
    {
        EXPECT_NEAR (at11.frequency, 1500.0, 5.0) << "11 s in: the second tone";
        EXPECT_NEAR (at11.amplitude, 0.5, 0.02);
    }
    // Pauses a little after 11 s. Playing on from there gives 1500 Hz again, while a rewind would
    // give 500 Hz, which is how the next recording tells the two apart.
    app.key ("space");

    // Two steps of 5 % take the volume from 100 to 90, so 0.45 is expected. The tolerance of 0.02
    // keeps one step (0.475) and three steps (0.425) out.
    app.key ("Down");
    app.key ("Down");
    const auto resumed = hear (temp, 1.0, [&] { app.key ("space"); });
    if (capturedAudioIsMeasurable)
    {
        EXPECT_NEAR (resumed.frequency, 1500.0, 5.0) << "resumed where it paused, not from the start";
        EXPECT_NEAR (resumed.amplitude, 0.5 * 0.9, 0.02) << "two steps down: 90 %";
    }
    app.key ("space");

    // Dialogs have been opened before, by the round for the Load button, so the count is compared
    // with its present value instead of 0.
    const auto dialogs = app.dialogStarts();
    app.key ("ctrl+o");
    EXPECT_TRUE (waitUntil ([&] { return app.dialogStarts() == dialogs + 1; }, 5000)) << "Ctrl+O opens the dialog";
    app.answerDialog ({});
    ASSERT_TRUE (app.waitForDialogToClose());
}

TEST (DesktopControl, CtrlQAndCtrlWQuit)
{
    // Each shortcut ends the process, so each needs a program of its own.
    for (const auto* keys : { "ctrl+q", "ctrl+w" })
    {
        TempFolder temp;
        AppUnderTest app (temp.folder);
        ASSERT_TRUE (app.hasWindow());
        app.key (keys);
        const auto code = app.process().waitForExit (5000);
        // No value means that the process was still running after 5 s; this has to be ruled out
        // before the exit code is looked at.
        ASSERT_TRUE (code.has_value()) << keys;
        EXPECT_EQ (*code, 0) << keys;
    }
}

//==============================================================================
namespace
{
    /** Drops URIs on the window with a scripted XDND source of the given version. */
    int drop (AppUnderTest& app, int version, std::vector<std::string> uris)
    {
        // The drop is made at a point of the screen, so the point inside the window is converted
        // first.
        const auto at = app.onScreen ({ 400, 100 });
        std::vector<std::string> command { ONDREL_DIALOG_STANDIN_DIR "/xdnd-drop", app.window(), std::to_string (at.x),
                                           std::to_string (at.y), std::to_string (version) };
        // The URIs come last, after the window, the point and the protocol version, as their
        // number varies.
        command.insert (command.end(), uris.begin(), uris.end());
        // The command's exit code; the tests take 0 as a drop that ran to its end.
        return runCommand (command).first;
    }

    // The argument leaves out URL parameters. The same text serves as the address sent and as the
    // one expected back in the metadata.
    std::string uriOf (const juce::File& file)    { return juce::URL (file).toString (false).toStdString(); }
}

TEST (DesktopControl, AFileDroppedOnTheWindowLoadsAsIfChosen)
{
    TempFolder temp;
    const auto file = writeTwoTones (temp);
    const auto quiet = temp.file ("quiet.wav");
    // The second file differs in length, channels and loudness, so its waveform replaces the first
    // one's with a visibly different number of pixels.
    ASSERT_TRUE (TestAudio::writeFile (quiet, TestAudio::Format::wav, rate, 1, (juce::int64) rate, TestAudio::sine (500.0, rate, 0.2f)));
    const auto corrupt = temp.randomFile ("corrupt.wav", 50000, 7);

    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());

    // Not a local file: the drop ends (the program answers the source) and nothing loads.
    ASSERT_EQ (drop (app, 5, { "http://example.com/tone.wav" }), 0);
    EXPECT_EQ (PlayerLook::waveformPixels (app.screenshot()), 0);

    // A source that speaks version 5 and one that speaks 3; several files: the first.
    for (const auto version : { 5, 3 })
    {
        // The second file replaces a waveform that is already shown, so the change is measured
        // against the picture before the drop. It is taken as an absolute difference because a
        // quieter file may cover fewer pixels.
        const auto before = PlayerLook::waveformPixels (app.screenshot());
        const auto& first = version == 5 ? file : quiet;
        // The corrupt file stands second in the list: a program that took the last URI, or went
        // through them in turn, would not end with the first file's waveform.
        ASSERT_EQ (drop (app, version, { uriOf (first), uriOf (corrupt) }), 0) << version;
        EXPECT_TRUE (waitUntil ([&] { return std::abs (PlayerLook::waveformPixels (app.screenshot()) - before) > 2000; }, 10000, 50))
            << "version " << version << ": the first file's waveform";
    }

    // The file dropped last, with version 3, is the quiet one. Both files begin with 500 Hz, so
    // this shows that a dropped file plays, not which of the two it is.
    const auto heard = hear (temp, 1.0, [&] { app.clickPlay(); });
    if (capturedAudioIsMeasurable)
    {
        EXPECT_NEAR (heard.frequency, 500.0, 3.0) << "the dropped file plays";
    }
    app.clickPlay();

    ASSERT_EQ (drop (app, 5, { uriOf (corrupt) }), 0);
    // The box is a window of its own, so it is looked for by its title among the windows of the
    // program's process.
    EXPECT_TRUE (waitUntil ([&] { return ! Desktop::findWindows (app.process().getPid(), "^Error loading file$").empty(); }, 5000))
        << "a corrupt file gives the box";
}

//==============================================================================
namespace
{
    const std::string player = "org.mpris.MediaPlayer2.Player", root = "org.mpris.MediaPlayer2";

    // The name ends in the process ID, which keeps two running copies apart on one bus and lets a
    // test address the very process it started.
    std::string nameOf (AppUnderTest& app)    { return "org.mpris.MediaPlayer2.ondrel_test.instance" + std::to_string (app.process().getPid()); }

    // MPRIS counts time in microseconds: 2000000 becomes 2.0.
    double seconds (const std::string& gdbusInt64)
    {
        // "(<int64 2000000>,)"
        return juce::String (gdbusInt64).fromFirstOccurrenceOf ("int64 ", false, false).getLargeIntValue() / 1.0e6;
    }
}

TEST (DesktopControl, MprisControlsThePlayerAndAnnouncesWhatChanged)
{
    TempFolder temp;
    SessionBus bus (temp.folder);
    ASSERT_FALSE (bus.address.empty());
    const auto file = writeTwoTones (temp);

    AppUnderTest::Options options;
    // The program finds the private bus through its environment, so the test does not touch the
    // session bus of whoever runs it.
    options.environment = bus.environment();
    AppUnderTest app (temp.folder, options);
    ASSERT_TRUE (app.hasWindow());
    const auto name = nameOf (app);
    // The window can be there before the player answers on the bus, so calls wait for a first
    // property.
    ASSERT_TRUE (waitUntil ([&] { return ! bus.get (name, root, "Identity").empty(); }, 5000)) << "on the bus as " << name;

    // The monitor has to run before a file is loaded: the announcements and counts checked further
    // down are taken from its log.
    TestProcess monitor ({ "dbus-monitor", "--session", "type='signal',path='/org/mpris/MediaPlayer2'" }, bus.environment(),
                         temp.file ("signals.log").getFullPathName().toStdString());
    const auto signals = [&] { return temp.file ("signals.log").loadFileAsString(); };
    ASSERT_TRUE (waitUntil ([&] { return signals().contains ("NameAcquired") || signals().isNotEmpty(); }, 3000));

    // The root interface and what holds before a file is loaded.
    struct Property { std::string interface, name, value; };
    // The values are compared as the exact text of the answer, type included: 1.0 is a double and
    // ['file'] an array. Without a file, CanPlay and CanSeek must be false; CanPlay is checked
    // again once one is loaded.
    for (const auto& p : { Property { root, "Identity", "(<'Ondrel Test'>,)" }, Property { root, "DesktopEntry", "(<'org.ondrel.ondrel_test'>,)" },
                           Property { root, "CanQuit", "(<true>,)" }, Property { root, "CanRaise", "(<true>,)" },
                           Property { root, "HasTrackList", "(<false>,)" }, Property { root, "SupportedUriSchemes", "(<['file']>,)" },
                           Property { player, "PlaybackStatus", "(<'Stopped'>,)" }, Property { player, "CanPlay", "(<false>,)" },
                           Property { player, "CanSeek", "(<false>,)" }, Property { player, "CanGoNext", "(<false>,)" },
                           Property { player, "CanGoPrevious", "(<false>,)" }, Property { player, "Rate", "(<1.0>,)" },
                           Property { player, "MinimumRate", "(<1.0>,)" }, Property { player, "MaximumRate", "(<1.0>,)" },
                           Property { player, "Volume", "(<1.0>,)" } })
        EXPECT_EQ (bus.get (name, p.interface, p.name), p.value) << p.name;

    // OpenUri loads as the dialog does, and plays.
    bus.call (name, player + ".OpenUri", { uriOf (file) });
    ASSERT_TRUE (waitUntil ([&] { return PlayerLook::waveformPixels (app.screenshot()) > 20000; }, 10000, 50));
    EXPECT_TRUE (waitUntil ([&] { return bus.get (name, player, "PlaybackStatus") == "(<'Playing'>,)"; }, 3000)) << "OpenUri plays";
    // OpenUri leaves the player playing. Stop brings it to the start, the state from which the
    // table of calls below sets out.
    bus.call (name, player + ".Stop");
    ASSERT_TRUE (waitUntil ([&] { return bus.get (name, player, "PlaybackStatus") == "(<'Stopped'>,)"; }, 3000));
    const auto metadata = juce::String (bus.get (name, player, "Metadata"));
    EXPECT_TRUE (metadata.contains ("'mpris:trackid': <objectpath '/org/ondrel/ondrel_test/track/")) << metadata;
    // 20 s in microseconds.
    EXPECT_TRUE (metadata.contains ("'mpris:length': <int64 20000000>")) << metadata;
    EXPECT_TRUE (metadata.contains ("'xesam:title': <'two tones.wav'>")) << metadata;
    EXPECT_TRUE (metadata.contains ("'xesam:url': <'" + juce::String (uriOf (file)) + "'>")) << metadata;
    EXPECT_EQ (bus.get (name, player, "CanPlay"), "(<true>,)");

    // What a file makes possible is announced, so that the sound menu enables its buttons.
    for (const auto* property : { "\"CanPlay\"", "\"CanPause\"", "\"CanSeek\"" })
        EXPECT_TRUE (waitUntil ([&] { return signals().contains (property); }, 3000)) << property << " announced";

    // SetPosition has to name the track it means, so the current id is cut out of the metadata
    // text.
    const auto trackId = metadata.fromFirstOccurrenceOf ("objectpath '", false, false).upToFirstOccurrenceOf ("'", false, false).toStdString();

    // Method calls, each with the state it must leave.
    struct Call { std::string method; std::vector<std::string> args; std::string status; double seconds; bool salmon; };
    // The rows run in order, each from the state the one before left. Seek is relative (0 + 12 =
    // 12, then 12 - 2 = 10) and SetPosition absolute. Stopped away from the start reads as Paused,
    // at the start as Stopped, which is why the first Seek changes the status and the last one
    // changes it back. A time of -1 is not checked, as playing has moved it by an unknown amount.
    // The prefix @x marks a 64-bit integer and keeps a negative number from being read as an
    // option.
    const Call calls[] {
        { "Play",        {},                          "Playing", -1.0, true },
        { "Pause",       {},                          "Paused",  -1.0, false },
        { "PlayPause",   {},                          "Playing", -1.0, true },
        { "PlayPause",   {},                          "Paused",  -1.0, false },
        { "Stop",        {},                          "Stopped", 0.0,  false },
        { "Seek",        { "12000000" },              "Paused",  12.0, false },
        { "Seek",        { "@x -2000000" },              "Paused",  10.0, false },
        { "SetPosition", { "/org/mpris/MediaPlayer2/TrackList/NoTrack", "3000000" }, "Paused", 10.0, false }, // a stale id: ignored
        { "SetPosition", { trackId, "3000000" },      "Paused",  3.0,  false },
        { "Seek",        { "@x -60000000" },          "Stopped", 0.0,  false }, // clamped to the start
    };

    for (const auto& c : calls)
    {
        // An empty answer means that the call failed.
        ASSERT_FALSE (bus.call (name, player + "." + c.method, c.args).empty()) << c.method;
        EXPECT_TRUE (waitUntil ([&] { return bus.get (name, player, "PlaybackStatus") == "(<'" + c.status + "'>,)"; }, 3000)) << c.method << " -> " << c.status;
        // The window must agree with the bus: the button is salmon while playing and green when
        // paused or stopped.
        EXPECT_TRUE (waitUntil ([&] { return c.salmon ? PlayerLook::playButtonIsSalmon (app.screenshot()) : PlayerLook::playButtonIsGreen (app.screenshot()); }, 3000)) << c.method;

        if (c.seconds >= 0.0)
        {
            // For the stale track id this is the telling check: the status was Paused before the
            // call too, and only a position still at 10 instead of 3 shows that the call was
            // ignored.
            EXPECT_NEAR (seconds (bus.get (name, player, "Position")), c.seconds, 0.01) << c.method;
        }
    }

    // Heard: play from 11 s is the second tone at the volume set over the bus.
    bus.call (name, "org.freedesktop.DBus.Properties.Set", { player, "Volume", "<0.25>" });
    EXPECT_TRUE (waitUntil ([&] { return bus.get (name, player, "Volume") == "(<0.25>,)"; }, 3000));
    // 11 s lies in the second tone, so 1500 Hz shows that Play started from the position set over
    // the bus.
    bus.call (name, player + ".SetPosition", { trackId, "11000000" });
    const auto heard = hear (temp, 1.0, [&] { bus.call (name, player + ".Play"); });
    if (capturedAudioIsMeasurable)
    {
        EXPECT_NEAR (heard.frequency, 1500.0, 5.0);
        EXPECT_NEAR (heard.amplitude, 0.5 * 0.25, 0.01) << "the slider follows the bus";
    }
    bus.call (name, player + ".Stop");

    // The slider's keys reach the bus the other way.
    app.key ("Up");
    // One step up from 0.25 is 0.3, which a double cannot hold exactly. It may be printed with 17
    // digits or in short, so both spellings are accepted.
    EXPECT_TRUE (waitUntil ([&] { return bus.get (name, player, "Volume") == "(<0.29999999999999999>,)"
                                      || bus.get (name, player, "Volume") == "(<0.3>,)"; }, 3000)) << bus.get (name, player, "Volume");

    // A drag on the waveform is a jump too.
    const auto countOf = [&] (const char* what) { int n = 0; auto text = signals(); for (int at = text.indexOf (what); at >= 0; at = text.indexOf (at + 1, what)) ++n; return n; };
    const auto seekedSoFar = countOf ("member=Seeked");
    app.dragOnWaveform (100, 425);
    EXPECT_TRUE (waitUntil ([&] { return countOf ("member=Seeked") > seekedSoFar; }, 3000)) << "Seeked after a drag";
    // The bus made five jumps: to 12, 10, 3, 0 and 11 s. With the drag that makes six; the call
    // with the stale id moved nothing and is not counted.
    EXPECT_GE (countOf ("member=Seeked"), 6) << "Seeked after every jump by the bus";

    // Position is read live and never announced; every other change once.
    const auto log = signals();
    // The quotes matter here too: SetPosition and other words containing the name must not match.
    EXPECT_FALSE (log.contains ("\"Position\"")) << "no PropertiesChanged for Position";
    EXPECT_TRUE (log.contains ("\"PlaybackStatus\""));
    EXPECT_TRUE (log.contains ("\"Metadata\""));
    EXPECT_EQ (countOf ("string \"Volume\""), 2) << "once per change: set over the bus, then Up";

    // Quit ends the program like closing its window.
    bus.call (name, root + ".Quit");
    const auto code = app.process().waitForExit (5000);
    ASSERT_TRUE (code.has_value());
    EXPECT_EQ (*code, 0);
}

namespace
{
    /** A small picture as PNG bytes: a cover the test can recognise again. */
    juce::MemoryBlock coverPicture()
    {
        juce::Image image (juce::Image::RGB, 40, 30, true);
        juce::Graphics (image).fillAll (juce::Colour (0xff336699));
        juce::MemoryOutputStream png;
        // Encoding the same plain picture again gives the same bytes, so the tests can call this
        // function anew for each comparison.
        juce::PNGImageFormat().writeImageToStream (image, png);
        return png.getMemoryBlock();
    }

    juce::String metadataOf (const SessionBus& bus, const std::string& name)    { return bus.get (name, player, "Metadata"); }

    /** The file a file:// URI names, or an empty one. */
    juce::File fileOfUri (const juce::String& uri)
    {
        // Escapes such as %20 are turned back into characters to get a path. Text that is no file
        // URI, an empty one included, gives an empty file, which the caller takes as no cover.
        return uri.startsWith ("file://") ? juce::File (juce::URL::removeEscapeChars (uri.fromFirstOccurrenceOf ("file://", false, false)))
                                          : juce::File();
    }
}

TEST (DesktopControl, MprisShowsEachFormatsTagsAndItsCoverFromAPrivateFile)
{
    TempFolder temp;
    SessionBus bus (temp.folder);
    ASSERT_FALSE (bus.address.empty());
    const auto wav = temp.file ("tone.wav");
    ASSERT_TRUE (TestAudio::writeFile (wav, TestAudio::Format::wav, 44100.0, 2, 44100 * 3, TestAudio::sine (440.0, 44100.0, 0.3f)));
    const auto cover = temp.file ("cover.png");
    ASSERT_TRUE (cover.replaceWithData (coverPicture().getData(), coverPicture().getSize()));
    // A runtime directory of the test's own, open to its owner alone as the desktop's real one is,
    // gives the covers a known place to be looked for.
    const auto runtime = temp.folder.getChildFile ("runtime");
    ASSERT_TRUE (runtime.createDirectory());
    ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), 0700), 0);

    // Title, artist, album and track as each format's own tool writes them; a cover where
    // the players show one most (ID3's APIC, MP4's covr).
    const std::string in = wav.getFullPathName().toStdString(), png = cover.getFullPathName().toStdString();
    const auto tagged = [&] (const char* suffix) { return temp.file (juce::String ("tagged.") + suffix).getFullPathName().toStdString(); };
    const auto ffmpegTags = std::vector<std::string> { "-metadata", "title=Track Title", "-metadata", "artist=The Artist",
                                                       "-metadata", "album=The Album", "-metadata", "track=3" };
    // The first list is taken by value, so the arguments are appended to a copy and the shared tag
    // list stays as it is for the next format.
    const auto with = [] (std::vector<std::string> a, const std::vector<std::string>& b) { a.insert (a.end(), b.begin(), b.end()); return a; };
    struct Case { const char* suffix; std::vector<std::string> command; bool hasCover; };
    // The last field says whether a cover is expected, which holds for the two commands that are
    // given the picture. The m4a command copies the picture stream instead of encoding it again,
    // as its bytes are compared below.
    const Case cases[] {
        { "mp3",  { "lame", "--quiet", "-b", "128", "--tt", "Track Title", "--ta", "The Artist", "--tl", "The Album", "--tn", "3",
                    "--ti", png, in, tagged ("mp3") }, true },
        { "flac", { "flac", "--silent", "--force", "-T", "TITLE=Track Title", "-T", "ARTIST=The Artist", "-T", "ALBUM=The Album",
                    "-T", "TRACKNUMBER=3", "-o", tagged ("flac"), in }, false },
        { "ogg",  { "oggenc", "--quiet", "-t", "Track Title", "-a", "The Artist", "-l", "The Album", "-N", "3", "-o", tagged ("ogg"), in }, false },
        { "opus", with (with ({ "ffmpeg", "-v", "quiet", "-y", "-i", in, "-c:a", "libopus" }, ffmpegTags), { tagged ("opus") }), false },
        { "m4a",  with (with ({ "ffmpeg", "-v", "quiet", "-y", "-i", in, "-i", png, "-map", "0:a", "-map", "1", "-c:a", "aac", "-c:v", "copy",
                                "-disposition:v:0", "attached_pic" }, ffmpegTags), { tagged ("m4a") }), true },
    };

    auto environment = bus.environment();
    environment["XDG_RUNTIME_DIR"] = runtime.getFullPathName().toStdString();
    AppUnderTest::Options options;
    options.environment = environment;
    AppUnderTest app (temp.folder, options);
    ASSERT_TRUE (app.hasWindow());
    const auto name = nameOf (app);
    // The cover of the file before, empty if that file had none. The flac round thus checks that
    // the mp3's cover is gone, while the rounds after flac and ogg have nothing to check.
    juce::File lastCover;

    for (const auto& c : cases)
    {
        ASSERT_EQ (runCommand (c.command).first, 0) << c.suffix;
        const auto file = juce::File (tagged (c.suffix));
        bus.call (name, player + ".OpenUri", { uriOf (file) });
        juce::String metadata;
        // Waits for the new file's own address, since until then the metadata may still be that of
        // the file before. The text that met the condition is kept, and the checks below look at
        // that one state.
        ASSERT_TRUE (waitUntil ([&] { metadata = metadataOf (bus, name); return metadata.contains ("'xesam:url': <'" + juce::String (uriOf (file)) + "'>"); }, 10000, 50))
            << c.suffix;
        bus.call (name, player + ".Stop");

        EXPECT_TRUE (metadata.contains ("'xesam:title': <'Track Title'>")) << c.suffix << ": " << metadata;
        EXPECT_TRUE (metadata.contains ("'xesam:artist': <['The Artist']>")) << c.suffix << ": " << metadata;
        EXPECT_TRUE (metadata.contains ("'xesam:album': <'The Album'>")) << c.suffix << ": " << metadata;
        EXPECT_TRUE (metadata.contains ("'xesam:trackNumber': <3>")) << c.suffix << ": " << metadata;

        // The last cover goes when another file loads.
        if (lastCover != juce::File())
        {
            EXPECT_FALSE (lastCover.exists()) << c.suffix << ": the cover before is still there";
        }

        // Without the key in the metadata this is empty, which is what the formats without a
        // picture must give.
        const auto artUrl = metadata.fromFirstOccurrenceOf ("'mpris:artUrl': <'", false, false).upToFirstOccurrenceOf ("'>", false, false);
        EXPECT_EQ (artUrl.isNotEmpty(), c.hasCover) << c.suffix << ": " << metadata;
        lastCover = fileOfUri (artUrl);

        if (c.hasCover)
        {
            juce::MemoryBlock shown;
            ASSERT_TRUE (lastCover.loadFileAsData (shown)) << c.suffix << ": " << artUrl;
            EXPECT_TRUE (shown == coverPicture()) << c.suffix << ": the cover is the picture the file holds";
            EXPECT_TRUE (lastCover.isAChildOf (runtime)) << c.suffix;
            struct stat info {};
            ASSERT_EQ (::stat (lastCover.getFullPathName().toRawUTF8(), &info), 0);
            // The mask leaves out the bits for the file's type, so just the permissions are
            // compared: reading and writing for the owner, nothing for others.
            EXPECT_EQ (info.st_mode & 0777, 0600u) << c.suffix << ": the cover is the user's own";
        }
    }

    // A file without tags shows its name, and the program leaves no cover behind.
    bus.call (name, player + ".OpenUri", { uriOf (wav) });
    EXPECT_TRUE (waitUntil ([&] { return metadataOf (bus, name).contains ("'xesam:title': <'tone.wav'>"); }, 10000, 50)) << metadataOf (bus, name);
    EXPECT_FALSE (metadataOf (bus, name).contains ("xesam:artist"));
    // The untagged file has no cover, so a tagged one is loaded again before quitting. Otherwise
    // the directory would be empty at exit whether or not the program removes its cover.
    bus.call (name, player + ".OpenUri", { uriOf (juce::File (tagged ("mp3"))) });
    ASSERT_TRUE (waitUntil ([&] { return metadataOf (bus, name).contains ("mpris:artUrl"); }, 10000, 50));
    bus.call (name, root + ".Quit");
    ASSERT_TRUE (app.process().waitForExit (5000).has_value());
    EXPECT_TRUE (runtime.findChildFiles (juce::File::findFiles, false).isEmpty()) << "the cover is removed at exit";
}

TEST (DesktopControl, EachCopyIsAPlayerOfItsOwnAndWithoutABusNothingIsSaid)
{
    TempFolder temp, other;
    SessionBus bus (temp.folder);
    AppUnderTest::Options options;
    options.environment = bus.environment();
    // Both programs share one bus but have a folder each; their bus names differ by process ID.
    AppUnderTest first (temp.folder, options), second (other.folder, options);
    ASSERT_TRUE (first.hasWindow());
    ASSERT_TRUE (second.hasWindow());

    for (auto* app : { &first, &second })
        EXPECT_TRUE (waitUntil ([&] { return bus.get (nameOf (*app), root, "Identity") == "(<'Ondrel Test'>,)"; }, 5000)) << nameOf (*app);

    // playerctl lists players without the common org.mpris.MediaPlayer2 prefix, so the names
    // looked for begin after it.
    const auto listed = runCommand ({ "playerctl", "--list-all" }, bus.environment()).second;
    EXPECT_NE (listed.find ("ondrel_test.instance" + std::to_string (first.process().getPid())), std::string::npos) << listed;
    EXPECT_NE (listed.find ("ondrel_test.instance" + std::to_string (second.process().getPid())), std::string::npos) << listed;

    // No session bus at all: the program runs as ever and prints nothing.
    TempFolder alone;
    AppUnderTest::Options noBus;
    // The address names a socket that does not exist, so connecting fails. The runtime directory
    // is replaced as well, which keeps a real bus there out of reach.
    noBus.environment = { { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + alone.file ("no-bus").getFullPathName().toStdString() },
                          { "XDG_RUNTIME_DIR", alone.folder.getFullPathName().toStdString() } };
    {
        AppUnderTest app (alone.folder, noBus);
        ASSERT_TRUE (app.hasWindow());
        app.clickPlay();
        EXPECT_TRUE (app.process().isRunning());
        // The program is ended and waited for before its log is read, so that anything it prints
        // on the way out is in the log too.
        app.process().sendSignal (SIGTERM);
        ASSERT_TRUE (app.process().waitForExit (5000).has_value());
    }
    EXPECT_EQ (alone.file ("app.log").loadFileAsString(), "");
}

TEST (DesktopControl, MprisTakesAnyFileNameRateZeroPausesAndABusThatGoesCostsNothing)
{
    TempFolder temp;
    SessionBus bus (temp.folder);
    ASSERT_FALSE (bus.address.empty());

    // A name in Latin-1, as old archives have them: bytes that are not UTF-8.
    const auto tones = writeTwoTones (temp);
    // Byte E9 is an accented e in Latin-1, but no valid UTF-8 when a space follows, and FF never
    // occurs in UTF-8.
    const std::string oddName = temp.folder.getFullPathName().toStdString() + "/caf\xe9 \xff.wav";
    // Renamed through the system call with the raw bytes, so that the name does not pass through a
    // text type that could alter it.
    ASSERT_EQ (::rename (tones.getFullPathName().toRawUTF8(), oddName.c_str()), 0);
    // Escaped by hand for the same reason: each odd byte becomes its own escape, %E9 and %FF.
    const auto oddUri = "file://" + temp.folder.getFullPathName().toStdString() + "/caf%E9%20%FF.wav";

    AppUnderTest::Options options;
    options.environment = bus.environment();
    AppUnderTest app (temp.folder, options);
    ASSERT_TRUE (app.hasWindow());
    const auto name = nameOf (app);
    ASSERT_TRUE (waitUntil ([&] { return ! bus.get (name, root, "Identity").empty(); }, 5000)) << "on the bus as " << name;

    bus.call (name, player + ".OpenUri", { oddUri });
    ASSERT_TRUE (waitUntil ([&] { return PlayerLook::waveformPixels (app.screenshot()) > 20000; }, 10000, 50)) << "the file loads";
    const auto metadata = juce::String (bus.get (name, player, "Metadata"));
    // The address must come back as it was sent, with its escapes, as a client may use it to find
    // the file.
    EXPECT_TRUE (metadata.contains ("'xesam:url': <'" + oddUri + "'>")) << metadata;
    // D-Bus strings must be valid UTF-8, so the title shows each odd byte as the replacement
    // character U+FFFD, whose UTF-8 bytes are EF BF BD.
    EXPECT_TRUE (metadata.contains (juce::CharPointer_UTF8 ("'xesam:title': <'caf\xef\xbf\xbd \xef\xbf\xbd.wav'>"))) << metadata;
    // GetAll packs the title together with the other properties, so one invalid string would cost
    // the whole answer.
    EXPECT_FALSE (bus.call (name, "org.freedesktop.DBus.Properties.GetAll", { player }).empty()) << "GetAll answers";
    // playerctl takes the name without the common prefix, which the substr cuts off.
    const auto status = runCommand ({ "playerctl", "-p", name.substr (std::string ("org.mpris.MediaPlayer2.").size()), "status" }, bus.environment());
    EXPECT_EQ (status.first, 0) << status.second;

    // Rate 0 is Pause.
    bus.call (name, player + ".Play");
    ASSERT_TRUE (waitUntil ([&] { return bus.get (name, player, "PlaybackStatus") == "(<'Playing'>,)"; }, 3000));
    bus.call (name, "org.freedesktop.DBus.Properties.Set", { player, "Rate", "<0.0>" });
    EXPECT_TRUE (waitUntil ([&] { return bus.get (name, player, "PlaybackStatus") == "(<'Paused'>,)"; }, 3000));
    EXPECT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsGreen (app.screenshot()); }, 3000));

    // The bus goes away: the player goes on as before, spends nothing on the bus, says nothing.
    bus.daemon.sendSignal (SIGKILL);
    ASSERT_TRUE (bus.daemon.waitForExit (5000).has_value());
    // The bus can no longer be asked, so from here on the button's colour tells the state.
    app.clickPlay();
    ASSERT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsSalmon (app.screenshot()); }, 3000)) << "plays without the bus";
    app.clickPlay();
    // The player must be stopped before the CPU time is taken, or the cost of playing would be
    // measured along with it.
    ASSERT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsGreen (app.screenshot()); }, 3000));
    const auto pid = app.process().getPid();
    const auto before = cpuSecondsOf (pid);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (2000); // a window to measure CPU over, not a wait for a state
    // CPU seconds used per second passed: 0.6 s over 2 s gives 0.3. A loop that kept waking for
    // the closed connection would come near 1. The time passed is measured, as the sleep may last
    // longer than asked.
    const auto share = (cpuSecondsOf (pid) - before) / ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    // The limit grows with the slowdown factor, which allows for runs in which the program is
    // slower.
    EXPECT_LT (share, 0.3 * AppUnderTest::slowdown) << "of a core, stopped, after the bus went";
    EXPECT_EQ (temp.file ("app.log").loadFileAsString(), "");
}

