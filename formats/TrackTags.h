#pragma once

#include <juce_core/juce_core.h>

/** What a file's tags say of its track, read once per load through FFmpeg's demuxers for
    every format (ID3v2 and ID3v1, Vorbis comments in FLAC and Ogg, MP4's atoms, ASF's
    attributes, Matroska's tags, APE tags) and through the same guards as its audio: what
    would inflate is hidden, and what the file doesn't hold is never read. Text is valid
    UTF-8 whatever the file held. */
struct TrackTags
{
    std::string title, album;
    std::vector<std::string> artists, albumArtists;
    int trackNumber = 0;

    // The front cover (else the first picture), as the file holds it, and its extension by
    // its content: a picture in a kind no viewer opens is left out.
    juce::MemoryBlock cover;
    std::string coverExtension;

    /** The stream's tags: empty ones for a file FFmpeg doesn't take. Leaves the stream's
        position undefined. */
    static TrackTags read (juce::InputStream& stream);

    /** A picture bigger than this is left out: no real cover is near it. */
    static constexpr size_t maxCoverBytes = 16 << 20;
};
