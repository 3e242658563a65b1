#pragma once

#include <juce_core/juce_core.h>

/** Checks an MP4's sample tables against the file before FFmpeg reads them. FFmpeg builds
    the index of every sample of every track inside its open, where nothing can stop it: a
    file of a few hundred kilobytes whose tracks claim millions of samples each keeps a
    core busy for minutes. */
namespace Mp4SampleTables
{
    /** False for an MP4 whose tracks, together, claim samples of more bytes than the file
        holds; true for anything else. Leaves the stream's position undefined. */
    bool fitTheFile (juce::InputStream& stream);
}
