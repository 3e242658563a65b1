#pragma once

#include "app/MainComponent.h"
#include "support/MessageLoop.h"

/** While it exists, calls the function whenever the player's file is chosen, loaded or refused. */
struct TrackChanges  : public AudioPlayerComponent::Listener
{
    TrackChanges (AudioPlayerComponent& p, std::function<void()> f) : player (p), onChange (std::move (f))    { player.addListener (this); }
    ~TrackChanges() override                                                                                  { player.removeListener (this); }
    void trackChanged() override    { onChange(); }

    AudioPlayerComponent& player;
    std::function<void()> onChange;
};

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
    const juce::AudioFormatReader* reader() const       { return player.reader != nullptr ? &player.reader->format() : nullptr; }
    ReadAheadSource* readAhead() const                  { return player.readAhead.get(); }
    juce::AudioTransportSource* transport() const       { return player.transportSource.get(); }
    DSPAudioBlocks* stage() const                       { return player.dspBlocks.get(); }

    /** What the player would play from `start`: taken from its read-ahead as the audio
        thread takes it, or, without an audio device, from its reader as the read-ahead
        would read it. Only while stopped, when nothing else takes either. */
    juce::AudioBuffer<float> played (juce::int64 start, int frames) const
    {
        juce::AudioBuffer<float> out (2, frames);
        out.clear();

        if (isPlaying())
            return out;

        if (auto* r = player.readAhead.get())
        {
            r->setNextReadPosition (start);

            if (r->waitUntilReady (frames, 10000))
                r->getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        }
        else if (player.reader != nullptr)
        {
            for (int done = 0; done < frames;)
            {
                const auto count = juce::jmin (frames - done, ReadAheadSource::chunkFrames);

                if (! player.reader->read (start + done, count, 10000))
                    break;

                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, done, player.reader->result(), ch, 0, count);

                done += count;
            }
        }

        return out;
    }

    /** Plays from a reader that the test made. */
    bool useReader (std::unique_ptr<juce::AudioFormatReader> r) const   { return player.useReader (std::move (r)); }

    bool showsErrorBox() const                          { return player.messageBox.isShowing(); }
    juce::AlertWindow* errorBox() const                 { return player.messageBox.getAlertWindow(); }

    /** Loads the file as the program does (opened off the message thread) and runs the
        message loop until the open has answered; true if the file is now loaded. */
    bool load (const juce::URL& url) const
    {
        int changes = 0;
        const TrackChanges answers (player, [&] { ++changes; });
        player.loadAudioURL (url); // the choice itself is the first change, the answer the second
        const auto answered = MessageLoop::runUntil ([&] { return changes >= 2; }, 60000);
        return answered && player.hasFile();
    }

    AudioPlayerComponent& player;
};
