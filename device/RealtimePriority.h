#pragma once

#include <sys/types.h>

/** Real-time scheduling for the threads that render audio, as desktop audio software has
    it: SCHED_FIFO straight away where the process may (RLIMIT_RTPRIO, CAP_SYS_NICE), and
    otherwise through RealtimeKit on the system bus, which is what an ordinary desktop user
    has. Neither being there is no error: the thread keeps its normal priority. */
class RealtimePriority
{
public:
    /** The priority asked for: above every normal thread, below the sound server's own. */
    static constexpr int priority = 5;

    /** Makes the thread (a kernel thread id) real-time, unless it is already. May wait for
        the system bus: not for the message or audio thread. True if it now is. */
    static bool raise (pid_t threadId);

    /** Whether the thread runs under a real-time policy. */
    static bool isRealtime (pid_t threadId);

    /** The calling thread's kernel id, cheap after the first call on each thread. */
    static pid_t currentThreadId() noexcept;

private:
    static bool askRealtimeKit (pid_t threadId);
};
