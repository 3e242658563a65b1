// The program on the sound servers desktops run (PulseAudio; PipeWire with WirePlumber),
// headless, each with null sinks whose monitors are recorded:
//   sound_server_benchmark PROGRAM [REFERENCE_PROGRAM]
// A program reaches the server as it would on a desktop: its own device where it has one,
// otherwise ALSA's default, which the system's configuration sends to the server. mpv
// (--ao=pulse) and paplay play through the same server at the same time, each to a sink of
// its own, as the references a user would pick instead. Per server and program: CPU stopped
// with a file loaded (over 20 s, after 10 s) and the sink's state then, CPU playing beside
// mpv's, Play -> sound and Stop -> silence, and for a WAV, an MP3, an AAC in MP4, an Opus in
// WebM and a FLAC in Matroska, 60 s of a 1 kHz tone with both cores busy (stress-ng --cpu 2),
// mpv playing the same file and paplay the WAV beside it: dropouts and discontinuities
// counted from the recordings.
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

    /** The files played under load: a name and how to make it from the WAV. */
    struct Encoded { const char* name; std::vector<std::string> ffmpegOptions; };

    const Encoded encodings[] {
        { "tone.wav", {} },
        { "tone.mp3", { "-c:a", "libmp3lame", "-b:a", "320k" } },
        { "tone.m4a", { "-c:a", "aac", "-b:a", "256k" } },
        { "tone.webm", { "-c:a", "libopus", "-b:a", "256k" } },
        { "tone.mka", { "-c:a", "flac" } },
    };

    struct UnderLoad { Gaps program, mpv; };

    struct Figures
    {
        // Play and Stop times may come out a little below zero: the recording's clock is
        // known to within the monitor's latency.
        static constexpr double unmeasured = -1.0e9;
        double cpuStopped = -1, cpuPlaying = -1, mpvCpu = -1, playMs = unmeasured, stopMs = unmeasured, lossMs = -1;
        std::string sinkStopped = "?";
        std::vector<UnderLoad> files = std::vector<UnderLoad> (std::size (encodings));
        Gaps paplay;
    };

    std::vector<std::string> mpv (const juce::File& file, const char* sink)
    {
        return { "mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pulse",
                 std::string ("--audio-device=pulse/") + sink, file.getFullPathName().toStdString() };
    }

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

    Figures measure (SoundServer::Kind kind, const std::string& program, const juce::File& folder, const juce::File& silence)
    {
        const auto tone = folder.getChildFile (encodings[0].name);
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
            TestProcess reference (mpv (tone, "sinkB"), server.environment());
            juce::Thread::sleep (1000);
            const auto cpu = ProcessCpu::percentOver ({ pid, reference.getPid() }, 10.0);
            f.cpuPlaying = cpu[0];
            f.mpvCpu = cpu[1];
        }
        app.clickPlay(); // stop, back to the start
        measureResponse (f, app, server, silence, temp.folder);

        {
            TestProcess stress ({ "stress-ng", "--cpu", "2", "--quiet" });
            juce::Thread::sleep (1000);

            // The WAV first: it is loaded already, and stopped at its start. (Loaded again
            // after another file of the same tone, its waveform would look the same, and
            // the load could not be told from the screen.)
            for (size_t i = 0; i < std::size (encodings); ++i)
            {
                const auto file = folder.getChildFile (encodings[i].name);

                if (i > 0 && ! app.load (file))
                    continue;

                const auto recorded = [&] (const char* name) { return temp.file (juce::String (name) + "-" + encodings[i].name + ".wav"); };
                SoundServer::Recording ours (server, recorded ("program"), "sinkA"), theirs (server, recorded ("mpv"), "sinkB");
                std::unique_ptr<SoundServer::Recording> paplayHeard;
                std::unique_ptr<TestProcess> paplay;

                if (i == 0)
                {
                    paplayHeard = std::make_unique<SoundServer::Recording> (server, recorded ("paplay"), "sinkC");
                    paplay = std::make_unique<TestProcess> (std::vector<std::string> { "paplay", "-d", "sinkC", tone.getFullPathName().toStdString() },
                                                            server.environment());
                }

                app.clickPlay();
                TestProcess reference (mpv (file, "sinkB"), server.environment());
                juce::Thread::sleep (61000);
                app.clickPlay();

                double rate = 0.0, mpvRate = 0.0, paplayRate = 0.0;
                const auto heard = ours.finish (&rate);
                const auto mpvHeard = theirs.finish (&mpvRate);
                f.files[i].program = gapsIn (heard, rate);
                f.files[i].mpv = gapsIn (mpvHeard, mpvRate);

                if (paplayHeard != nullptr)
                {
                    const auto referenceHeard = paplayHeard->finish (&paplayRate);
                    f.paplay = gapsIn (referenceHeard, paplayRate);
                }
            }
        }

        // The server goes away while playing: the time until the button shows "Play"
        // (to within a screenshot's time).
        app.clickPlay();

        if (waitUntil ([&] { return PlayerLook::playButtonIsSalmon (app.screenshot()); }, 5000))
        {
            juce::Thread::sleep (1000);
            server.kill();
            const auto killed = juce::Time::getMillisecondCounterHiRes();

            if (waitUntil ([&] { return PlayerLook::playButtonIsGreen (app.screenshot()); }, 5000, 5))
                f.lossMs = juce::Time::getMillisecondCounterHiRes() - killed;
        }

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

    juce::String signedMilliseconds (double value)
    {
        return value == Figures::unmeasured ? juce::String ("n/a") : juce::String::formatted ("%+.0f", value);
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
    const auto tone = temp.file (encodings[0].name);
    const auto silence = temp.file ("silence-30s.wav");

    if (! TestAudio::writeFile (tone, TestAudio::Format::wav, 48000.0, 2, 48000 * 75, TestAudio::sine (1000.0, 48000.0, 0.5f))
        || ! TestAudio::writeFile (silence, TestAudio::Format::wav, 48000.0, 2, 48000 * 30, [] (int, juce::int64) { return 0.0f; }))
        return 1;

    for (const auto& e : encodings)
    {
        if (e.ffmpegOptions.empty())
            continue;

        std::vector<std::string> command { "ffmpeg", "-v", "quiet", "-y", "-i", tone.getFullPathName().toStdString() };
        command.insert (command.end(), e.ffmpegOptions.begin(), e.ffmpegOptions.end());
        command.push_back (temp.file (e.name).getFullPathName().toStdString());

        if (runCommand (command).first != 0)
            return 1;
    }

    std::vector<std::pair<std::string, Figures>> columns;

    for (auto kind : { SoundServer::Kind::pulseAudio, SoundServer::Kind::pipeWire })
        for (int i = 1; i < argc && i < 3; ++i)
            columns.emplace_back (std::string (SoundServer::nameOf (kind)) + (i == 1 ? ": this" : ": ref."),
                                  measure (kind, argv[i], temp.folder, silence));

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
    row ("CPU, playing (%)", [] (const Figures& f) { return cell (f.cpuPlaying, "%.2f"); }, "goal <= mpv's");
    row ("  mpv, playing beside it (%)", [] (const Figures& f) { return cell (f.mpvCpu, "%.2f"); }, "reference");
    row ("Play -> sound (ms, +-30)", [] (const Figures& f) { return signedMilliseconds (f.playMs); }, "goal <= 150");
    row ("Stop -> silence (ms, +-30)", [] (const Figures& f) { return signedMilliseconds (f.stopMs); }, "goal <= 150");
    row ("server gone -> \"Play\" shown (ms)", [] (const Figures& f) { return cell (f.lossMs, "%.0f"); }, "goal <= 300");
    std::printf ("60 s under stress-ng --cpu 2: dropouts / discontinuities\n");

    for (size_t i = 0; i < std::size (encodings); ++i)
    {
        const auto gaps = [] (const Gaps& g) { return cell (g.dropouts, "%.0f") + " / " + cell (g.discontinuities, "%.0f")
                                                    + " (" + cell (g.seconds, "%.0f") + " s)"; };
        const auto name = juce::String ("  ") + encodings[i].name;
        row (name.toRawUTF8(), [&] (const Figures& f) { return gaps (f.files[i].program); }, "goal 0 / 0");
        row ((name + ", mpv beside it").toRawUTF8(), [&] (const Figures& f) { return gaps (f.files[i].mpv); }, "reference");
    }

    row ("  tone.wav, paplay beside it", [] (const Figures& f) { return cell (f.paplay.dropouts, "%.0f") + " / " + cell (f.paplay.discontinuities, "%.0f"); }, "reference");
    std::printf ("floor: a bare JUCE window, stopped the same way: %s %% (its repaint timer runs at the\n"
                 "display's refresh rate, or at 100 Hz where the display reports none, as Xvfb's does)\n",
                 cell (floor, "%.2f").toRawUTF8());
    return 0;
}
