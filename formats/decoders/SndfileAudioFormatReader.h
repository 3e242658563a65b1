#pragma once

#include "formats/hardening/MaskedInputStream.h"
#include "formats/decoders/StreamingAudioFormatReader.h"
#include <sndfile.h>

/** Reads WAV (also RF64 and WAVE_FORMAT_EXTENSIBLE), AIFF and FLAC through libsndfile,
    straight from a JUCE stream (Ogg goes to FFmpeg, whose seeks can be placed to the sample). Lengths count only the frames the file really holds:
    cut-off and streamed files play what is there, and a header's claim never sizes
    anything. */
class SndfileAudioFormatReader  : public StreamingAudioFormatReader
{
public:
    /** Opens the stream, which the reader owns from then on; null if libsndfile doesn't
        take it as one of these formats (the stream is then still the caller's). */
    static std::unique_ptr<SndfileAudioFormatReader> open (juce::InputStream* source);

    ~SndfileAudioFormatReader() override;

    /** What a WAV's channel mask or an AIFF's CHAN chunk says, or the order FLAC and
        Vorbis fix; empty where nothing names the channels. */
    ChannelOrder getChannelOrder() const override    { return channelOrder; }

private:
    SndfileAudioFormatReader (juce::InputStream* source, std::unique_ptr<MaskedInputStream> libraryView,
                              SNDFILE* file, const SF_INFO& info, const juce::String& formatName);

    static SNDFILE* openStream (juce::InputStream& stream, SF_INFO& info);

    bool seekDecoder (juce::int64 frame) override;
    int decode (float* interleaved, int numFrames) override;

    bool canReadFrameAt (juce::int64 frame);
    juce::int64 findReadableLength (juce::int64 claimedFrames);
    ChannelOrder readChannelOrder (int format);

    std::unique_ptr<MaskedInputStream> libraryView; // what libsndfile reads
    SNDFILE* file;
    const int openedFormat;
    ChannelOrder channelOrder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SndfileAudioFormatReader)
};
