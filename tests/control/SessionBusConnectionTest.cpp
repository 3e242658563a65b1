#include <gtest/gtest.h>
#include "control/SessionBusConnection.h"
#include "support/MessageLoop.h"
#include "support/SessionBus.h"
#include "support/TempFolder.h"

#include <csignal>
#include <poll.h>
#include <sys/socket.h>

TEST (SessionBusConnection, OutputTheBusCannotTakeYetGoesOutByItselfOnceItCan)
{
    TempFolder temp;
    SessionBus bus (temp.folder);
    ASSERT_FALSE (bus.address.empty());
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);

    const auto heard = temp.file ("heard.txt");
    TestProcess monitor ({ "dbus-monitor", "--session", "type='signal',interface='org.ondrel.Test'" }, bus.environment(),
                         heard.getFullPathName().toStdString());

    // A monitor gives up its name once it listens.
    ASSERT_TRUE (waitUntil ([&] { return heard.loadFileAsString().contains ("member=NameLost"); }, 5000));

    SessionBusConnection* self = nullptr;
    SessionBusConnection connection ([&] { self->process(); }, [] {});
    self = &connection;
    ASSERT_TRUE (connection.isOpen());

    const auto send = [&] (int count)
    {
        sd_bus_emit_signal (connection.get(), "/org/ondrel/Test", "org.ondrel.Test", "Count", "i", count);
        return connection.process();
    };
    const auto wasHeard = [&] (int count) { return heard.loadFileAsString().contains ("int32 " + juce::String (count) + "\n"); };

    ASSERT_TRUE (send (0));
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return wasHeard (0); }, 5000)) << "the monitor listens";

    // The bus stops reading, and the socket holds little (as it does for a user, where the
    // kernel caps it): most of what follows has to wait in the connection.
    int small = 4096;
    ASSERT_EQ (::setsockopt (sd_bus_get_fd (connection.get()), SOL_SOCKET, SO_SNDBUF, &small, sizeof (small)), 0);
    bus.daemon.sendSignal (SIGSTOP);

    for (int count = 1; count <= 1000; ++count)
        ASSERT_TRUE (send (count));

    const auto waiting = (sd_bus_get_events (connection.get()) & POLLOUT) != 0;
    bus.daemon.sendSignal (SIGCONT);
    ASSERT_TRUE (waiting) << "output waits for the bus";

    // Nothing more is sent, and the bus sends nothing back: what waited goes out by itself.
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return wasHeard (1000); }, 10000)) << "the last signal arrives";
}
