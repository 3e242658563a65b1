/*
 * Reads the processor time a process has used from /proc and turns two readings, a sleep apart,
 * into a percentage of one core, so a process that keeps two cores busy shows about 200.
 */
#include "ProcessCpu.h"

#include <juce_core/juce_core.h>
#include <unistd.h>

namespace ProcessCpu
{
    double secondsOf (pid_t pid)
    {
        // The command name may hold spaces and brackets, so splitting starts after the last
        // bracket. Field 3 becomes index 0, and field 14 index 11.
        const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString()
                                                               .fromLastOccurrenceOf (")", false, false), true);
        // After the command: utime and stime are fields 14 and 15.
        return (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double) ::sysconf (_SC_CLK_TCK);
    }

    std::vector<double> percentOver (const std::vector<pid_t>& pids, double seconds)
    {
        std::vector<double> before;
        for (auto pid : pids) before.push_back (secondsOf (pid));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep ((int) (seconds * 1000.0));
        // Measured, since a sleep can overrun.
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        std::vector<double> result;
        for (size_t i = 0; i < pids.size(); ++i)
            result.push_back (100.0 * (secondsOf (pids[i]) - before[i]) / elapsed);
        return result;
    }
}
