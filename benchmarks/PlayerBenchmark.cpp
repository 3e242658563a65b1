// Measures the built program as a user runs it (headless: Xvfb, openbox, JACK at 48 kHz
// behind ALSA's default device) and prints one table, with a column per program given:
// usually this build and a reference build of an earlier version.
//
//   player_benchmark PROGRAM [REFERENCE_PROGRAM]
//
// Whole-process CPU comes from /proc over 20 s windows; private memory is RssAnon. The
// waveform times run from answering the file dialog to the last column of the waveform
// on screen, beside ffmpeg's single-threaded decode of the same file. The message
// thread's longest stall and the first part of the waveform are measured in this
// process, on the same player component, with a probe on the message queue.
#include "LongFiles.h"
#include "ProcessCpu.h"
#include "support/AppUnderTest.h"
#include "support/AudioPlayerProbe.h"
#include "support/JackCapture.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{
    // Long enough to resolve small loads: at the usual 100 clock ticks a second, one tick is 0.05
    // % of 20 s.
    constexpr double cpuWindowSeconds = 20.0;

    double cpuPercentOver (pid_t pid, double seconds)
    {
        return ProcessCpu::percentOver ({ pid }, seconds).front();
    }

    // Anonymous resident memory in MB, or -1 when the status file can't be read or has no such
    // line, as after the process has gone. The kernel counts in kB and the number parser stops at
    // the unit, so "20480 kB" becomes 20.0.
    double privateMegabytes (pid_t pid)
    {
        juce::StringArray lines;
        juce::File ("/proc/" + juce::String (pid) + "/status").readLines (lines);

        for (auto& line : lines)
            if (line.startsWith ("RssAnon:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;

        return -1.0;
    }

    /** Reads screen pixels straight from the X server, cheaply enough to poll. */
    class ScreenProbe
    {
    public:
        // A connection of its own, apart from the one JUCE holds, so that polling doesn't mix with
        // the toolkit's requests.
        ScreenProbe() : display (XOpenDisplay (nullptr)) {}
        ~ScreenProbe()    { if (display != nullptr) XCloseDisplay (display); }

        /** Whether every sampled column of the area holds waveform grey in both channel bands. */
        int columnsWithWaveform (juce::Rectangle<int> area, int columns)
        {
            const auto root = DefaultRootWindow (display);
            // Fetches the whole area in one round trip; asking the server for each pixel would be
            // too slow to poll every few milliseconds.
            auto* image = XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(),
                                     (unsigned) area.getHeight(), AllPlanes, ZPixmap);
            // An image that can't be had counts as no waveform, which callers can't tell from a
            // blank area.
            if (image == nullptr)
                return 0;

            int found = 0;

            for (int c = 0; c < columns; ++c)
            {
                // Spreads the samples from edge to edge: with 40 columns in a width of 800, c = 0
                // gives x = 0 and c = 39 gives x = 799. The jmax keeps a single column from
                // dividing by zero.
                const auto x = (area.getWidth() - 1) * c / juce::jmax (1, columns - 1);
                // A quarter and three quarters of the height are the middles of the two channel
                // bands. The mask drops the bits above the 24 of colour, which may hold alpha or
                // padding.
                const auto upper = XGetPixel (image, x, area.getHeight() / 4) & 0xffffff;
                const auto lower = XGetPixel (image, x, area.getHeight() * 3 / 4) & 0xffffff;
                found += upper == 0x555555 && lower == 0x555555 ? 1 : 0;
            }

            // Xlib allocated the image for this call, so each poll must free it.
            XDestroyImage (image);
            return found;
        }

    private:
        Display* display;
    };

    /** Gaps and jumps in a captured pure tone: a sine obeys x[n] = 2cos(w) x[n-1] - x[n-2].
        The threshold adapts to the residual of clean stretches (resampling leaves some). */
    int countDropouts (const juce::AudioBuffer<float>& audio, double rate, double frequency)
    {
        const auto* x = audio.getReadPointer (0);
        const auto [first, last] = TestAudio::findActiveRegion (x, audio.getNumSamples());

        // No tone at all is -1, not measured, so that silence can't pass for a perfect 0.
        if (first < 0)
            return -1;

        // Leaves out 20 ms at either end, 960 samples at 48 kHz, because the tone's own start and
        // stop break the recurrence. It also keeps x[n - 2] inside the active region.
        const auto margin = (int) (0.02 * rate);
        // For 1000 Hz at 48000 Hz the angle is 7.5 degrees and k is about 1.9829. A frequency
        // other than the tone's would leave a residual on every stretch.
        const auto k = 2.0 * std::cos (juce::MathConstants<double>::twoPi * frequency / rate);
        const auto amplitude = TestAudio::peak (x + first, last - first);
        std::vector<float> residual;

        for (int n = first + margin; n < last - margin; ++n)
            residual.push_back ((float) std::abs (x[n] - k * x[n - 1] + x[n - 2]));

        if (residual.empty())
            return -1;

        auto sorted = residual;
        // Finds the median without a full sort, on a copy because the count below needs the
        // residuals in time order. A few dropouts hardly move a median, whereas they would raise a
        // mean.
        std::nth_element (sorted.begin(), sorted.begin() + (long) sorted.size() / 2, sorted.end());
        // The larger of two limits: at a peak of 0.5 the first is 0.025. A median residual of
        // 0.0001 leaves that in force, while one of 0.002 raises the threshold to 0.04.
        const auto threshold = juce::jmax (0.05f * amplitude, 20.0f * sorted[sorted.size() / 2]);
        int events = 0;

        // Counts upward crossings, so neighbouring samples over the threshold are one event.
        // Inside a silent gap the residual is zero, so a longer gap can count twice, where it
        // begins and where it ends.
        for (size_t i = 0; i < residual.size(); ++i)
            if (residual[i] > threshold && (i == 0 || residual[i - 1] <= threshold))
                ++events;

        return events;
    }

    // What one program's column shows. Numbers start at -1 for not measured, which cell() prints
    // as n/a; in the maps a missing label means the same.
    struct Figures
    {
        double launchMs = -1, cpuNoFile = -1, cpuIdle = -1, cpuPlaying = -1, privateMB = -1;
        int dropouts = -1, dropoutsWhileBuilding = -1;
        std::map<juce::String, double> waveformSeconds, playingMB;
    };

    /** CPU of a program that only opens its window (and the device, with --audio). */
    double idleCpuOf (const std::vector<std::string>& command, const juce::File& folder)
    {
        TestProcess process (command, { { "JACK_DEFAULT_SERVER", AppUnderTest::jackServerFor (48000) } },
                             folder.getChildFile ("bare.log").getFullPathName().toStdString());

        // The window is looked for by process as well as title, so another program with the same
        // title isn't taken for it. No window within 10 s gives -1.
        if (! waitUntil ([&] { return ! Desktop::findWindows (process.getPid(), "^Ondrel Test$").empty(); }, 10000, 20))
            return -1.0;

        // Lets the work of starting up die down, so that the window measures idling alone.
        juce::Thread::sleep (2000);
        const auto cpu = cpuPercentOver (process.getPid(), cpuWindowSeconds);
        process.sendSignal (SIGINT);
        process.waitForExit (5000);
        return cpu;
    }

    // Median of the launches that showed a window within 10 s; the others are left out, and -1
    // means none did. Polling every 5 ms sets the resolution. With only two times left, index 1
    // picks the slower.
    double launchMilliseconds (const std::string& program, const juce::File& folder)
    {
        std::vector<double> times;

        for (int run = 0; run < 3; ++run)
        {
            // Taken before the process is created, so loading the executable and its libraries
            // counts too.
            const auto start = juce::Time::getMillisecondCounterHiRes();
            TestProcess app ({ program }, { { "JACK_DEFAULT_SERVER", AppUnderTest::jackServerFor (48000) } },
                             folder.getChildFile ("launch.log").getFullPathName().toStdString());

            if (waitUntil ([&] { return ! Desktop::findWindows (app.getPid(), "^Ondrel Test$").empty(); }, 10000, 5))
                times.push_back (juce::Time::getMillisecondCounterHiRes() - start);

            app.sendSignal (SIGTERM);
            app.waitForExit (5000);
        }

        std::sort (times.begin(), times.end());
        return times.empty() ? -1.0 : times[times.size() / 2];
    }

    // Takes one running program through its states in turn: no file, loaded, playing, then each
    // long file. The order matters, since the same button starts and stops playback and each step
    // relies on the state the last one left. Without a window, only the launch time is filled in.
    Figures measureProgram (const std::string& program, const std::vector<LongFiles::Entry>& hourFiles,
                            const juce::File& minuteTone, const TempFolder& temp)
    {
        Figures f;
        f.launchMs = launchMilliseconds (program, temp.folder);

        AppUnderTest::Options options;
        options.program = program;
        AppUnderTest app (temp.folder, options);

        if (! app.hasWindow())
            return f;

        const auto pid = app.process().getPid();
        juce::Thread::sleep (2000);
        f.cpuNoFile = cpuPercentOver (pid, cpuWindowSeconds);

        if (! app.load (minuteTone))
            std::printf ("the tone did not load\n");
        juce::Thread::sleep (2000);
        f.cpuIdle = cpuPercentOver (pid, cpuWindowSeconds);

        {
            // Recording starts before the click, so the tone's beginning is caught. The CPU window
            // runs from about 1 s to 21 s after the click, within the 24 s captured.
            JackCapture capture (temp.file ("playing.wav"), cpuWindowSeconds + 4.0, AppUnderTest::jackServerFor (48000));
            app.clickPlay();
            juce::Thread::sleep (1000);
            f.cpuPlaying = cpuPercentOver (pid, cpuWindowSeconds);
            double rate = 0.0;
            f.dropouts = countDropouts (capture.finish (&rate), rate, 1000.0);
        }

        app.clickPlay(); // stop
        ScreenProbe screen;
        // The layout is relative to the window but pixels are read from the root window, so the
        // area moves by the client's position. Three pixels less on each side keep the samples off
        // the border.
        const auto area = PlayerLook::waveformArea.reduced (3).translated (app.client().getX(), app.client().getY());

        for (const auto& entry : hourFiles)
        {
            // The count before the click tells this dialog from those already answered for earlier
            // files.
            const auto before = app.dialogStarts();
            app.clickLoad();
            waitUntil ([&] { return app.dialogStarts() > before; }, 5000);

            const auto start = juce::Time::getMillisecondCounterHiRes();
            app.answerDialog (entry.file.getFullPathName());
            constexpr int columns = 40;

            // The previous file's waveform goes first; then the new one fills in.
            if (waitUntil ([&] { return screen.columnsWithWaveform (area, columns) == 0; }, 10000, 5)
                && waitUntil ([&] { return screen.columnsWithWaveform (area, columns) == columns; }, 120000, 10))
                f.waveformSeconds[entry.label] = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

            // Read before playback starts, so it covers the loaded file and its waveform without
            // playback buffers.
            if (entry.label == "WAV")
                f.privateMB = privateMegabytes (pid);

            // Playing it: the reader's buffers and the read-ahead come on top.
            app.clickPlay();
            // Gives the buffers time to fill before the reading.
            juce::Thread::sleep (2000);
            f.playingMB[entry.label] = privateMegabytes (pid);
            app.clickPlay();
        }

        // Play at once while an hour-long waveform builds.
        if (! hourFiles.empty())
        {
            if (! app.load (hourFiles.front().file))
                std::printf ("the hour-long file did not load\n");
            JackCapture capture (temp.file ("building.wav"), 6.0, AppUnderTest::jackServerFor (48000));
            app.clickPlay();
            double rate = 0.0;
            f.dropoutsWhileBuilding = countDropouts (capture.finish (&rate), rate, 440.0);
        }

        app.process().sendSignal (SIGTERM);
        app.process().waitForExit (5000);
        return f;
    }

    /** In this process: the player on screen loads a file the way the dialog's answer
        does, while a probe posts a message every 2 ms and notes how late each arrives. */
    struct BuildProbe
    {
        double firstPartMs = -1, longestStallMs = -1, completeSeconds = -1;
    };

    // Call it on the message thread. It runs the message loop itself in short slices, and the
    // player's messages and the probe's callbacks are handled only in those, while a second thread
    // does the posting.
    BuildProbe probeBuild (AudioPlayerComponent& player, const juce::File& file)
    {
        AudioPlayerProbe probe (player);
        ScreenProbe screen;
        BuildProbe result;
        std::atomic<bool> running { true };
        std::atomic<double> longestStall { 0.0 };

        std::thread poster ([&]
        {
            while (running)
            {
                const auto posted = juce::Time::getMillisecondCounterHiRes();
                // The time is copied because the loop's variable is gone when the callback runs.
                // The maximum is captured by reference, so callbacks must not outlive this
                // function's frame.
                juce::MessageManager::callAsync ([posted, &longestStall]
                {
                    // If the message thread is busy for 40 ms, a message posted 1 ms after that
                    // began arrives about 39 ms late. Posting every 2 ms therefore misses little
                    // of a stall.
                    const auto late = juce::Time::getMillisecondCounterHiRes() - posted;

                    // Comparing and then storing needs no exchange, as these callbacks run one
                    // after another on the message thread.
                    if (late > longestStall)
                        longestStall = late;
                });
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

        const auto area = probe.thumbnail().getScreenBounds().reduced (3);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const juce::URL url (file);

        // Runs directly on the message thread, so whatever time the call itself takes also holds
        // up the queued probes and counts as a stall.
        player.loadAudioURL (url);

        auto* mm = juce::MessageManager::getInstance();
        bool cleared = false;

        while (juce::Time::getMillisecondCounterHiRes() - start < 120000.0)
        {
            // Short slices let the screen be checked often. That check runs on this thread too, so
            // its time is included in the lateness measured.
            mm->runDispatchLoopUntil (2);
            const auto columns = screen.columnsWithWaveform (area, 40);
            // Stays true once the area has been seen empty. Until then, grey columns may belong to
            // the previous file and would give a first part that is far too early.
            cleared = cleared || columns == 0;

            if (! cleared)
                continue;

            if (result.firstPartMs < 0 && columns > 0)
                result.firstPartMs = juce::Time::getMillisecondCounterHiRes() - start;

            // Both are needed: 40 sampled columns can't show a gap between them, and a thumbnail
            // that has finished loading may not be painted yet.
            if (columns == 40 && probe.thumbnail().getThumbnail().isFullyLoaded())
            {
                result.completeSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
                break;
            }
        }

        // Goes on for 50 ms so that messages held up by the last piece of work are still counted.
        mm->runDispatchLoopUntil (50);
        running = false;
        // Joining before the last dispatch means nothing more is posted while the queue drains.
        // The messages left then run while the maximum they refer to still exists.
        poster.join();
        mm->runDispatchLoopUntil (20);
        result.longestStallMs = longestStall;
        return result;
    }

    juce::String cell (double value, const char* format)
    {
        if (value < 0)
            return "n/a";

        char text[64];
        std::snprintf (text, sizeof (text), format, value);
        return text;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: player_benchmark PROGRAM [REFERENCE_PROGRAM]\n");
        return 2;
    }

    // Declared first so that it is destroyed last: components and the message manager need JUCE to
    // be initialised for as long as they live.
    juce::ScopedJuceInitialiser_GUI juce;
    TempFolder temp;
    // The same folder OpenFileBenchmark uses by default, not the temporary one made for this run.
    const auto hourFiles = LongFiles::make (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ondrel-bench"));
    const auto minuteTone = temp.file ("minute 1k.wav");
    // A minute outlasts the 24 s capture, so the tone can't end by itself and be cut short in the
    // figures.
    TestAudio::writeFile (minuteTone, TestAudio::Format::wav, 48000.0, 2, 48000 * 60, TestAudio::sine (1000.0, 48000.0, 0.5f));

    std::vector<std::pair<juce::String, Figures>> programs;

    // Programs are measured one after another, never side by side, so they don't compete for the
    // processor or the sound device.
    for (int i = 1; i < argc; ++i)
    {
        std::fprintf (stderr, "measuring %s...\n", argv[i]);
        programs.emplace_back (i == 1 ? "this build" : "reference", measureProgram (argv[i], hourFiles, minuteTone, temp));
    }

    const auto bareWindow = idleCpuOf ({ ONDREL_BARE_WINDOW_PATH }, temp.folder);
    const auto bareWindowWithDevice = idleCpuOf ({ ONDREL_BARE_WINDOW_PATH, "--audio" }, temp.folder);

    std::map<juce::String, double> ffmpeg;

    for (const auto& entry : hourFiles)
        ffmpeg[entry.label] = LongFiles::ffmpegDecodeSeconds (entry.file);

    // The same component in this process, for what can't be seen from outside.
    std::map<juce::String, BuildProbe> probes;
    {
        // Set before the player exists, because the JACK library looks up the server's name when a
        // client connects. The 1 replaces a value already in the environment.
        setenv ("JACK_DEFAULT_SERVER", AppUnderTest::jackServerFor (48000).c_str(), 1);
        AudioPlayerComponent player;
        player.setSize (900, 280);
        player.addToDesktop (0);
        player.setVisible (true);
        // Half a second of messages lets the window be mapped and painted before the first load is
        // timed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

        // One player takes all the files, so each load after the first also has to clear the
        // waveform before it.
        for (const auto& entry : hourFiles)
            probes[entry.label] = probeBuild (player, entry.file);

        player.removeFromDesktop();
    }

    std::printf ("%-44s", "");
    for (auto& p : programs) std::printf (" %14s", p.first.toRawUTF8());
    std::printf ("\n");

    // Prints one line of the table, calling value once per program in the header's order so that
    // the columns agree.
    const auto row = [&] (const char* name, std::function<juce::String (const Figures&)> value, const juce::String& note = {})
    {
        std::printf ("%-44s", name);
        for (auto& p : programs) std::printf (" %14s", value (p.second).toRawUTF8());
        std::printf ("   %s\n", note.toRawUTF8());
    };

    row ("launch to mapped window (ms, median of 3)", [] (const Figures& f) { return cell (f.launchMs, "%.0f"); });
    row ("CPU, no file (% of a core)", [] (const Figures& f) { return cell (f.cpuNoFile, "%.2f"); },
         "floor: a bare JUCE window " + cell (bareWindow, "%.2f") + ", with the device open " + cell (bareWindowWithDevice, "%.2f"));
    row ("CPU, idle with a file loaded (%)", [] (const Figures& f) { return cell (f.cpuIdle, "%.2f"); }, "goal <= 0.5");
    row ("CPU, playing (%)", [] (const Figures& f) { return cell (f.cpuPlaying, "%.2f"); }, "goal <= 1");
    row ("dropouts in 24 s of a played 1 kHz tone", [] (const Figures& f) { return cell (f.dropouts, "%.0f"); }, "goal 0");
    row ("dropouts playing while an hour builds", [] (const Figures& f) { return cell (f.dropoutsWhileBuilding, "%.0f"); }, "goal 0");
    row ("private memory, 60-min WAV loaded (MB)", [] (const Figures& f) { return cell (f.privateMB, "%.1f"); }, "goal <= 30");

    for (const auto& entry : hourFiles)
    {
        const auto reference = ffmpeg[entry.label];
        const auto goal = entry.label == "WAV" || entry.label == "AAC (.m4a)" || entry.label == "WMA" ? 1.0 : 1.5;
        row (("waveform of 60-min " + entry.label + " (s)").toRawUTF8(), [&] (const Figures& f)
        {
            // Looks the label up without adding it: no entry means the waveform wasn't completed
            // in time, and prints as n/a. With a reference of 2.0 s, a time of 3.2 s prints as
            // "3.20 (1.60x)".
            const auto it = f.waveformSeconds.find (entry.label);
            return it == f.waveformSeconds.end() ? juce::String ("n/a")
                                                 : cell (it->second, "%.2f") + (reference > 0 ? " (" + cell (it->second / reference, "%.2f") + "x)" : juce::String());
        }, reference > 0 ? "ffmpeg " + cell (reference, "%.2f") + " s; goal <= " + cell (goal, "%.1f") + "x ffmpeg"
                         : juce::String ("ffmpeg missing: no reference"));
    }

    for (const auto& entry : hourFiles)
    {
        row (("private memory playing 60-min " + entry.label + " (MB)").toRawUTF8(), [&] (const Figures& f)
        {
            const auto it = f.playingMB.find (entry.label);
            return it == f.playingMB.end() ? juce::String ("n/a") : cell (it->second, "%.1f");
        }, entry.label == "AAC (.m4a)" ? "goal <= 2x FLAC's" : "");
    }

    std::printf ("\nIn this process (this build's player component):\n");
    std::printf ("%-16s %18s %22s %24s\n", "60-min file", "first part (ms)", "whole waveform (s)", "longest stall (ms)");

    for (const auto& entry : hourFiles)
    {
        const auto& p = probes[entry.label];
        std::printf ("%-16s %18s %22s %24s\n", entry.label.toRawUTF8(), cell (p.firstPartMs, "%.0f").toRawUTF8(),
                     cell (p.completeSeconds, "%.2f").toRawUTF8(), cell (p.longestStallMs, "%.1f").toRawUTF8());
    }

    std::printf ("goals: first part <= 100 ms, longest stall <= 50 ms\n");
    return 0;
}
