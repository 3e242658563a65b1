#pragma once

#include <juce_core/juce_core.h>

/** Hour-long test files for the benchmarks, made once with the encoders the tests use
    (sox, flac, oggenc, lame) and kept in a folder for later runs. */
namespace LongFiles
{
    struct Entry
    {
        juce::String label;
        juce::File file;
    };

    /** 60 minutes of a 44.1 kHz stereo tone as WAV, FLAC, Ogg Vorbis, MP3 (CBR and VBR
        without a tag), AAC, WMA, Opus (Ogg and WebM), Vorbis in Matroska and WavPack.
        Files that can't be made are left out, with a note on stderr. */
    std::vector<Entry> make (const juce::File& folder);

    /** Seconds ffmpeg takes to decode the file to nowhere on one thread, or -1 without ffmpeg. */
    double ffmpegDecodeSeconds (const juce::File& file);
}
