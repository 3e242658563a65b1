#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include "device/DeviceRecovery.h"
#include "device/PlaybackOutput.h"
#include "device/RealtimeAudioThread.h"
#include "dsp/DSPAudioBlocks.h"
#include "formats/ReaderOpener.h"
#include "player/AudioFileDialog.h"
#include "player/ReadAheadSource.h"
#include "player/ScopedMessageBox.h"
#include "waveform/AudioThumbnailComponent.h"

/** The whole player: waveform view, controls, audio device and the playback chain
    reader -> read-ahead -> transport -> low-pass stage -> source player -> device. */
class AudioPlayerComponent  : public juce::Component,
                              public juce::ChangeBroadcaster,
                              public juce::TimeSliceThread,
                              public juce::ChangeListener,
                              public juce::Value::Listener
{
public:
    AudioPlayerComponent();
    ~AudioPlayerComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueChanged (juce::Value&) override {}

    /** What the desktop's controls follow (keys, MPRIS). Called on the message thread. */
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

        /** The player put up a box (a failed load, no sound output): a window of its own. */
        virtual void messageBoxShown (juce::Component& box) { juce::ignoreUnused (box); }
    };

    void addListener (Listener* l)       { listeners.push_back (l); }
    void removeListener (Listener* l)    { listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end()); }

    // What the buttons, the waveform drag, the keys, a drop and MPRIS do, all on the
    // message thread.
    bool hasFile() const                 { return reader != nullptr; }
    bool isPlaying() const               { return (bool) playState.getValue(); }
    double getPosition() const;
    double getLength() const;
    const juce::URL& getURL() const      { return loadedURL; }

    /** Counts the files put in place, one a load (the same file loaded again too). */
    int getLoadNumber() const            { return loadNumber; }

    /** What the loaded file's tags say of it. */
    const TrackTags& getTags() const     { return tags; }

    /** 0 to 1, in the slider's whole-percent steps. */
    double getVolume() const;
    void setVolume (double volume);

    /** Plays from where the position stands (the Play button). */
    void play();

    /** Stops where it is: no rewind, the button reads "Play", and play resumes there. */
    void pause();
    void playPause()                     { if (isPlaying()) pause(); else play(); }

    /** The Stop button: stops and rewinds; when already stopped, rewinds. */
    void stop();

    /** Moves the position, clamped to the file. At the end, playing stops and rewinds. */
    void seek (double seconds);

    /** The Load File button: the dialog, and the chosen file loaded. */
    void chooseAudioFile();

    /** What follows a load: the file waits for Play, or plays at once. */
    enum class AfterLoad { wait, play };

    /** Loads the file as one chosen in the dialog: the old one stops at once, the new one
        opens off the message thread and then replaces the playback chain, or the error
        box says it could not be loaded. Another load in the meantime drops this one. */
    void loadAudioURL (const juce::URL& url, AfterLoad then = AfterLoad::wait);

private:
    friend struct AudioPlayerProbe;

    void rebuildPlaybackChain();
    void startPlayback();
    void stopPlayback();
    /** The line follows, and the listeners hear of it. */
    void transportChanged();
    void showPlayButton (bool playing);
    void deviceLost();
    void deviceReopened();
    bool useReader (std::unique_ptr<juce::AudioFormatReader> newReader);
    void takeDownPlaybackChain();
    void rebuildPlaybackChainAt (double position);
    void waitForReadAhead();
    void layOutControls();
    void showWarning (const juce::String& title, const juce::String& message);

    template <typename Call>
    void notify (Call&& call) const
    {
        // A listener may remove itself, or another, while it is told.
        for (auto* l : std::vector<Listener*> (listeners))
            if (std::find (listeners.begin(), listeners.end(), l) != listeners.end())
                call (*l);
    }

    static constexpr double readyBeforePlaySeconds = 0.35;
    static constexpr int readyWaitMilliseconds = 100;

    AudioThumbnailComponent thumbnailComponent { formatManager };
    juce::TextButton loadButton { "Load File" };
    juce::TextButton playButton { "Play" };
    juce::Slider gainSlider;
    std::unique_ptr<AudioFileDialog> fileChooser;
    ScopedMessageBox messageBox;
    juce::AudioDeviceManager deviceManager;
    juce::AudioFormatManager formatManager;
    juce::AudioSourcePlayer sourcePlayer;
    juce::Value playState { false };
    std::unique_ptr<AbandonableReader> reader;
    std::unique_ptr<ReadAheadSource> readAhead;
    std::unique_ptr<juce::AudioTransportSource> transportSource;
    std::unique_ptr<DSPAudioBlocks> dspBlocks;
    ReaderOpener readerOpener; // a chosen file opens off the message thread
    PlaybackOutput playbackOutput { deviceManager };
    RealtimeAudioThread realtimeAudioThread { deviceManager };
    DeviceRecovery deviceRecovery { deviceManager, [this] { deviceLost(); }, [this] { deviceReopened(); } };
    std::vector<Listener*> listeners;
    juce::URL loadedURL;
    int loadNumber = 0;
    TrackTags tags;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayerComponent)
};
