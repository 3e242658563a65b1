// Runs the program's load path (see LoadPath.h) on a file without libFuzzer, so that the
// normal test suite can replay the fuzzing corpus and the crafted files. Prints what it
// found, the CPU time it took and its peak memory; a test runs it under a memory limit and a timeout.
#include "LoadPath.h"
#include <sys/resource.h>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    juce::MemoryBlock bytes;

    if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).loadFileAsData (bytes))
        return 2;

    const auto outcome = LoadPath::run (bytes.getData(), bytes.getSize());

    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    const auto cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;

    const auto peakMb = (long) usage.ru_maxrss / 1024;

    if (! outcome.accepted)
        std::printf ("refused cpu_ms %ld peak_mb %ld\n", (long) cpuMs, peakMb);
    else
        std::printf ("frames %lld waveform %lld cpu_ms %ld peak_mb %ld\n", (long long) outcome.frames,
                     (long long) outcome.waveformFrames, (long) cpuMs, peakMb);

    return 0;
}
