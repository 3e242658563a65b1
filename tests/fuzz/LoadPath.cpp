/*
 * Opens the same bytes for playback reads, for the tags and for the waveform, each through a
 * stream of its own, so no pass depends on where another left off. If the first open is refused,
 * the run ends there with an outcome of zeros. Otherwise the later steps fill in the outcome one
 * after another. The streams point into the caller's bytes, which must stay valid until the run
 * returns.
 */
#include "LoadPath.h"
#include "formats/AudioFormats.h"
#include "formats/TrackTags.h"
#include "waveform/WaveformBuilder.h"
#include <juce_audio_utils/juce_audio_utils.h>

namespace LoadPath
{
static std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormatManager& formats, const void* data, size_t size)
{
    // False means the stream does not copy the bytes. The manager takes over the stream and gives
    // null when no registered format accepts it.
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (
        std::make_unique<juce::MemoryInputStream> (data, size, false)));
}

Outcome run (const void* data, size_t size)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    Outcome outcome;

    auto player = open (formats, data, size);

    if (player == nullptr)
        return outcome;

    outcome.accepted = true;
    outcome.frames = player->lengthInSamples;

    // The tags, as a load reads them for the desktop.
    juce::MemoryInputStream tagStream (data, size, false);
    const auto tags = TrackTags::read (tagStream);
    outcome.tagBytes = tags.title.size() + tags.album.size() + tags.cover.getSize();

    // The read-ahead reads in order; a drag moves it to three quarters and on from there.
    constexpr int readAheadBlock = 2048;
    juce::AudioBuffer<float> block ((int) juce::jmin (2u, player->numChannels), readAheadBlock);
    // With 100000 frames this is 50000, so the single jump reads at 75000 and the loop then goes
    // on at 2048. Files under 4098 frames get no jump.
    const auto jump = player->lengthInSamples / 2;

    for (juce::int64 position = 0; position < player->lengthInSamples; position += readAheadBlock)
    {
        player->read (&block, 0, readAheadBlock, position, true, true);

        if (position == 0 && jump > readAheadBlock)
            player->read (&block, 0, readAheadBlock, jump + jump / 2, true, true);
    }

    // The waveform, from a reader of its own.
    static juce::AudioThumbnailCache cache (1);
    juce::AudioThumbnail thumbnail (128, formats, cache);
    auto waveform = open (formats, data, size);

    if (waveform != nullptr)
    {
        thumbnail.reset ((int) waveform->numChannels, waveform->sampleRate, waveform->lengthInSamples);
        // Capped at the file's length, so a header with many channels but few frames needs only a
        // small buffer. A length of zero gives 1, not an empty block.
        const auto framesPerBlock = (int) juce::jmin ((juce::int64) WaveformBuilder::framesPerBlockFor ((int) waveform->numChannels),
                                                      juce::jmax ((juce::int64) 1, waveform->lengthInSamples));
        juce::AudioBuffer<float> buffer ((int) waveform->numChannels, framesPerBlock);

        for (juce::int64 position = 0; position < waveform->lengthInSamples; position += framesPerBlock)
        {
            const auto count = (int) juce::jmin ((juce::int64) framesPerBlock, waveform->lengthInSamples - position);
            waveform->read (&buffer, 0, count, position, true, true);
            thumbnail.addBlock (position, buffer, 0, count);
        }

        outcome.waveformFrames = thumbnail.getNumSamplesFinished();
    }

    return outcome;
}
}
