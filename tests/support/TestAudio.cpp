/*
 * Makes test signals, stores them as audio files, reads audio back and measures it. A signal is a
 * Generator, a function from channel and sample index to a value, so the same one can fill a file
 * and later serve as the reference for finding a place in what was recorded. writeFile() writes
 * PCM itself and has command-line encoders turn a temporary WAV into the other formats. The
 * measuring functions work on one channel of plain samples and keep no state.
 */
#include "TestAudio.h"
#include "TestProcess.h"
#include "formats/AudioFormats.h"

namespace TestAudio
{
Generator sine (double frequency, double sampleRate, float amplitude)
{
    // The phase comes from the absolute index, so blocks generated separately join without a step.
    // The channel is ignored.
    return [=] (int, juce::int64 i)
    {
        return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / sampleRate);
    };
}

Generator noise (float amplitude)
{
    // Hashes the index instead of drawing random numbers, so any sample can be computed again on
    // its own and in any order. The low 16 bits, 0 to 65535, map to -1 up to just under 1 before
    // scaling.
    return [amplitude] (int, juce::int64 i)
    {
        auto x = (juce::uint32) i * 2654435761u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return ((float) (x & 0xffff) / 32768.0f - 1.0f) * amplitude;
    };
}

// Finds the start index, from first to last inclusive, at which the signal correlates best with
// the samples. The score is not normalised, so it serves to compare candidates and not to judge a
// match; playsFrom() does that. Returns -1 if no score is above zero, as with silence.
juce::int64 whereInSignal (const float* samples, int numSamples, const Generator& signal, juce::int64 first, juce::int64 last)
{
    // Long enough for the last candidate: with first 100, last 110 and 50 samples it holds 60
    // values, and candidate 110 reads 10 to 59.
    std::vector<float> reference ((size_t) (last - first + numSamples));

    for (size_t k = 0; k < reference.size(); ++k)
        reference[k] = signal (0, first + (juce::int64) k);

    juce::int64 best = -1;
    double bestScore = 0.0;

    for (auto candidate = first; candidate <= last; ++candidate)
    {
        double score = 0.0;
        const auto* ref = reference.data() + (candidate - first);

        for (int k = 0; k < numSamples; ++k)
            score += (double) samples[k] * ref[k];

        // The strict comparison keeps the earliest of equal scores.
        if (score > bestScore)
            std::tie (bestScore, best) = std::make_tuple (score, candidate);
    }

    return best;
}

bool playsFrom (const float* samples, int numSamples, const Generator& signal, juce::int64 at)
{
    double product = 0.0, heard = 0.0, played = 0.0;

    for (int k = 0; k < numSamples; ++k)
    {
        const auto reference = (double) signal (0, at + k);
        product += samples[k] * reference;
        heard += (double) samples[k] * samples[k];
        played += reference * reference;
    }

    // A normalised correlation above 0.5, so the playback volume does not matter. Silence on
    // either side is no match, nor is an inverted signal, whose product is negative.
    return heard > 0.0 && played > 0.0 && product > 0.5 * std::sqrt (heard * played);
}

bool writeFile (const juce::File& file, Format format, double sampleRate, int numChannels,
                juce::int64 numSamples, const Generator& generator)
{
    const auto isPcm = format == Format::wav || format == Format::aiff;
    // For tone.flac the intermediate file is tone.encoder-input.wav, in the same folder.
    const auto target = isPcm ? file : file.withFileExtension ("encoder-input.wav");
    // An output stream on an existing file would add to its end.
    target.deleteFile();

    {
        std::unique_ptr<juce::AudioFormat> pcmFormat;

        if (format == Format::aiff)
            pcmFormat = std::make_unique<juce::AiffAudioFormat>();
        else
            pcmFormat = std::make_unique<juce::WavAudioFormat>();

        std::unique_ptr<juce::OutputStream> stream (target.createOutputStream());

        if (stream == nullptr)
            return false;

        const auto bits = format == Format::flac ? 24 : 16;
        std::unique_ptr<juce::AudioFormatWriter> writer (pcmFormat->createWriterFor (stream.get(), sampleRate,
                                                                                     (unsigned int) numChannels,
                                                                                     bits, {}, 0));
        if (writer == nullptr)
            return false;

        // Released only once the writer exists: until then the stream is still ours to delete.
        stream.release(); // the writer owns it now

        constexpr int blockSize = 4096;
        juce::AudioBuffer<float> block (numChannels, blockSize);

        for (juce::int64 start = 0; start < numSamples; start += blockSize)
        {
            // The last block may be short: 10000 samples go out as 4096, 4096 and 1808.
            const auto n = (int) juce::jmin ((juce::int64) blockSize, numSamples - start);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, generator (ch, start + i));

            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return false;
        }
    }

    // The writer went with the scope above, which completes the header and closes the file; an
    // encoder started earlier could read an unfinished one.
    if (isPcm)
        return true;

    // With the old file gone, its existence after the encoder has run shows that this run made it.
    file.deleteFile();
    const auto in = target.getFullPathName().toStdString(), out = file.getFullPathName().toStdString();
    std::vector<std::string> args;

    switch (format)
    {
        case Format::flac:       args = { "flac", "--silent", "--force", "-o", out, in }; break;
        case Format::ogg:        args = { "oggenc", "--quiet", "-q", "8", "-o", out, in }; break;
        case Format::mp3:        args = { "lame", "--quiet", "-b", "192", in, out }; break;
        case Format::mp3WithTag: args = { "lame", "--quiet", "-b", "192", "--id3v2-only", "--tt", "Ondrel test tone",
                                          "--pad-id3v2-size", "512", in, out }; break;
        case Format::m4a:        args = { "ffmpeg", "-v", "quiet", "-y", "-i", in, "-c:a", "aac", "-f", "mp4", out }; break;
        case Format::mkaFlac:    args = { "ffmpeg", "-v", "quiet", "-y", "-i", in, "-c:a", "flac", "-f", "matroska", out }; break;
        case Format::wav:
        case Format::aiff:       break;
    }

    const auto [code, output] = runCommand (args);
    target.deleteFile();
    return code == 0 && file.existsAsFile();
}

