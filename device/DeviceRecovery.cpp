#include "device/DeviceRecovery.h"
#include "device/PulseAudioIODevice.h"
#include "device/RealtimePriority.h"
#include "common/BackgroundWork.h"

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
    if (auto* device = serverStream())
        device->setFailureCallback (nullptr);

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
    applyToServerStream();
    startTimer (tickMs);
}

void DeviceRecovery::setPlaying (bool isPlaying)
{
    playing = isPlaying;
    applyToServerStream();
    pace();
}

double DeviceRecovery::dropQueued (const std::function<void()>& change)
{
    if (auto* device = serverStream())
        if (const auto rate = device->getCurrentSampleRate(); rate > 0.0)
            return device->dropQueued (change) / rate;

    // Other devices queue a block or two: the change is heard at once anyway.
    if (change != nullptr)
        change();

    return 0.0;
}

double DeviceRecovery::queuedSeconds() const
{
    if (auto* device = serverStream())
        return device->getLatencySeconds();

    return 0.0;
}

PulseAudioIODevice* DeviceRecovery::serverStream() const
{
    return dynamic_cast<PulseAudioIODevice*> (deviceManager.getCurrentAudioDevice());
}

bool DeviceRecovery::rests() const
{
    return ! playing && serverStream() != nullptr;
}

void DeviceRecovery::pace()
{
    const auto interval = ! lost && rests() ? restingTickMs : tickMs;

    if (isTimerRunning() && getTimerInterval() != interval)
        startTimer (interval);
}

void DeviceRecovery::setMediaName (const juce::String& title, const juce::String& artist)
{
    mediaTitle = title;
    mediaArtist = artist;
    applyToServerStream();
}

void DeviceRecovery::applyToServerStream()
{
    if (auto* device = serverStream())
    {
        device->setResting (! playing);
        device->setMediaName (mediaTitle, mediaArtist);

        // The server's stream tells of its loss itself, at once.
        device->setFailureCallback ([this] { triggerAsyncUpdate(); });
    }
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
    audioThread.store (RealtimePriority::currentThreadId(), std::memory_order_relaxed);
}

void DeviceRecovery::raiseAudioThread()
{
    // Whatever thread the device renders on (the server stream's, JUCE's ALSA thread, the
    // JACK client's) is made real-time once, off this thread: asking the system bus may wait.
    const auto thread = audioThread.load (std::memory_order_relaxed);

    if (thread == 0 || thread == raisedThread)
        return;

    raisedThread = thread;
    BackgroundWork::start ("Realtime Audio", [thread] { RealtimePriority::raise (thread); });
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
    applyToServerStream();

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
    raiseAudioThread();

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
    const auto ticksForLoss = serverStream() != nullptr ? silentTicksForLossOfServerStream : silentTicksForLoss;

    if (device != nullptr && (silentTicks >= ticksForLoss || ! device->isPlaying()))
        declareLost();
    else
        pace();
}
