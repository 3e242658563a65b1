#include "common/BackgroundWork.h"
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace
{
    std::atomic<int> runningJobs { 0 };

    // Held while a job posts, so that shutdown can't begin halfway through a post.
    std::mutex postLock;
    bool shuttingDown = false;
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

void BackgroundWork::callOnMessageThread (std::function<void()> call)
{
    const std::lock_guard<std::mutex> guard (postLock);

    if (! shuttingDown)
        juce::MessageManager::callAsync (std::move (call));
}

void BackgroundWork::shutdownBegins()
{
    const std::lock_guard<std::mutex> guard (postLock);
    shuttingDown = true;
}
