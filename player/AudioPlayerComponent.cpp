#include "player/AudioPlayerComponent.h"
#include "device/PulseAudioIODeviceType.h"
#include "formats/AudioFormats.h"
#include "formats/InputSources.h"
#include "player/StereoDownmixReader.h"

AudioPlayerComponent::AudioPlayerComponent()
    : juce::TimeSliceThread ("Audio Player Thread")
{
    registerAudioFormats (formatManager);
    PulseAudioIODeviceType::addTo (deviceManager);
    deviceManager.addAudioCallback (&sourcePlayer);
    deviceManager.initialiseWithDefaultDevices (0, 2); // no device is a valid state: stay silent
    deviceRecovery.watch();
    playbackOutput.deviceOpened();
    rebuildPlaybackChain();
    startThread();

    setOpaque (true);
    addAndMakeVisible (loadButton);
    addAndMakeVisible (playButton);
    addAndMakeVisible (gainSlider);

    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colours::lightblue);
    loadButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);

    playButton.setButtonText ("Play");
    playButton.setColour (juce::TextButton::buttonColourId, juce::Colours::lightgreen);
    playButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);

    gainSlider.setRange (0.0, 100.0, 1.0);
    gainSlider.setValue (100.0, juce::sendNotificationAsync);

    loadButton.onClick = [this] { chooseAudioFile(); };
    playButton.onClick = [this]
    {
        if (isPlaying())
            stop();
        else
            play();
    };
    gainSlider.onValueChange = [this]
    {
        sourcePlayer.setGain ((float) gainSlider.getValue() / 100.0f);
        notify ([] (Listener& l) { l.volumeChanged(); });
    };

    addAndMakeVisible (thumbnailComponent);
    thumbnailComponent.onSeek = [this] (double seconds) { seek (seconds); };
    thumbnailComponent.outputDelay = [this] { return playbackOutput.queuedSeconds(); };
    thumbnailComponent.addChangeListener (this);
}

AudioPlayerComponent::~AudioPlayerComponent()
{
    // Work in the background on the file (an open, the waveform) is given up first, so
    // that nothing it reports back reaches members already gone.
    readerOpener.cancel();
    thumbnailComponent.stopBuilding();

    signalThreadShouldExit();
    stopPlayback();
    deviceManager.removeAudioCallback (&sourcePlayer);
    waitForThreadToExit (10000);
    sourcePlayer.setSource (nullptr);
    playState.removeListener (this);
}

//==============================================================================
void AudioPlayerComponent::paint (juce::Graphics& g)
{
    g.setColour (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).darker());
    g.fillRect (getLocalBounds());
}

void AudioPlayerComponent::resized()
{
    layOutControls();
}

void AudioPlayerComponent::layOutControls()
{
    playButton.setBounds (20, 210, 160, 50);
    loadButton.setBounds (220, 210, 160, 50);
    gainSlider.setBounds (440, 210, 420, 40);
    thumbnailComponent.setBounds (16, 15, 850, 170);
}

//==============================================================================
void AudioPlayerComponent::rebuildPlaybackChain()
{
    if (transportSource == nullptr)
    {
        transportSource = std::make_unique<juce::AudioTransportSource>();
        transportSource->addChangeListener (this);

        if (reader != nullptr)
        {
            if (deviceManager.getCurrentAudioDevice() != nullptr)
            {
                // One second of the file, read ahead on our thread. JUCE's own read-ahead
                // holds a lock across each read that the audio thread also takes. The
                // transport converts the rate after it: the ring holds the file's frames.
                const auto fileRate = reader->format().sampleRate;
                readAhead = std::make_unique<ReadAheadSource> (*reader, *this, juce::roundToInt (fileRate));
                transportSource->setSource (readAhead.get(), 0, nullptr, fileRate);
                thumbnailComponent.setTransportSource (transportSource.get());
            }
        }
    }

    // The source player must let go of the old stage before it is deleted; the new one
    // is prepared inside setSource before the audio thread can reach it.
    sourcePlayer.setSource (nullptr);
    dspBlocks.reset();
    dspBlocks = std::make_unique<DSPAudioBlocks> (transportSource.get());
    sourcePlayer.setSource (dspBlocks.get());
}

//==============================================================================
void AudioPlayerComponent::startPlayback()
{
    if (reader == nullptr)
        return;

    // After a lost device, Play is the moment to look for it again. With none at all,
    // nothing would be heard: say so, and stay stopped.
    if (! deviceRecovery.reopenIfLost())
    {
        showWarning ("No sound output", "No audio output device is available");
        return;
    }

    const auto position = transportSource->getCurrentPosition();

    if (position >= transportSource->getLengthInSeconds() || position < 0.0)
        transportSource->setPosition (0.0);

    waitForReadAhead();
    transportSource->start();
    playbackOutput.setPlaying (true);
    playState = true;
    showPlayButton (true);
    transportChanged();
}

