#pragma once

#include <sys/types.h>
#include <vector>

/** CPU time of other processes, read from /proc. */
namespace ProcessCpu
{
    /** User and system time the process has used, in seconds. */
    double secondsOf (pid_t pid);

    /** CPU of each process over the same stretch of time, in % of a core. */
    std::vector<double> percentOver (const std::vector<pid_t>& pids, double seconds);
}
