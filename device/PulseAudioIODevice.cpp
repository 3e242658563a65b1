#include "device/PulseAudioIODevice.h"

namespace
{
    constexpr int serverTimeoutMs = 2000;

    // Longer than a busy machine stalls a whole process (up to 100 ms on two busy cores).
    // Play, Stop, a pause and a seek still take effect at once: they drop what is queued.
    constexpr double targetLatencySeconds = 0.3;
    constexpr int channels = 2;

    // A stream whose server has gone gives no operation.
    void release (pa_operation* operation)
    {
        if (operation != nullptr)
            pa_operation_unref (operation);
    }
}

PulseAudioIODevice::PulseAudioIODevice (const juce::String& deviceName, double rateOfServer)
    : juce::AudioIODevice (deviceName, "Sound server"), QueuedOutput (static_cast<const juce::AudioIODevice&> (*this)),
      serverRate (rateOfServer)
{
}

PulseAudioIODevice::~PulseAudioIODevice()
{
    close();
}

juce::String PulseAudioIODevice::open (const juce::BigInteger&, const juce::BigInteger&,
                                       double sampleRate, int bufferSizeSamples)
{
    close();
    failed = false;
    lastError = {};

    // The server converts any rate; we run at the one asked for, which is the sink's own.
    rate = sampleRate > 0.0 ? sampleRate : serverRate;
    blockFrames = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
    latencyFrames = juce::roundToInt (std::ceil (targetLatencySeconds * rate / blockFrames)) * blockFrames;
    block.setSize (channels, blockFrames);
    interleaved.allocate ((size_t) (channels * blockFrames), true);

    connection = std::make_unique<PulseConnection> ([this] { fail(); });

    if (! connection->connect (serverTimeoutMs))
    {
        connection.reset();
        lastError = "The sound server did not answer";
        return lastError;
    }

    pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, (uint32_t) rate, (uint8_t) channels };
    pa_channel_map map;
    pa_channel_map_init_stereo (&map);

    const auto frameBytes = (uint32_t) pa_frame_size (&spec);
    pa_buffer_attr attributes;
    attributes.maxlength = (uint32_t) -1;
    attributes.tlength = (uint32_t) latencyFrames * frameBytes;
    attributes.prebuf = (uint32_t) -1;
    attributes.minreq = (uint32_t) blockFrames * frameBytes;
    attributes.fragsize = (uint32_t) -1;

    {
        const PulseConnection::ScopedLock lock (*connection);

        auto* properties = pa_proplist_new();
        pa_proplist_sets (properties, PA_PROP_MEDIA_ROLE, "music");
        pa_proplist_sets (properties, PA_PROP_APPLICATION_ICON_NAME, "org.ondrel.ondrel_test");

        // Its volume and output are remembered as this program's, not as every music
        // player's (the server's memory keys on the role before the program).
        pa_proplist_sets (properties, "module-stream-restore.id", "sink-input-by-application-id:org.ondrel.ondrel_test");
        stream = pa_stream_new_with_proplist (connection->getContext(), "Ondrel Test", &spec, &map, properties);
        pa_proplist_free (properties);

        if (stream != nullptr)
        {
            pa_stream_set_state_callback (stream, streamStateChanged, this);
            pa_stream_set_write_callback (stream, writeRequested, this);

            // No device name: the server's choice, so the output the user gave us is kept.
            // Timing kept up to date, so that what a drop takes away can be told.
            const auto flags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED
                                                    | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
            streamSettled.reset();
            corked = true;
            framesSinceFlush = 0;

            if (pa_stream_connect_playback (stream, nullptr, &attributes, flags, nullptr, nullptr) < 0)
                lastError = pa_strerror (pa_context_errno (connection->getContext()));
        }
        else
        {
            lastError = pa_strerror (pa_context_errno (connection->getContext()));
        }
    }

    if (lastError.isEmpty())
    {
        streamSettled.wait (serverTimeoutMs);

        const PulseConnection::ScopedLock lock (*connection);

        if (pa_stream_get_state (stream) != PA_STREAM_READY)
            lastError = "The sound server did not take the stream";
        else if (const auto* granted = pa_stream_get_buffer_attr (stream); granted != nullptr && granted->tlength != (uint32_t) -1)
            // The server may grant a longer queue than the one asked for (its minimum): the
            // rest waits for what it holds. A shorter one is the asked-for latency less
            // the sink's own (PA_STREAM_ADJUST_LATENCY), so the whole stays as asked.
            latencyFrames = juce::jmax (latencyFrames, (int) (granted->tlength / frameBytes));
    }

    if (lastError.isNotEmpty())
        close();

    return lastError;
}

void PulseAudioIODevice::close()
{
    stop();

    if (connection == nullptr)
        return;

    if (stream != nullptr)
    {
        const PulseConnection::ScopedLock lock (*connection);
        pa_stream_set_state_callback (stream, nullptr, nullptr);
        pa_stream_set_write_callback (stream, nullptr, nullptr);
        pa_stream_disconnect (stream);
        pa_stream_unref (stream);
        stream = nullptr;
    }

    connection.reset();
}

void PulseAudioIODevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (stream == nullptr || newCallback == nullptr)
        return;

    stop();

    // Prepared before the mainloop can reach it; the lock is not held while it prepares.
    newCallback->audioDeviceAboutToStart (this);

    const PulseConnection::ScopedLock lock (*connection);
    callback = newCallback;

    if (! restWanted)
        setCorked (false);
}

void PulseAudioIODevice::stop()
{
    juce::AudioIODeviceCallback* old = nullptr;

    if (connection != nullptr)
    {
        const PulseConnection::ScopedLock lock (*connection);
        old = std::exchange (callback, nullptr);

        if (stream != nullptr)
            setCorked (true);
    }

    if (old != nullptr)
        old->audioDeviceStopped();
}

bool PulseAudioIODevice::isPlaying()
{
    if (connection == nullptr || stream == nullptr || failed.load())
        return false;

    const PulseConnection::ScopedLock lock (*connection);
    return callback != nullptr;
}

juce::BigInteger PulseAudioIODevice::getActiveOutputChannels() const
{
    juce::BigInteger active;
    active.setRange (0, channels, true);
    return active;
}

void PulseAudioIODevice::setResting (bool shouldRest)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (connection == nullptr)
        return;

    const PulseConnection::ScopedLock lock (*connection);
    restWanted = shouldRest;
    framesSinceRestWanted = 0;

    if (! shouldRest && callback != nullptr)
        setCorked (false);
}

bool PulseAudioIODevice::isResting()
{
    // Written only on this thread: reading it needs no lock.
    JUCE_ASSERT_MESSAGE_THREAD
    return restWanted;
}

void PulseAudioIODevice::setMediaName (const juce::String& title, const juce::String& artist)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (connection == nullptr)
        return;

    const PulseConnection::ScopedLock lock (*connection);

    if (stream == nullptr || (title == mediaTitle && artist == mediaArtist))
        return;

    mediaTitle = title;
    mediaArtist = artist;
    release (pa_stream_set_name (stream, title.toRawUTF8(), nullptr, nullptr));

    auto* properties = pa_proplist_new();
    pa_proplist_sets (properties, PA_PROP_MEDIA_TITLE, title.toRawUTF8());

    if (artist.isNotEmpty())
        pa_proplist_sets (properties, PA_PROP_MEDIA_ARTIST, artist.toRawUTF8());

    release (pa_stream_proplist_update (stream, PA_UPDATE_REPLACE, properties, nullptr, nullptr));
    pa_proplist_free (properties);

    if (artist.isEmpty())
    {
        const char* keys[] { PA_PROP_MEDIA_ARTIST, nullptr };
        release (pa_stream_proplist_remove (stream, keys, nullptr, nullptr));
    }
}

double PulseAudioIODevice::latencyNow() const
{
    if (stream == nullptr || corked)
        return 0.0;

    jassert (connection->isLockedByCaller());

    // Never more than was written since the last flush: a sink waking up reports a second
    // or more of its own latency, which would put the line back behind where Play was.
    const auto written = (double) framesSinceFlush / rate;

    // From the server's last report, moved on by the time since: libpulse's own estimate
    // (pa_stream_get_latency) interpolates from the uncork and came out at or below zero
    // on a stream that held 0.3 s, so the line ran ahead of what was heard.
    const auto* timing = pa_stream_get_timing_info (stream);

    // No report since the stream started or was flushed: not yet known, so as much as the
    // server's queue holds, of what was written.
    if (timing == nullptr || timing->write_index_corrupt || timing->read_index_corrupt)
        return juce::jmin (written, (double) latencyFrames / rate);

    const auto bytesPerSecond = rate * channels * (double) sizeof (float);
    const auto queued = (double) juce::jmax ((int64_t) 0, timing->write_index - timing->read_index) / bytesPerSecond;

    if (timing->playing == 0)
        return juce::jmin (written, queued);

    const auto held = queued + (double) timing->sink_usec / 1.0e6;
    const auto since = (double) pa_timeval_age (&timing->timestamp) / 1.0e6;
    return juce::jlimit (0.0, juce::jmin (held, written), held - since);
}

double PulseAudioIODevice::getLatencySeconds()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (connection == nullptr)
        return 0.0;

    const PulseConnection::ScopedLock lock (*connection);
    return latencyNow();
}

