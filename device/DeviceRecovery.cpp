#include "device/DeviceRecovery.h"

namespace
{
    // Fine ticks, so that a loss shows soon after the half second that defines it.
    constexpr int tickMs = 100;
    constexpr int silentTicksForLoss = 5;   // half a second without a callback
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
    startTimer (tickMs);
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
        deviceManager.initialiseWithDefaultDevices (0, 2);
    else
        deviceManager.restartLastAudioDevice();

    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return false;

    lost = false;
    silentTicks = 0;
    callbacksAtLastTick = callbacks;

    if (onReopened != nullptr)
        onReopened();

    return true;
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

        return;
    }

    const auto now = callbacks.load();
    silentTicks = now == callbacksAtLastTick ? silentTicks + 1 : 0;
    callbacksAtLastTick = now;

    if (silentTicks >= silentTicksForLoss && deviceManager.getCurrentAudioDevice() != nullptr)
    {
        lost = true;
        closePending = true;
        ticksSinceRetry = 0;

        if (onLost != nullptr)
            onLost();
    }
}
