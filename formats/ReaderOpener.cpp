#include "formats/ReaderOpener.h"
#include "formats/InputSources.h"

struct ReaderOpener::Request
{
    juce::URL url;
    Callback onOpened;
    juce::uint32 started = 0;

    // Set and cleared on the message thread only.
    ReaderOpener* owner = nullptr;

    std::mutex lock;
    std::unique_ptr<juce::AudioFormatReader> reader;
};

ReaderOpener::ReaderOpener (juce::AudioFormatManager& f, int limit)
    : formatManager (f), timeLimitMs (limit)
{
}

ReaderOpener::~ReaderOpener()
{
    cancel();
    pool.removeAllJobs (true, 10000);
}

std::unique_ptr<juce::AudioFormatReader> ReaderOpener::openNow (juce::AudioFormatManager& formats, const juce::URL& url)
{
    // A directory opens as a stream that never ends, and some readers wait for its end.
    if (url.isLocalFile() && url.getLocalFile().isDirectory())
        return nullptr;

    std::unique_ptr<juce::InputStream> stream (createInputSourceFor (url)->createInputStream());

    if (stream == nullptr)
        return nullptr;

    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (std::move (stream)));
}

void ReaderOpener::open (const juce::URL& url, Callback onOpened)
{
    cancel();

    auto request = std::make_shared<Request>();
    request->url = url;
    request->onOpened = std::move (onOpened);
    request->started = juce::Time::getMillisecondCounter();
    request->owner = this;
    current = request;

    pool.addJob ([request, &formats = formatManager]
    {
        auto reader = openNow (formats, request->url);

        {
            const std::lock_guard<std::mutex> guard (request->lock);
            request->reader = std::move (reader);
        }

        juce::MessageManager::callAsync ([request]
        {
            if (auto* owner = request->owner)
                owner->finish (request);
        });
    });

    startTimer (100);
}

void ReaderOpener::cancel()
{
    stopTimer();

    if (current != nullptr)
    {
        current->owner = nullptr;
        current.reset();
    }
}

void ReaderOpener::finish (const std::shared_ptr<Request>& request)
{
    if (request != current)
        return;

    cancel();
    std::unique_ptr<juce::AudioFormatReader> reader;

    {
        const std::lock_guard<std::mutex> guard (request->lock);
        reader = std::move (request->reader);
    }

    request->onOpened (std::move (reader));
}

void ReaderOpener::timerCallback()
{
    if (current == nullptr || juce::Time::getMillisecondCounter() - current->started < (juce::uint32) timeLimitMs)
        return;

    // The thread can't be interrupted inside a decoder; its result is dropped when it ends.
    auto overdue = current;
    cancel();
    overdue->onOpened (nullptr);
}
