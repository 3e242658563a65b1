#include "formats/ReaderOpener.h"
#include "common/BackgroundWork.h"
#include "formats/AudioFormats.h"
#include "formats/InputSources.h"

struct ReaderOpener::Request
{
    juce::URL url;
    Callback onOpened;

    // Set and cleared on the message thread only.
    ReaderOpener* owner = nullptr;

    std::mutex lock;
    Opened opened;

    // Dropped opens stop decoding (a length scan to a far end) as soon as they look.
    BackgroundWork::AbandonFlag abandoned = std::make_shared<std::atomic<bool>> (false);
};

ReaderOpener::~ReaderOpener()
{
    cancel();
}

std::unique_ptr<juce::AudioFormatReader> ReaderOpener::openNow (juce::InputSource& source)
{
    std::unique_ptr<juce::InputStream> stream (source.createInputStream());

    if (stream == nullptr)
        return nullptr;

    // A manager of its own: an abandoned open may end after its starter's manager is gone.
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (std::move (stream)));
}

void ReaderOpener::open (const juce::URL& url, Callback onOpened)
{
    JUCE_ASSERT_MESSAGE_THREAD
    cancel();

    auto request = std::make_shared<Request>();
    request->url = url;
    request->onOpened = std::move (onOpened);
    request->owner = this;
    current = request;

    BackgroundWork::start ("Reader Opener", [request]
    {
        // Even the file's identity (a stat) may hang on a dead mount: all of it happens here.
        auto source = createInputSourceFor (request->url);
        auto reader = openNow (*source);
        TrackTags tags;

        if (reader != nullptr)
            if (std::unique_ptr<juce::InputStream> stream (source->createInputStream()); stream != nullptr)
                tags = TrackTags::read (*stream);

        {
            const std::lock_guard<std::mutex> guard (request->lock);
            request->opened = { std::move (reader), std::move (source), std::move (tags) };
        }

        BackgroundWork::callOnMessageThread ([request]
        {
            if (auto* owner = request->owner)
                owner->finish (request);
        });
    }, request->abandoned);
}

void ReaderOpener::cancel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (current != nullptr)
    {
        current->owner = nullptr;
        *current->abandoned = true;
        current.reset();
    }
}

void ReaderOpener::finish (const std::shared_ptr<Request>& request)
{
    if (request != current)
        return;

    cancel();
    Opened opened;

    {
        const std::lock_guard<std::mutex> guard (request->lock);
        opened = std::move (request->opened);
    }

    request->onOpened (std::move (opened));
}
