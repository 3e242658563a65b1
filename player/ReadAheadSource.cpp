#include "player/ReadAheadSource.h"
#include <thread>

namespace
{
    constexpr juce::uint64 positionMask = (juce::uint64 (1) << 48) - 1;

    // How long one look waits for the reader: a file system that stops answering is
    // looked at again soon, and a seek meanwhile is taken up at the next look.
    constexpr int readWaitMilliseconds = 10;
}

ReadAheadSource::ReadAheadSource (AbandonableReader& r, juce::TimeSliceThread& t, int bufferFrames)
    : reader (r), thread (t), capacity (juce::jmax (chunkFrames, bufferFrames)),
      totalLength (r.format().lengthInSamples)
{
    jassert (r.result().getNumChannels() == numChannels && r.result().getNumSamples() >= chunkFrames);

    ringData.calloc ((size_t) capacity * numChannels);

    for (int ch = 0; ch < numChannels; ++ch)
        ring[ch] = ringData.get() + (size_t) ch * (size_t) capacity;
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

void ReadAheadSource::prepareToPlay (int, double)
{
    // What the ring holds stays right: it is the file's, whatever the device.
    prepared = true;
    thread.addTimeSliceClient (this);
}

void ReadAheadSource::releaseResources()
{
    // Never waits long: a slice waits for the reader only briefly.
    thread.removeTimeSliceClient (this);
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

void ReadAheadSource::wake()
{
    thread.moveToFrontOfQueue (this);
}

int ReadAheadSource::getFramesReady() const
{
    const auto read = readState.load();
    const auto filled = fillState.load();
    return epochOf (read) == epochOf (filled) ? (int) juce::jmax ((juce::int64) 0, positionOf (filled) - positionOf (read)) : 0;
}

bool ReadAheadSource::waitUntilReady (int frames, int timeoutMs) const
{
    const auto wanted = juce::jmin (frames, capacity);
    const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Past the file's end the ring fills with silence at once: the wait ends there too.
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
    // silence, and the position moves on by what played. `copying` is raised before the
    // position is looked at, so a thread that has seen a seek and then sees it lowered
    // knows that no copy of the slots before the seek is still under way.
    copying.store (true);
    auto read = readState.load();
    const auto filled = fillState.load();
    const auto position = positionOf (read);
    const auto ready = epochOf (read) == epochOf (filled) && prepared.load (std::memory_order_relaxed) && ! held.load()
                         ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) info.numSamples, positionOf (filled) - position)
                         : 0;

    const auto start = (int) (position % capacity);
    const auto first = juce::jmin (ready, capacity - start);

    for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
    {
        auto* out = info.buffer->getWritePointer (ch, info.startSample);

        if (ch < numChannels)
        {
            juce::FloatVectorOperations::copy (out, ring[ch] + start, first);
            juce::FloatVectorOperations::copy (out + first, ring[ch], ready - first);
        }

        juce::FloatVectorOperations::clear (out + (ch < numChannels ? ready : 0), info.numSamples - (ch < numChannels ? ready : 0));
    }

    // A seek made meanwhile wins.
    if (ready > 0)
        readState.compare_exchange_strong (read, pack (epochOf (read), position + ready));

    copying.store (false);
}

void ReadAheadSource::letAudioThreadGoOfOldSlots() const
{
    // A block takes microseconds to copy.
    while (copying.load())
        std::this_thread::yield();
}

int ReadAheadSource::useTimeSlice()
{
    const auto read = readState.load();

    if (epochOf (read) != fillEpoch)
    {
        // Sought: the ring is written from the new place on only once the audio thread is
        // out of the old one's slots.
        letAudioThreadGoOfOldSlots();
        fillEpoch = epochOf (read);
        fillPosition = positionOf (read);
        fillState.store (pack (fillEpoch, fillPosition));
    }

    // The ring holds what is ahead of playback; what playback has passed may be written over.
    const auto room = positionOf (read) + capacity - fillPosition;

    // Full: playback takes a chunk within a tenth of a second. Stopped, nothing moves, and
    // a ring that holds a second can wait half of one (a seek or Play wakes the thread).
    if (room <= 0)
    {
        const auto resting = positionOf (read) == fullAt;
        fullAt = positionOf (read);
        return resting ? 500 : 100;
    }

    const auto frames = (int) juce::jmin ((juce::int64) chunkFrames, room);

    // Not answered yet: nothing is written and the position waits for it (a gap, never a
    // skip); the next look picks the same read up, or a seek made meanwhile.
    if (! reader.read (fillPosition, frames, readWaitMilliseconds))
        return 1;

    // Sought elsewhere while reading: that read is dropped.
    if (epochOf (readState.load()) != fillEpoch)
        return 0;

    const auto& got = reader.result();
    const auto start = (int) (fillPosition % capacity);
    const auto first = juce::jmin (frames, capacity - start);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        juce::FloatVectorOperations::copy (ring[ch] + start, got.getReadPointer (ch), first);
        juce::FloatVectorOperations::copy (ring[ch], got.getReadPointer (ch) + first, frames - first);
    }

    fillPosition += frames;
    fillState.store (pack (fillEpoch, fillPosition));
    return 1;
}
