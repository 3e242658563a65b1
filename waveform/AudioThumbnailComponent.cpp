#include "waveform/AudioThumbnailComponent.h"
#include "formats/InputSources.h"

AudioThumbnailComponent::AudioThumbnailComponent (juce::AudioDeviceManager& dm,
                                                  juce::AudioFormatManager& formatManager)
    : deviceManager (dm),
      thumbnail (128, formatManager, thumbnailCache)
{
    thumbnail.addChangeListener (this);
}

AudioThumbnailComponent::~AudioThumbnailComponent()
{
    thumbnail.removeChangeListener (this);
}

void AudioThumbnailComponent::setTransportSource (juce::AudioTransportSource* newSource)
{
    transportSource = newSource;

    struct ResetCallback  : public juce::CallbackMessage
    {
        explicit ResetCallback (AudioThumbnailComponent& o) : owner (&o) {}

        void messageCallback() override
        {
            // The view may have been deleted while the message was queued.
            if (owner == nullptr)
                return;

            owner->playPosition = 0.0;
            owner->repaint();

            // Read the pointer now: a later call may have replaced it since posting.
            if (owner->transportSource != nullptr)
                owner->startTimer (40);
            else
                owner->stopTimer();
        }

        juce::Component::SafePointer<AudioThumbnailComponent> owner;
    };

    (new ResetCallback (*this))->post();
}

void AudioThumbnailComponent::setSourceURL (const juce::URL& url)
{
    auto source = createInputSourceFor (url);

    // The same file, unchanged since, keeps its waveform; a rewritten one gets a new one.
    if (url == sourceURL && source->hashCode() == sourceIdentity)
        return;

    sourceURL = url;
    sourceIdentity = source->hashCode();
    thumbnail.setSource (source.release());
}

void AudioThumbnailComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (transportSource == nullptr)
        return;

    // Never move the position in the middle of an audio callback.
    const juce::ScopedLock sl (deviceManager.getAudioCallbackLock());
    const auto seconds = juce::jmax (0, e.x) / (double) getWidth() * transportSource->getLengthInSeconds();
    transportSource->setPosition (seconds);
}

void AudioThumbnailComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::lightblue);
    g.setColour (juce::Colours::darkgrey);

    const auto totalLength = thumbnail.getTotalLength();

    if (totalLength > 0.0)
    {
        thumbnail.drawChannels (g, getLocalBounds().reduced (2), 0.0, totalLength, 1.0f);

        g.setColour (juce::Colours::red);
        g.fillRect (juce::Rectangle<float> ((float) (getWidth() * playPosition), 0.0f,
                                            1.0f, (float) getHeight()));
    }
    else
    {
        g.setColour (juce::Colours::black);
        g.drawFittedText ("No audio file loaded.\nPlease click the \"Load File...\" button.",
                          getLocalBounds(), juce::Justification::centred, 2);
    }
}

void AudioThumbnailComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void AudioThumbnailComponent::timerCallback()
{
    if (transportSource == nullptr)
        return;

    // Scaled by what plays, not by the waveform, which may still be building.
    // Without a length there is no position to show; keep the last one finite.
    const auto totalLength = transportSource->getLengthInSeconds();

    if (totalLength > 0.0)
        playPosition = transportSource->getCurrentPosition() / totalLength;

    repaint();
}
