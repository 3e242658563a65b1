#include <gtest/gtest.h>
#include "support/AppUnderTest.h"
#include "support/JackCapture.h"
#include "support/Pixels.h"
#include "support/SessionBus.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

namespace
{
    // The server is asked to run at this rate, and the filter formula and the sample positions of
    // the MPRIS test are worked out from it, so those expectations follow when it changes.
    constexpr double serverRate = 48000.0;

    /** What came out of the server's playback ports, channel 0. */
    struct Recording
    {
        juce::AudioBuffer<float> audio;
        // Filled in by JackCapture::finish(). The conversions and frequencies below depend on it,
        // so they mean something only after record() has returned.
        double rate = 0.0;
        int lateCycles = 0; // see JackCapture::lateCycles()

        // The start isn't checked here, and clamp() limits lengths alone. Callers make sure that
        // active() found something before they measure from its start.
        const float* samples (int start = 0) const    { return audio.getReadPointer (0, start); }
        int size() const                              { return audio.getNumSamples(); }
        // Start and end of the sound, in samples. The tests take a negative start to mean that
        // nothing was heard and check for it first.
        std::pair<int, int> active() const            { return TestAudio::findActiveRegion (samples(), size()); }
        // Turns a time into a count of samples of this recording, cutting off fractions: 0.2 s at
        // 48000 Hz is 9600.
        int seconds (double s) const                  { return (int) (s * rate); }

        // Each measurement keeps to the recorded samples.
        int clamp (int start, int length) const           { return juce::jmax (0, juce::jmin (length, size() - start)); }
        // With 48000 samples recorded, asking for 14400 from 40000 measures the 8000 that are
        // left; a start past the end gives a length of 0. Too short a capture therefore shows up
        // as a wrong figure, not as a read beyond the buffer.
        double frequency (int start, int length) const    { return TestAudio::estimateFrequency (samples (start), clamp (start, length), rate); }
        // The RMS times the square root of two is the peak level of a sine: an RMS of 0.3536 gives
        // 0.5. For other wave shapes the figure isn't their peak.
        double amplitude (int start, int length) const    { return TestAudio::rms (samples (start), clamp (start, length)) * std::sqrt (2.0); }
        float peak (int start, int length) const          { return TestAudio::peak (samples (start), clamp (start, length)); }
    };

    /** Records while something is done in the program. */
    template <typename Action>
    Recording record (const juce::File& file, double seconds, Action&& action)
    {
        // Made before the action runs, so that the first sample played lies inside the recording.
        // The time an action spends waiting is recorded too, so the length given must cover those
        // waits as well as the sound.
        JackCapture capture (file, seconds, AppUnderTest::jackServerFor ((int) serverRate));
        action();
        Recording r;
        // One call gives both the samples and, through the pointer, the rate they were captured
        // at.
        r.audio = capture.finish (&r.rate);
        r.lateCycles = capture.lateCycles();
        return r;
    }

    /** A recording made across a cycle the server logged as late may hold a gap the
        machine made (it stalls up to 100 ms with both cores busy): while one fails its
        check, it is made again, twice at the most. One without a late cycle is judged as it
        is: a gap there is the player's. */
    template <typename Take, typename Check>
    Recording retakenAcrossLateCycles (Recording heard, Take&& take, Check&& isRight)
    {
        // The check runs only for a recording with late cycles. After the second retake the result
        // is returned even if it still fails, so callers repeat the same conditions as
        // expectations. A take has to bring the player back to the start by itself, as nothing
        // here does.
        for (int retake = 0; retake < 2 && heard.lateCycles > 0 && ! isRight (heard); ++retake)
            heard = take();

        return heard;
    }

    // Gives a generator that changes pitch at one sample: with 2.0 s at 44100 Hz, samples up to
    // 88199 have the first tone and 88200 begins the second. Which tone is heard then tells which
    // part of the file is playing.
    TestAudio::Generator twoTones (double first, double second, double switchSeconds, double rate, float amplitude)
    {
        // Captured by value, since the generator is called after this function has returned.
        return [=] (int ch, juce::int64 i)
        {
            return TestAudio::sine ((double) i < switchSeconds * rate ? first : second, rate, amplitude) (ch, i);
        };
    }

    // GoogleTest builds a new fixture for each test, so files, captures and dialog logs don't mix
    // between tests. The program is a local of the test body and is gone before the folder is
    // removed.
    struct Playback  : public testing::Test
    {
        // Writes a stereo file. The format argument decides the contents, whatever the name's
        // extension says, which lets a test put WAV data under an MP3 name. A failed write is
        // reported, but the path is still returned and the test goes on.
        juce::File writeTone (const juce::String& name, double rate, double seconds, const TestAudio::Generator& g,
                              TestAudio::Format format = TestAudio::Format::wav)
        {
            const auto file = temp.file (name);
            EXPECT_TRUE (TestAudio::writeFile (file, format, rate, 2, (juce::int64) (rate * seconds), g)) << name;
            return file;
        }

        // The added suffix keeps a capture from overwriting the file it was made from:
        // "volume.wav" is recorded to "volume.wav.capture.wav".
        juce::File capturePath (const juce::String& name) const    { return temp.file (name + ".capture.wav"); }

        // Tells that some waveform is on the screen, not whose it is: one left by an earlier file
        // satisfies it too. After a second load it is app.load() that notices the change.
        bool waitForWaveform (AppUnderTest& app)
        {
            return waitUntil ([&] { return PlayerLook::waveformPixels (app.screenshot()) > 20000; }, 5000, 100);
        }

        /** Loads a file and plays it from its start, recording for the given time. */
        Recording loadAndPlay (AppUnderTest& app, const juce::File& file, double seconds)
        {
            // The load counts as done when the waveform changes, so a file loaded over another
            // should have a different level. Two tones of equal level would draw much the same
            // picture.
            EXPECT_TRUE (app.load (file)) << file.getFileName() << ": no new waveform";
            EXPECT_TRUE (waitForWaveform (app)) << file.getFileName();
            // The click has to mean Play, so the player must be stopped and at the start here;
            // loading a file while one plays stops it.
            return record (capturePath (file.getFileName()), seconds, [&] { app.clickPlay(); });
        }

        TempFolder temp;
    };
}

