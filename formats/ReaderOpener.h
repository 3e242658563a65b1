#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <mutex>

/** Opens a file's reader on a thread of its own, so that no file, however long or odd,
    holds up the message thread, and hands the reader over on the message thread. An open
    that takes longer than the time limit is reported as a failure. */
class ReaderOpener  : private juce::Timer
{
public:
    /** Gets the reader, or null if the file can't be read (in time). */
    using Callback = std::function<void (std::unique_ptr<juce::AudioFormatReader>)>;

    /** Only stores the reference: the owner may not have constructed the manager yet. */
    explicit ReaderOpener (juce::AudioFormatManager& formatManager, int timeLimitMs = 10000);
    ~ReaderOpener() override;

    /** Drops an open still in progress (its callback is never called) and starts this one. */
    void open (const juce::URL& url, Callback onOpened);

    /** Drops the open in progress, if any, without calling its callback. */
    void cancel();

    /** Opens a reader at once, on the calling thread: a file source for local files, by
        content among the manager's formats. Null for directories, unreadable files and
        anything no format accepts. */
    static std::unique_ptr<juce::AudioFormatReader> openNow (juce::AudioFormatManager& formatManager, const juce::URL& url);

private:
    struct Request;

    void timerCallback() override;
    void finish (const std::shared_ptr<Request>& request);

    juce::AudioFormatManager& formatManager;
    const int timeLimitMs;
    std::shared_ptr<Request> current;
    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReaderOpener)
};
