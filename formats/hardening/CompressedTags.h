#pragma once

#include <juce_core/juce_core.h>

/** Finds the ID3v2 frames that FFmpeg would inflate: a frame of a few kilobytes may claim
    64 MB inflated, and nothing bounds how many a tag holds, so a 2 MB file could ask for
    gigabytes. The player never shows them (their tags' compressed frames are rare in real
    files), so their ids are hidden: FFmpeg skips a frame it doesn't know. */
namespace CompressedTags
{
    /** More compressed frames than any real file holds: such a file is refused, so that
        hiding them costs bounded memory. */
    constexpr size_t maxFrames = 256;

    /** Where the ids of compressed frames stand in the ID3v2 tags at the start of the
        stream and in a WAV's or AIFF's "id3 " chunk, in ascending order. Stops after
        maxFrames + 1 of them. Leaves the stream's position undefined. */
    std::vector<juce::int64> find (juce::InputStream& stream);
}
