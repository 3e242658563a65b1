#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Refuses what the framework's readers accept but cannot be played sensibly: headers
    claiming more data or channels than a file holds, no sample rate or length, and
    arbitrary bytes that the MP3 reader mistook for a stream. */
bool isUsableReader (const juce::AudioFormatReader& reader, const juce::URL& url);

/** True if the stream starts (after an ID3v2 tag) with two consecutive MPEG audio frames. */
bool startsWithMpegAudioFrames (juce::InputStream& stream);
