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

    /** Holds the mainloop's lock; never taken on the mainloop thread itself. */
    struct ScopedLock
    {
        explicit ScopedLock (const PulseConnection& c) : loop (c.mainloop)   { pa_threaded_mainloop_lock (loop); }
        ~ScopedLock()                                                       { pa_threaded_mainloop_unlock (loop); }
        pa_threaded_mainloop* loop;
        JUCE_DECLARE_NON_COPYABLE (ScopedLock)
    };

private:
    static void contextStateChanged (pa_context*, void*);

    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    std::function<void()> onLost;
    juce::WaitableEvent settled, queryDone;
    std::atomic<double> queriedRate { 0.0 };
    std::atomic<bool> ready { false }, failed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PulseConnection)
};
