/*
 * Lists the server's default sink as one output, whose presence hangs on a single stored rate.
 * Scanning fills that rate over a short-lived connection; listing names and creating a device read
 * it and give nothing while it is 0, so a scan has to come first.
 */
#include "device/PulseAudioIODeviceType.h"
#include "device/PulseAudioIODevice.h"

namespace
{
    // A local server answers in milliseconds; no server at all fails at once.
    constexpr int scanTimeoutMs = 1000;
}

PulseAudioIODeviceType::PulseAudioIODeviceType()
    : juce::AudioIODeviceType ("Sound server")
{
}

void PulseAudioIODeviceType::scanForDevices()
{
    PulseConnection connection;
    // Waits twice at worst: about a second for the connection and another for the rate.
    serverRate = connection.connect (scanTimeoutMs) ? connection.defaultOutputRate (scanTimeoutMs) : 0.0;
}

juce::StringArray PulseAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames || serverRate <= 0.0)
        return {};

    return { defaultOutputName };
}

int PulseAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Its devices carry its name as their type.
    return ! asInput && device != nullptr && device->getTypeName() == getTypeName() ? 0 : -1;
}

juce::AudioIODevice* PulseAudioIODeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    if (outputDeviceName != defaultOutputName || serverRate <= 0.0)
        return nullptr;

    return new PulseAudioIODevice (outputDeviceName, serverRate);
}

void PulseAudioIODeviceType::addTo (juce::AudioDeviceManager& deviceManager)
{
    // Added before the manager is initialised, or JUCE's default types come first: it makes those
    // only while its list is empty.
    deviceManager.addAudioDeviceType (std::make_unique<PulseAudioIODeviceType>());
    deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()));
    deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
}
