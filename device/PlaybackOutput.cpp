/*
 * Passes play state, names and drops to the open device's queue, looked up afresh on each use
 * because recovery may close and reopen the device in between. State is stored first, so
 * deviceOpened() can replay it.
 */
#include "device/PlaybackOutput.h"

PlaybackOutput::PlaybackOutput (juce::AudioDeviceManager& dm)
    : deviceManager (dm)
{
}

QueuedOutput* PlaybackOutput::queue() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return QueuedOutput::of (deviceManager.getCurrentAudioDevice());
}

void PlaybackOutput::setPlaying (bool isPlaying)
{
    playing = isPlaying;

    if (auto* q = queue())
        q->setResting (! playing);
}

void PlaybackOutput::setMediaName (const juce::String& title, const juce::String& artist)
{
    mediaTitle = title;
    mediaArtist = artist;

    if (auto* q = queue())
        q->setMediaName (mediaTitle, mediaArtist);
}

void PlaybackOutput::deviceOpened()
{
    if (auto* q = queue())
    {
        q->setResting (! playing);
        q->setMediaName (mediaTitle, mediaArtist);
    }
}

double PlaybackOutput::dropQueued (const std::function<void()>& change)
{
    // The queue runs the change itself, under its stream's lock, so it must not run again here.
    if (auto* q = queue())
        return q->dropQueued (change);

    // Other devices queue a block or two: the change is heard at once anyway.
    if (change != nullptr)
        change();

    return 0.0;
}

double PlaybackOutput::queuedSeconds() const
{
    // Varies from call to call, and is 0 while the stream is corked.
    if (auto* q = queue())
        return q->getLatencySeconds();

    return 0.0;
}
