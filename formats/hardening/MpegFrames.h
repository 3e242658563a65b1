#pragma once

#include <juce_core/juce_core.h>

/** Finds MPEG audio before libmpg123 sees a file: where its frames start, and whether their
    sample rate changes on the way (libmpg123 would then play on at the wrong speed). */
namespace MpegFrames
{
    struct AudioStart
    {
        juce::int64 position = -1;   // -1: no MPEG audio
        bool pastOtherBytes = false; // found by searching past bytes a decoder would stop at
    };

    /** Where the MPEG audio frames of the stream start: after any ID3v2 tags and zero padding,
        two frames of one kind in a row; or, past other bytes (a long run of zeros, junk,
        broken frames) within the first megabyte, four in a row. Leaves the stream's position
        undefined. */
    AudioStart findAudioStart (juce::InputStream& stream);

    /** True if the MPEG audio frames from this position change their sample rate. Leaves the
        stream's position undefined. */
    bool sampleRateChanges (juce::InputStream& stream, juce::int64 start);
}
