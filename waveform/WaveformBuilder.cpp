#include "waveform/WaveformBuilder.h"
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    constexpr int framesPerBlock = 128 * 512;              // whole thumbnail samples
    constexpr juce::int64 framesWorthSplitting = 44100 * 60;

    // Waveform building yields to the player's read-ahead and the audio thread.
    void lowerThisThreadsPriority()
    {
        ::setpriority (PRIO_PROCESS, (id_t) ::gettid(), 10);
    }

    /** Reads a range of frames into the thumbnail; false if stopped or the reader failed. */
    bool addFrames (juce::AudioThumbnail& thumbnail, juce::AudioFormatReader& reader,
                    juce::int64 start, juce::int64 end, juce::Thread& thread)
    {
        juce::AudioBuffer<float> block ((int) reader.numChannels, framesPerBlock);

        for (auto position = start; position < end; position += framesPerBlock)
        {
            if (thread.threadShouldExit())
                return false;

            const auto count = (int) juce::jmin ((juce::int64) framesPerBlock, end - position);

            if (! reader.read (&block, 0, count, position, true, true))
                return false;

            thumbnail.addBlock (position, block, 0, count);
        }

        return true;
    }
}

/** The second half of a long file, read at the same time as the first. */
class WaveformBuilder::Section  : public juce::Thread
{
public:
    Section (juce::AudioThumbnail& t, std::unique_ptr<juce::AudioFormatReader> r, juce::int64 s, juce::int64 e)
        : juce::Thread ("Waveform Section"), thumbnail (t), reader (std::move (r)), start (s), end (e) {}

    ~Section() override    { stopThread (5000); }

    void run() override
    {
        lowerThisThreadsPriority();
        succeeded = addFrames (thumbnail, *reader, start, end, *this);
    }

    std::atomic<bool> succeeded { false };

private:
    juce::AudioThumbnail& thumbnail;
    std::unique_ptr<juce::AudioFormatReader> reader;
    const juce::int64 start, end;
};

//==============================================================================
WaveformBuilder::WaveformBuilder (juce::AudioThumbnail& t, juce::AudioFormatManager& f, juce::AudioThumbnailCache& c)
    : juce::Thread ("Waveform Builder"), thumbnail (t), formatManager (f), cache (c)
{
}

WaveformBuilder::~WaveformBuilder()
{
    stop();
}

void WaveformBuilder::stop()
{
    stopThread (5000);
}

void WaveformBuilder::build (std::unique_ptr<juce::InputSource> newSource)
{
    stop();
    source = std::move (newSource);

    if (source == nullptr || cache.loadThumb (thumbnail, source->hashCode()))
        return;

    thumbnail.clear();
    startThread();
}

void WaveformBuilder::markAsComplete()
{
    // The thumbnail counts as finished only what was added in order from the start, and
    // the second half came before the first had reached it. Its saved form (JUCE's cache
    // format: "jatm", samples per thumbnail sample, total, finished, ...) says it is whole.
    juce::MemoryBlock saved;

    {
        juce::MemoryOutputStream out (saved, false);
        thumbnail.saveTo (out);
    }

    auto* bytes = static_cast<char*> (saved.getData());
    std::memcpy (bytes + 16, bytes + 8, sizeof (juce::int64));

    juce::MemoryInputStream whole (saved, false);
    thumbnail.loadFrom (whole);
    thumbnail.sendChangeMessage();
}

std::unique_ptr<juce::AudioFormatReader> WaveformBuilder::openReader() const
{
    return std::unique_ptr<juce::AudioFormatReader> (formatManager.createReaderFor (
        std::unique_ptr<juce::InputStream> (source->createInputStream())));
}

void WaveformBuilder::run()
{
    lowerThisThreadsPriority();
    auto reader = openReader();

    if (reader == nullptr)
        return;

    const auto length = reader->lengthInSamples;
    thumbnail.reset ((int) reader->numChannels, reader->sampleRate, length);

    // A long file's second half goes to a thread of its own, starting on a whole
    // thumbnail sample so that the halves never write into the same one.
    auto middle = length;
    std::unique_ptr<Section> secondHalf;

    if (length >= framesWorthSplitting)
        if (auto secondReader = openReader())
        {
            middle = length / 2 / 128 * 128;
            secondHalf = std::make_unique<Section> (thumbnail, std::move (secondReader), middle, length);
            secondHalf->startThread();
        }

    auto complete = addFrames (thumbnail, *reader, 0, middle, *this);

    if (secondHalf != nullptr)
    {
        while (! secondHalf->waitForThreadToExit (20) && ! threadShouldExit()) {}

        complete = complete && ! threadShouldExit() && secondHalf->succeeded;
        secondHalf.reset();

        if (complete)
            markAsComplete();
    }

    if (complete)
        cache.storeThumb (thumbnail, source->hashCode());
}
