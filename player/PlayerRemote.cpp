/*
 * Lets code outside the player's own controls drive it, and turns the player's changes into
 * listener calls. Commands go straight to the AudioPlayerComponent, while news comes back through
 * a Value listener, a slider listener and three callbacks, all ending in notify. No playback state
 * is cached here: queries read the player's reader, transport and slider when asked. The player is
 * held by reference and unhooked in the destructor, so it must outlive this object.
 */
#include "player/PlayerRemote.h"

PlayerRemote::PlayerRemote (AudioPlayerComponent& p)
    : player (p)
{
    player.playState.addListener (this);
    player.gainSlider.addListener (this);
    player.onTrackChanged = [this] { notify ([] (Listener& l) { l.trackChanged(); }); };
    player.onMessageBoxShown = [this] (juce::Component& box) { notify ([&box] (Listener& l) { l.messageBoxShown (box); }); };
    player.thumbnailComponent.onSeek = [this] (double seconds)
    {
        notify ([seconds] (Listener& l) { l.seeked (seconds); });
        notify ([] (Listener& l) { l.playbackChanged(); });
    };
}

PlayerRemote::~PlayerRemote()
{
    // These callbacks capture this, so a seek or load after destruction would call into a dead
    // object if they stayed set.
    player.thumbnailComponent.onSeek = nullptr;
    player.onTrackChanged = nullptr;
    player.onMessageBoxShown = nullptr;
    player.gainSlider.removeListener (this);
    player.playState.removeListener (this);
}

bool PlayerRemote::hasFile() const      { return player.readerSource != nullptr; }
bool PlayerRemote::isPlaying() const    { return (bool) player.playState.getValue(); }

double PlayerRemote::getPosition() const
{
    return player.transportSource != nullptr ? player.transportSource->getCurrentPosition() : 0.0;
}

double PlayerRemote::getLength() const
{
    // The reader knows the length with or without an audio device.
    return player.reader != nullptr && player.reader->sampleRate > 0.0
               ? (double) player.reader->lengthInSamples / player.reader->sampleRate : 0.0;
}

double PlayerRemote::getVolume() const    { return player.gainSlider.getValue() / 100.0; }

void PlayerRemote::setVolume (double volume)
{
    // Rounding gives whole percents: 0.256 becomes 26 and reads back as 0.26, while 1.5 is held at
    // 100. A changed value reaches volumeChanged before this returns.
    player.gainSlider.setValue (juce::jlimit (0.0, 100.0, std::round (volume * 100.0)), juce::sendNotificationSync);
}

void PlayerRemote::play()
{
    if (! isPlaying())
        player.startPlayback();
}

void PlayerRemote::pause()
{
    if (! isPlaying() || player.transportSource == nullptr)
        return;

    player.transportSource->stop();
    player.playState = false;
    player.showPlayButton (false);
}

void PlayerRemote::playPause()
{
    if (isPlaying())
        pause();
    else
        play();
}

void PlayerRemote::stop()
{
    if (isPlaying())
        player.stopPlayback();
    else if (player.transportSource != nullptr && getPosition() != 0.0)
        seekTo (0.0);
}

void PlayerRemote::seekTo (double seconds)
{
    auto* transport = player.transportSource.get();

    if (! hasFile() || transport == nullptr)
        return;

    // Past the end would play nothing: the end itself stops and rewinds as the file's end does.
    const auto target = juce::jlimit (0.0, getLength(), seconds);

    {
        // The lock keeps the audio callback out while the position moves. Its scope ends before
        // the listeners are told, so their work does not hold up audio.
        const juce::ScopedLock sl (player.deviceManager.getAudioCallbackLock());
        transport->setPosition (target);
    }

    notify ([target] (Listener& l) { l.seeked (target); });
    notify ([] (Listener& l) { l.playbackChanged(); });
}

void PlayerRemote::chooseFile()                  { player.chooseAudioFile(); }
void PlayerRemote::load (const juce::URL& url)   { player.loadChosenURL (url); }

void PlayerRemote::valueChanged (juce::Value&)
{
    notify ([] (Listener& l) { l.playbackChanged(); });
}

void PlayerRemote::sliderValueChanged (juce::Slider*)
{
    notify ([] (Listener& l) { l.volumeChanged(); });
}
