#include "player/ReadAheadSource.h"

namespace
{
    constexpr int chunkFrames = 4096;
    constexpr juce::uint64 positionMask = (juce::uint64 (1) << 48) - 1;
}

ReadAheadSource::ReadAheadSource (juce::PositionableAudioSource& s, juce::TimeSliceThread& t,
                                  int bufferFrames, int numChannels)
    : source (s), thread (t), capacity (juce::jmax (chunkFrames, bufferFrames)), channels (numChannels)
{
}

ReadAheadSource::~ReadAheadSource()
{
    releaseResources();
}

juce::uint64 ReadAheadSource::pack (juce::uint64 epoch, juce::int64 position) noexcept
{
    return (epoch << positionBits) | ((juce::uint64) juce::jmax ((juce::int64) 0, position) & positionMask);
}

juce::int64 ReadAheadSource::positionOf (juce::uint64 state) noexcept
{
    return (juce::int64) (state & positionMask);
}

void ReadAheadSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    // The thread lets go first: it never fills a ring that is being replaced.
    thread.removeTimeSliceClient (this);
    source.prepareToPlay (samplesPerBlockExpected, sampleRate);
    ring.setSize (channels, capacity);
    staging.setSize (channels, chunkFrames);
    prepared = true;

    // Read again from where playback stands.
    setNextReadPosition (getNextReadPosition());
    thread.addTimeSliceClient (this);
}

void ReadAheadSource::releaseResources()
{
    thread.removeTimeSliceClient (this);

    if (prepared)
        source.releaseResources();

    prepared = false;
}

void ReadAheadSource::setNextReadPosition (juce::int64 newPosition)
{
    // Seeks come from one thread at a time (the message thread): the epoch only grows.
    const auto epoch = epochOf (readState.load()) + 1;
    readState.store (pack (epoch, newPosition));
    thread.moveToFrontOfQueue (this);
}

juce::int64 ReadAheadSource::getNextReadPosition() const
{
    return positionOf (readState.load());
}

int ReadAheadSource::getFramesReady() const
{
    const auto read = readState.load();
    const auto filled = fillState.load (std::memory_order_acquire);
    return epochOf (read) == epochOf (filled) ? (int) juce::jmax ((juce::int64) 0, positionOf (filled) - positionOf (read)) : 0;
}

bool ReadAheadSource::waitUntilReady (int frames, int timeoutMs) const
{
    const auto wanted = juce::jmin (frames, capacity);
    const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Past the source's end the ring fills with silence at once: the wait ends there too.
    for (;;)
    {
        if (getFramesReady() >= wanted)
            return true;

        if (juce::Time::getMillisecondCounter() >= giveUpAt)
            return false;

        juce::Thread::sleep (1);
    }
}

void ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // The audio thread: no lock, no wait. What is ready plays, the rest of the block is
    // silence, and the position moves on by what played.
    auto read = readState.load (std::memory_order_acquire);
    const auto filled = fillState.load (std::memory_order_acquire);
    const auto position = positionOf (read);
    const auto ready = epochOf (read) == epochOf (filled) && prepared.load (std::memory_order_relaxed)
                         ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) info.numSamples, positionOf (filled) - position)
                         : 0;

    const auto start = (int) (position % capacity);
    const auto first = juce::jmin (ready, capacity - start);

    for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
    {
        if (ch >= channels)
        {
            info.buffer->clear (ch, info.startSample, info.numSamples);
            continue;
        }

        info.buffer->copyFrom (ch, info.startSample, ring, ch, start, first);
        info.buffer->copyFrom (ch, info.startSample + first, ring, ch, 0, ready - first);
        info.buffer->clear (ch, info.startSample + ready, info.numSamples - ready);
    }

    // A seek made meanwhile wins.
    if (ready > 0)
        readState.compare_exchange_strong (read, pack (epochOf (read), position + ready), std::memory_order_acq_rel);
}

int ReadAheadSource::useTimeSlice()
{
    const auto read = readState.load (std::memory_order_acquire);

    if (epochOf (read) != fillEpoch)
    {
        fillEpoch = epochOf (read);
        fillPosition = positionOf (read);
        fillState.store (pack (fillEpoch, fillPosition), std::memory_order_release);
    }

    // The ring holds what is ahead of playback; what playback has passed may be written over.
    const auto room = positionOf (read) + capacity - fillPosition;

    // Full: playback takes a chunk in under 100 ms. Stopped, nothing moves, and a ring that
    // holds a second can wait half of one (a seek wakes the thread at once).
    if (room <= 0)
    {
        const auto resting = positionOf (read) == fullAt;
        fullAt = positionOf (read);
        return resting ? 500 : 100;
    }

    const auto frames = (int) juce::jmin ((juce::int64) chunkFrames, room);

    // The read happens with nothing held: the audio thread keeps playing what is ready.
    if (source.getNextReadPosition() != fillPosition)
        source.setNextReadPosition (fillPosition);

    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&staging, 0, frames));

    // Sought elsewhere while reading: that read is dropped.
    if (epochOf (readState.load (std::memory_order_acquire)) != fillEpoch)
        return 1;

    const auto start = (int) (fillPosition % capacity);
    const auto first = juce::jmin (frames, capacity - start);

    for (int ch = 0; ch < channels; ++ch)
    {
        ring.copyFrom (ch, start, staging, ch, 0, first);
        ring.copyFrom (ch, 0, staging, ch, first, frames - first);
    }

    fillPosition += frames;
    fillState.store (pack (fillEpoch, fillPosition), std::memory_order_release);
    return 1;
}