double PulseAudioIODevice::dropQueued (const std::function<void()>& change)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (connection == nullptr)
    {
        if (change != nullptr)
            change();

        return 0;
    }

    // The mainloop's lock keeps the callback from running between the change and the
    // drop: nothing made before the change is heard after it.
    const PulseConnection::ScopedLock lock (*connection);

    if (change != nullptr)
        change();

    if (stream == nullptr || corked)
        return 0;

    // All that was made and not yet heard: the server drops its queue and rewinds what its
    // sink holds where it can; what it can't is heard again after the next Play, never lost.
    const auto dropped = latencyNow();
    framesSinceRestWanted = 0;

    if (! restWanted)
    {
        // Corked around the flush, as a flush of a playing stream may leave a part of what
        // the sink had taken to play on. The server then asks again for all it lacks, which
        // the callback makes from the change on.
        release (pa_stream_cork (stream, 1, nullptr, nullptr));
        release (pa_stream_flush (stream, nullptr, nullptr));
        release (pa_stream_cork (stream, 0, nullptr, nullptr));
        framesSinceFlush = 0;
        return dropped;
    }

    // A server may play on until its next cycle after it is asked to stop (PipeWire does, up
    // to a quantum): what was never heard is told only by the server, once it has stopped.
    neverRead = -1;
    neverReadTold.reset();
    corked = true;
    release (pa_stream_cork (stream, 1, nullptr, nullptr));
    release (pa_stream_update_timing_info (stream, [] (pa_stream* s, int success, void* userData)
    {
        auto& self = *static_cast<PulseAudioIODevice*> (userData);
        const auto* timing = pa_stream_get_timing_info (s);

        if (success != 0 && timing != nullptr && timing->write_index >= timing->read_index)
            self.neverRead = (timing->write_index - timing->read_index) / (int64_t) (channels * sizeof (float));

        self.neverReadTold.signal();
    }, this));
    release (pa_stream_flush (stream, nullptr, nullptr));
    framesSinceFlush = 0;

    // The audio callback no longer runs while corked: the lock may go while the server answers.
    const auto told = [&]
    {
        const PulseConnection::ScopedUnlock unlock (*connection);
        return neverReadTold.wait (serverTimeoutMs);
    }();

    return told && neverRead >= 0 ? (double) neverRead / rate : dropped;
}

void PulseAudioIODevice::setCorked (bool shouldCork)
{
    if (shouldCork == corked || stream == nullptr)
        return;

    jassert (connection->isLockedByCaller());

    corked = shouldCork;
    release (pa_stream_cork (stream, shouldCork ? 1 : 0, nullptr, nullptr));

    if (shouldCork)
    {
        // What is still buffered is dropped: when the stream starts again it starts with what
        // the callback makes then, not with an old tail.
        release (pa_stream_flush (stream, nullptr, nullptr));
        framesSinceFlush = 0;
    }
    else
    {
        // The server asked for audio while we were corked and won't ask again: the first
        // blocks are made on the mainloop thread as soon as it runs.
        pa_mainloop_api_once (pa_threaded_mainloop_get_api (connection->getMainloop()), [] (pa_mainloop_api*, void* userData)
        {
            auto& self = *static_cast<PulseAudioIODevice*> (userData);

            if (self.stream != nullptr)
                if (const auto writable = pa_stream_writable_size (self.stream); writable != (size_t) -1)
                    self.fill (writable);
        }, this);
    }
}

//==============================================================================
void PulseAudioIODevice::streamStateChanged (pa_stream* s, void* userData)
{
    auto& self = *static_cast<PulseAudioIODevice*> (userData);
    const auto state = pa_stream_get_state (s);

    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self.fail();

    if (state != PA_STREAM_CREATING && state != PA_STREAM_UNCONNECTED)
        self.streamSettled.signal();
}

void PulseAudioIODevice::fail()
{
    jassert (connection == nullptr || connection->isMainloopThread());
    if (! failed.exchange (true) && failureCallback != nullptr)
        failureCallback();
}

void PulseAudioIODevice::setFailureCallback (std::function<void()> onFailure)
{
    if (connection == nullptr)
        return;

    const PulseConnection::ScopedLock lock (*connection);
    failureCallback = std::move (onFailure);
}

void PulseAudioIODevice::writeRequested (pa_stream*, size_t bytes, void* userData)
{
    static_cast<PulseAudioIODevice*> (userData)->fill (bytes);
}

void PulseAudioIODevice::fill (size_t bytes)
{
    jassert (connection->isMainloopThread());

    // Whole blocks only: the callback is always asked for the same number of frames, and a
    // part block more is within the buffer.
    const auto blockBytes = (size_t) (channels * blockFrames) * sizeof (float);

    for (auto requested = (long long) bytes; requested > 0 && ! corked; requested -= (long long) blockBytes)
    {
        renderBlock();

        // A stream that takes no more audio is as good as gone: it is reopened.
        if (pa_stream_write (stream, interleaved.get(), blockBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        {
            fail();
            return;
        }

        framesSinceFlush += blockFrames;

        // Resting waits until everything played before the wish has been heard: the
        // buffer then holds only the silence after it, and corking cuts nothing off.
        if (restWanted && (framesSinceRestWanted += blockFrames) >= latencyFrames + blockFrames)
            setCorked (true);
    }
}

void PulseAudioIODevice::renderBlock()
{
    if (callback != nullptr)
        callback->audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), channels,
                                                    blockFrames, {});
    else
        block.clear();

    auto* out = interleaved.get();

    for (int i = 0; i < blockFrames; ++i)
        for (int c = 0; c < channels; ++c)
            *out++ = block.getSample (c, i);
}
