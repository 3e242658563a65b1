#pragma once

#include "player/AudioPlayerComponent.h"

/** The player as the desktop reaches it besides its own controls (keys, dropped files,
    media keys): the operations a remote control needs, and what changed. Everything
    happens on the message thread, through the same operations the buttons use. */
class PlayerRemote  : private juce::Value::Listener,
                      private juce::Slider::Listener
{
public:
    struct Listener
    {
        virtual ~Listener() = default;

        /** Playing or not, or the position moved while stopped (a pause becomes a stop). */
        virtual void playbackChanged() {}

        /** A file was chosen, loaded or refused. */
        virtual void trackChanged() {}

        virtual void volumeChanged() {}

        /** The position jumped (a drag, a key, a remote): where to, in seconds. */
        virtual void seeked (double seconds) { juce::ignoreUnused (seconds); }

        /** The player put up a box (a failed load): a window of its own. */
        virtual void messageBoxShown (juce::Component& box) { juce::ignoreUnused (box); }
    };

    explicit PlayerRemote (AudioPlayerComponent& player);
    ~PlayerRemote() override;

    void addListener (Listener* l)       { listeners.push_back (l); }
    void removeListener (Listener* l)    { listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end()); }

    bool hasFile() const;
    bool isPlaying() const;
    double getPosition() const;
    double getLength() const;
    juce::URL getURL() const             { return player.loadedURL; }

    /** 0 to 1, in the slider's whole-percent steps. */
    double getVolume() const;
    void setVolume (double volume);

    /** Plays from where the position stands (as the Play button does). */
    void play();

    /** Stops where it is: no rewind, the button reads "Play", and play resumes there. */
    void pause();
    void playPause();

    /** The Stop button: stops and rewinds. */
    void stop();

    /** Moves the position, clamped to the file. At the end, playing stops and rewinds. */
    void seekTo (double seconds);
    void seekBy (double seconds)         { seekTo (getPosition() + seconds); }

    /** The Load File button's click. */
    void chooseFile();

    /** Loads the file exactly as one chosen in the dialog. */
    void load (const juce::URL& url);

private:
    void valueChanged (juce::Value&) override;
    void sliderValueChanged (juce::Slider*) override;

    AudioPlayerComponent& player;
    template <typename Call>
    void notify (Call&& call) const
    {
        for (auto* l : std::vector<Listener*> (listeners)) // a listener may remove itself
            call (*l);
    }

    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerRemote)
};
