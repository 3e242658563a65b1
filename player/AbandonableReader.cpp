#include "player/AbandonableReader.h"
#include "common/BackgroundWork.h"
#include <condition_variable>
#include <mutex>
#include <pthread.h>

/** Shared with the thread, which may outlive its owner while a read is stuck. The reader
    and the buffer belong to the thread while it reads, and to the asker once the read has
    answered; everything else is guarded by the lock. */
struct AbandonableReader::Shared
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> buffer;

    std::mutex lock;
    std::condition_variable changed;
    juce::int64 askedStart = 0;
    int askedFrames = 0;
    bool asked = false, reading = false, answered = false, quit = false, ended = false;

    void run()
    {
        std::unique_lock<std::mutex> guard (lock);

        for (;;)
        {
            changed.wait (guard, [this] { return quit || (asked && ! answered && ! reading); });

            if (quit)
            {
                ended = true;
                changed.notify_all();
                return;
            }

            const auto start = askedStart;
            const auto frames = askedFrames;
            reading = true;
            guard.unlock();

            // A read that fails (a broken frame, a file cut short) still answers: the
            // reader has put silence where it failed, and playback goes on past it.
            reader->read (&buffer, 0, frames, start, true, true);

            guard.lock();
            reading = false;
            answered = true;
            changed.notify_all();
        }
    }
};

AbandonableReader::AbandonableReader (std::unique_ptr<juce::AudioFormatReader> reader, int numChannels, int maxFrames)
    : shared (std::make_shared<Shared>()), formatReader (*reader)
{
    shared->buffer.setSize (numChannels, maxFrames);
    shared->reader = std::move (reader);

    thread = std::thread ([s = shared]
    {
        ::pthread_setname_np (::pthread_self(), "File Reader");
        s->run();
    });
}

AbandonableReader::~AbandonableReader()
{
    std::unique_lock<std::mutex> guard (shared->lock);
    shared->quit = true;
    shared->changed.notify_all();

    if (! shared->reading)
    {
        guard.unlock();
        thread.join();
        return;
    }

    // Stuck in the file system: nothing waits for it, but it counts as work still under
    // way until it returns, so that the program's exit never runs beside it.
    thread.detach();
    BackgroundWork::start ("Stuck Reader", [s = shared]
    {
        std::unique_lock<std::mutex> lock (s->lock);
        s->changed.wait (lock, [&] { return s->ended; });
    });
}

bool AbandonableReader::read (juce::int64 start, int frames, int timeoutMs)
{
    jassert (frames > 0 && frames <= shared->buffer.getNumSamples());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    auto& s = *shared;
    std::unique_lock<std::mutex> guard (s.lock);

    if (! (s.asked && s.askedStart == start && s.askedFrames == frames))
    {
        // The buffer is the thread's until the read under way answers.
        if (! s.changed.wait_until (guard, deadline, [&] { return ! s.reading; }))
            return false;

        s.askedStart = start;
        s.askedFrames = frames;
        s.asked = true;
        s.answered = false;
        s.changed.notify_all();
    }

    if (! s.changed.wait_until (guard, deadline, [&] { return s.answered; }))
        return false;

    s.asked = false;
    return true;
}

const juce::AudioBuffer<float>& AbandonableReader::result() const noexcept
{
    return shared->buffer;
}
