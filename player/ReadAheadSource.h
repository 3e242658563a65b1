#pragma once

#include "player/AbandonableReader.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** The playback chain's read-ahead: a time-slice thread reads the file into a ring ahead
    of where playback stands, and the audio thread plays from the ring without a lock, so it
    never waits on a read of the file, however long that read takes. What has not been read
    yet plays as silence and the position waits for it: a seek starts at the very sample it
    asked for, and a file system that stalls costs a gap, never a skip. The reads themselves
    go through a reader that the time-slice thread can stop waiting for, so a stuck one
    holds up neither that thread nor whoever takes this source down. */
class ReadAheadSource  : public juce::PositionableAudioSource,
                         private juce::TimeSliceClient
{
public:
    /** Reads `reader` (not owned; it outlives this source) up to `bufferFrames` of the
        file's frames ahead, on `thread`. */
    ReadAheadSource (AbandonableReader& reader, juce::TimeSliceThread& thread, int bufferFrames);
    ~ReadAheadSource() override;

    /** The most frames read at a time: what an AbandonableReader for this source must take. */
    static constexpr int chunkFrames = 4096;

    /** The channels played: a mono file's one is read into both. */
    static constexpr int numChannels = 2;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override     { return totalLength; }
    bool isLooping() const override                 { return false; }

    /** Playback is about to start: the thread fills the ring now rather than after its rest. */
    void wake();

    /** While held, the audio thread plays silence and the position stays: a seek reads
        its target before any of it is played into a queue that is then dropped. */
    void setHeld (bool shouldHold) noexcept        { held.store (shouldHold); }

    /** How many frames ahead of the play position are read and waiting. */
    int getFramesReady() const;

    /** Waits at most timeoutMs until `frames` from the play position are read (past the
        file's end, its silence); true if they are. Not for the audio thread. */
    bool waitUntilReady (int frames, int timeoutMs) const;

private:
    int useTimeSlice() override;
    void letAudioThreadGoOfOldSlots() const;

    // A position and the seek it belongs to, in one atomic word: a seek bumps the epoch,
    // and whatever the thread read for an older epoch is never played.
    static constexpr int positionBits = 48;
    static juce::uint64 pack (juce::uint64 epoch, juce::int64 position) noexcept;
    static juce::uint64 epochOf (juce::uint64 state) noexcept       { return state >> positionBits; }
    static juce::int64 positionOf (juce::uint64 state) noexcept;

    AbandonableReader& reader;
    juce::TimeSliceThread& thread;
    const int capacity;
    const juce::int64 totalLength;

    // The ring, touched only through these pointers: the audio thread reads the slots
    // between the play position and the fill position, the filling thread writes the others.
    juce::HeapBlock<float> ringData;
    float* ring[numChannels] {};

    std::atomic<juce::uint64> readState { 0 };  // where playback stands (audio thread, seeks)
    std::atomic<juce::uint64> fillState { 0 };  // how far the ring is filled (the thread only)
    std::atomic<bool> copying { false };        // the audio thread is inside the ring
    std::atomic<bool> prepared { false };
    std::atomic<bool> held { false };

    // The filling thread's own.
    juce::uint64 fillEpoch = 0;
    juce::int64 fillPosition = 0;
    juce::int64 fullAt = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadAheadSource)
};