TEST_F (Playback, MainPathThroughTheRealDialog)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    const auto file = writeTone ("sine 1k.wav", 44100.0, 2.0, TestAudio::sine (1000.0, 44100.0, 0.5f));
    AppUnderTest::Options options;
    options.realDialog = true;
    AppUnderTest app (temp.folder, options);
    ASSERT_TRUE (app.hasWindow());

    // The click starts zenity, whose window a loaded machine may take many seconds to show.
    app.clickLoad();
    const auto pid = std::to_string (app.process().getPid());
    ASSERT_TRUE (waitUntil ([&] { return runCommand ({ "pgrep", "-P", pid, "zenity" }).first == 0; }, 30000 * (int) AppUnderTest::slowdown, 50))
        << "the click started the dialog";
    std::vector<std::string> dialogs;
    ASSERT_TRUE (waitUntil ([&] { dialogs = Desktop::findWindowsNamed ("^Select an audio file\\.\\.\\.$");
                                  return ! dialogs.empty() || runCommand ({ "pgrep", "-P", pid, "zenity" }).first != 0; }, 60000, 100));
    ASSERT_FALSE (dialogs.empty()) << "zenity ended without showing its window";

    // It belongs to the window, and a second click brings it back when it was put away.
    std::string transientFor;
    EXPECT_TRUE (waitUntil ([&] { transientFor = runCommand ({ "xprop", "-id", dialogs.front(), "WM_TRANSIENT_FOR" }).second;
                                  return juce::String (transientFor).containsIgnoreCase (juce::String::toHexString (std::stoll (app.window()))); }, 3000, 50))
        << transientFor << " (the window is " << app.window() << ")";
    // Clicked, the window stays below its dialog, and a second Load File brings the dialog
    // to the front.
    const auto stacking = [] { return juce::StringArray::fromTokens (runCommand ({ "xprop", "-root", "_NET_CLIENT_LIST_STACKING" }).second, ", \n", ""); };
    const auto dialogAbove = [&]
    {
        const auto order = stacking();
        const auto hexOf = [] (const std::string& id) { return "0x" + juce::String::toHexString (std::stoll (id)); };
        return order.indexOf (hexOf (dialogs.front())) > order.indexOf (hexOf (app.window())) && order.contains (hexOf (app.window()));
    };
    runCommand ({ "xdotool", "windowactivate", "--sync", app.window() });
    EXPECT_TRUE (waitUntil (dialogAbove, 3000, 50)) << stacking().joinIntoString (" ");
    app.clickLoad();
    EXPECT_TRUE (waitUntil (dialogAbove, 3000, 50)) << stacking().joinIntoString (" ");
    EXPECT_TRUE (waitUntil ([&] { return runCommand ({ "xdotool", "getactivewindow" }).second.find (dialogs.front()) == 0; }, 3000, 50))
        << "a second Load File brings the dialog to the front";
    ASSERT_FALSE (dialogs.empty());
    Desktop::focus (dialogs.front());
    Desktop::key ("ctrl+l");
    Desktop::type (file.getFullPathName().toStdString());
    // The location bar may first take Return to accept its completion.
    const auto dialogClosed = [] { return Desktop::findWindowsNamed ("^Select an audio file\\.\\.\\.$").empty(); };

    for (int attempt = 0; attempt < 3 && ! dialogClosed(); ++attempt)
    {
        Desktop::key ("Return");
        waitUntil (dialogClosed, 1500, 100);
    }

    ASSERT_TRUE (dialogClosed());
    Desktop::moveTo (app.onScreen ({ 700, 300 })); // the uncovered area repaints on the next input event

    ASSERT_TRUE (waitForWaveform (app));
    EXPECT_EQ (PlayerLook::positionLineX (app.screenshot()), 0);

    int lineEarly = -1, lineLater = -1;
    bool salmonWhilePlaying = false;
    const auto take = [&]
    {
        return record (capturePath ("main"), 3.5, [&]
        {
            app.clickPlay();
            Desktop::moveTo (app.onScreen ({ 700, 300 }));
            salmonWhilePlaying = waitUntil ([&] { return PlayerLook::playButtonIsSalmon (app.screenshot()); }, 1000);
            juce::Thread::sleep (300);
            lineEarly = PlayerLook::positionLineX (app.screenshot());
            juce::Thread::sleep (700);
            lineLater = PlayerLook::positionLineX (app.screenshot());
        });
    };
    const auto lengthOf = [] (const Recording& r) { return r.active().second - r.active().first; };
    const auto levelOf = [] (const Recording& r) { return r.amplitude (r.active().first + r.seconds (0.2), r.seconds (1.5)); };
    // Played to its end, the file has rewound by itself: each take plays it whole.
    const auto heard = retakenAcrossLateCycles (take(), take, [&] (const Recording& r)
    {
        return r.active().first >= 0 && std::abs (lengthOf (r) - r.seconds (2.0)) <= r.seconds (0.05) && std::abs (levelOf (r) - 0.5) <= 0.005;
    });

    EXPECT_TRUE (salmonWhilePlaying);
    EXPECT_GT (lineEarly, 0);
    EXPECT_GT (lineLater, lineEarly);

    ASSERT_EQ (heard.rate, serverRate);
    const auto [start, end] = heard.active();
    ASSERT_GE (start, 0) << "nothing was heard";
    EXPECT_NEAR (lengthOf (heard), heard.seconds (2.0), heard.seconds (0.05)) << "the whole file, at the right speed";
    EXPECT_NEAR (heard.frequency (start + heard.seconds (0.2), heard.seconds (1.5)), 1000.0, 1.0);
    EXPECT_NEAR (levelOf (heard), 0.5, 0.005);
    const auto tail = end + heard.seconds (0.05); // past the filter's ringing
    EXPECT_EQ (heard.peak (tail, heard.size() - tail), 0.0f) << "silent after the end";

    // Stopped by itself at the end and rewound.
    const auto after = app.screenshot();
    EXPECT_TRUE (PlayerLook::playButtonIsGreen (after));
    EXPECT_EQ (PlayerLook::positionLineX (after), 0);
}

// The volume is a plain factor: at 37 a tone of 0.5 has to come out at 0.185. At 0 the output must
// be exactly zero, not merely quiet.
TEST_F (Playback, VolumeScalesTheOutput)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    const auto file = writeTone ("volume.wav", 48000.0, 3.0, TestAudio::sine (1000.0, 48000.0, 0.5f));
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());

    app.setVolume (37);
    // Divided by the file's own level, so the result is the gain itself and compares directly with
    // 0.37.
    const auto levelOf = [] (const Recording& r) { return r.amplitude (r.active().first + r.seconds (0.1), r.seconds (1.0)) / 0.5; };
    const auto at37 = retakenAcrossLateCycles (loadAndPlay (app, file, 2.0), [&]
    {
        // The file lasts 3 s and 2 s were recorded, so it is still playing and this click stops
        // it. A recording as long as the file would turn the click into a new start.
        app.clickPlay(); // stop, back to the start
        return record (capturePath ("at 37 again"), 2.0, [&] { app.clickPlay(); });
    }, [&] (const Recording& r) { return r.active().first >= 0 && std::abs (levelOf (r) - 0.37) <= 0.37 * 0.01; });
    ASSERT_GE (at37.active().first, 0);
    EXPECT_NEAR (levelOf (at37), 0.37, 0.37 * 0.01);

    app.clickPlay(); // stop
    app.setVolume (0);
    const auto at0 = record (capturePath ("silent"), 1.0, [&] { app.clickPlay(); });
    EXPECT_EQ (at0.peak (0, at0.size()), 0.0f);
}

