#include "waveform/WaveformBuilder.h"
#include "common/BackgroundWork.h"
#include "formats/ReaderOpener.h"
#include "formats/decoders/StreamingAudioFormatReader.h"
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    // Where seeks are cheap, two workers decode alternate blocks.
    constexpr int numWorkers = 2;

    bool seeksCheaply (const juce::AudioFormatReader& reader)
    {
        const auto* streaming = dynamic_cast<const StreamingAudioFormatReader*> (&reader);
        return streaming == nullptr || streaming->seeksCheaply();
    }

    // What the thumbnail is given at most, in frames times channels: 64 MB of waveform.
    constexpr juce::int64 maxThumbnailInput = (juce::int64) 1 << 32;

    /** Each run of `factor` frames as its lowest and its highest value, in that order. */
    int condense (const juce::AudioBuffer<float>& block, int numFrames, int factor, juce::AudioBuffer<float>& into)
    {
        const auto groups = (numFrames + factor - 1) / factor;

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            for (int g = 0; g < groups; ++g)
            {
                const auto start = g * factor;
                const auto range = juce::FloatVectorOperations::findMinAndMax (block.getReadPointer (ch, start),
                                                                               juce::jmin (factor, numFrames - start));
                into.setSample (ch, 2 * g, range.getStart());
                into.setSample (ch, 2 * g + 1, range.getEnd());
            }
        }

        return 2 * groups;
    }

    // Waveform building yields to the player's read-ahead and the audio thread.
    void lowerThisThreadsPriority()
    {
        ::setpriority (PRIO_PROCESS, (id_t) ::gettid(), 10);
    }
}

/** One build, shared by its workers. Its blocks reach the thumbnail in order from the
    start, because the thumbnail counts as finished only what arrives that way. Everything
    that touches the thumbnail or the cache does so under the lock and only until the build
    is given up, so that the message thread can give it up without waiting for a read. */
class WaveformBuilder::Build  : public std::enable_shared_from_this<Build>
{
public:
    Build (juce::AudioThumbnail& t, juce::AudioThumbnailCache& c, std::unique_ptr<juce::InputSource> s, Shape sh)
        : thumbnail (&t), cache (&c), source (std::move (s)), shape (sh),
          framesPerBlock (framesPerBlockFor (sh)),
          numBlocks ((sh.lengthInSamples + framesPerBlock - 1) / framesPerBlock),
          condensing (condensingFor (sh))
    {
    }

    void giveUp()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        *abandoned = true;
        thumbnail = nullptr;
        cache = nullptr;
        changed.notify_all();
    }

    /** The first worker looks in the cache, and where the file is not there, decodes it:
        alone and in order where its seeks are costly (each would decode the file again
        up to its target), else beside a second worker, each taking every other block. */
    void run()
    {
        lowerThisThreadsPriority();

        if (takeFromCache())
            return;

        auto reader = openMatchingReader();

        if (reader == nullptr)
            return;

        const auto step = numBlocks > 1 && seeksCheaply (*reader) ? numWorkers : 1;

        for (int first = 1; first < step; ++first)
            BackgroundWork::start ("Waveform Worker", [build = shared_from_this(), first, step]
            {
                lowerThisThreadsPriority();

                if (auto own = build->openMatchingReader())
                    build->decodeBlocks (*own, first, step);
            }, abandoned);

        decodeBlocks (*reader, 0, step);
    }

    // A read still under way when the build is given up stops decoding as soon as it looks.
    const BackgroundWork::AbandonFlag abandoned = std::make_shared<std::atomic<bool>> (false);

