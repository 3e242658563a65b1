#pragma once

#include <juce_core/juce_core.h>
#include <pulse/pulseaudio.h>

/** A connection to the sound server through its own API (PulseAudio's, which PipeWire
    serves too), on a threaded mainloop: its thread does all the talking to the server, and
    other threads only call into libpulse under the mainloop's lock.
    Waits for the server are bounded, so a server that hangs can't freeze the caller. */
class PulseConnection
{
public:
    /** onLost is called on the mainloop thread, with the lock held, if the connection fails
        after it was made. */
    explicit PulseConnection (std::function<void()> onLost = {});
    ~PulseConnection();

    /** Connects to the server the environment names (never starting one). False if none
        answered within the timeout. */
    bool connect (int timeoutMs);

    /** The sample rate of the server's default output, or 0 if it didn't say in time. */
    double defaultOutputRate (int timeoutMs);

    bool hasFailed() const noexcept     { return failed.load(); }

    pa_context* getContext() const noexcept             { return context; }
    pa_threaded_mainloop* getMainloop() const noexcept  { return mainloop; }

    /** Whether the caller is the mainloop thread (which holds the lock while it runs ours). */
    bool isMainloopThread() const noexcept   { return pa_threaded_mainloop_in_thread (mainloop) != 0; }

    /** Whether the caller may touch the connection and its streams: it holds the lock, or
        it is the mainloop thread, which runs every callback with the lock held. */
    bool isLockedByCaller() const noexcept;

    /** Holds the mainloop's lock; never taken on the mainloop thread itself. */
    struct ScopedLock
    {
        explicit ScopedLock (const PulseConnection& c) : connection (c)     { connection.lock(); }
        ~ScopedLock()                                                       { connection.unlock(); }
        const PulseConnection& connection;
        JUCE_DECLARE_NON_COPYABLE (ScopedLock)
    };

    /** Lets the lock go for a while, inside a ScopedLock: to wait for the server's answer. */
    struct ScopedUnlock
    {
        explicit ScopedUnlock (const PulseConnection& c) : connection (c)   { connection.unlock(); }
        ~ScopedUnlock()                                                     { connection.lock(); }
        const PulseConnection& connection;
        JUCE_DECLARE_NON_COPYABLE (ScopedUnlock)
    };

private:
    void lock() const;
    void unlock() const;

    static void contextStateChanged (pa_context*, void*);

    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    std::function<void()> onLost;
    juce::WaitableEvent settled, queryDone;
    std::atomic<double> queriedRate { 0.0 };
    std::atomic<bool> ready { false }, failed { false };
    // Who holds the lock (other than the mainloop thread), for the checks of who may touch what.
    mutable std::atomic<juce::Thread::ThreadID> lockHolder { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PulseConnection)
};
