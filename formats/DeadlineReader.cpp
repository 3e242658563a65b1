#include "formats/DeadlineReader.h"
#include "common/BackgroundWork.h"
#include <condition_variable>
#include <cstring>
#include <pthread.h>

namespace
{
    constexpr int chunkFrames = 4096;
}

/** Shared with the thread, which may outlive the reader while a read is stuck. Everything
    but the source and the staging buffer is guarded by the lock. */
struct DeadlineReader::Worker
{
    std::unique_ptr<juce::AudioFormatReader> source;
    juce::AudioBuffer<float> staging; // the thread's own

    std::mutex lock;
    std::condition_variable changed;

    // Frames read in order from cacheStart on; a read elsewhere starts them again.
    juce::AudioBuffer<float> cache;
    juce::int64 cacheStart = 0;
    int cacheFrames = 0;
    bool cacheReadsSucceeded = true;
    juce::uint64 generation = 0; // a read begun before the cache started again is dropped

    juce::int64 askedFrom = 0, readUpTo = readAheadFrames;
    bool reading = false, stuck = false, quit = false, ended = false;

    juce::int64 cacheEnd() const noexcept    { return cacheStart + cacheFrames; }

    bool covers (juce::int64 start, int frames) const noexcept
    {
        return start >= cacheStart && start + frames <= cacheEnd();
    }

    void run()
    {
        std::unique_lock<std::mutex> guard (lock);

        for (;;)
        {
            changed.wait (guard, [this] { return quit || cacheEnd() < readUpTo; });

            if (quit)
            {
                ended = true;
                changed.notify_all();
                return;
            }

            const auto from = cacheEnd();
            const auto frames = (int) juce::jmin ((juce::int64) chunkFrames, readUpTo - from);
            const auto readFor = generation;
            reading = true;
            guard.unlock();

            staging.setSize (cache.getNumChannels(), frames, false, false, true);
            const auto ok = source->read (&staging, 0, frames, from, true, true);

            guard.lock();
            reading = false;
            stuck = false;

            if (readFor == generation)
                append (frames, ok);

            changed.notify_all();
        }
    }

    void append (int frames, bool ok)
    {
        // What was read before the last read asked for is not asked for again.
        if (cacheFrames + frames > cache.getNumSamples())
        {
            const auto passed = (int) juce::jlimit ((juce::int64) 0, (juce::int64) cacheFrames, askedFrom - cacheStart);

            for (int ch = 0; ch < cache.getNumChannels(); ++ch)
                std::memmove (cache.getWritePointer (ch), cache.getReadPointer (ch, passed), (size_t) (cacheFrames - passed) * sizeof (float));

            cacheStart += passed;
            cacheFrames -= passed;
        }

        if (cacheFrames + frames > cache.getNumSamples())
            cache.setSize (cache.getNumChannels(), cacheFrames + frames, true, false, true);

        for (int ch = 0; ch < cache.getNumChannels(); ++ch)
            cache.copyFrom (ch, cacheFrames, staging, ch, 0, frames);

        cacheFrames += frames;
        cacheReadsSucceeded = cacheReadsSucceeded && ok;
    }
};

DeadlineReader::DeadlineReader (std::unique_ptr<juce::AudioFormatReader> s, int deadline)
    : juce::AudioFormatReader (nullptr, s->getFormatName()),
      worker (std::make_shared<Worker>()),
      deadlineMilliseconds (deadline)
{
    sampleRate = s->sampleRate;
    lengthInSamples = s->lengthInSamples;
    numChannels = s->numChannels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    worker->cache.setSize ((int) numChannels, readAheadFrames + 2 * chunkFrames);
    worker->source = std::move (s);

    // The thread shares the worker: a read stuck past this reader's life ends on its own.
    // It reads the file's start at once, for the first Play.
    thread = std::thread ([w = worker]
    {
        ::pthread_setname_np (::pthread_self(), "Deadline Reader");
        w->run();
    });
}

DeadlineReader::~DeadlineReader()
{
    std::unique_lock<std::mutex> guard (worker->lock);
    worker->quit = true;
    worker->changed.notify_all();

    if (! worker->reading)
    {
        guard.unlock();
        thread.join();
        return;
    }

    // Stuck in the file system: nothing waits for it, but it counts as work still under
    // way until it returns, so that the program's exit never runs beside it.
    thread.detach();
    BackgroundWork::start ("Stuck Reader", [w = worker]
    {
        std::unique_lock<std::mutex> lock (w->lock);
        w->changed.wait (lock, [&] { return w->ended; });
    });
}

bool DeadlineReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    const auto silence = [&]
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                juce::zeromem (destChannels[ch] + startOffsetInDestBuffer, (size_t) numSamples * sizeof (float));

        return false;
    };

    auto& w = *worker;
    std::unique_lock<std::mutex> guard (w.lock);

    if (! w.covers (startSampleInFile, numSamples))
    {
        // The last read is still stuck: silence at once, not another wait.
        if (w.stuck)
            return silence();

        // Anywhere but on from what is read: start again there.
        if (startSampleInFile < w.cacheStart || startSampleInFile > w.cacheEnd())
        {
            ++w.generation;
            w.cacheStart = startSampleInFile;
            w.cacheFrames = 0;
            w.cacheReadsSucceeded = true;
        }
    }

    w.askedFrom = startSampleInFile;
    w.readUpTo = startSampleInFile + numSamples + readAheadFrames;
    w.changed.notify_all();

    if (! w.changed.wait_for (guard, std::chrono::milliseconds (deadlineMilliseconds),
                              [&] { return w.covers (startSampleInFile, numSamples); }))
    {
        w.stuck = w.reading;
        return silence();
    }

    const auto offset = (int) (startSampleInFile - w.cacheStart);

    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        if (destChannels[ch] == nullptr)
            continue;

        auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer;

        if (ch < (int) numChannels)
            juce::FloatVectorOperations::copy (dest, w.cache.getReadPointer (ch, offset), numSamples);
        else
            juce::FloatVectorOperations::clear (dest, numSamples);
    }

    return w.cacheReadsSucceeded;
}
