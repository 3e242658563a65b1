#pragma once

#include <juce_events/juce_events.h>
#include <systemd/sd-bus.h>

/** A connection to the session bus, served on the message thread: its socket is watched
    by the framework's event loop, and output the socket won't take yet goes out on a short
    timer, so nothing ever waits for the bus. When the bus goes away or fails, the
    connection stops watching, drops the bus and says so once; it is then closed for good. */
class SessionBusConnection  : private juce::Timer
{
public:
    /** Connects; isOpen() tells whether it did. `onActivity` runs whenever the bus has
        something for us; `onClosed` once, when the bus has gone. */
    SessionBusConnection (std::function<void()> onActivity, std::function<void()> onClosed);

    /** Drops the connection without flushing: a hung bus must not hold up quitting. */
    ~SessionBusConnection() override;

    bool isOpen() const noexcept    { return bus != nullptr; }
    sd_bus* get() const noexcept    { return bus; }

    /** Handles everything that has arrived and writes what the socket takes; closes the
        connection if the bus has gone. Returns false once closed. */
    bool process();

    /** process() once the message being handled is done. For what the program's own
        changes send: a request handled in their midst would be answered half-changed. */
    void processSoon()    { if (bus != nullptr) startTimer (1); }

    /** Call after this connection has been given a failed setup: drops it, silently. */
    void close();

private:
    void timerCallback() override    { onActivity(); }
    void startWatching();

    std::function<void()> onActivity, onClosed;
    sd_bus* bus = nullptr;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionBusConnection)
};