// Compares the measured loss at two frequencies with what a second-order Butterworth low-pass at
// 22 kHz gives. The 1 kHz tone shows that the audible range passes untouched, the 23 kHz one that
// the filter is there at all.
TEST_F (Playback, LowPassIsInTheChain)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    // At different levels, so that the second waveform tells when it is in place.
    const auto high = writeTone ("23k.wav", 48000.0, 1.5, TestAudio::sine (23000.0, 48000.0, 0.5f));
    const auto low = writeTone ("1k.wav", 48000.0, 1.5, TestAudio::sine (1000.0, 48000.0, 0.3f));
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());

    struct Case { juce::File file; double amplitude, expectedDb; };
    // A digital filter made with the bilinear transform bends the frequency axis by this tangent,
    // so the analogue formula holds when both frequencies are put through it.
    const auto tan = [] (double f) { return std::tan (juce::MathConstants<double>::pi * f / serverRate); };
    // For 23 kHz the tangents are about 15.26 and 7.60, a ratio of 2.01; its fourth power plus one
    // is 17.3, which is -12.4 dB. For 1 kHz the ratio is below 0.01 and the loss practically 0 dB.
    const auto butterworthDb = [&] (double f) { return -10.0 * std::log10 (1.0 + std::pow (tan (f) / tan (22000.0), 4.0)); };

    for (auto c : { Case { high, 0.5, butterworthDb (23000.0) }, Case { low, 0.3, butterworthDb (1000.0) } })
    {
        const auto heard = loadAndPlay (app, c.file, 1.6);
        const auto [start, end] = heard.active();
        ASSERT_GE (start, 0) << c.file.getFileName();
        const auto db = TestAudio::toDecibels (heard.amplitude (start + heard.seconds (0.1), heard.seconds (0.8)) / c.amplitude);
        EXPECT_NEAR (db, c.expectedDb, 0.3) << c.file.getFileName();
        app.clickPlay(); // stop
    }

    // Guards the expectation itself: if the corner in the formula were moved up, the expected loss
    // could shrink until a missing filter passed as well.
    EXPECT_LT (butterworthDb (23000.0), -11.0);
}

// The tone changes at the middle of the file, so the first pitch heard after a drag to the middle
// of the waveform tells whether playback began there: 500 Hz would mean it started at the
// beginning.
TEST_F (Playback, DraggingTheWaveformChoosesWherePlayStarts)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    const auto file = writeTone ("halves.wav", 44100.0, 4.0, twoTones (500.0, 1500.0, 2.0, 44100.0, 0.5f));
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (file));
    ASSERT_TRUE (waitForWaveform (app));

    app.dragOnWaveform (100, 425);
    Desktop::moveTo (app.onScreen ({ 700, 300 }));
    // The line has to reach the place before Play is pressed, so that the recording starts from a
    // finished seek. Two pixels either way are allowed.
    EXPECT_TRUE (waitUntil ([&] { return std::abs (PlayerLook::positionLineX (app.screenshot()) - 425) <= 2; }, 2000));

    const auto heard = record (capturePath ("seek"), 1.0, [&] { app.clickPlay(); });
    const auto [start, end] = heard.active();
    ASSERT_GE (start, 0);
    EXPECT_NEAR (heard.frequency (start, heard.seconds (0.3)), 1500.0, 5.0);
}

