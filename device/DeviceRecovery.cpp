#include "device/DeviceRecovery.h"
#include "device/QueuedOutput.h"

namespace
{
    // Fine ticks, so that a loss shows soon after the half second that defines it.
    constexpr int tickMs = 100;
    // A resting server stream reports a loss itself: it is looked at rarely, so that a
    // stopped player wakes its window's thread as little as it can.
    constexpr int restingTickMs = 1000;
    constexpr int silentTicksForLoss = 5;   // half a second without a callback
    // The sound server's stream says itself when its server goes; its callbacks may pause
    // for a while when the server's sink runs with a long latency, so only a server that
    // stops answering is left to the count.
    constexpr int silentTicksForLossOfServerStream = 30;
    constexpr int ticksBeforeClose = 3;
    constexpr int ticksBetweenRetries = 10;
}

DeviceRecovery::DeviceRecovery (juce::AudioDeviceManager& dm, std::function<void()> lostCallback,
                                std::function<void()> reopenedCallback)
    : deviceManager (dm), onLost (std::move (lostCallback)), onReopened (std::move (reopenedCallback))
{
}

DeviceRecovery::~DeviceRecovery()
{
    if (auto* queue = QueuedOutput::of (deviceManager.getCurrentAudioDevice()))
        queue->setFailureCallback (nullptr);

    cancelPendingUpdate();
    stopTimer();
    deviceManager.removeAudioCallback (this);
}

void DeviceRecovery::watch()
{
    // A second callback beside the player's: it only counts, and adds silence.
    deviceManager.addAudioCallback (this);
    callbacksAtLastTick = callbacks;

    // No device yet (the sound server starts after us, the interface is plugged in
    // later): look for one as after a loss.
    lost = deviceManager.getCurrentAudioDevice() == nullptr;
    listenForFailure();
    startTimer (tickMs);
}

bool DeviceRecovery::rests() const
{
    auto* queue = QueuedOutput::of (deviceManager.getCurrentAudioDevice());
    return queue != nullptr && queue->isResting();
}

void DeviceRecovery::pace()
{
    const auto interval = ! lost && rests() ? restingTickMs : tickMs;

    if (isTimerRunning() && getTimerInterval() != interval)
        startTimer (interval);
}

void DeviceRecovery::listenForFailure()
{
    // The server's stream tells of its loss itself, at once.
    if (auto* queue = QueuedOutput::of (deviceManager.getCurrentAudioDevice()))
        queue->setFailureCallback ([this] { triggerAsyncUpdate(); });
}

void DeviceRecovery::handleAsyncUpdate()
{
    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && ! lost && ! device->isPlaying())
        declareLost();
}

void DeviceRecovery::declareLost()
{
    lost = true;
    closePending = true;
    ticksSinceRetry = 0;

    if (onLost != nullptr)
        onLost();

    pace();
}

void DeviceRecovery::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                       int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int i = 0; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            juce::FloatVectorOperations::clear (outputs[i], numSamples);

    callbacks.fetch_add (1, std::memory_order_relaxed);
}

bool DeviceRecovery::reopenIfLost()
{
    if (! lost)
        return deviceManager.getCurrentAudioDevice() != nullptr;

    if (closePending)
    {
        deviceManager.closeAudioDevice();
        closePending = false;
    }

    // A device that was open once is reopened with its settings; with none ever open,
    // the default device is looked for again.
    const auto setup = deviceManager.getAudioDeviceSetup();

    if (setup.outputDeviceName.isEmpty() && setup.inputDeviceName.isEmpty())
        openBestDevice();
    else
        deviceManager.restartLastAudioDevice();

    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return false;

    lost = false;
    silentTicks = 0;
    callbacksAtLastTick = callbacks;
    listenForFailure();

    if (onReopened != nullptr)
        onReopened();

    return true;
}

void DeviceRecovery::openBestDevice()
{
    // A sound server that started since we last looked is preferred to the devices after it.
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        type->scanForDevices();

        if (! type->getDeviceNames().isEmpty())
        {
            if (type->getTypeName() != deviceManager.getCurrentAudioDeviceType())
                deviceManager.setCurrentAudioDeviceType (type->getTypeName(), false);

            break;
        }
    }

    if (deviceManager.getCurrentAudioDevice() == nullptr)
        deviceManager.initialiseWithDefaultDevices (0, 2);
}

void DeviceRecovery::timerCallback()
{
    if (lost)
    {
        // Closing waits for JUCE's device thread, which may sit in a two-second wait for
        // the dead server: done a few ticks after the loss, once the player shows it is stopped.
        if (closePending)
        {
            if (++ticksSinceRetry >= ticksBeforeClose)
            {
                deviceManager.closeAudioDevice();
                closePending = false;
                ticksSinceRetry = 0;
            }
        }
        else if (++ticksSinceRetry >= ticksBetweenRetries)
        {
            ticksSinceRetry = 0;
            reopenIfLost();
        }

        pace();
        return;
    }

    auto* device = deviceManager.getCurrentAudioDevice();
    const auto now = callbacks.load();
    silentTicks = now == callbacksAtLastTick && ! rests() ? silentTicks + 1 : 0;
    callbacksAtLastTick = now;
    const auto ticksForLoss = QueuedOutput::of (device) != nullptr ? silentTicksForLossOfServerStream : silentTicksForLoss;

    if (device != nullptr && (silentTicks >= ticksForLoss || ! device->isPlaying()))
        declareLost();
    else
        pace();
}
