#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** The playback chain's read-ahead: a time-slice thread reads the source into a ring ahead
    of where playback stands, and the audio thread plays from the ring without a lock, so it
    never waits on a read of the file, however long that read takes. What has not been read
    yet plays as silence and the position waits for it: a seek starts at the very sample it
    asked for, and a file system that stalls costs a gap, never a skip. */
class ReadAheadSource  : public juce::PositionableAudioSource,
                         private juce::TimeSliceClient
{
public:
    /** Reads `source` (not owned) up to `bufferFrames` ahead, on `thread`. */
    ReadAheadSource (juce::PositionableAudioSource& source, juce::TimeSliceThread& thread,
                     int bufferFrames, int numChannels = 2);
    ~ReadAheadSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override     { return source.getTotalLength(); }
    bool isLooping() const override                 { return false; }

    /** How many frames ahead of the play position are read and waiting. */
    int getFramesReady() const;

    /** Waits at most timeoutMs until `frames` from the play position are read (past the
        source's end, its silence); true if they are. Not for the audio thread. */
    bool waitUntilReady (int frames, int timeoutMs) const;

private:
    int useTimeSlice() override;

    // A position and the seek it belongs to, in one atomic word: a seek bumps the epoch,
    // and whatever the thread read for an older epoch is never played.
    static constexpr int positionBits = 48;
    static juce::uint64 pack (juce::uint64 epoch, juce::int64 position) noexcept;
    static juce::uint64 epochOf (juce::uint64 state) noexcept       { return state >> positionBits; }
    static juce::int64 positionOf (juce::uint64 state) noexcept;

    juce::PositionableAudioSource& source;
    juce::TimeSliceThread& thread;
    const int capacity, channels;

    juce::AudioBuffer<float> ring, staging;
    std::atomic<juce::uint64> readState { 0 };  // where playback stands (audio thread, seeks)
    std::atomic<juce::uint64> fillState { 0 };  // how far the ring is filled (the thread only)
    std::atomic<bool> prepared { false };

    // The filling thread's own.
    juce::uint64 fillEpoch = 0;
    juce::int64 fillPosition = 0;
    juce::int64 fullAt = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadAheadSource)
};
