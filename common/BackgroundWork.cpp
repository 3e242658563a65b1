/*
 * Runs each job on a detached thread and keeps an atomic count of the jobs not yet ended, which
 * the exit path reads. Two thread-local values let code deep inside a job ask whether it has been
 * given up, without being handed the flag. One lock orders posts to the message thread against the
 * start of shutdown, so a post either completes first or is dropped.
 */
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
    std::atomic<bool> quitting { false };

    thread_local const std::atomic<bool>* currentAbandonFlag = nullptr;
    thread_local bool isJob = false;
}

void BackgroundWork::start (const char* threadName, std::function<void()> job, AbandonFlag abandoned)
{
    // Counted before the thread exists, so running() can't miss a job that has been started but
    // not yet scheduled.
    ++runningJobs;

    // Linux refuses thread names longer than 15 characters, hence the cut.
    std::thread ([name = std::string (threadName).substr (0, 15), job = std::move (job), abandoned = std::move (abandoned)]() mutable
    {
        ::pthread_setname_np (::pthread_self(), name.c_str());
        isJob = true;
        currentAbandonFlag = abandoned.get();
        job();
        job = nullptr; // what it captured goes before it counts as ended
        --runningJobs;
    }).detach();
}

bool BackgroundWork::currentJobAbandoned() noexcept
{
    return isJob && (quitting.load (std::memory_order_relaxed)
                     || (currentAbandonFlag != nullptr && currentAbandonFlag->load (std::memory_order_relaxed)));
}

int BackgroundWork::running() noexcept
{
    return runningJobs.load();
}

void BackgroundWork::exitNowIfAnyRunning (int exitCode)
{
    if (running() == 0)
        return;

    // _exit() doesn't flush stdio buffers, so output still waiting in them would be lost.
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
    quitting = true;
}