private:
    std::unique_ptr<juce::AudioFormatReader> openMatchingReader()
    {
        auto reader = ReaderOpener::openNow (*source);

        // The file may have changed between the opens: only the same shape fits the thumbnail.
        if (reader == nullptr || (int) reader->numChannels != shape.numChannels
             || reader->lengthInSamples < shape.lengthInSamples)
        {
            giveUp();
            return nullptr;
        }

        return reader;
    }

    void decodeBlocks (juce::AudioFormatReader& reader, int first, int step)
    {
        juce::AudioBuffer<float> block (shape.numChannels, (int) juce::jmin ((juce::int64) framesPerBlock, shape.lengthInSamples));
        juce::AudioBuffer<float> condensed (shape.numChannels, condensing > 1 ? 2 * (block.getNumSamples() / condensing + 1) : 0);

        for (auto index = (juce::int64) first; index < numBlocks; index += step)
        {
            const auto start = index * framesPerBlock;
            const auto count = (int) juce::jmin ((juce::int64) framesPerBlock, shape.lengthInSamples - start);

            if (isGivenUp() || ! reader.read (&block, 0, count, start, true, true))
                return;

            const auto added = condensing > 1 ? addInTurn (index, condensed, condense (block, count, condensing, condensed))
                                              : addInTurn (index, block, count);

            if (! added)
                return;
        }
    }

    bool isGivenUp()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return thumbnail == nullptr;
    }

    /** True if the cache held the waveform. Restoring it copies megabytes: not on the message thread. */
    bool takeFromCache()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = thumbnail != nullptr && cache->loadThumb (*thumbnail, source->hashCode());

        if (found)
            thumbnail->sendChangeMessage();

        return found;
    }

    /** Waits for the block's turn, then adds it; false if the build was given up meanwhile. */
    bool addInTurn (juce::int64 blockIndex, const juce::AudioBuffer<float>& block, int numFrames)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [&] { return nextToAdd == blockIndex || thumbnail == nullptr; });

        if (thumbnail == nullptr)
            return false;

        // Blocks are whole thumbnail samples, condensed or not: none shares one with another.
        thumbnail->addBlock (blockIndex * framesPerBlock / condensing * (condensing > 1 ? 2 : 1), block, 0, numFrames);

        if (++nextToAdd == numBlocks)
            cache->storeThumb (*thumbnail, source->hashCode());

        changed.notify_all();
        return true;
    }

    std::mutex mutex;
    std::condition_variable changed;
    juce::AudioThumbnail* thumbnail;
    juce::AudioThumbnailCache* cache;
    const std::unique_ptr<juce::InputSource> source;
    const Shape shape;
    const int framesPerBlock;
    const juce::int64 numBlocks;
    const int condensing;
    juce::int64 nextToAdd = 0;
};

//==============================================================================
WaveformBuilder::Shape WaveformBuilder::Shape::of (const juce::AudioFormatReader& reader)
{
    return { (int) reader.numChannels, reader.sampleRate, reader.lengthInSamples };
}

WaveformBuilder::WaveformBuilder (juce::AudioThumbnail& t, juce::AudioThumbnailCache& c)
    : thumbnail (t), cache (c)
{
}

WaveformBuilder::~WaveformBuilder()
{
    stop();
}

int WaveformBuilder::condensingFor (const Shape& shape)
{
    const auto channels = juce::jmax (1, shape.numChannels);
    const auto input = shape.lengthInSamples * channels;

    if (input <= maxThumbnailInput)
        return 1;

    // Blocks of at least a thumbnail sample of groups stay within 4 M samples.
    int k = 4;

    while (2 * input / k > maxThumbnailInput && (juce::int64) k * 2 * samplesPerThumbnailSample * channels <= (1 << 22))
        k *= 2;

    return k;
}

int WaveformBuilder::framesPerBlockFor (const Shape& shape)
{
    // Condensed blocks hold whole thumbnail samples of groups: no block shares one.
    const auto k = condensingFor (shape);
    const auto plain = framesPerBlockFor (shape.numChannels);

    if (k == 1)
        return plain;

    const auto unit = k * samplesPerThumbnailSample / 2;
    return juce::jmax (unit, plain / unit * unit);
}

int WaveformBuilder::framesPerBlockFor (int numChannels)
{
    // Long enough that a seek between a worker's blocks costs little.
    constexpr int samplesPerBlock = 1 << 20;
    return juce::jmax (1, samplesPerBlock / juce::jmax (1, numChannels) / samplesPerThumbnailSample) * samplesPerThumbnailSample;
}

void WaveformBuilder::stop()
{
    if (current != nullptr)
    {
        current->giveUp();
        current.reset();
    }
}

void WaveformBuilder::build (std::unique_ptr<juce::InputSource> source, Shape shape)
{
    stop();

    // The new length at once: the view never falls back to its empty state in between.
    // A condensed waveform is two values for each run of frames, at the rate that keeps
    // its length in seconds.
    if (const auto k = condensingFor (shape); shape.numChannels > 0 && shape.sampleRate > 0.0)
        thumbnail.reset (shape.numChannels, k > 1 ? shape.sampleRate * 2.0 / k : shape.sampleRate,
                         k > 1 ? 2 * ((shape.lengthInSamples + k - 1) / k) : shape.lengthInSamples);
    else
        thumbnail.clear();

    if (source == nullptr || shape.lengthInSamples <= 0)
        return;

    current = std::make_shared<Build> (thumbnail, cache, std::move (source), shape);

    BackgroundWork::start ("Waveform Worker", [build = current] { build->run(); }, current->abandoned);
}
