#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include "common/DelayedCall.h"
#include "waveform/WaveformBuilder.h"

/** The waveform of the loaded file, with a red line at the play position.
    Dragging across it asks the owner to seek (onSeek). */
class AudioThumbnailComponent  : public juce::Component,
                                 public juce::ChangeBroadcaster,
                                 public juce::ChangeListener,
                                 public juce::Timer
{
public:
    /** Only stores the reference: the owner may not have constructed it yet. */
    explicit AudioThumbnailComponent (juce::AudioFormatManager& formatManager);
    ~AudioThumbnailComponent() override;

    /** Follows another transport (or none); the line and timer reset asynchronously. */
    void setTransportSource (juce::AudioTransportSource* newSource);

    /** The line follows the transport while it plays and rests with it when it stops;
        whoever starts, stops or moves the transport calls this to have the line follow. */
    void followTransport();

    /** Shows the waveform of a file, given the source it was opened from and what the
        opened reader holds: the view takes the length at once and fills in as the file is
        read. The same URL again keeps the current waveform unless the file has changed since. */
    void setSourceURL (const juce::URL& url, std::unique_ptr<juce::InputSource> source,
                       WaveformBuilder::Shape shape);

    /** Gives up building the waveform without waiting for the file. */
    void stopBuilding()    { waveformBuilder.stop(); }

    void mouseDrag (const juce::MouseEvent& e) override;

    /** Where a drag asks the followed transport to go, in seconds of the file. */
    std::function<void (double seconds)> onSeek;

    /** How far, in seconds, the playing transport runs ahead of what is heard: the line
        shows what is heard. */
    std::function<double()> outputDelay;
    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** The play position as a fraction of the file's length. */
    double getPlayPosition() const noexcept             { return playPosition; }
    juce::AudioTransportSource* getTransportSource() const noexcept  { return transportSource; }
    const juce::AudioThumbnail& getThumbnail() const noexcept        { return thumbnail; }

private:
    juce::AudioThumbnailCache thumbnailCache { 5 };
    juce::AudioThumbnail thumbnail;
    WaveformBuilder waveformBuilder;
    juce::AudioTransportSource* transportSource = nullptr;
    juce::URL sourceURL;
    juce::int64 sourceIdentity = 0;
    double playPosition = 0.0;

    // The waveform is drawn once into an image and again only when the thumbnail or the
    // size changes; the timer then repaints just the columns the line leaves and enters.
    juce::Image waveformImage;
    bool waveformIsStale = true, waveformShowsData = false;
    juce::uint32 lastWaveformRefresh = 0;

    DelayedCall delayedRefresh { [this] { refreshWaveform(); } };

    void refreshWaveform();

    void moveLineTo (double position);
    void drawWaveform (juce::Graphics& g, double totalLength);
    juce::Rectangle<int> lineColumns (double position) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioThumbnailComponent)
};
