#pragma once

#include <juce_events/juce_events.h>

/** Runs a job on a thread of its own that nobody joins. A job stuck in the file system (a
    hung network mount, a device that never answers) then costs that one thread, never a
    wait on the message thread or at exit. A job must own, or share, everything it uses:
    its starter may be gone by the time it ends. */
class BackgroundWork
{
public:
    static void start (const char* threadName, std::function<void()> job);

    /** Jobs started and not yet ended. */
    static int running() noexcept;

    /** Ends the process at once with this code if jobs are still running, so that exit
        handlers never run beside them; otherwise returns. */
    static void exitNowIfAnyRunning (int exitCode);

    /** Posts a call to the message thread, from a job: unless the framework's shutdown has
        begun, after which a job never touches the framework again. */
    static void callOnMessageThread (std::function<void()> call);

    /** Call on the message thread as shutdown begins: from then on, jobs post nothing. */
    static void shutdownBegins();
};
