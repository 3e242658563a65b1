#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

/** A child process started for a test. It dies with the test process, and the
    destructor ends and reaps it if it is still running: SIGTERM, then SIGKILL after a
    grace period. */
class TestProcess
{
public:
    TestProcess (const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& extraEnvironment = {},
                 const std::string& outputFile = "/dev/null");
    ~TestProcess();

    pid_t getPid() const noexcept    { return pid; }
    bool isRunning();
    void sendSignal (int signalNumber) const;

    /** The exit code, or nothing if it is still running after the timeout
        (or ended through a signal, which gives -signal). */
    std::optional<int> waitForExit (int timeoutMs);

private:
    pid_t pid = -1;
    std::optional<int> exitStatus;

    TestProcess (const TestProcess&) = delete;
    TestProcess& operator= (const TestProcess&) = delete;
};

/** Runs a command to its end and returns its standard output (exit code in the pair). */
std::pair<int, std::string> runCommand (const std::vector<std::string>& argv,
                                        const std::map<std::string, std::string>& extraEnvironment = {});

/** The CPU time a process has used so far, user and system, in seconds. */
double cpuSecondsOf (int pid);

/** Polls a condition every few milliseconds until it holds or the timeout passes. */
template <typename Condition>
bool waitUntil (Condition&& condition, int timeoutMs, int pollMs = 20);

#include <chrono>
#include <thread>

template <typename Condition>
bool waitUntil (Condition&& condition, int timeoutMs, int pollMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        if (condition())
            return true;

        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }
}
