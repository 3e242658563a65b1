#include "device/RealtimeAudioThread.h"
#include "device/RealtimePriority.h"
#include "common/BackgroundWork.h"

namespace
{
    constexpr int tickMs = 100;
    // A device that never calls back (its server hung) is not waited for longer: the
    // next start looks again.
    constexpr int ticksBeforeGivingUp = 50;
}

RealtimeAudioThread::RealtimeAudioThread (juce::AudioDeviceManager& dm)
    : deviceManager (dm)
{
    // A callback beside the player's: it only looks at the thread, and adds silence.
    deviceManager.addAudioCallback (this);
}

RealtimeAudioThread::~RealtimeAudioThread()
{
    deviceManager.removeAudioCallback (this);
    stopTimer();
}

void RealtimeAudioThread::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    // A device started again may render on a new thread.
    renderingThread = 0;
    ticksWaited = 0;
    startTimer (tickMs);
}

void RealtimeAudioThread::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                            int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int i = 0; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            juce::FloatVectorOperations::clear (outputs[i], numSamples);

    renderingThread.store (RealtimePriority::currentThreadId(), std::memory_order_relaxed);
}

void RealtimeAudioThread::timerCallback()
{
    const auto thread = renderingThread.load (std::memory_order_relaxed);

    if (thread != 0 && thread != raisedThread)
    {
        raisedThread = thread;
        BackgroundWork::start ("Realtime Audio", [thread] { RealtimePriority::raise (thread); });
    }

    if (thread != 0 || ++ticksWaited >= ticksBeforeGivingUp)
        stopTimer();
}
