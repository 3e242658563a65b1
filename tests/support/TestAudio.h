#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>

/** Audio files written by the tests and measurements of what comes back. */
namespace TestAudio
{
    enum class Format { wav, aiff, flac, ogg, mp3, mp3WithTag, m4a, mkaFlac };

    /** Sample generator: channel, sample index -> value. */
    using Generator = std::function<float (int channel, juce::int64 sample)>;

    Generator sine (double frequency, double sampleRate, float amplitude);

    /** Noise that never repeats: where a stretch of it plays from can be found to the sample. */
    Generator noise (float amplitude);

    /** Which sample of the generator's channel 0, from `first` to `last`, the stretch of
        `numSamples` best matches by correlation (the output's low-pass keeps noise's shape). */
    juce::int64 whereInSignal (const float* samples, int numSamples, const Generator& signal, juce::int64 first, juce::int64 last);

    /** Whether the stretch plays the generator's channel 0 from sample `at` (a normalised
        correlation above one half): how far a stretch of playback goes on unbroken. */
    bool playsFrom (const float* samples, int numSamples, const Generator& signal, juce::int64 at);

    /** Writes a file: WAV and AIFF directly, the others through their encoders (flac,
        oggenc, lame; mp3WithTag with an ID3v2 tag in front; ffmpeg's AAC in MP4 and FLAC
        in Matroska). Returns false on failure. */
    bool writeFile (const juce::File& file, Format format, double sampleRate, int numChannels,
                    juce::int64 numSamples, const Generator& generator);

    /** Reads a whole file as float, or an empty buffer. */
    juce::AudioBuffer<float> readFile (const juce::File& file, double* sampleRate = nullptr);

    /** Frequency from the median period between zero crossings (interpolated) of a stretch
        of a signal. */
    double estimateFrequency (const float* samples, int numSamples, double sampleRate);

    double rms (const float* samples, int numSamples);
    float peak (const float* samples, int numSamples);

    /** First and last sample above the threshold, or {-1, -1}. */
    std::pair<int, int> findActiveRegion (const float* samples, int numSamples, float threshold = 1.0e-3f);

    /** Gaps inside a steady tone: runs of at least a millisecond below the threshold. */
    int countDropouts (const float* samples, int numSamples, double sampleRate, float threshold = 1.0e-3f);

    /** Steps between neighbouring samples larger than a sine of that frequency and
        amplitude can take (with a margin): the clicks of lost or repeated audio. */
    int countDiscontinuities (const float* samples, int numSamples, double sampleRate, double frequency, float amplitude);

    /** Gain in dB of a pure sine passed through something, from the steady-state RMS ratio. */
    inline double toDecibels (double ratio)    { return 20.0 * std::log10 (ratio); }
}