TEST_F (Playback, DraggingALongOpusFileWhilePlayingIsHeardAtOnceWithNothingElseInBetween)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    // Twenty minutes of Opus in Ogg, 500 Hz for the first half and 1500 Hz after: decoding
    // from the start to three quarters in takes seconds, and the drag comes while the
    // waveform's decode has not got there.
    const auto file = temp.file ("lecture.opus");
    // The tone is made by FFmpeg's expression source: 500 Hz while t is below 600 s, 1500 Hz from
    // there to 1200 s. An exit code other than 0 ends the test here.
    ASSERT_EQ (runCommand ({ "ffmpeg", "-v", "quiet", "-y", "-f", "lavfi",
                             "-i", "aevalsrc='0.5*sin(2*PI*t*if(lt(t,600),500,1500))':s=48000:d=1200",
                             "-c:a", "libopus", "-b:a", "32k", file.getFullPathName().toStdString() }).first, 0);
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (file));

    const auto take = [&] (const juce::String& name)
    {
        // The drag happens inside the recording, so the sound of the places passed on the way is
        // captured along with the last one. It starts in the 500 Hz half and ends at about 900 s,
        // in the 1500 Hz half.
        return record (capturePath (name), 3.0, [&]
        {
            app.clickPlay();
            EXPECT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsSalmon (app.screenshot()); }, 2000));
            app.dragOnWaveform (100, 637);
            // At least 637, not exactly: playback goes on from the place the drag ended and moves
            // the line further.
            EXPECT_TRUE (waitUntil ([&] { return PlayerLook::positionLineX (app.screenshot()) >= 637; }, 2000));
        });
    };

    // Each 5 ms of the recording: silent, or which of the two tones.
    enum Kind { silent, low, high, other };
    // Sorts the recording into steps of 240 samples at 48000 Hz. Silence is judged on one step but
    // pitch on two, as 10 ms hold five periods of 500 Hz. Neighbouring windows therefore overlap,
    // and one across a change of tone can come out as neither.
    const auto kindsIn = [] (const Recording& r)
    {
        std::vector<Kind> kinds;
        const auto step = r.seconds (0.005);

        // Stops while both steps still fit, so no pitch is taken from a shortened window: 3 s, or
        // 144000 samples, give 599 windows.
        for (int at = 0; at + 2 * step <= r.size(); at += step)
        {
            if (r.peak (at, step) < 1.0e-3f)
                kinds.push_back (silent);
            else if (const auto f = r.frequency (at, 2 * step); std::abs (f - 500.0) < 60.0)
                kinds.push_back (low);
            else
                kinds.push_back (std::abs (f - 1500.0) < 150.0 ? high : other);
        }

        return kinds;
    };

    // The drag seeks at each of its steps, the last ones into the second half. Each seek
    // is heard within 150 ms: no stretch of silence once the sound has begun is longer.
    // Where one place gives way to another, only the few windows across that edge hold
    // anything but the two tones (nothing else plays in their place), and the last place
    // plays on to the end of the recording without a gap.
    struct Heard { double longestSilence = -1.0; int strayWindows = 0; bool endsOnSecondTone = false; };
    // Starts at the first window with sound, so the wait before playback doesn't count as a gap.
    // If all windows are silent, the loop doesn't run and longestSilence stays at -1, which is how
    // the callers know that nothing was heard.
    const auto judge = [&] (const Recording& r)
    {
        const auto kinds = kindsIn (r);
        const auto count = (int) kinds.size();
        const auto first = (int) (std::find_if (kinds.begin(), kinds.end(), [] (Kind k) { return k != silent; }) - kinds.begin());
        Heard h;
        int silence = 0;

        for (auto i = first; i < count; ++i)
        {
            // The length of the current run of silent windows, back to 0 at the first sound. A run
            // of 29 windows makes 0.145 s and passes, one of 31 makes 0.155 s and fails.
            silence = kinds[(size_t) i] == silent ? silence + 1 : 0;
            h.longestSilence = juce::jmax (h.longestSilence, silence * 0.005);

            if (kinds[(size_t) i] != other)
                continue;

            // A few windows across an edge (sound and silence, or one tone and the other)
            // hold both sides; anything else is a stray sound.
            auto before = i, after = i;

            // Goes back to the nearest window that is silence or a known tone. It ends at -1 if
            // there is none, and the run is then not taken for an edge.
            while (before >= 0 && kinds[(size_t) before] == other)
                --before;

            while (after < count && kinds[(size_t) after] == other)
                ++after;

            // A run from window 10 to 12 has its neighbours at 9 and 13, and 13 - 9 - 1 gives its
            // length of 3. Up to four are accepted where the two sides differ or both are silent.
            // The same tone on both sides means that something broke into it, so that run counts
            // as stray.
            const auto isEdge = before >= 0 && after < count && after - before - 1 <= 4
                             && (kinds[(size_t) before] != kinds[(size_t) after] || kinds[(size_t) before] == silent);
            // Counts windows, not runs: a stray sound six windows long adds six.
            h.strayWindows += isEdge ? 0 : 1;
        }

        const auto tail = r.seconds (1.0);
        // The last 150 windows, 0.75 s, must all be the second tone; the count is checked first so
        // that the iterator stays inside the vector. The dropout count looks at the samples
        // themselves, as a gap shorter than a window needn't make that window silent.
        h.endsOnSecondTone = count > 150 && std::all_of (kinds.end() - 150, kinds.end(), [] (Kind k) { return k == high; })
                          && TestAudio::countDropouts (r.samples (r.size() - tail), tail, r.rate) == 0;
        return h;
    };

    const auto isRight = [&] (const Recording& r)
    {
        const auto h = judge (r);
        // The lower bound turns away a recording without sound, whose -1 would otherwise pass as a
        // very short silence.
        return h.longestSilence >= 0.0 && h.longestSilence < 0.15 && h.strayWindows == 0 && h.endsOnSecondTone;
    };

    const auto heard = retakenAcrossLateCycles (take ("drag"), [&]
    {
        // Three seconds of a twenty-minute file have been played, so this click is a stop. The
        // green button is awaited before Home, so that the next take starts from a stopped player.
        app.clickPlay(); // stopped, and from the start again
        EXPECT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsGreen (app.screenshot()); }, 2000));
        app.key ("Home");
        return take ("drag again");
    }, isRight);

    const auto h = judge (heard);
    ASSERT_GE (h.longestSilence, 0.0) << "nothing was heard";
    EXPECT_LT (h.longestSilence, 0.15) << "each place the drag passes is heard within 150 ms";
    EXPECT_EQ (h.strayWindows, 0) << "nothing but the file's two tones, and silence between places";
    EXPECT_TRUE (h.endsOnSecondTone) << "the drag's last place plays on without a gap";
}

// In both files the first second has a tone of its own, so the pitch heard right after Play tells
// whether the player went back to the start or resumed where it was.
TEST_F (Playback, StopRewindsAndLoadingWhilePlayingStops)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    const auto first = writeTone ("first.wav", 44100.0, 3.0, twoTones (500.0, 1500.0, 1.0, 44100.0, 0.5f));
    // Quieter, so that its waveform tells when it is in place.
    const auto second = writeTone ("second.wav", 44100.0, 3.0, twoTones (700.0, 1100.0, 1.0, 44100.0, 0.3f));
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (first));

    // Returns 0 Hz when nothing was heard, which fails the comparison at the call without
    // measuring from a negative start. It leaves the file playing, as the 0.8 s recorded are
    // shorter than the 3 s file.
    auto firstToneAfterPlay = [&] (const char* name)
    {
        const auto heard = record (capturePath (name), 0.8, [&] { app.clickPlay(); });
        const auto [start, end] = heard.active();
        return start < 0 ? 0.0 : heard.frequency (start, heard.seconds (0.3));
    };

    EXPECT_NEAR (firstToneAfterPlay ("play"), 500.0, 5.0);
    // With the 0.8 s already recorded this is at least 1.5 s into the file, past the change at 1
    // s. A stop that merely paused would therefore be heard as 1500 Hz at the next Play.
    juce::Thread::sleep (700); // into the second tone
    app.clickPlay();           // "Stop"
    EXPECT_TRUE (PlayerLook::playButtonIsGreen (app.screenshot()));
    EXPECT_NEAR (firstToneAfterPlay ("play again"), 500.0, 5.0);

    juce::Thread::sleep (700);
    // The load runs inside the recording, so the capture holds the old file's sound up to the
    // moment it stops.
    const auto whileLoading = record (capturePath ("load while playing"), 1.5, [&] { EXPECT_TRUE (app.load (second)); });
    EXPECT_TRUE (PlayerLook::playButtonIsGreen (app.screenshot()));
    const auto [start, end] = whileLoading.active();
    ASSERT_GE (end, 0);
    const auto tail = end + whileLoading.seconds (0.05);
    EXPECT_EQ (whileLoading.peak (tail, whileLoading.size() - tail), 0.0f) << "playback stopped";
    // About 1.5 s of the first file were left when this recording began. Sound ending before 1.2 s
    // was thus cut off by the load, not by the end of the file.
    EXPECT_LT (end, whileLoading.seconds (1.2));

    EXPECT_NEAR (firstToneAfterPlay ("new file"), 700.0, 5.0);
}

