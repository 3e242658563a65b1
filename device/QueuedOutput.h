#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** What a device that queues much (the sound server's stream, a few hundred milliseconds)
    offers beyond juce::AudioIODevice: its queue, its rest and its name. Such a device
    registers itself, so that others find it from the device they hold without knowing its
    class. Devices that queue a block or two have none. */
class QueuedOutput
{
public:
    virtual ~QueuedOutput();

    /** The queue of this device, or nullptr if it has none. */
    static QueuedOutput* of (const juce::AudioIODevice* device);

    /** While resting, the stream stops asking for audio once what was played before has
        been heard, so that the server may suspend the sound card. Message thread. */
    virtual void setResting (bool shouldRest) = 0;
    virtual bool isResting() = 0;

    /** What the sound settings show as playing. Message thread. */
    virtual void setMediaName (const juce::String& title, const juce::String& artist) = 0;

    /** Calls change (if any) while no audio is being made, then drops what is queued and
        not yet heard, so that what follows the change is heard at once; a stream that
        should rest rests now. Returns how many seconds were dropped, never heard. The
        change must not wait: the device's audio thread waits for it. Message thread. */
    virtual double dropQueued (const std::function<void()>& change) = 0;

    /** How long audio made now takes to be heard. Message thread. */
    virtual double getLatencySeconds() = 0;

    /** Called at once, on the device's own thread, when the server or the stream goes away. */
    virtual void setFailureCallback (std::function<void()> onFailure) = 0;

protected:
    explicit QueuedOutput (const juce::AudioIODevice& device);

private:
    const juce::AudioIODevice& device;

    JUCE_DECLARE_NON_COPYABLE (QueuedOutput)
};
