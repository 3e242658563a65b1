#pragma once

#include <juce_core/juce_core.h>

/** Which files may reach libsndfile: it parses every format it knows before it says which
    it found, so only the ones the player reads through it should get there. */
namespace SndfileSignatures
{
    /** True if the stream starts like one of them: RIFF/RF64 WAVE, AIFF/AIFC, FLAC (also
        after an ID3v2 tag), or another container of audio it reads (AU, CAF, W64, VOC,
        IFF 8SVX, NIST, IRCAM, PAF). Leaves the position undefined. */
    bool startsLikeOne (juce::InputStream& stream);
}