// A failed load has two separate effects: the picture of the old file stays, yet there is nothing
// left to play. The test also examines the box itself, by its pixels.
TEST_F (Playback, CorruptFileShowsTheWarningAndKeepsTheOldWaveform)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    const auto good = writeTone ("good.wav", 44100.0, 2.0, TestAudio::sine (1000.0, 44100.0, 0.5f));
    const auto corrupt = temp.randomFile ("corrupt.wav", 50000, 7);

    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (good));
    ASSERT_TRUE (waitForWaveform (app));
    const auto waveformBefore = PlayerLook::waveformPixels (app.screenshot());

    app.choose (corrupt);
    std::vector<std::string> boxes;
    ASSERT_TRUE (waitUntil ([&] { boxes = Desktop::findWindows (app.process().getPid(), "^Error loading file$"); return ! boxes.empty(); }, 3000));

    // The box: a warning icon, a title and a message, one button.
    const auto box = Desktop::clientBounds (boxes.front());
    // Cut from a shot of the whole screen, because the box is a window of its own. Positions below
    // are counted from the box's top left corner.
    const auto boxShot = Desktop::screenshot().getClippedImage (box);
    const auto w = boxShot.getWidth(), h = boxShot.getHeight();
    ASSERT_GT (w, 150);
    ASSERT_GT (h, 100);

    // Looks in the left quarter of the upper half for pixels in which red clearly outweighs both
    // green and blue; grey or white text doesn't match.
    const auto icon = Pixels::count (boxShot, { 0, 0, w / 4, h / 2 },
                                     [] (juce::Colour c) { return c.getRed() > c.getGreen() + 40 && c.getRed() > c.getBlue() + 40; });
    EXPECT_GT (icon, 1000) << "warning icon";

    auto isText = [] (juce::Colour c) { return c.getBrightness() > 0.8f; };
    // Rows containing light pixels are joined into bands, one for each line of text. The area
    // begins at a fifth of the width, past the icon, and ends 10 pixels before the right border. A
    // message that wraps to a second line would make three bands.
    EXPECT_EQ (Pixels::countBands (Pixels::rowsWith (boxShot, { w / 5, 0, w * 4 / 5 - 10, h / 2 }, isText)), 2) << "title and message";
    EXPECT_GT (Pixels::count (boxShot, { w / 2 - 40, h - 60, 80, 50 }, isText), 20) << "the OK button";

    EXPECT_TRUE (Desktop::pressUntil (boxes.front(), "Return", [&] { return Desktop::findWindows (app.process().getPid(), "^Error loading file$").empty(); }))
        << "\"OK\" closes the box";

    Desktop::moveTo (app.onScreen ({ 700, 300 }));
    const auto shot = app.screenshot();
    // An exact match works because the same picture must be drawn again; the pointer was moved
    // first so that the area the box had covered is repainted.
    EXPECT_EQ (PlayerLook::waveformPixels (shot), waveformBefore) << "the old waveform stays";
    EXPECT_EQ (PlayerLook::positionLineX (shot), 0);

    const auto heard = record (capturePath ("after corrupt"), 1.0, [&] { app.clickPlay(); });
    // Exactly zero over the whole second, although the waveform on the screen still suggests a
    // loaded file.
    EXPECT_EQ (heard.peak (0, heard.size()), 0.0f) << "nothing to play";
    EXPECT_TRUE (PlayerLook::playButtonIsGreen (app.screenshot()));
}

TEST_F (Playback, CancellingTheDialogChangesNothingAndOnlyOneDialogOpens)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    const auto file = writeTone ("kept.wav", 44100.0, 2.0, TestAudio::sine (1000.0, 44100.0, 0.5f));
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (file));
    ASSERT_TRUE (waitForWaveform (app));
    const auto before = PlayerLook::waveformPixels (app.screenshot());

    app.clickLoad();
    ASSERT_TRUE (waitUntil ([&] { return app.dialogStarts() == 2; }, 5000));
    app.clickLoad(); // while the dialog is open
    juce::Thread::sleep (500);
    EXPECT_EQ (app.dialogStarts(), 2);

    // Attached to the window; in the home folder first, then in the loaded file's.
    const auto starts = app.dialogArguments();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    EXPECT_TRUE (starts[0].contains ("--filename=" + home + "/ ") || starts[0].endsWith ("--filename=" + home + "/")) << starts[0];
    EXPECT_TRUE (starts[1].contains ("--filename=" + temp.folder.getFullPathName() + "/")) << starts[1];
    EXPECT_TRUE (starts[1].contains ("--attach=" + juce::String (app.window()))) << starts[1];

    app.answerDialog ({}); // cancel
    ASSERT_TRUE (app.waitForDialogToClose());
    juce::Thread::sleep (300);
    EXPECT_EQ (PlayerLook::waveformPixels (app.screenshot()), before);

    const auto heard = record (capturePath ("after cancel"), 1.0, [&] { app.clickPlay(); });
    const auto [start, end] = heard.active();
    ASSERT_GE (start, 0) << "the loaded file still plays";
    EXPECT_NEAR (heard.frequency (start, heard.seconds (0.3)), 1000.0, 2.0);
    app.clickPlay();

    app.clickLoad(); // the next click opens a new dialog
    ASSERT_TRUE (waitUntil ([&] { return app.dialogStarts() == 3; }, 5000));
    app.answerDialog ({});

    // So does a click as soon as the dialog has gone, before the program has polled it.
    ASSERT_TRUE (app.waitForDialogToClose());
    app.clickLoad();
    EXPECT_TRUE (waitUntil ([&] { return app.dialogStarts() == 4; }, 5000));
    app.answerDialog ({});
}

// The name gives the file's extension and the format its contents; the two may disagree on
// purpose.
struct FormatCase { const char* name; TestAudio::Format format; };

class PlaybackFormats : public Playback, public testing::WithParamInterface<FormatCase> {};

