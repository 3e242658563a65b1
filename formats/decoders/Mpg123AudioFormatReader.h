#pragma once

#include "formats/decoders/StreamingAudioFormatReader.h"

struct mpg123_handle_struct;

/** Reads MPEG audio (MPEG-1, 2 and 2.5, Layers I to III) through libmpg123. The length
    comes from a scan of every frame, so neither a missing nor a forged Xing tag misleads
    it; encoder delay and padding from a LAME tag are removed (gapless), and seeks are
    sample-accurate. */
class Mpg123AudioFormatReader  : public StreamingAudioFormatReader
{
public:
    /** Opens the stream, which the reader owns from then on; null if it holds no MPEG audio
        frames near its start, their sample rate changes, or libmpg123 can't decode it (the
        stream is then still the caller's). */
    static std::unique_ptr<Mpg123AudioFormatReader> open (juce::InputStream* source);

    ~Mpg123AudioFormatReader() override;

private:
    /** Decodes the source from this position on: past what libmpg123 would stop at. */
    Mpg123AudioFormatReader (juce::InputStream* source, juce::int64 start);

    bool openDecoder();
    bool seekDecoder (juce::int64 frame) override;
    int decode (float* interleaved, int numFrames) override;

    // libmpg123 asks for headers a few bytes at a time: read through a buffer.
    juce::SubregionStream audioInput;
    juce::BufferedInputStream bufferedInput;
    mpg123_handle_struct* handle = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123AudioFormatReader)
};
