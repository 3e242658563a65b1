// For hour-long files of every everyday format, in the running program as a user has it:
// each file opened over MPRIS (OpenUri, which plays it), paused, sent to 59:00 and played
// again; the time from that Play to sound, once at once after the load (while the waveform
// is still being drawn) and once after it is drawn. Beside it, mpv started at 59:00
// (--start) on the same JACK server, its own start-up counted.
//   far_seek_benchmark [FOLDER OF THE HOUR-LONG FILES]
#include "LongFiles.h"
#include "MprisProgram.h"
#include "support/JackCapture.h"
#include "support/TestAudio.h"

#include <cstdio>

namespace
{
    constexpr double farSeconds = 59.0 * 60.0;

    double nowMs()    { return juce::Time::getMillisecondCounterHiRes(); }

    /** Records while `start` runs half a second in: milliseconds from then to the first sound. */
    double msToSound (const juce::File& capture, const std::function<void()>& start)
    {
        JackCapture recording (capture, 2.5, AppUnderTest::jackServerFor (48000));
        const auto began = nowMs();
        juce::Thread::sleep (500);
        const auto started = nowMs() - began;
        start();
        double rate = 0.0;
        const auto heard = recording.finish (&rate);
        const auto first = TestAudio::findActiveRegion (heard.getReadPointer (0), heard.getNumSamples()).first;
        return first < 0 || rate <= 0.0 ? -1.0 : 1000.0 * first / rate - started;
    }

    /** Pauses, sends the player to 59:00 and measures its Play. */
    double seekFarAndPlay (MprisProgram& program, const juce::File& capture)
    {
        program.call ("Pause");
        waitUntil ([&] { return program.status() == "(<'Paused'>,)"; }, 5000);
        program.call ("Seek", { std::to_string ((juce::int64) (farSeconds * 1.0e6) - program.positionMicroseconds()) });
        return msToSound (capture, [&] { program.call ("Play"); });
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ondrel-bench");
    TempFolder temp;
    SessionBus bus (temp.folder);
    MprisProgram program (temp, bus, {});

    if (! program.isReady())
    {
        std::fprintf (stderr, "the program did not start or is not on the bus\n");
        return 1;
    }

    std::printf ("%-15s %24s %24s %22s\n", "60-min file", "59:00, just loaded (ms)", "59:00, drawn (ms)", "mpv --start=59:00 (ms)");

    for (const auto& entry : LongFiles::make (folder))
    {
        const auto capture = temp.file ("capture.wav");

        if (program.load (entry.file).what != "file")
        {
            std::printf ("%-15s %24s\n", entry.label.toRawUTF8(), "did not load");
            continue;
        }

        const auto justLoaded = seekFarAndPlay (program, capture);
        juce::Thread::sleep (15000); // the slowest waveform here is drawn in about 8 s
        const auto drawn = seekFarAndPlay (program, capture);
        program.call ("Stop");

        std::unique_ptr<TestProcess> reference;
        const auto mpv = msToSound (capture, [&]
        {
            reference = std::make_unique<TestProcess> (std::vector<std::string> { "mpv", "--no-config", "--no-video", "--really-quiet", "--ao=jack",
                                                                                  "--start=59:00", entry.file.getFullPathName().toStdString() },
                                                       std::map<std::string, std::string> { { "JACK_DEFAULT_SERVER", AppUnderTest::jackServerFor (48000) } });
        });

        std::printf ("%-15s %24.0f %24.0f %22.0f\n", entry.label.toRawUTF8(), justLoaded, drawn, mpv);
    }

    std::printf ("goal: heard within 150 ms of Play; mpv's figure includes its own start\n");
    return 0;
}