// Checks pitch and level for each format. The limits for level and length are wider than for plain
// WAV, as lossy encoding changes the one and may pad the other.
TEST_P (PlaybackFormats, PlayAtTheRightPitch)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    const auto file = writeTone (GetParam().name, 44100.0, 1.5, TestAudio::sine (1000.0, 44100.0, 0.5f), GetParam().format);
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());

    const auto heard = loadAndPlay (app, file, 2.2);
    const auto [start, end] = heard.active();
    ASSERT_GE (start, 0);
    ASSERT_GT (end - start, heard.seconds (1.2)) << "the whole file is heard";
    EXPECT_NEAR (heard.frequency (start + heard.seconds (0.1), heard.seconds (1.0)), 1000.0, 1.0);
    EXPECT_NEAR (heard.amplitude (start + heard.seconds (0.1), heard.seconds (1.0)), 0.5, 0.03);
}

// The last entry holds WAV data under an MP3 name, so it plays only if the type is taken from the
// contents. GoogleTest allows just letters, digits and underscores in these names, hence
// "wav-named.mp3" becomes "wav_named_mp3".
INSTANTIATE_TEST_SUITE_P (Files, PlaybackFormats, testing::Values (
    FormatCase { "tone.mp3", TestAudio::Format::mp3 },
    FormatCase { "tone.flac", TestAudio::Format::flac },
    FormatCase { "tone.aif", TestAudio::Format::aiff },
    FormatCase { "wav-named.mp3", TestAudio::Format::wav }),
    [] (const testing::TestParamInfo<FormatCase>& testInfo) { return juce::File::createLegalFileName (testInfo.param.name).replaceCharacters (".-", "__").toStdString(); });

//==============================================================================
namespace
{
    /** Encodes a WAV with a command line: the WAV's path goes before the output's. */
    bool encode (std::vector<std::string> args, const juce::File& wav, const juce::File& out)
    {
        // The order matters to the commands run through "sh -c": the shell takes the first
        // argument after the script as $0 and the second as $1, so those scripts read the WAV from
        // $0 and write to $1.
        args.push_back (wav.getFullPathName().toStdString());
        args.push_back (out.getFullPathName().toStdString());
        // The output must exist as well as the exit code being 0, so a command that quietly wrote
        // nothing is noticed here and not as a failed load.
        return runCommand (args).first == 0 && out.existsAsFile();
    }

    // An empty encoder means that the WAV is cut short instead of encoded. keptFraction is the
    // part of the sound that remains and sets the duration expected.
    struct DurationCase { const char* name; double rate; std::vector<std::string> encoder; double keptFraction; float level; };
}

// One running program loads the files in turn, so each load has to change the waveform of the one
// before. No two neighbours in the list share a level; a case added between two others needs a
// level different from both.
TEST_F (Playback, FilesPlayForTheirTrueDuration)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    // Files that used to play too short, too long, or not at all; each at a level of its
    // own, so that each waveform tells when its file is in place.
    const DurationCase cases[] {
        { "vbr-untagged.mp3", 44100.0, { "lame", "--quiet", "-V", "2", "-t" }, 1.0, 0.5f },
        { "mpeg2-22k.mp3",    22050.0, { "lame", "--quiet", "-b", "64" },       1.0, 0.3f },
        { "streamed.wav",     44100.0, { "sh", "-c", "ffmpeg -v quiet -i \"$0\" -f wav pipe:1 > \"$1\"" }, 1.0, 0.6f },
        { "cut-off.wav",      44100.0, {}, 0.6, 0.35f },
        // Through FFmpeg, each with the codec its name gives (AAC, WMA, AC-3, Vorbis in
        // Matroska, Opus in WebM, WavPack, FLAC in Ogg), and the sound of a video.
        { "voice-memo.m4a",   48000.0, { "ffmpeg", "-v", "quiet", "-y", "-i" }, 1.0, 0.45f },
        { "album.wma",        44100.0, { "ffmpeg", "-v", "quiet", "-y", "-i" }, 1.0, 0.4f },
        { "film.ac3",         48000.0, { "ffmpeg", "-v", "quiet", "-y", "-i" }, 1.0, 0.25f },
        { "album.mka",        44100.0, { "ffmpeg", "-v", "quiet", "-y", "-i" }, 1.0, 0.55f },
        { "stream.webm",      48000.0, { "ffmpeg", "-v", "quiet", "-y", "-i" }, 1.0, 0.3f },
        { "archive.wv",       44100.0, { "ffmpeg", "-v", "quiet", "-y", "-i" }, 1.0, 0.6f },
        { "archive.oga",      44100.0, { "ffmpeg", "-v", "quiet", "-y", "-i" }, 1.0, 0.35f },
        { "lossless.m4a",     44100.0, { "sh", "-c", "ffmpeg -v quiet -y -i \"$0\" -c:a alac \"$1\"" }, 1.0, 0.5f },
        { "clip.mp4",         48000.0, { "sh", "-c", "ffmpeg -v quiet -y -f lavfi -i testsrc=size=64x48:rate=10 -i \"$0\" "
                                                     "-map 0:v -map 1:a -shortest -c:v libx264 -c:a aac \"$1\"" }, 1.0, 0.25f },
        // libsndfile's other containers.
        { "sun.au",           44100.0, { "ffmpeg", "-v", "quiet", "-y", "-i" }, 1.0, 0.45f },
        { "apple.caf",        44100.0, { "ffmpeg", "-v", "quiet", "-y", "-i" }, 1.0, 0.3f },
        { "sony.w64",         44100.0, { "ffmpeg", "-v", "quiet", "-y", "-i" }, 1.0, 0.55f },
    };

    constexpr double fileSeconds = 2.0;
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());

    for (auto& c : cases)
    {
        const auto wav = writeTone (juce::String ("source-") + c.name + ".wav", c.rate, fileSeconds, TestAudio::sine (1000.0, c.rate, c.level));
        const auto file = temp.file (c.name);

        if (c.encoder.empty())
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (wav.loadFileAsData (bytes));
            // The WAV has a 44-byte header and 4 bytes for a frame of two 16-bit samples. Keeping
            // 0.6 of 88200 frames leaves 52920, or 211724 bytes in all. The header still announces
            // 2 s, but 1.2 s must be heard.
            const auto header = 44, frameBytes = 4, frames = (int) (fileSeconds * c.rate * c.keptFraction);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), (size_t) (header + frames * frameBytes)));
        }
        else
        {
            ASSERT_TRUE (encode (c.encoder, wav, file)) << c.name;
        }

        // The extra second covers the delay before the sound starts and shows whether it goes on
        // for too long.
        const auto recordSeconds = fileSeconds * c.keptFraction + 1.0;
        const auto heard = retakenAcrossLateCycles (loadAndPlay (app, file, recordSeconds), [&]
        {
            // From the start again, once it has stopped at the end.
            EXPECT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsGreen (app.screenshot()); }, 2000)) << c.name;
            return record (capturePath (juce::String (c.name) + " again"), recordSeconds, [&] { app.clickPlay(); });
        }, [&] (const Recording& r)
        {
            const auto [start, end] = r.active();
            // The same limits for length and pitch as in the expectations below, so that a
            // recording is made again exactly when those two would fail.
            return start >= 0 && std::abs ((end - start) - r.seconds (fileSeconds * c.keptFraction)) <= r.seconds (0.05)
                && std::abs (r.frequency (start + r.seconds (0.2), r.seconds (0.8)) - 1000.0) <= 1.0;
        });

        const auto [start, end] = heard.active();
        ASSERT_GE (start, 0) << c.name << ": nothing was heard";
        EXPECT_NEAR (end - start, heard.seconds (fileSeconds * c.keptFraction), heard.seconds (0.05)) << c.name;
        EXPECT_NEAR (heard.frequency (start + heard.seconds (0.2), heard.seconds (0.8)), 1000.0, 1.0) << c.name;
        // This also leaves the player stopped before the next file is loaded and played.
        EXPECT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsGreen (app.screenshot()); }, 2000)) << c.name << ": stopped at the end";
    }
}

