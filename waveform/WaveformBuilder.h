#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/** Builds a file's waveform into a thumbnail on threads of its own, as fast as the file
    decodes: large blocks, no waits between them, and two readers decoding alternate
    blocks at once. A waveform the cache holds for the same source is taken from there
    instead. The thumbnail announces its progress with change messages. */
class WaveformBuilder  : private juce::Thread
{
public:
    WaveformBuilder (juce::AudioThumbnail& thumbnail, juce::AudioFormatManager& formatManager,
                     juce::AudioThumbnailCache& cache);
    ~WaveformBuilder() override;

    /** Stops the build in progress, clears the thumbnail, and starts a build for the
        source (or takes the cached one). */
    void build (std::unique_ptr<juce::InputSource> source);

    /** Ends the build in progress, keeping what it has drawn so far. */
    void stop();

    /** Frames read at a time: whole thumbnail samples, about four megabytes of floats. */
    static int framesPerBlockFor (int numChannels);

private:
    class BlockQueue;
    class Worker;

    void run() override;
    std::unique_ptr<juce::AudioFormatReader> openReader() const;

    juce::AudioThumbnail& thumbnail;
    juce::AudioFormatManager& formatManager;
    juce::AudioThumbnailCache& cache;
    std::unique_ptr<juce::InputSource> source;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformBuilder)
};
