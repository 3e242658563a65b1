#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <thread>

/** Reads another reader on a thread of its own, ahead of where it was last asked, and
    waits for what it has not read yet only so long: a read that misses the deadline gives
    silence, and so does every read while that one is still stuck. Reads that the playback
    chain makes under its locks then never hold up the audio thread or the message thread
    on a file system that stops answering (a dead network mount), and reads in order are
    served from what was read ahead, without waiting for the other thread; once the file
    system answers again, reads go on from where they are asked for.

    A stuck read keeps the other reader, and its thread, until it returns: nothing waits
    for it, not even this reader's destructor. */
class DeadlineReader  : public juce::AudioFormatReader
{
public:
    DeadlineReader (std::unique_ptr<juce::AudioFormatReader> source, int deadlineMilliseconds);
    ~DeadlineReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** How far ahead of the last read the other thread reads, in frames. */
    static constexpr int readAheadFrames = 32768;

private:
    struct Worker;

    std::shared_ptr<Worker> worker;
    std::thread thread;
    const int deadlineMilliseconds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeadlineReader)
};
