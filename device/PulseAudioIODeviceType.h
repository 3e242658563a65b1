#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The sound server (PulseAudio, or PipeWire through its PulseAudio service) as a device
    type: one output, the server's default sink, listed only while a server answers. */
class PulseAudioIODeviceType  : public juce::AudioIODeviceType
{
public:
    PulseAudioIODeviceType();

    static constexpr const char* defaultOutputName = "Default output";

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override         { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override                { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** The types the program plays through, best first: the sound server where one
        answers, then ALSA, then JACK. */
    static void addTo (juce::AudioDeviceManager& deviceManager);

private:
    double serverRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PulseAudioIODeviceType)
};
