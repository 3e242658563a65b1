#include "formats/decoders/FfmpegInput.h"
#include "common/BackgroundWork.h"
#include "formats/ReadableFormats.h"
#include "formats/decoders/StreamingAudioFormatReader.h"

extern "C"
{
   #include <libavformat/avformat.h>
}

namespace
{
    constexpr int ioBufferSize = 32768;

    // What the demuxer may read to recognise a file and find its streams: a header that
    // claims more is refused rather than followed.
    constexpr int64_t probeBytes = 1 << 20;

    // Below this FFmpeg only guesses (a few frame-like bytes in noise).
    constexpr int minimumProbeScore = AVPROBE_SCORE_RETRY + 1;

    juce::InputStream& streamOf (void* opaque)    { return *static_cast<juce::InputStream*> (opaque); }

    int readStream (void* opaque, uint8_t* buffer, int size)
    {
        if (FfmpegInput::isAbandoned())
            return AVERROR_EXIT;

        const auto got = streamOf (opaque).read (buffer, size);
        return got > 0 ? got : AVERROR_EOF;
    }

    int64_t seekStream (void* opaque, int64_t offset, int whence)
    {
        auto& stream = streamOf (opaque);

        if ((whence & AVSEEK_SIZE) != 0)
            return stream.getTotalLength();

        return StreamingAudioFormatReader::seekLikeLseek (stream, offset, whence & ~AVSEEK_FORCE);
    }

    // A file may still name other files or addresses. The demuxers we allow never open
    // them (MP4 follows its references only when asked to); should a later FFmpeg try,
    // every open but our own stream's, of any file or protocol, is refused here.
    int refuseToOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR (EPERM);
    }

    int shouldAbandon (void*)
    {
        return FfmpegInput::isAbandoned() ? 1 : 0;
    }
}

FfmpegInput::FfmpegInput (juce::InputStream& s)
    : stream (s)
{
}

FfmpegInput::~FfmpegInput()
{
    close();
}

bool FfmpegInput::isAbandoned()
{
    return juce::Thread::currentThreadShouldExit() || BackgroundWork::currentJobAbandoned();
}

bool FfmpegInput::open()
{
    close();

    if (! stream.setPosition (0))
        return false;

    auto* buffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
    io = buffer != nullptr ? avio_alloc_context (buffer, ioBufferSize, 0, &stream, readStream, nullptr, seekStream) : nullptr;

    if (io == nullptr)
    {
        av_free (buffer);
        return false;
    }

    format = avformat_alloc_context();
    const AVInputFormat* found = nullptr;

    if (format == nullptr || av_probe_input_buffer2 (io, &found, "", nullptr, 0, (unsigned int) probeBytes) < minimumProbeScore
        || found == nullptr || ! ReadableFormats::isOpenedByFfmpeg (found->name))
    {
        close();
        return false;
    }

    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->probesize = probeBytes;
    format->max_analyze_duration = 2 * AV_TIME_BASE;
    format->io_open = refuseToOpen;
    format->interrupt_callback = { shouldAbandon, nullptr };

    if (avformat_open_input (&format, "", found, nullptr) < 0)
    {
        format = nullptr; // freed by the failed open
        close();
        return false;
    }

    return true;
}

void FfmpegInput::close()
{
    avformat_close_input (&format);

    if (io != nullptr)
        av_freep (&io->buffer);

    avio_context_free (&io);
}