// A variable bit rate means that a place in time can't be reckoned from the byte position, and
// lame's -t leaves out the tag that carries the seek table. The short middle tone makes a seek
// that misses audible.
TEST_F (Playback, DraggingToThreeQuartersOfAVbrMp3PlaysFromThere)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    // 500 Hz up to 70 %, 1000 Hz up to 80 %, then 1500 Hz: from 75 % the middle tone
    // lasts a twentieth of the file.
    constexpr double rate = 44100.0, fileSeconds = 6.0;
    const auto wav = writeTone ("three-tones.wav", rate, fileSeconds, [=] (int ch, juce::int64 i)
    {
        const auto t = (double) i / rate;
        return TestAudio::sine (t < 0.7 * fileSeconds ? 500.0 : (t < 0.8 * fileSeconds ? 1000.0 : 1500.0), rate, 0.5f) (ch, i);
    });
    const auto file = temp.file ("three-tones.mp3");
    ASSERT_TRUE (encode ({ "lame", "--quiet", "-V", "2", "-t" }, wav, file));

    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (file));
    ASSERT_TRUE (waitForWaveform (app));
    // x 638 is three quarters of the waveform, or 4.5 s. The middle tone runs from 4.2 s to 4.8 s,
    // so 0.3 s of it should be left, and 1.5 s of the file.
    app.dragOnWaveform (100, 638);

    const auto heard = record (capturePath ("three quarters"), 2.5, [&] { app.clickPlay(); });
    const auto [start, end] = heard.active();
    ASSERT_GE (start, 0);
    EXPECT_NEAR (heard.frequency (start + heard.seconds (0.05), heard.seconds (0.15)), 1000.0, 10.0);
    EXPECT_NEAR (end - start, heard.seconds (0.25 * fileSeconds), heard.seconds (0.05)) << "the rest of the file";

    // Where the middle tone gives way to the last one.
    int switchAt = -1;

    // Slides a 20 ms window along in 5 ms steps until the pitch passes 1250 Hz, halfway between
    // the two tones. If it never does, switchAt stays at -1 and the check below fails, as it
    // expects about 14400 samples after the start.
    for (int at = start; at + heard.seconds (0.02) < end && switchAt < 0; at += heard.seconds (0.005))
        if (heard.frequency (at, heard.seconds (0.02)) > 1250.0)
            switchAt = at;

    EXPECT_NEAR (switchAt - start, heard.seconds (0.05 * fileSeconds), heard.seconds (0.05));
}

TEST_F (Playback, ASeekOverMprisStartsPlaybackAtItsVerySample)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    const auto noise = TestAudio::noise (0.4f);
    constexpr double fileSeconds = 4.0;
    const auto wav = writeTone ("noise.wav", serverRate, fileSeconds, noise);

    // Lossless in containers whose timestamps don't place a sample: Ogg's first frame after
    // a seek carries the next one's time, Matroska's are whole milliseconds.
    struct Case { const char* name; juce::int64 microseconds; };
    const Case cases[] { { "noise.oga", 2500000 }, { "noise.mka", 1234375 } };

    SessionBus bus (temp.folder);
    ASSERT_FALSE (bus.address.empty());
    AppUnderTest::Options options;
    options.environment = bus.environment();
    AppUnderTest app (temp.folder, options);
    ASSERT_TRUE (app.hasWindow());
    const auto name = "org.mpris.MediaPlayer2.ondrel_test.instance" + std::to_string (app.process().getPid());
    const std::string player = "org.mpris.MediaPlayer2.Player";

    for (const auto& c : cases)
    {
        const auto file = temp.file (c.name);
        ASSERT_TRUE (encode ({ "sh", "-c", "ffmpeg -v quiet -y -i \"$0\" -c:a flac \"$1\"" }, wav, file)) << c.name;
        const auto uri = juce::URL (file).toString (false);
        juce::String metadata;
        bus.call (name, player + ".OpenUri", { uri.toStdString() });
        ASSERT_TRUE (waitUntil ([&] { metadata = bus.get (name, player, "Metadata"); return metadata.contains ("'xesam:url': <'" + uri + "'>"); }, 10000, 50))
            << c.name;
        // OpenUri plays: paused, the file is silent up to the seek's Play.
        ASSERT_TRUE (waitUntil ([&] { return bus.get (name, player, "PlaybackStatus") == "(<'Playing'>,)"; }, 3000)) << c.name;
        bus.call (name, player + ".Pause");
        ASSERT_TRUE (waitUntil ([&] { return bus.get (name, player, "PlaybackStatus") == "(<'Paused'>,)"; }, 3000)) << c.name;
        const auto trackId = metadata.fromFirstOccurrenceOf ("objectpath '", false, false).upToFirstOccurrenceOf ("'", false, false);
        bus.call (name, player + ".SetPosition", { trackId.toStdString(), std::to_string (c.microseconds) });
        std::string position;
        ASSERT_TRUE (waitUntil ([&] { position = bus.get (name, player, "Position"); return position == "(<int64 " + std::to_string (c.microseconds) + ">,)"; }, 5000))
            << c.name << ": " << position << " (track " << trackId << ", now " << bus.get (name, player, "Metadata") << ")";

        const auto heard = record (capturePath (c.name), 1.5, [&] { bus.call (name, player + ".Play"); });
        bus.call (name, player + ".Pause");
        const auto [start, end] = heard.active();
        ASSERT_GE (start, 0) << c.name << ": nothing was heard";

        // Which of the file's samples the capture holds a little after the start, found by
        // correlation (the output's low-pass keeps the noise's shape), tells where the
        // sample the seek asked for was heard.
        constexpr int span = 2048;
        const auto at = start + 200;
        const auto target = c.microseconds * (juce::int64) serverRate / 1000000;
        ASSERT_LT (at + span, heard.size()) << c.name;
        const auto best = TestAudio::whereInSignal (heard.samples() + at, span, noise, target - 6000, target + 6000);

        const auto targetHeardAt = at - (int) (best - target);
        ASSERT_GE (targetHeardAt, 200) << c.name << ": playback started " << (start - targetHeardAt) << " samples past the target";
        // Silence up to the target sample, and the target sample itself heard: neither an
        // earlier sample nor a later start.
        EXPECT_LT (heard.peak (targetHeardAt - 200, 200), 1.0e-4f) << c.name << ": playback started before the target";
        EXPECT_GT (std::abs (heard.samples()[targetHeardAt]), 1.0e-3f) << c.name << ": playback started past the target";
    }
}

