/*
 * Gives a thread real-time scheduling by the cheapest way that works. raise() stops if the thread
 * has it already, then asks the kernel directly, and goes to RealtimeKit over the system bus only
 * when that is refused. Threads are named by kernel id, so one thread can raise another and the
 * wait for the bus can stay off the audio thread.
 */
#include "device/RealtimePriority.h"
#include <juce_events/juce_events.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace
{
    // RealtimeKit grants only processes that bound their threads' real-time CPU time, to
    // no more than it allows (200 ms by default): a thread that spins that long is stopped.
    constexpr rlim_t realtimeBudgetMicroseconds = 200000;
    constexpr uint64_t busTimeoutMicroseconds = 2000000;
}

pid_t RealtimePriority::currentThreadId() noexcept
{
    static thread_local pid_t id = 0;

    if (id == 0)
        id = (pid_t) ::syscall (SYS_gettid);

    return id;
}

bool RealtimePriority::isRealtime (pid_t threadId)
{
    // The kernel reports the reset flag along with the policy, so a thread raised here would not
    // compare equal to SCHED_FIFO unmasked. A negative result, as for a thread that has ended,
    // counts as not real-time.
    const auto policy = ::sched_getscheduler (threadId);
    return policy >= 0 && ((policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO || (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR);
}

bool RealtimePriority::raise (pid_t threadId)
{
    // It may wait for the system bus.
    jassert (! juce::MessageManager::existsAndIsCurrentThread());

    if (isRealtime (threadId))
        return true;

    // Children (zenity) start at normal priority.
    sched_param parameters {};
    parameters.sched_priority = priority;

    if (::sched_setscheduler (threadId, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0)
        return true;

    return askRealtimeKit (threadId);
}

bool RealtimePriority::askRealtimeKit (pid_t threadId)
{
    rlimit budget {};

    if (::getrlimit (RLIMIT_RTTIME, &budget) != 0)
        return false;

    // The limit is the whole process's, and without privilege a lowered hard limit can't be raised
    // again. An unlimited one becomes 200000; one of 100000 is kept.
    if (budget.rlim_max == RLIM_INFINITY || budget.rlim_max > realtimeBudgetMicroseconds)
    {
        budget.rlim_cur = budget.rlim_max = realtimeBudgetMicroseconds;

        if (::setrlimit (RLIMIT_RTTIME, &budget) != 0)
            return false;
    }

    sd_bus* bus = nullptr;

    if (sd_bus_open_system (&bus) < 0)
        return false;

    sd_bus_set_method_call_timeout (bus, busTimeoutMicroseconds);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The variadic arguments are read by the widths in "ttu", 64, 64 and 32 bits, so the casts
    // must match it.
    const auto result = sd_bus_call_method (bus, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                            "org.freedesktop.RealtimeKit1", "MakeThreadRealtimeWithPID", &error, nullptr,
                                            "ttu", (uint64_t) ::getpid(), (uint64_t) threadId, (uint32_t) priority);
    sd_bus_error_free (&error);
    sd_bus_flush_close_unref (bus);
    // A good reply alone doesn't settle it: the thread's actual policy does.
    return result >= 0 && isRealtime (threadId);
}