void AudioPlayerComponent::stopPlayback()
{
    playState = false;

    if (transportSource != nullptr)
    {
        transportSource->stop();
        transportSource->setPosition (0.0);
        showPlayButton (false);
    }

    playbackOutput.setPlaying (false);

    transportChanged();
}

void AudioPlayerComponent::transportChanged()
{
    thumbnailComponent.followTransport();
    notify ([] (Listener& l) { l.playbackChanged(); });
}

void AudioPlayerComponent::showPlayButton (bool playing)
{
    playButton.setButtonText (playing ? "Stop" : "Play");
    playButton.setColour (juce::TextButton::buttonColourId, playing ? juce::Colours::lightsalmon : juce::Colours::lightgreen);
}

void AudioPlayerComponent::deviceLost()
{
    // Stopped at once, where it stood: taking the transport's source stops it without
    // waiting for a callback that won't come, and the chain is built afresh at that place
    // (a device that comes back gets it again, and the next Play goes on from there).
    const auto position = getPosition();

    if (transportSource != nullptr)
        transportSource->setSource (nullptr);

    playState = false;
    showPlayButton (false);

    // On screen now, not at the next paint: rebuilding the chain takes its moment.
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();

    rebuildPlaybackChainAt (position);
}

void AudioPlayerComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The transport stops by itself at the end of the file: make that a full stop.
    if ((bool) playState.getValue() && ! transportSource->isPlaying())
        stopPlayback();
}

//==============================================================================
void AudioPlayerComponent::chooseAudioFile()
{
    // A second click finds the dialog that is open already. One that closed just before
    // the click gives its answer first (a click right after the dialog did nothing).
    if (fileChooser != nullptr && fileChooser->bringToFront())
        return;

    // "*.wav;*.mp3;*.aif" first, matched regardless of case as other systems' dialogs do
    // (recorders name their takes TAKE.WAV); then everything the readers take, and all files.
    const auto caseBlind = [] (const juce::StringArray& extensions)
    {
        juce::StringArray patterns;

        for (const auto& extension : extensions)
            patterns.addIfNotAlreadyThere (AudioFileDialog::caseBlindPattern (extension.trimCharactersAtStart ("*")));

        return patterns;
    };

    juce::StringArray everything;

    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
        everything.addArray (formatManager.getKnownFormat (i)->getFileExtensions());

    fileChooser = std::make_unique<AudioFileDialog> ("Select an audio file...", std::vector<AudioFileDialog::Filter> {
        { "Audio files (*.wav;*.mp3;*.aif)", caseBlind ({ ".wav", ".mp3", ".aif" }) },
        { "All audio files", caseBlind (everything) },
        { "All files", juce::StringArray ("*") },
    });

    // In the loaded file's folder, else the home folder.
    fileChooser->launch (this, loadedURL.isLocalFile() ? loadedURL.getLocalFile().getParentDirectory() : juce::File(), [this] (const juce::URL& chosen)
    {
        fileChooser.reset();

        if (! chosen.isEmpty())
            loadAudioURL (chosen);
    });
}

void AudioPlayerComponent::loadAudioURL (const juce::URL& url, AfterLoad then)
{
    // The choice takes effect at once: the old file stops and its chain goes before the
    // new one opens (its waveform stays until the new one shows). Another choice in the
    // meantime drops this open.
    takeDownPlaybackChain();
    reader.reset();
    loadedURL = {};
    tags = {};

    readerOpener.open (url, [this, url, then] (ReaderOpener::Opened opened)
    {
        const auto shape = opened.reader != nullptr ? WaveformBuilder::Shape::of (*opened.reader) : WaveformBuilder::Shape();

        if (useReader (std::move (opened.reader)))
        {
            thumbnailComponent.setSourceURL (url, std::move (opened.source), shape);
            loadedURL = url;
            ++loadNumber;
            tags = std::move (opened.tags);
            const auto title = tags.title.empty() ? url.getLocalFile().getFileName() : juce::String (juce::CharPointer_UTF8 (tags.title.c_str()));
            const auto artist = tags.artists.empty() ? juce::String() : juce::String (juce::CharPointer_UTF8 (tags.artists.front().c_str()));
            playbackOutput.setMediaName (title, artist);

            if (then == AfterLoad::play)
                play();
        }
        else
        {
            showWarning ("Error loading file", "Unable to load audio file");
        }

        notify ([] (Listener& l) { l.trackChanged(); });
    });

    notify ([] (Listener& l) { l.trackChanged(); });
}

void AudioPlayerComponent::showWarning (const juce::String& title, const juce::String& message)
{
    messageBox = ScopedMessageBox::showAsync (juce::MessageBoxOptions()
                                                  .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                  .withTitle (title)
                                                  .withMessage (message)
                                                  .withButton ("OK"),
                                              nullptr);

    notify ([this] (Listener& l) { l.messageBoxShown (*messageBox.getAlertWindow()); });
}

void AudioPlayerComponent::deviceReopened()
{
    playbackOutput.deviceOpened();

    // The old chain's read-ahead was prepared for the lost device.
    rebuildPlaybackChainAt (getPosition());
}

