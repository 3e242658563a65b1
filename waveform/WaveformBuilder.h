#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/** Builds a file's waveform into a thumbnail on threads of its own, as fast as the file
    decodes: large blocks, no waits between them, and, where the file's seeks are cheap,
    two readers decoding alternate blocks at once (elsewhere one reader, in order). A
    waveform the cache holds for the same source is taken from there instead. The
    thumbnail announces its progress with change messages.

    Nothing here waits for those threads: a build that is replaced or stopped is given up,
    and a thread still inside the file system ends on its own later without touching the
    thumbnail or the cache again. */
class WaveformBuilder
{
public:
    /** Source samples per thumbnail sample. */
    static constexpr int samplesPerThumbnailSample = 128;

    /** What the opened file holds, which the thumbnail takes at once. */
    struct Shape
    {
        int numChannels = 0;
        double sampleRate = 0.0;
        juce::int64 lengthInSamples = 0;

        static Shape of (const juce::AudioFormatReader& reader);
    };

    WaveformBuilder (juce::AudioThumbnail& thumbnail, juce::AudioThumbnailCache& cache);
    ~WaveformBuilder();

    /** Gives up the build in progress, gives the thumbnail the file's length and channels
        at once, and fills it in the background (or from the cache). */
    void build (std::unique_ptr<juce::InputSource> source, Shape shape);

    /** Gives up the build in progress, keeping what it has drawn so far. Never waits. */
    void stop();

    /** Frames read at a time: whole thumbnail samples, about four megabytes of floats. */
    static int framesPerBlockFor (int numChannels);

    /** How many of the file's frames become one lowest and one highest value before the
        thumbnail sees them: 1 (none) for all but the longest files, whose waveform would
        otherwise take hundreds of megabytes. A power of two. */
    static int condensingFor (const Shape& shape);

    /** Frames read at a time for this file: whole thumbnail samples, condensed or not. */
    static int framesPerBlockFor (const Shape& shape);

private:
    class Build;

    juce::AudioThumbnail& thumbnail;
    juce::AudioThumbnailCache& cache;
    std::shared_ptr<Build> current;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformBuilder)
};
