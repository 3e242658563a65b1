#pragma once

#include <juce_core/juce_core.h>

/** Finds a WAV file's LIST and INFO chunks before libsndfile sees them: its parser for them
    (1.2.0) spins forever on some malformed ones, and the player never reads them, so they
    are hidden. */
namespace WavMetadataChunks
{
    /** More metadata chunk ids than a real WAV header holds: such a file is refused, so that
        masking them costs bounded memory. */
    constexpr size_t maxChunks = 256;

    /** Where the ids of the chunks stand, before the audio data, in ascending order. Stops
        after maxChunks + 1 of them. Empty for other formats. Leaves the position undefined. */
    std::vector<juce::int64> find (juce::InputStream& stream);
}
