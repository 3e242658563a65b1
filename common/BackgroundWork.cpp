#include "common/BackgroundWork.h"
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace
{
    std::atomic<int> runningJobs { 0 };
}

void BackgroundWork::start (const char* threadName, std::function<void()> job)
{
    ++runningJobs;

    std::thread ([name = std::string (threadName).substr (0, 15), job = std::move (job)]() mutable
    {
        ::pthread_setname_np (::pthread_self(), name.c_str());
        job();
        job = nullptr; // what it captured goes before it counts as ended
        --runningJobs;
    }).detach();
}

int BackgroundWork::running() noexcept
{
    return runningJobs.load();
}

void BackgroundWork::exitNowIfAnyRunning (int exitCode)
{
    if (running() == 0)
        return;

    std::fflush (nullptr);
    ::_exit (exitCode);
}
