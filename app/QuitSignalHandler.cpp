/*
 * Carries SIGTERM, SIGHUP and SIGINT to the message thread through a pipe, as a signal handler may
 * make only async-signal-safe calls such as write. The static descriptor links the handler to the
 * instance. If the pipe can't be made, the signals keep their previous action and the destructor
 * has nothing to undo.
 */
#include "app/QuitSignalHandler.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    volatile sig_atomic_t signalWriteFd = -1;
    constexpr int handledSignals[] { SIGTERM, SIGHUP, SIGINT };

    extern "C" void writeQuitByte (int)
    {
        // write may change errno under the code that the signal interrupted.
        const auto savedErrno = errno;
        const char byte = 1;

        if (signalWriteFd >= 0)
            [[maybe_unused]] const auto written = ::write (signalWriteFd, &byte, 1);

        errno = savedErrno;
    }
}

QuitSignalHandler::QuitSignalHandler (std::function<void()> callback)
    : onQuitRequested (std::move (callback))
{
    if (::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    signalWriteFd = pipeFds[1];

    juce::LinuxEventLoop::registerFdCallback (pipeFds[0], [this] (int fd)
    {
        char bytes[16];

        // Emptying the pipe merges signals that arrived together into one callback; the
        // non-blocking read ends the loop.
        while (::read (fd, bytes, sizeof (bytes)) > 0) {}

        if (onQuitRequested != nullptr)
            onQuitRequested();
    });

    struct sigaction action {};
    action.sa_handler = writeQuitByte;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (auto sig : handledSignals)
        ::sigaction (sig, &action, nullptr);
}

QuitSignalHandler::~QuitSignalHandler()
{
    if (pipeFds[0] < 0)
        return;

    // The handlers go before the pipe does, so no later signal writes to a closed or reused
    // descriptor.
    for (auto sig : handledSignals)
        ::signal (sig, SIG_DFL);

    signalWriteFd = -1;
    juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
}
