#include "control/SessionBusConnection.h"
#include <poll.h>

SessionBusConnection::SessionBusConnection (std::function<void()> activity, std::function<void()> closed)
    : onActivity (std::move (activity)), onClosed (std::move (closed))
{
    if (sd_bus_open_user (&bus) < 0)
        bus = nullptr;
}

SessionBusConnection::~SessionBusConnection()
{
    onClosed = nullptr;
    close();
}

void SessionBusConnection::startWatching()
{
    if (fd >= 0 || bus == nullptr)
        return;

    fd = sd_bus_get_fd (bus);

    if (fd >= 0)
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { onActivity(); });
}

bool SessionBusConnection::process()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (bus == nullptr)
        return false;

    startWatching();

    // Everything that has arrived; each pass also writes what it can of what is queued.
    // (A pass from inside a handler of a pass gets -EBUSY, and the outer pass goes on.)
    while (sd_bus_process (bus, nullptr) > 0) {}

    // A bus that has gone (its socket closed, an error) leaves the socket readable for
    // good: watched any longer, it would spin the message thread.
    const auto events = sd_bus_is_open (bus) > 0 ? sd_bus_get_events (bus) : -ENOTCONN;

    if (events < 0)
    {
        close();

        if (auto closed = std::exchange (onClosed, nullptr))
            closed();

        return false;
    }

    if ((events & POLLOUT) != 0)
        startTimer (10);
    else
        stopTimer();

    return true;
}

void SessionBusConnection::close()
{
    stopTimer();

    if (fd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (fd);

    fd = -1;

    if (bus != nullptr)
        sd_bus_close_unref (bus);

    bus = nullptr;
}
