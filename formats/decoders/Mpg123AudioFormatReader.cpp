#include "formats/decoders/Mpg123AudioFormatReader.h"
#include "formats/hardening/MpegFrames.h"
#include "formats/hardening/ReaderLimits.h"
#include <mpg123.h>

namespace
{
    juce::InputStream& streamOf (void* handle)    { return *static_cast<juce::InputStream*> (handle); }

    mpg123_ssize_t readStream (void* handle, void* buffer, size_t bytes)
    {
        const auto count = (int) juce::jmin (bytes, (size_t) std::numeric_limits<int>::max());
        return juce::jmax (0, streamOf (handle).read (buffer, count));
    }

}

std::unique_ptr<Mpg123AudioFormatReader> Mpg123AudioFormatReader::open (juce::InputStream* source)
{
    // libmpg123 resyncs past junk by design: on its own it would make a stream of noise
    // that happens to hold a few frame-like patterns playable.
    const auto start = source->getPosition();
    const auto audio = MpegFrames::findAudioStart (*source);

    // libmpg123 counts a stream whose rate changes as if it kept the first one: such a
    // file is left to a reader that gets its length right.
    if (audio.position < 0 || MpegFrames::sampleRateChanges (*source, audio.position) || ! source->setPosition (start))
        return nullptr;

    std::unique_ptr<Mpg123AudioFormatReader> reader (new Mpg123AudioFormatReader (source, audio.pastOtherBytes ? audio.position : start));

    if (! reader->openDecoder() || ! ReaderLimits::isUsable (*reader))
    {
        reader->input = nullptr; // a refused stream stays the caller's
        return nullptr;
    }

    return reader;
}

Mpg123AudioFormatReader::Mpg123AudioFormatReader (juce::InputStream* source, juce::int64 start)
    : StreamingAudioFormatReader (source, "MP3 file"),
      audioInput (source, start, -1, false),
      bufferedInput (&audioInput, 65536, false)
{
}

Mpg123AudioFormatReader::~Mpg123AudioFormatReader()
{
    if (handle != nullptr)
    {
        mpg123_close (handle);
        mpg123_delete (handle);
    }
}

bool Mpg123AudioFormatReader::openDecoder()
{
    handle = mpg123_new (nullptr, nullptr);

    if (handle == nullptr)
        return false;

    mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0.0);

    // After a seek, Layer III needs the frames its bit reservoir reaches back into; VBR
    // files from lame reach back up to six frames, low-rate MPEG-2 ones further. With
    // too few, the first frames after a seek decode to noise.
    mpg123_param (handle, MPG123_PREFRAMES, 16, 0.0);

    // Float output at whatever rate and channel count the stream has.
    const long* rates = nullptr;
    size_t numRates = 0;
    mpg123_rates (&rates, &numRates);
    mpg123_format_none (handle);

    for (size_t i = 0; i < numRates; ++i)
        mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    long rate = 0;
    int channels = 0, encoding = 0;

    const auto seekStream = [] (void* stream, off_t offset, int whence)
    {
        return (off_t) seekLikeLseek (streamOf (stream), offset, whence);
    };

    if (mpg123_replace_reader_handle (handle, readStream, seekStream, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, &bufferedInput) != MPG123_OK
        || mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
        || encoding != MPG123_ENC_FLOAT_32)
        return false;

    // Hold the output to the first frame's format: a stream that changes it later
    // (joined files, crafted headers) is converted, not reported to the player.
    mpg123_format_none (handle);
    mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32);

    // Count every frame: a Xing tag may be missing or wrong, and a first-frame estimate
    // is far off for VBR files.
    if (mpg123_scan (handle) != MPG123_OK)
        return false;

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    lengthInSamples = juce::jmax ((off_t) 0, mpg123_length (handle));
    prepareDecodeBuffer();

    return seekDecoder (0);
}

bool Mpg123AudioFormatReader::seekDecoder (juce::int64 frame)
{
    return mpg123_seek (handle, (off_t) frame, SEEK_SET) == (off_t) frame;
}

int Mpg123AudioFormatReader::decode (float* interleaved, int numFrames)
{
    const auto frameBytes = sizeof (float) * numChannels;
    auto* out = reinterpret_cast<unsigned char*> (interleaved);
    size_t total = 0;
    const auto wanted = (size_t) numFrames * frameBytes;

    for (int formatChanges = 0; total < wanted;)
    {
        size_t done = 0;
        const auto result = mpg123_read (handle, out + total, wanted - total, &done);
        total += done;

        if (result == MPG123_NEW_FORMAT && ++formatChanges < 8)
            continue;

        if (result != MPG123_OK || done == 0)
            break;
    }

    return (int) (total / frameBytes);
}
