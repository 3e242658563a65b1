#pragma once

#include "support/TestProcess.h"
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

/** Captured audio can't be measured under ThreadSanitizer: it slows the audio path until
    the output breaks up and falls silent. Tests that measure it skip there, saying so;
    parts of a test that measure it are left out there, and a capture records nothing. */
#if defined (__SANITIZE_THREAD__)
 constexpr bool capturedAudioIsMeasurable = false;
#else
 constexpr bool capturedAudioIsMeasurable = true;
#endif

#define SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE() \
    if (! capturedAudioIsMeasurable) GTEST_SKIP() << "measures captured audio, which ThreadSanitizer slows past real time"

/** Records what reaches the JACK server's playback ports (the server named by
    JACK_DEFAULT_SERVER, or the one given), with jack_capture. */
class JackCapture
{
public:
    JackCapture (const juce::File& wavFile, double seconds, const std::string& serverName = {});

    /** Waits for the recording to end and returns it (empty on failure). */
    juce::AudioBuffer<float> finish (double* sampleRate = nullptr);

    /** After finish(): how many lines of late cycles (XRun) the server logged while it
        recorded, where the seat's server log is known. A recording made across a late cycle
        (the machine stalled, or a client missed its cycle) may hold a gap that the
        server put there. */
    int lateCycles() const    { return late; }

    /** The JACK server this process's clients use. */
    static std::string defaultServer();

    /** Whether the server runs and has a port whose name matches the regular expression. */
    static bool hasPort (const std::string& serverName, const std::string& pattern);

    /** Whether a client whose name starts with the prefix is connected to the server's
        first playback port. */
    static bool isPlaybackConnected (const std::string& serverName, const std::string& clientPrefix);

private:
    juce::File file, serverLog;
    juce::int64 serverLogStart = 0;
    int late = 0;
    double seconds;
    std::unique_ptr<TestProcess> process;
};
