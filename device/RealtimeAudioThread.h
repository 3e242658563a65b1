#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Makes whichever thread renders the open device's audio real-time, as it starts: the
    sound server stream's mainloop thread, JUCE's ALSA thread (which JUCE leaves at normal
    priority on Linux), the JACK client's. It learns the thread from the first callback
    after a device starts, and asks off the message thread, since asking may wait for the
    system bus. */
class RealtimeAudioThread  : private juce::AudioIODeviceCallback,
                             private juce::Timer
{
public:
    explicit RealtimeAudioThread (juce::AudioDeviceManager& deviceManager);
    ~RealtimeAudioThread() override;

private:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}
    void timerCallback() override;

    juce::AudioDeviceManager& deviceManager;
    std::atomic<pid_t> renderingThread { 0 };
    pid_t raisedThread = 0;
    int ticksWaited = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealtimeAudioThread)
};
