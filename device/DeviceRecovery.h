#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Notices when the open audio device stops calling back or says it stopped (its server
    died, the interface was unplugged: JUCE's ALSA device then neither reports an error nor
    stops), closes it, and reopens the default device when there is one again: on a timer,
    or at once when asked. With no device at the start, it looks for one the same way.
    A device that rests (the sound server's stream while nothing plays) stops calling back
    without being lost: its own report tells of a loss, and it is looked at rarely. */
class DeviceRecovery  : private juce::AudioIODeviceCallback,
                        private juce::Timer,
                        private juce::AsyncUpdater
{
public:
    /** onLost and onReopened are called on the message thread. */
    DeviceRecovery (juce::AudioDeviceManager& deviceManager,
                    std::function<void()> onLost, std::function<void()> onReopened);
    ~DeviceRecovery() override;

    /** Starts watching the device that is open now, or looking for one if none is. */
    void watch();

    /** If the device was lost, tries to reopen it now. True while a device is open. */
    bool reopenIfLost();


private:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void declareLost();
    void listenForFailure();
    void openBestDevice();
    void pace();
    bool rests() const;

    juce::AudioDeviceManager& deviceManager;
    std::function<void()> onLost, onReopened;
    std::atomic<juce::uint32> callbacks { 0 };
    juce::uint32 callbacksAtLastTick = 0;
    int silentTicks = 0, ticksSinceRetry = 0;
    bool lost = false, closePending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceRecovery)
};
