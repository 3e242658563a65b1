#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <thread>

/** Reads a file's reader on a thread of its own, so that whoever asks for a read can stop
    waiting for it and come back later: a file system that stops answering (a dead network
    mount) then holds up nothing but that thread. A read that has not answered is never
    replaced by silence: the one who asked simply has nothing yet.

    One read at a time, asked for from one thread at a time. A read stuck in the file
    system keeps the reader, and its thread, until it returns: nothing waits for it, not
    even this object's destructor. */
class AbandonableReader
{
public:
    /** Reads `reader`, at most `maxFrames` at a time into `numChannels` channels (a mono
        file fills both, as JUCE's readers do). */
    AbandonableReader (std::unique_ptr<juce::AudioFormatReader> reader, int numChannels, int maxFrames);
    ~AbandonableReader();

    /** The file's rate, length and channels: fixed once it is open. */
    const juce::AudioFormatReader& format() const noexcept    { return formatReader; }

    /** Asks for `frames` from `start` and waits at most `timeoutMs` for them; true once
        they are in `result()`. Asking again for the same read picks it up where it stands;
        asking for another waits first for a read still under way. */
    bool read (juce::int64 start, int frames, int timeoutMs);

    /** The frames of the last read that answered, until the next one is asked for. */
    const juce::AudioBuffer<float>& result() const noexcept;

private:
    struct Shared;

    std::shared_ptr<Shared> shared;
    const juce::AudioFormatReader& formatReader;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AbandonableReader)
};
