#pragma once

#include "device/QueuedOutput.h"

/** The player's hold on what its output device queues: a change is heard at once, the
    line is placed where the sound is, the sound server's stream rests while nothing plays
    and carries the name of what does. For devices that queue a block or two, all of it is
    nothing to do. Message thread only. */
class PlaybackOutput
{
public:
    explicit PlaybackOutput (juce::AudioDeviceManager& deviceManager);

    /** Whether anything plays: while nothing does, a server stream rests. */
    void setPlaying (bool isPlaying);

    /** What plays, for the sound settings to show, kept for a device opened later. */
    void setMediaName (const juce::String& title, const juce::String& artist);

    /** Call when a device has been opened: it gets what the ones before it were told. */
    void deviceOpened();

    /** Calls change (if any) so that it is heard at once: a device that queues much drops
        what it holds from before the change, and rests now if nothing plays. Returns how
        many seconds of queued audio were never heard. The change must not wait. */
    double dropQueued (const std::function<void()>& change = {});

    /** Whether the open device queues much (the sound server's stream): what it holds
        when the player changes is dropped. */
    bool queuesMuch() const                 { return queue() != nullptr; }

    /** How long audio made now takes to be heard; 0 for devices that queue little. */
    double queuedSeconds() const;

private:
    QueuedOutput* queue() const;

    juce::AudioDeviceManager& deviceManager;
    bool playing = false;
    juce::String mediaTitle { "Ondrel Test" }, mediaArtist;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackOutput)
};
