// The program on the sound servers desktops run (PulseAudio; PipeWire with WirePlumber),
// headless, each with null sinks whose monitors are recorded:
//   sound_server_benchmark PROGRAM [REFERENCE_PROGRAM]
// A program reaches the server as it would on a desktop: its own device where it has one,
// otherwise ALSA's default, which the system's configuration sends to the server. paplay
// plays the same file through the same server at the same time, to the other sink, as the
// reference. Per server and program: CPU stopped with a file loaded (over 20 s, after 10 s)
// and the sink's state then, CPU playing, Play -> sound and Stop -> silence, and 60 s of a 1 kHz tone with both cores busy
// (stress-ng --cpu 2): dropouts and discontinuities counted from the recordings.
#include "ProcessCpu.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"
#include "support/SoundServer.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

#include <csignal>
#include <unistd.h>

namespace
{
    struct Gaps { int dropouts = -1, discontinuities = -1; double seconds = 0.0; };

    Gaps gapsIn (const juce::AudioBuffer<float>& heard, double rate)
    {
        const auto [start, end] = TestAudio::findActiveRegion (heard.getReadPointer (0), heard.getNumSamples());

        if (start < 0 || end - start < (int) rate)
            return {};

        const auto from = start + (int) (0.05 * rate), to = end - (int) (0.05 * rate);
        return { TestAudio::countDropouts (heard.getReadPointer (0, from), to - from, rate),
                 TestAudio::countDiscontinuities (heard.getReadPointer (0, from), to - from, rate, 1000.0, 0.5f),
                 (end - start) / rate };
    }

    struct Figures
    {
        double cpuStopped = -1, cpuPlaying = -1, paplayCpu = -1, playMs = -1, stopMs = -1;
        std::string sinkStopped = "?";
        Gaps program, paplay;
    };

    /** Play -> sound and Stop -> silence. paplay keeps the sink running with digital
        silence, so the recording's samples follow the wall clock from its start on (to
        within the monitor's 20 ms and the click's delivery). */
    void measureResponse (Figures& f, AppUnderTest& app, const SoundServer& server, const juce::File& silence, const juce::File& folder)
    {
        TestProcess keepAwake ({ "paplay", "-d", "sinkA", silence.getFullPathName().toStdString() }, server.environment());
        juce::Thread::sleep (1000);
        SoundServer::Recording recording (server, folder.getChildFile ("response.wav"), "sinkA");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep (500);
        const auto played = juce::Time::getMillisecondCounterHiRes() - start;
        app.clickPlay();
        juce::Thread::sleep (1500);
        const auto stopped = juce::Time::getMillisecondCounterHiRes() - start;
        app.clickPlay();
        juce::Thread::sleep (1000);

        double rate = 0.0;
        const auto heard = recording.finish (&rate);
        const auto [first, last] = TestAudio::findActiveRegion (heard.getReadPointer (0), heard.getNumSamples());

        if (first < 0 || rate <= 0.0)
            return;

        f.playMs = 1000.0 * first / rate - played;
        f.stopMs = 1000.0 * last / rate - stopped;
    }

