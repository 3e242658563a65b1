/*
 * Turns libpulse's asynchronous answers into calls that block for a bounded time. connect() starts
 * the mainloop thread and sleeps until the state callback reports the outcome; defaultOutputRate()
 * needs that connection, chains two queries and sleeps until the second ends. Both let the lock go
 * before they sleep, since the callbacks that wake them run with it held.
 */
#include "device/PulseConnection.h"

PulseConnection::PulseConnection (std::function<void()> lostCallback)
    : onLost (std::move (lostCallback))
{
    mainloop = pa_threaded_mainloop_new();

    if (mainloop == nullptr)
        return;

    pa_threaded_mainloop_set_name (mainloop, "Sound server");

    // The name and icon the sound settings show for us, and what stream-restore keys on.
    auto* properties = pa_proplist_new();
    pa_proplist_sets (properties, PA_PROP_APPLICATION_NAME, "Ondrel Test");
    pa_proplist_sets (properties, PA_PROP_APPLICATION_ID, "org.ondrel.ondrel_test");
    pa_proplist_sets (properties, PA_PROP_APPLICATION_ICON_NAME, "org.ondrel.ondrel_test");
    context = pa_context_new_with_proplist (pa_threaded_mainloop_get_api (mainloop), "Ondrel Test", properties);
    pa_proplist_free (properties);

    if (context != nullptr)
        pa_context_set_state_callback (context, contextStateChanged, this);
}

PulseConnection::~PulseConnection()
{
    if (context != nullptr)
    {
        {
            const ScopedLock lock (*this);
            // Cleared first, since disconnecting ends in the terminated state, which would report
            // a deliberate close through onLost.
            pa_context_set_state_callback (context, nullptr, nullptr);
            pa_context_disconnect (context);
        }

        // Stopping joins the thread, which needs the lock to finish, so the lock is released by
        // now. With the thread gone, the context can be dropped without it.
        pa_threaded_mainloop_stop (mainloop);
        pa_context_unref (context);
    }

    if (mainloop != nullptr)
        pa_threaded_mainloop_free (mainloop); // stops its thread first if it still runs
}

void PulseConnection::lock() const
{
    // The mainloop thread already holds it, and libpulse's lock is not recursive.
    jassert (! isMainloopThread());
    pa_threaded_mainloop_lock (mainloop);
    lockHolder = juce::Thread::getCurrentThreadId();
}

void PulseConnection::unlock() const
{
    jassert (lockHolder.load() == juce::Thread::getCurrentThreadId());
    // Cleared before the release: afterwards the next holder may have stored its id, and this
    // would wipe it.
    lockHolder = nullptr;
    pa_threaded_mainloop_unlock (mainloop);
}

bool PulseConnection::isLockedByCaller() const noexcept
{
    return isMainloopThread() || lockHolder.load() == juce::Thread::getCurrentThreadId();
}

bool PulseConnection::connect (int timeoutMs)
{
    if (context == nullptr || pa_threaded_mainloop_start (mainloop) < 0)
        return false;

    {
        const ScopedLock lock (*this);

        if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
    }

    settled.wait (timeoutMs);
    // ready is never cleared, so a connection made and lost again before this line has both flags
    // set and counts as failed.
    return ready.load() && ! failed.load();
}

void PulseConnection::contextStateChanged (pa_context* c, void* userData)
{
    auto& self = *static_cast<PulseConnection*> (userData);

    switch (pa_context_get_state (c))
    {
        case PA_CONTEXT_READY:
            self.ready = true;
            self.settled.signal();
            break;

        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The exchange lets onLost run once at most. A failure before ready skips it, as
            // connect() returns false for that.
            if (! self.failed.exchange (true) && self.ready.load() && self.onLost != nullptr)
                self.onLost();

            self.settled.signal();
            break;

        case PA_CONTEXT_UNCONNECTED:
        case PA_CONTEXT_CONNECTING:
        case PA_CONTEXT_AUTHORIZING:
        case PA_CONTEXT_SETTING_NAME:
        default:
            break;
    }
}

double PulseConnection::defaultOutputRate (int timeoutMs)
{
    // Asked on the mainloop: the server's default sink's name, then that sink's rate. The
    // answers come to this object, whose disconnect ends any that are still on their way.
    {
        const ScopedLock lock (*this);
        queriedRate = 0.0;
        // Drops a signal left by an earlier query that answered after its timeout, which would end
        // the wait below at once.
        queryDone.reset();

        auto* operation = pa_context_get_server_info (context, [] (pa_context* c, const pa_server_info* info, void* userData)
        {
            auto& self = *static_cast<PulseConnection*> (userData);
            pa_operation* sinkOperation = nullptr;

            if (info != nullptr && info->default_sink_name != nullptr)
                sinkOperation = pa_context_get_sink_info_by_name (c, info->default_sink_name,
                                                                  [] (pa_context*, const pa_sink_info* sink, int eol, void* data)
                {
                    auto& owner = *static_cast<PulseConnection*> (data);

                    // Called once with the sink, then again with eol set: a 48000 Hz sink stores
                    // 48000.0 in the first call, and the second wakes the caller. An unknown sink
                    // gets a negative eol alone, which leaves the rate at 0.
                    if (eol == 0 && sink != nullptr)
                        owner.queriedRate = (double) sink->sample_spec.rate;
                    else
                        owner.queryDone.signal(); // the end of the list: the answer came before it
                }, &self);

            // No second query means no second callback, so the caller is woken here instead of
            // sitting out the timeout.
            if (sinkOperation == nullptr)
                self.queryDone.signal();
            else
                pa_operation_unref (sinkOperation);
        }, this);

        if (operation == nullptr)
            return 0.0;

        pa_operation_unref (operation);
    }

    queryDone.wait (timeoutMs);
    return queriedRate.load();
}
