#pragma once

#include <juce_core/juce_core.h>

struct AVFormatContext;
struct AVIOContext;

/** FFmpeg's demuxer over a JUCE stream, for the formats the player reads and nothing
    else: it is recognised with confidence or refused, and it never opens another file or
    address (no protocol, playlist or reference inside a file is followed). */
class FfmpegInput
{
public:
    /** Reads the stream, which must outlive this. */
    explicit FfmpegInput (juce::InputStream& stream);
    ~FfmpegInput();

    /** Opens the demuxer from the stream's start: false if FFmpeg doesn't recognise it as
        one of the player's formats, or can't read its header. */
    bool open();

    AVFormatContext* get() const noexcept    { return format; }

    /** Long work (a seek without an index, a decode to the end) gives up when the open or
        waveform it is for has been dropped, or the program quits. */
    static bool isAbandoned();

private:
    void close();

    juce::InputStream& stream;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegInput)
};