    Figures measure (SoundServer::Kind kind, const std::string& program, const juce::File& tone, const juce::File& silence)
    {
        Figures f;
        TempFolder temp;
        SoundServer server (kind, temp.folder.getChildFile ("server"));

        if (! server.isReady())
        {
            std::fprintf (stderr, "%s: %s\n", SoundServer::nameOf (kind), server.whatWentWrong().c_str());
            return f;
        }

        auto environment = server.environment();
        environment["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf"; // the system's default: the server
        AppUnderTest::Options options;
        options.jackServer = {};
        options.program = program;
        options.environment = environment;
        AppUnderTest app (temp.folder, options);

        if (! app.hasWindow() || ! app.load (tone))
            return f;

        const auto pid = app.process().getPid();
        // Stopped for 10 s, then measured for 20 (the clock counts in 10 ms steps).
        juce::Thread::sleep (10000);
        f.cpuStopped = ProcessCpu::percentOver ({ pid }, 20.0)[0];
        f.sinkStopped = server.sinkState ("sinkA");

        app.clickPlay();
        {
            TestProcess paplay ({ "paplay", "-d", "sinkB", tone.getFullPathName().toStdString() }, server.environment());
            juce::Thread::sleep (1000);
            const auto cpu = ProcessCpu::percentOver ({ pid, paplay.getPid() }, 10.0);
            f.cpuPlaying = cpu[0];
            f.paplayCpu = cpu[1];
        }
        app.clickPlay(); // stop, back to the start
        measureResponse (f, app, server, silence, temp.folder);

        TestProcess stress ({ "stress-ng", "--cpu", "2", "--quiet" });
        juce::Thread::sleep (1000);
        SoundServer::Recording ours (server, temp.file ("program.wav"), "sinkA"), reference (server, temp.file ("paplay.wav"), "sinkB");
        app.clickPlay();
        TestProcess paplay ({ "paplay", "-d", "sinkB", tone.getFullPathName().toStdString() }, server.environment());
        juce::Thread::sleep (61000);

        double rate = 0.0, referenceRate = 0.0;
        const auto heard = ours.finish (&rate);
        const auto referenceHeard = reference.finish (&referenceRate);
        f.program = gapsIn (heard, rate);
        f.paplay = gapsIn (referenceHeard, referenceRate);
        return f;
    }

    /** The floor under "CPU, loaded and stopped": a JUCE window with nothing in it. */
    double bareWindowCpu (const juce::File& folder)
    {
        TestProcess window ({ ONDREL_BARE_WINDOW_PATH }, {}, folder.getChildFile ("bare.log").getFullPathName().toStdString());

        if (! waitUntil ([&] { return ! Desktop::findWindows (window.getPid(), "^Ondrel Test$").empty(); }, 10000, 20))
            return -1.0;

        juce::Thread::sleep (10000);
        const auto cpu = ProcessCpu::percentOver ({ window.getPid() }, 20.0)[0];
        window.sendSignal (SIGINT);
        window.waitForExit (5000);
        return cpu;
    }

    juce::String cell (double value, const char* format)
    {
        return value < 0 ? juce::String ("n/a") : juce::String::formatted (format, value);
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s PROGRAM [REFERENCE_PROGRAM]\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TempFolder temp;
    const auto tone = temp.file ("tone-75s.wav");

    const auto silence = temp.file ("silence-30s.wav");

    if (! TestAudio::writeFile (tone, TestAudio::Format::wav, 48000.0, 2, 48000 * 75, TestAudio::sine (1000.0, 48000.0, 0.5f))
        || ! TestAudio::writeFile (silence, TestAudio::Format::wav, 48000.0, 2, 48000 * 30, [] (int, juce::int64) { return 0.0f; }))
        return 1;

    std::vector<std::pair<std::string, Figures>> columns;

    for (auto kind : { SoundServer::Kind::pulseAudio, SoundServer::Kind::pipeWire })
        for (int i = 1; i < argc && i < 3; ++i)
            columns.emplace_back (std::string (SoundServer::nameOf (kind)) + (i == 1 ? ": this" : ": ref."),
                                  measure (kind, argv[i], tone, silence));

    const auto floor = bareWindowCpu (temp.folder);

    std::printf ("%-46s", "");
    for (auto& c : columns) std::printf (" %18s", c.first.c_str());
    std::printf ("\n");

    const auto row = [&] (const char* name, std::function<juce::String (const Figures&)> value, const char* note)
    {
        std::printf ("%-46s", name);
        for (auto& c : columns) std::printf (" %18s", value (c.second).toRawUTF8());
        std::printf ("   %s\n", note);
    };

    row ("CPU, loaded and stopped (% of a core)", [] (const Figures& f) { return cell (f.cpuStopped, "%.2f"); }, "goal <= 0.5");
    row ("sink after 30 s stopped", [] (const Figures& f) { return juce::String (f.sinkStopped); }, "goal SUSPENDED or IDLE");
    row ("CPU, playing (%)", [] (const Figures& f) { return cell (f.cpuPlaying, "%.2f"); }, "");
    row ("  paplay, playing beside it (%)", [] (const Figures& f) { return cell (f.paplayCpu, "%.2f"); }, "reference");
    row ("Play -> sound (ms, +-30)", [] (const Figures& f) { return cell (f.playMs, "%.0f"); }, "goal <= 150");
    row ("Stop -> silence (ms, +-30)", [] (const Figures& f) { return cell (f.stopMs, "%.0f"); }, "goal <= 150");
    row ("tone heard under stress-ng --cpu 2 (s)", [] (const Figures& f) { return cell (f.program.seconds, "%.1f"); }, "");
    row ("  dropouts", [] (const Figures& f) { return cell (f.program.dropouts, "%.0f"); }, "goal 0");
    row ("  discontinuities", [] (const Figures& f) { return cell (f.program.discontinuities, "%.0f"); }, "goal 0");
    row ("  paplay beside it: dropouts", [] (const Figures& f) { return cell (f.paplay.dropouts, "%.0f"); }, "reference");
    row ("  paplay beside it: discontinuities", [] (const Figures& f) { return cell (f.paplay.discontinuities, "%.0f"); }, "reference");
    std::printf ("floor: a bare JUCE window, stopped the same way: %s %% (its repaint timer runs at the\n"
                 "display's refresh rate, or at 100 Hz where the display reports none, as Xvfb's does)\n",
                 cell (floor, "%.2f").toRawUTF8());
    return 0;
}