// A sine in one channel and silence in the other fill just one half of the picture. Rewriting the
// file under the same name with the channels swapped shows whether the contents are read anew. No
// sound is needed, so this test runs without a measurable capture too.
TEST_F (Playback, FileRewrittenInPlaceShowsItsNewWaveform)
{
    const auto loudOn = [] (int loudChannel)
    {
        return [loudChannel] (int ch, juce::int64 i) { return ch == loudChannel ? TestAudio::sine (1000.0, 44100.0, 0.8f) (ch, i) : 0.0f; };
    };
    // The upper channel is drawn in the first 85 pixel rows and the lower one in the next 85.
    // Trimming 2 pixels all round keeps borders and the line between the two out of the counts.
    const auto upperBand = PlayerLook::waveformArea.withHeight (85).reduced (2), lowerBand = upperBand.translated (0, 85);
    const auto isGrey = [] (juce::Colour c) { return c == juce::Colour (0xff555555); };

    const auto file = writeTone ("rewritten.wav", 44100.0, 2.0, loudOn (0));
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (file));
    ASSERT_TRUE (waitForWaveform (app));
    EXPECT_GT (Pixels::count (app.screenshot(), upperBand, isGrey), Pixels::count (app.screenshot(), lowerBand, isGrey) * 10);

    writeTone ("rewritten.wav", 44100.0, 2.0, loudOn (1));
    app.choose (file); // as many grey pixels as before: wait for them in the other band
    EXPECT_TRUE (waitUntil ([&]
    {
        const auto shot = app.screenshot();
        return Pixels::count (shot, lowerBand, isGrey) > Pixels::count (shot, upperBand, isGrey) * 10;
    }, 5000, 100)) << "the waveform of the new contents";
}

// Starts the program with no server set. Loading and drawing must not depend on an output, and
// Play has to explain itself instead of seeming to run.
TEST_F (Playback, WithoutAnAudioServerFilesStillLoadAndPlaySaysNothingCanBeHeard)
{
    const auto file = writeTone ("quiet.wav", 44100.0, 2.0, TestAudio::sine (1000.0, 44100.0, 0.5f));
    AppUnderTest::Options options;
    options.jackServer = {};
    AppUnderTest app (temp.folder, options);
    ASSERT_TRUE (app.hasWindow());

    ASSERT_TRUE (app.load (file));
    ASSERT_TRUE (waitForWaveform (app));

    // Nothing would be heard: a box says so, and the player stays stopped at the start.
    app.clickPlay();
    std::vector<std::string> boxes;
    ASSERT_TRUE (waitUntil ([&] { boxes = Desktop::findWindows (app.process().getPid(), "^No sound output$"); return ! boxes.empty(); }, 5000))
        << "a box says there is no sound output";
    // Moved aside so that it doesn't cover the button and the waveform in the screenshots that
    // follow.
    ASSERT_TRUE (Desktop::moveWindow (boxes.front(), { 0, 0 }, 3000 * (int) AppUnderTest::slowdown));
    Desktop::moveTo (app.onScreen ({ 700, 300 }));
    EXPECT_TRUE (PlayerLook::playButtonIsGreen (app.screenshot()));
    EXPECT_EQ (PlayerLook::positionLineX (app.screenshot()), 0);
}

// The file lasts 10 s and the window is closed after about half a second, so playback is certainly
// still going on. The exit code shows that shutting down in that state ended normally.
TEST_F (Playback, ClosingWhilePlayingEndsCleanly)
{
    const auto file = writeTone ("long.wav", 44100.0, 10.0, TestAudio::sine (1000.0, 44100.0, 0.5f));
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (file));
    app.clickPlay();
    juce::Thread::sleep (500);

    app.pressCloseButton();
    const auto code = app.process().waitForExit (5000);
    ASSERT_TRUE (code.has_value());
    EXPECT_EQ (*code, 0);
}

TEST_F (Playback, ALowSampleRateAndAnEmptyFileAreWellFormedAndLoad)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    // A sensor's rate: a 100 Hz tone sampled at 500 Hz plays at its pitch on a 48 kHz device.
    const auto slow = writeTone ("500 Hz rate.wav", 500.0, 3.0, TestAudio::sine (100.0, 500.0, 0.5f));
    const auto empty = temp.file ("empty.wav");
    // Written directly with a length of 0 frames: a valid header with no sound after it.
    ASSERT_TRUE (TestAudio::writeFile (empty, TestAudio::Format::wav, 44100.0, 2, 0, TestAudio::sine (100.0, 44100.0, 0.5f)));

    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    const auto heard = loadAndPlay (app, slow, 2.0);
    const auto [start, end] = heard.active();
    ASSERT_GE (start, 0) << "nothing heard";
    EXPECT_NEAR (heard.frequency (start + heard.seconds (0.2), heard.seconds (1.0)), 100.0, 1.0);
    app.clickPlay(); // stop

    // Empty: no box, the hint, and Play ends at once.
    ASSERT_TRUE (app.load (empty));
    // The count going from the first file's waveform down to 0 is also the change by which this
    // load shows.
    EXPECT_EQ (PlayerLook::waveformPixels (app.screenshot()), 0);
    app.clickPlay();
    Desktop::moveTo (app.onScreen ({ 700, 300 }));
    // Satisfied both if the button never turned and if it has turned back, since with nothing to
    // play either may be seen.
    EXPECT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsGreen (app.screenshot()); }, 2000));
    EXPECT_TRUE (Desktop::findWindows (app.process().getPid(), "^Error loading file$").empty());
}
