#include "waveform/AudioThumbnailComponent.h"

AudioThumbnailComponent::AudioThumbnailComponent (juce::AudioFormatManager& formatManager)
    : thumbnail (WaveformBuilder::samplesPerThumbnailSample, formatManager, thumbnailCache),
      waveformBuilder (thumbnail, thumbnailCache)
{
    thumbnail.addChangeListener (this);
}

AudioThumbnailComponent::~AudioThumbnailComponent()
{
    waveformBuilder.stop();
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

void AudioThumbnailComponent::setSourceURL (const juce::URL& url, std::unique_ptr<juce::InputSource> source,
                                            WaveformBuilder::Shape shape)
{
    // The same file, unchanged since, keeps its waveform; a rewritten one gets a new one.
    if (source == nullptr || (url == sourceURL && source->hashCode() == sourceIdentity))
        return;

    sourceURL = url;
    sourceIdentity = source->hashCode();
    waveformBuilder.build (std::move (source), shape);
    waveformIsStale = true;
    waveformShowsData = false;
    repaint();
}

void AudioThumbnailComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (transportSource == nullptr || onSeek == nullptr)
        return;

    onSeek (juce::jmax (0, e.x) / (double) getWidth() * transportSource->getLengthInSeconds());
}

void AudioThumbnailComponent::paint (juce::Graphics& g)
{
    const auto totalLength = thumbnail.getTotalLength();

    if (totalLength > 0.0)
    {
        drawWaveform (g, totalLength);

        g.setColour (juce::Colours::red);
        g.fillRect (juce::Rectangle<float> ((float) (getWidth() * playPosition), 0.0f,
                                            1.0f, (float) getHeight()));
    }
    else
    {
        g.fillAll (juce::Colours::lightblue);
        g.setColour (juce::Colours::black);
        g.drawFittedText ("No audio file loaded.\nPlease click the \"Load File...\" button.",
                          getLocalBounds(), juce::Justification::centred, 2);
    }
}

void AudioThumbnailComponent::drawWaveform (juce::Graphics& g, double totalLength)
{
    // Drawn at the display's pixel density, so that the image maps 1:1 onto the screen.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = juce::roundToInt (getWidth() * scale), height = juce::roundToInt (getHeight() * scale);

    if (waveformIsStale || waveformImage.getWidth() != width || waveformImage.getHeight() != height)
    {
        waveformImage = juce::Image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), false);
        juce::Graphics imageGraphics (waveformImage);
        imageGraphics.addTransform (juce::AffineTransform::scale (scale));
        imageGraphics.fillAll (juce::Colours::lightblue);
        imageGraphics.setColour (juce::Colours::darkgrey);
        thumbnail.drawChannels (imageGraphics, getLocalBounds().reduced (2), 0.0, totalLength, 1.0f);
        waveformIsStale = false;
    }

    if (scale == 1.0f)
        g.drawImageAt (waveformImage, 0, 0);
    else
        g.drawImageTransformed (waveformImage, juce::AffineTransform::scale (1.0f / scale));
}

juce::Rectangle<int> AudioThumbnailComponent::lineColumns (double position) const
{
    // The line is a pixel wide at a fractional x: it touches at most two columns.
    return { (int) std::floor (getWidth() * position), 0, 2, getHeight() };
}

void AudioThumbnailComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    waveformIsStale = true;

    // While a waveform builds, its changes come faster than anyone can see: draw it
    // at most ten times a second, but the first data of a new file at once.
    constexpr juce::uint32 refreshInterval = 100;
    const auto sinceLast = juce::Time::getMillisecondCounter() - lastWaveformRefresh;
    const auto isFirstData = ! waveformShowsData && thumbnail.getNumSamplesFinished() > 0;
    waveformShowsData = waveformShowsData || isFirstData;

    if (sinceLast >= refreshInterval || isFirstData)
        refreshWaveform();
    else
        delayedRefresh.callAfter ((int) (refreshInterval - sinceLast));
}

void AudioThumbnailComponent::refreshWaveform()
{
    lastWaveformRefresh = juce::Time::getMillisecondCounter();
    repaint();
}

void AudioThumbnailComponent::followTransport()
{
    if (transportSource != nullptr && ! isTimerRunning())
        startTimer (40);
}

void AudioThumbnailComponent::timerCallback()
{
    if (transportSource == nullptr)
        return;

    // Scaled by what plays, not by the waveform, which may still be building.
    // Without a length there is no position to show; keep the last one finite.
    const auto totalLength = transportSource->getLengthInSeconds();

    if (totalLength > 0.0)
    {
        const auto delay = transportSource->isPlaying() && outputDelay != nullptr ? outputDelay() : 0.0;
        moveLineTo (juce::jmax (0.0, transportSource->getCurrentPosition() - delay) / totalLength);
    }

    // A stopped transport stays where it is until the owner moves it and says so
    // (followTransport): a stopped player wakes nobody.
    if (! transportSource->isPlaying())
        stopTimer();
}

void AudioThumbnailComponent::moveLineTo (double position)
{
    // Nothing moved, nothing to draw.
    if (position == playPosition)
        return;

    repaint (lineColumns (playPosition));
    playPosition = position;
    repaint (lineColumns (playPosition));
}
