#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include "formats/TrackTags.h"

/** Opens a file's reader on a thread of its own and hands it over on the message thread,
    so that no file, however long, slow or stuck, holds up the message thread. Each open
    has its own thread: an open stuck in the file system is abandoned, and later opens,
    and quitting, never wait behind it. */
class ReaderOpener
{
public:
    /** What an open gives: the reader, or null if the file can't be read, and the input
        source it was read from (its hash names the file's contents for the waveform cache). */
    struct Opened
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        std::unique_ptr<juce::InputSource> source;
        TrackTags tags;
    };

    using Callback = std::function<void (Opened)>;

    ReaderOpener() = default;
    ~ReaderOpener();

    /** Drops an open still in progress (its callback is never called) and starts this one. */
    void open (const juce::URL& url, Callback onOpened);

    /** Drops the open in progress, if any, without calling its callback. */
    void cancel();

    /** The one way this program opens a reader, on the calling thread: by content among
        the formats it reads. Null for anything that is not a regular file, unreadable
        files and anything no format accepts. */
    static std::unique_ptr<juce::AudioFormatReader> openNow (juce::InputSource& source);

private:
    struct Request;

    void finish (const std::shared_ptr<Request>& request);

    std::shared_ptr<Request> current;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReaderOpener)
};