void AudioPlayerComponent::rebuildPlaybackChainAt (double position)
{
    // Stopped, over the same reader, as a load would build it, at that position.
    takeDownPlaybackChain();
    rebuildPlaybackChain();

    if (reader != nullptr && position > 0.0)
        transportSource->setPosition (juce::jmin (position, getLength()));

    transportChanged();
}

void AudioPlayerComponent::waitForReadAhead()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A moment's wait on a file that reads quickly (a stuck one gives silence): the device
    // then asks for its whole buffer at once, and that starts with the file, not a gap.
    if (readAhead != nullptr && reader != nullptr)
    {
        readAhead->wake();
        readAhead->waitUntilReady (juce::roundToInt (reader->format().sampleRate * readyBeforePlaySeconds), readyWaitMilliseconds);
    }
}

void AudioPlayerComponent::takeDownPlaybackChain()
{
    const auto wasPlaying = isPlaying();
    stopPlayback();

    if (wasPlaying)
        playbackOutput.dropQueued();

    sourcePlayer.setSource (nullptr);
    thumbnailComponent.setTransportSource (nullptr);
    transportSource.reset();
    readAhead.reset();
}

bool AudioPlayerComponent::useReader (std::unique_ptr<juce::AudioFormatReader> newReader)
{
    takeDownPlaybackChain();

    // Nothing reads the old file any more: let it go, whether or not a new one opened.
    reader.reset();

    if (newReader == nullptr)
    {
        loadedURL = {};
        return false;
    }

    // More than two channels are mixed down to the two outputs, so that all are heard.
    if (newReader->numChannels > 2)
        newReader = std::make_unique<StereoDownmixReader> (std::move (newReader));

    // A file system that stops answering must cost a gap in the sound, never a stuck
    // audio, read-ahead or message thread.
    reader = std::make_unique<AbandonableReader> (std::move (newReader), ReadAheadSource::numChannels,
                                                  ReadAheadSource::chunkFrames);
    rebuildPlaybackChain();
    layOutControls();
    return true;
}

//==============================================================================
double AudioPlayerComponent::getPosition() const
{
    if (transportSource == nullptr)
        return 0.0;

    // While playing, what is heard: the device's queue runs ahead of it.
    const auto delay = transportSource->isPlaying() ? playbackOutput.queuedSeconds() : 0.0;
    return juce::jmax (0.0, transportSource->getCurrentPosition() - delay);
}

double AudioPlayerComponent::getLength() const
{
    // The reader knows the length with or without an audio device.
    if (reader == nullptr || reader->format().sampleRate <= 0.0)
        return 0.0;

    return (double) reader->format().lengthInSamples / reader->format().sampleRate;
}

double AudioPlayerComponent::getVolume() const
{
    return gainSlider.getValue() / 100.0;
}

void AudioPlayerComponent::setVolume (double volume)
{
    gainSlider.setValue (juce::jlimit (0.0, 100.0, std::round (volume * 100.0)), juce::sendNotificationSync);
}

void AudioPlayerComponent::play()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isPlaying())
        startPlayback();
}

void AudioPlayerComponent::pause()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isPlaying() || transportSource == nullptr)
        return;

    transportSource->stop();
    playbackOutput.setPlaying (false);

    // What the device had queued was never heard: play resumes from what was.
    if (const auto unheard = playbackOutput.dropQueued(); unheard > 0.0)
        transportSource->setPosition (juce::jmax (0.0, transportSource->getCurrentPosition() - unheard));

    playState = false;
    showPlayButton (false);
    transportChanged();
}

void AudioPlayerComponent::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isPlaying())
    {
        stopPlayback();
        playbackOutput.dropQueued();
    }
    else if (transportSource != nullptr && getPosition() != 0.0)
        seek (0.0);
}

void AudioPlayerComponent::seek (double seconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! hasFile() || transportSource == nullptr)
        return;

    // Past the end would play nothing: the end itself stops and rewinds as the file's end does.
    const auto target = juce::jlimit (0.0, getLength(), seconds);

    // While playing, the target is read before the device asks on. One that queues much
    // drops what it holds after the seek, so there nothing of the target plays before it is
    // read (the audio thread makes silence meanwhile, without waiting for the device's
    // lock); then the drop, and what the device asks for next starts at the very target.
    const auto playing = isPlaying() && readAhead != nullptr;
    const auto hold = playing && playbackOutput.queuesMuch();

    if (hold)
        readAhead->setHeld (true);

    {
        // Never in the middle of an audio callback.
        const juce::ScopedLock sl (deviceManager.getAudioCallbackLock());
        transportSource->setPosition (target);
    }

    if (playing)
        waitForReadAhead();

    playbackOutput.dropQueued ([this, hold]
    {
        if (hold)
            readAhead->setHeld (false);
    });

    notify ([target] (Listener& l) { l.seeked (target); });
    transportChanged();
}
