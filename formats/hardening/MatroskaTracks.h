#pragma once

#include <juce_core/juce_core.h>

/** Checks a Matroska or WebM file's track headers before FFmpeg reads them. A track's
    codec data may be stored compressed, which FFmpeg inflates when it opens the file, each
    track's up to its 64 MB bound: a file of a few hundred kilobytes with many such tracks
    asks for gigabytes. Real files keep it raw, or a few kilobytes compressed. */
namespace MatroskaTracks
{
    /** The most compressed codec data, over all tracks, a file may hold: inflated at zlib's
        best ratio it stays under 70 MB. */
    constexpr juce::int64 maxCompressedCodecData = 64 * 1024;

    /** False for a Matroska file whose compressed codec data is more than that, or
        compressed with bzip2 (whose ratio has no useful bound); true for anything else.
        Leaves the stream's position undefined. */
    bool codecDataIsBounded (juce::InputStream& stream);
}
