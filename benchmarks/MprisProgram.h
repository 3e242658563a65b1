#pragma once

#include "support/AppUnderTest.h"
#include "support/SessionBus.h"
#include "support/TempFolder.h"

/** The built program on a session bus of its own, driven as the desktop drives it: over
    MPRIS (OpenUri, Play, Pause, Seek...), with its private memory read from /proc. */
class MprisProgram
{
public:
    /** A path runs another build of the program; empty runs this one. */
    MprisProgram (const TempFolder& temp, const SessionBus& bus, const std::string& path);

    /** Whether it started and answers on the bus. */
    bool isReady() const;
    bool isRunning()        { return app.process().isRunning(); }
    pid_t pid()             { return app.process().getPid(); }

    /** A method of the MPRIS player interface; gdbus's answer, or empty if the call failed. */
    std::string call (const std::string& method, std::vector<std::string> args = {});
    std::string status();
    juce::int64 positionMicroseconds();

    struct Outcome { std::string what = "neither"; double seconds = 0.0, peakMegabytes = 0.0; };

    /** Opens the file (OpenUri, which plays it) and waits up to 20 s for a new box or the
        file in place, noting the private memory at its highest meanwhile. */
    Outcome load (const juce::File& file);

    static std::string uriOf (const juce::File& file);

    /** Private memory (clean and dirty) in MB, from /proc. */
    static double privateMegabytes (pid_t pid);

private:
    std::vector<std::string> boxes();

    const SessionBus& bus;
    AppUnderTest app;
    std::string name;
};