// A file that can't be opened gives an empty buffer and leaves sampleRate untouched.
juce::AudioBuffer<float> readFile (const juce::File& file, double* sampleRate)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;

    return buffer;
}

double estimateFrequency (const float* samples, int numSamples, double sampleRate)
{
    // The median period between rising zero crossings (interpolated): a stray crossing
    // from noise or a click moves the mean, not the median.
    std::vector<double> crossings;

    for (int i = 1; i < numSamples; ++i)
    {
        const auto a = samples[i - 1], b = samples[i];

        // Interpolates where the line between the two samples meets zero: from -0.25 to 0.75 the
        // crossing lies a quarter of a sample after the first. Since a is below zero and b is not,
        // the divisor can't be zero.
        if (a < 0.0f && b >= 0.0f)
            crossings.push_back ((double) (i - 1) + (double) (-a / (b - a)));
    }

    // Three crossings give two periods, the fewest accepted; with less the result is 0.
    if (crossings.size() < 3)
        return 0.0;

    std::vector<double> periods;

    for (size_t i = 1; i < crossings.size(); ++i)
        periods.push_back (crossings[i] - crossings[i - 1]);

    std::nth_element (periods.begin(), periods.begin() + (long) periods.size() / 2, periods.end());
    return sampleRate / periods[periods.size() / 2];
}

double rms (const float* samples, int numSamples)
{
    double sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * samples[i];

    return numSamples > 0 ? std::sqrt (sum / numSamples) : 0.0;
}

float peak (const float* samples, int numSamples)
{
    float p = 0.0f;

    for (int i = 0; i < numSamples; ++i)
        p = juce::jmax (p, std::abs (samples[i]));

    return p;
}

// Gives the first and last index above the threshold, both inclusive, or -1 and -1 if there is
// none. Quiet stretches in between count as part of the region: 0, 0.5, 0, 0.2, 0 with threshold
// 0.1 gives 1 and 3.
std::pair<int, int> findActiveRegion (const float* samples, int numSamples, float threshold)
{
    int first = -1, last = -1;

    for (int i = 0; i < numSamples; ++i)
    {
        if (std::abs (samples[i]) > threshold)
        {
            if (first < 0)
                first = i;

            last = i;
        }
    }

    return { first, last };
}
}

int TestAudio::countDropouts (const float* samples, int numSamples, double sampleRate, float threshold)
{
    // A millisecond of quiet, 48 samples at 48 kHz. The brief dips of a wave through zero are
    // meant to stay shorter, which depends on the threshold and the frequency.
    const auto minimumRun = juce::jmax (1, (int) (sampleRate / 1000.0));
    int dropouts = 0, run = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        run = std::abs (samples[i]) < threshold ? run + 1 : 0;

        // Equality counts a run once, at the moment it becomes long enough, however long it goes
        // on.
        if (run == minimumRun)
            ++dropouts;
    }

    return dropouts;
}

int TestAudio::countDiscontinuities (const float* samples, int numSamples, double sampleRate, double frequency, float amplitude)
{
    // A sine changes fastest at its zero crossing, by amplitude times 2 pi times frequency over
    // sample rate for each sample; half as much again is allowed. For 440 Hz at amplitude 0.5 and
    // 44100 Hz that is about 0.031, so the limit is about 0.047.
    const auto largestStep = 1.5 * amplitude * 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    int steps = 0;

    for (int i = 1; i < numSamples; ++i)
        if (std::abs (samples[i] - samples[i - 1]) > largestStep)
            ++steps;

    return steps;
}
