#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

class PulseAudioIODevice;

/** Notices when the open audio device stops calling back or says it stopped (its server
    died, the interface was unplugged: JUCE's ALSA device then neither reports an error nor
    stops), closes it,
    and reopens the default device when there is one again: on a timer, or at once when
    asked. With no device at the start, it looks for one the same way. */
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

    /** Whether anything plays. While nothing does, a device that can rest (the sound
        server's stream) stops asking for audio, and its own report tells of a loss. */
    void setPlaying (bool isPlaying);

    /** Calls change (if any) so that it is heard at once: a device that queues much (the
        sound server's stream) drops what it holds from before the change, and rests now if
        nothing plays. Returns how many seconds of queued audio were never heard. */
    double dropQueued (const std::function<void()>& change = {});

    /** What plays, for the sound settings to show (the server's stream's name), kept
        for a device reopened later. */
    void setMediaName (const juce::String& title, const juce::String& artist);

    /** How long audio made now takes to be heard, where the device queues much (the sound
        server's stream); 0 for devices that queue a block or two. */
    double queuedSeconds() const;


private:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void declareLost();
    void applyToServerStream();
    void openBestDevice();
    void pace();
    void raiseAudioThread();
    PulseAudioIODevice* serverStream() const;
    bool rests() const;

    juce::AudioDeviceManager& deviceManager;
    std::function<void()> onLost, onReopened;
    std::atomic<juce::uint32> callbacks { 0 };
    // The thread that renders audio, as it last called back, and the last one raised.
    std::atomic<pid_t> audioThread { 0 };
    pid_t raisedThread = 0;
    juce::uint32 callbacksAtLastTick = 0;
    int silentTicks = 0, ticksSinceRetry = 0;
    bool lost = false, closePending = false, playing = false;
    juce::String mediaTitle { "Ondrel Test" }, mediaArtist;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceRecovery)
};
