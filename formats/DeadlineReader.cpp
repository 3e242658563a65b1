#include "formats/DeadlineReader.h"
#include "common/BackgroundWork.h"
#include <condition_variable>
#include <pthread.h>

struct DeadlineReader::Worker
{
    std::unique_ptr<juce::AudioFormatReader> source;

    std::mutex lock;
    std::condition_variable changed;
    bool requested = false, reading = false, finished = false, quit = false, ended = false, succeeded = false;
    juce::int64 start = 0;
    int count = 0;
    juce::AudioBuffer<float> samples; // resized only while no read is under way

    void run()
    {
        std::unique_lock<std::mutex> guard (lock);

        for (;;)
        {
            changed.wait (guard, [this] { return requested || quit; });

            if (quit)
            {
                ended = true;
                changed.notify_all();
                return;
            }

            requested = false;
            reading = true;
            const auto from = start;
            const auto frames = count;
            guard.unlock();

            const auto ok = source->read (&samples, 0, frames, from, true, true);

            guard.lock();
            reading = false;
            finished = true;
            succeeded = ok;
            changed.notify_all();
        }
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
    worker->source = std::move (s);

    // The thread shares the worker: a read stuck past this reader's life ends on its own.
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

    std::unique_lock<std::mutex> guard (worker->lock);

    // The last read is still stuck: silence at once, not another wait.
    if (worker->reading || worker->requested)
        return silence();

    worker->samples.setSize ((int) numChannels, numSamples, false, false, true);
    worker->start = startSampleInFile;
    worker->count = numSamples;
    worker->finished = false;
    worker->requested = true;
    worker->changed.notify_all();

    if (! worker->changed.wait_for (guard, std::chrono::milliseconds (deadlineMilliseconds), [this] { return worker->finished; }))
        return silence();

    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        if (destChannels[ch] == nullptr)
            continue;

        auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer;

        if (ch < (int) numChannels)
            juce::FloatVectorOperations::copy (dest, worker->samples.getReadPointer (ch), numSamples);
        else
            juce::FloatVectorOperations::clear (dest, numSamples);
    }

    return worker->succeeded;
}
