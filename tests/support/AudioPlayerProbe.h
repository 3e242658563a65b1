#pragma once

#include "app/MainComponent.h"

/** Lets tests look inside the player the way a debugger would. */
struct AudioPlayerProbe
{
    explicit AudioPlayerProbe (AudioPlayerComponent& p) : player (p) {}
    explicit AudioPlayerProbe (MainComponent& m) : player (m.audioPlayer) {}

    AudioThumbnailComponent& thumbnail() const          { return player.thumbnailComponent; }
    juce::TextButton& loadButton() const                { return player.loadButton; }
    juce::TextButton& playButton() const                { return player.playButton; }
    juce::Slider& gainSlider() const                    { return player.gainSlider; }
    juce::AudioDeviceManager& deviceManager() const     { return player.deviceManager; }
    juce::AudioSourcePlayer& sourcePlayer() const       { return player.sourcePlayer; }
    bool isPlaying() const                              { return (bool) player.playState.getValue(); }
    juce::AudioFormatReader* reader() const             { return player.reader.get(); }
    juce::AudioFormatReaderSource* readerSource() const { return player.readerSource.get(); }
    juce::AudioTransportSource* transport() const       { return player.transportSource.get(); }
    DSPAudioBlocks* stage() const                       { return player.dspBlocks.get(); }

    /** Plays from a reader that the test made. */
    bool useReader (std::unique_ptr<juce::AudioFormatReader> r) const   { return player.useReader (std::move (r)); }

    /** Loads a file the way the file dialog's answer does: opened off the message thread. */
    void loadAsTheDialogDoes (const juce::URL& url) const    { player.loadChosenURL (url); }

    /** Called whenever a file is chosen, loaded or refused. */
    void onTrackChanged (std::function<void()> f) const    { player.onTrackChanged = std::move (f); }

    AudioPlayerComponent& player;
};
