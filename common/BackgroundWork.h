#pragma once

#include <juce_events/juce_events.h>

/** Runs a job on a thread of its own that nobody joins. A job stuck in the file system (a
    hung network mount, a device that never answers) then costs that one thread, never a
    wait on the message thread or at exit. A job must own, or share, everything it uses:
    its starter may be gone by the time it ends. */
class BackgroundWork
{
public:
    /** Set by the starter to give the job up; the job's long work looks at it. */
    using AbandonFlag = std::shared_ptr<std::atomic<bool>>;

    static void start (const char* threadName, std::function<void()> job, AbandonFlag abandoned = {});

    /** Whether the job on the calling thread has been given up, by its flag or because the
        program is quitting: long work (a decode to a file's end, a seek without an index)
        stops early when it is. False on threads that are no job. */
    static bool currentJobAbandoned() noexcept;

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
