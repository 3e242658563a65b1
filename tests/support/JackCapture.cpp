/*
 * Runs jack_capture as a child process and asks the JACK server about its ports through a helper
 * tool. The constructor waits until the recorder's ports show, so that sound played afterwards is
 * caught; finish() then waits for the process to end, counts the late cycles logged meanwhile and
 * reads the WAV back. Where captured audio isn't measurable no process is made, and finish() takes
 * the null pointer as its sign to sleep instead.
 */
#include "support/JackCapture.h"
#include "support/TestAudio.h"
#include <gtest/gtest.h>

std::string JackCapture::defaultServer()
{
    const auto* name = std::getenv ("JACK_DEFAULT_SERVER");
    return name != nullptr ? name : "default";
}

JackCapture::JackCapture (const juce::File& wavFile, double secondsToRecord, const std::string& serverName)
    : file (wavFile), seconds (secondsToRecord)
{
    file.deleteFile();

    // Nothing to record where captured audio can't be measured; the time still passes.
    if (! capturedAudioIsMeasurable)
        return;

    const auto server = serverName.empty() ? defaultServer() : serverName;

    // The seat's server logs each late cycle (scripts/headless-env.sh names its log).
    const auto* workFolder = std::getenv ("ONDREL_TEST_WORKDIR");
    const auto* seat = std::getenv ("ONDREL_SEAT_ID");

    if (workFolder != nullptr && seat != nullptr)
    {
        // The log is found by what follows the server name's last dash: "ondrel-48000" with seat 3
        // gives jackd-3-48000.log.
        const auto rate = juce::String (server).fromLastOccurrenceOf ("-", false, false);
        serverLog = juce::File (workFolder).getChildFile ("jackd-" + juce::String (seat) + "-" + rate + ".log");
        // The log may already hold late cycles from before this recording; finish() reads on from
        // this size, so they aren't counted.
        serverLogStart = serverLog.getSize();
    }

    // At the JACK servers' priority, so that a busy machine doesn't make it miss cycles.
    process = std::make_unique<TestProcess> (std::vector<std::string> { "nice", "-n", "-10", "jack_capture", "-d", juce::String (seconds).toStdString(),
                                                                        "-f", "wav", "--daemon", file.getFullPathName().toStdString() },
                                             std::map<std::string, std::string> { { "JACK_DEFAULT_SERVER", server } });

    // Recording starts once its ports exist.
    if (! waitUntil ([&] { return hasPort (server, "^jack_capture:"); }, 20000, 10))
        ADD_FAILURE() << "jack_capture never showed its ports on " << server;
}

juce::AudioBuffer<float> JackCapture::finish (double* sampleRate)
{
    if (process == nullptr)
    {
        juce::Thread::sleep ((int) (seconds * 1000.0)); // as long as the recording would have taken
        return {};
    }

    if (! process->waitForExit ((int) (seconds * 1000.0) + 10000).has_value())
    {
        ADD_FAILURE() << "jack_capture did not end after its " << seconds << " s";
        return {};
    }

    // Without both environment variables serverLog is an empty File, and late stays 0: a zero can
    // also mean that no log was known.
    if (serverLog.existsAsFile())
    {
        juce::FileInputStream log (serverLog);

        if (log.openedOk() && log.setPosition (serverLogStart))
            for (const auto& line : juce::StringArray::fromLines (log.readEntireStreamAsString()))
                late += line.contains ("XRun") ? 1 : 0;
    }

    return TestAudio::readFile (file, sampleRate);
}

bool JackCapture::hasPort (const std::string& serverName, const std::string& pattern)
{
    const auto [code, ports] = runCommand ({ ONDREL_JACK_PORTS_TOOL, pattern }, { { "JACK_DEFAULT_SERVER", serverName } });
    return code == 0 && ! ports.empty();
}

bool JackCapture::isPlaybackConnected (const std::string& serverName, const std::string& clientPrefix)
{
    const auto [code, listing] = runCommand ({ ONDREL_JACK_PORTS_TOOL, "--connections", "system:playback_1" },
                                             { { "JACK_DEFAULT_SERVER", serverName } });
    // The newline put in front lets the first name match like the others, and ties the prefix to a
    // line's start: "ondrel" finds "ondrel:out_1" but not "my_ondrel:out_1".
    return code == 0 && ("\n" + listing).find ("\n" + clientPrefix) != std::string::npos;
}
