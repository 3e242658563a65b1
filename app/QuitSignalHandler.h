#pragma once

#include <juce_events/juce_events.h>
#include <functional>

/** Turns SIGTERM and SIGHUP, which the desktop session sends when it ends, into a call
    on the message thread. The signal handler only writes a byte to a pipe that the
    message loop watches. One instance at a time. */
class QuitSignalHandler
{
public:
    explicit QuitSignalHandler (std::function<void()> onQuitRequested);
    ~QuitSignalHandler();

private:
    std::function<void()> onQuitRequested;
    int pipeFds[2] { -1, -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignalHandler)
};
