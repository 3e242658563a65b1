#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include "common/DelayedCall.h"
#include "device/DeviceRecovery.h"
#include "dsp/DSPAudioBlocks.h"
#include "formats/ReaderOpener.h"
#include "player/AudioFileDialog.h"
#include "player/ScopedMessageBox.h"
#include "waveform/AudioThumbnailComponent.h"

/** The whole player: waveform view, controls, audio device and the playback chain
    reader -> reader source -> transport -> low-pass stage -> source player -> device. */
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

    /** Replaces the playback chain with one for the file at the URL, opening it on this
        thread. Returns false, leaving nothing to play, if the file can't be opened or decoded. */
    bool loadAudioURL (const juce::URL& url);

private:
    friend struct AudioPlayerProbe;
    friend class PlayerRemote;

    void rebuildPlaybackChain();
    void startPlayback();
    void stopPlayback();
    void showPlayButton (bool playing);
    void deviceLost();
    void deviceReopened();
    void chooseAudioFile();
    void loadChosenURL (const juce::URL& url);
    bool useReader (std::unique_ptr<juce::AudioFormatReader> newReader);
    void takeDownPlaybackChain();
    void layOutControls();

    static constexpr int readDeadlineMilliseconds = 500;

    AudioThumbnailComponent thumbnailComponent { deviceManager, formatManager };
    juce::TextButton loadButton { "Load File" };
    juce::TextButton playButton { "Play" };
    juce::Slider gainSlider;
    std::unique_ptr<AudioFileDialog> fileChooser;
    ScopedMessageBox messageBox;
    juce::AudioDeviceManager deviceManager;
    juce::AudioFormatManager formatManager;
    juce::AudioSourcePlayer sourcePlayer;
    juce::Value playState { false };
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<juce::AudioTransportSource> transportSource;
    std::unique_ptr<DSPAudioBlocks> dspBlocks;
    ReaderOpener readerOpener; // a chosen file opens off the message thread
    DeviceRecovery deviceRecovery { deviceManager, [this] { deviceLost(); }, [this] { deviceReopened(); } };
    DelayedCall stopAfterDeviceLoss { [this] { stopPlayback(); } };
    std::function<void()> onTrackChanged; // the file chosen, loaded or refused: for the desktop's controls
    std::function<void (juce::Component&)> onMessageBoxShown; // the box is a window of the player's too
    juce::URL loadedURL;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayerComponent)
};
