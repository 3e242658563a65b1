#include "waveform/WaveformBuilder.h"
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    constexpr int numWorkers = 2;

    // Waveform building yields to the player's read-ahead and the audio thread.
    void lowerThisThreadsPriority()
    {
        ::setpriority (PRIO_PROCESS, (id_t) ::gettid(), 10);
    }
}

/** Hands out blocks to the workers and lets them add their results to the thumbnail in
    order: the thumbnail counts as finished only what arrives in order from the start. */
class WaveformBuilder::BlockQueue
{
public:
    BlockQueue (juce::AudioThumbnail& t, juce::int64 length, int blockSize)
        : thumbnail (t), totalFrames (length), framesPerBlock (blockSize) {}

    juce::int64 numBlocks() const    { return (totalFrames + framesPerBlock - 1) / framesPerBlock; }

    /** Waits for the block's turn, then adds it; false if the build was given up meanwhile. */
    bool addInTurn (juce::int64 blockIndex, const juce::AudioBuffer<float>& block, int numFrames, juce::Thread& worker)
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (nextToAdd != blockIndex)
        {
            if (worker.threadShouldExit() || givenUp)
                return false;

            turnTaken.wait_for (lock, std::chrono::milliseconds (20));
        }

        thumbnail.addBlock (blockIndex * framesPerBlock, block, 0, numFrames);
        ++nextToAdd;
        turnTaken.notify_all();
        return true;
    }

    void giveUp()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        givenUp = true;
        turnTaken.notify_all();
    }

    bool isComplete()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return nextToAdd == numBlocks();
    }

private:
public:
    juce::AudioThumbnail& thumbnail;
    const juce::int64 totalFrames;
    const int framesPerBlock;

private:
    std::mutex mutex;
    std::condition_variable turnTaken;
    juce::int64 nextToAdd = 0;
    bool givenUp = false;
};

/** Reads every step-th block, starting at its own, through a reader of its own. */
class WaveformBuilder::Worker  : public juce::Thread
{
public:
    Worker (BlockQueue& q, std::unique_ptr<juce::AudioFormatReader> r, int first, int stepBetweenBlocks)
        : juce::Thread ("Waveform Worker"), queue (q), reader (std::move (r)), firstBlock (first), step (stepBetweenBlocks) {}

    ~Worker() override    { stopThread (5000); }

    void run() override
    {
        lowerThisThreadsPriority();
        const auto framesPerBlock = queue.framesPerBlock;
        juce::AudioBuffer<float> block ((int) reader->numChannels,
                                        (int) juce::jmin ((juce::int64) framesPerBlock, reader->lengthInSamples));

        for (auto index = (juce::int64) firstBlock; index < queue.numBlocks(); index += step)
        {
            const auto start = index * framesPerBlock;
            const auto count = (int) juce::jmin ((juce::int64) framesPerBlock, reader->lengthInSamples - start);

            if (threadShouldExit() || ! reader->read (&block, 0, count, start, true, true)
                  || ! queue.addInTurn (index, block, count, *this))
            {
                queue.giveUp();
                return;
            }
        }
    }

private:
    BlockQueue& queue;
    std::unique_ptr<juce::AudioFormatReader> reader;
    const int firstBlock, step;
};

//==============================================================================
WaveformBuilder::WaveformBuilder (juce::AudioThumbnail& t, juce::AudioFormatManager& f, juce::AudioThumbnailCache& c)
    : juce::Thread ("Waveform Builder"), thumbnail (t), formatManager (f), cache (c)
{
}

int WaveformBuilder::framesPerBlockFor (int numChannels)
{
    // Long enough that a seek between a worker's blocks costs little.
    constexpr int samplesPerBlock = 1 << 20, samplesPerThumbnailSample = 128;
    return juce::jmax (1, samplesPerBlock / juce::jmax (1, numChannels) / samplesPerThumbnailSample) * samplesPerThumbnailSample;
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
    thumbnail.clear();

    if (source != nullptr)
        startThread();
}

std::unique_ptr<juce::AudioFormatReader> WaveformBuilder::openReader() const
{
    return std::unique_ptr<juce::AudioFormatReader> (formatManager.createReaderFor (
        std::unique_ptr<juce::InputStream> (source->createInputStream())));
}

void WaveformBuilder::run()
{
    lowerThisThreadsPriority();

    // Restoring a cached waveform copies megabytes: not on the message thread.
    if (cache.loadThumb (thumbnail, source->hashCode()))
    {
        thumbnail.sendChangeMessage();
        return;
    }

    auto reader = openReader();

    if (reader == nullptr)
        return;

    thumbnail.reset ((int) reader->numChannels, reader->sampleRate, reader->lengthInSamples);
    BlockQueue queue (thumbnail, reader->lengthInSamples, framesPerBlockFor ((int) reader->numChannels));

    // Each worker decodes with a reader of its own. The first starts at once; opening the
    // second (an MP3 reader scans the whole file) overlaps its first block.
    const auto numBlocks = queue.numBlocks();
    const auto step = numBlocks > 1 ? numWorkers : 1;
    std::vector<std::unique_ptr<Worker>> workers;
    workers.push_back (std::make_unique<Worker> (queue, std::move (reader), 0, step));
    workers.back()->startThread();

    for (int first = 1; first < step; ++first)
    {
        auto another = openReader();

        if (another == nullptr)
        {
            queue.giveUp();
            break;
        }

        workers.push_back (std::make_unique<Worker> (queue, std::move (another), first, step));
        workers.back()->startThread();
    }

    for (auto& worker : workers)
        while (! worker->waitForThreadToExit (20))
            if (threadShouldExit())
                queue.giveUp();

    workers.clear();

    if (queue.isComplete())
        cache.storeThumb (thumbnail, source->hashCode());
}
