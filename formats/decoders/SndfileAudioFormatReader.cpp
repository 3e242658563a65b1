#include "formats/decoders/SndfileAudioFormatReader.h"
#include "formats/decoders/ChannelOrders.h"
#include "formats/hardening/ReaderLimits.h"
#include "formats/hardening/SndfileSignatures.h"
#include "formats/hardening/WavMetadataChunks.h"

namespace
{
    juce::InputStream& streamOf (void* userData)    { return *static_cast<juce::InputStream*> (userData); }

    sf_count_t lengthOfStream (void* userData)
    {
        return streamOf (userData).getTotalLength();
    }

    sf_count_t readStream (void* buffer, sf_count_t count, void* userData)
    {
        const auto bytes = (int) juce::jlimit ((sf_count_t) 0, (sf_count_t) std::numeric_limits<int>::max(), count);
        return juce::jmax (0, streamOf (userData).read (buffer, bytes));
    }

    sf_count_t writeStream (const void*, sf_count_t, void*)    { return 0; }
    sf_count_t tellStream (void* userData)                     { return streamOf (userData).getPosition(); }

    juce::String formatNameFor (int format)
    {
        switch (format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_WAV:
            case SF_FORMAT_WAVEX:
            case SF_FORMAT_RF64:  return "WAV file";
            case SF_FORMAT_AIFF:  return "AIFF file";
            case SF_FORMAT_FLAC:  return "FLAC file";
            default:              return {}; // libsndfile reads more, but only these are ours to play
        }
    }

    unsigned int bitsPerSampleOf (int format)
    {
        switch (format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:  return 8;
            case SF_FORMAT_PCM_24:  return 24;
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT:   return 32;
            case SF_FORMAT_DOUBLE:  return 64;
            default:                return 16;
        }
    }

    // Only FLAC takes its length from a claim (its total); libsndfile derives the others
    // from the bytes the file holds.
    bool lengthIsClaimed (int format)
    {
        return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    }
}

SNDFILE* SndfileAudioFormatReader::openStream (juce::InputStream& stream, SF_INFO& info)
{
    const auto seekStream = [] (sf_count_t offset, int whence, void* userData) -> sf_count_t
    {
        return seekLikeLseek (streamOf (userData), offset, whence);
    };

    SF_VIRTUAL_IO io { lengthOfStream, seekStream, readStream, writeStream, tellStream };
    info = {};
    return sf_open_virtual (&io, SFM_READ, &info, &stream);
}

std::unique_ptr<SndfileAudioFormatReader> SndfileAudioFormatReader::open (juce::InputStream* source)
{
    const auto start = source->getPosition();

    if (! SndfileSignatures::startsLikeOne (*source))
        return nullptr;

    auto metadataChunks = WavMetadataChunks::find (*source);

    if (metadataChunks.size() > WavMetadataChunks::maxChunks)
        return nullptr;

    auto view = std::make_unique<MaskedInputStream> (*source, std::move (metadataChunks));

    if (! source->setPosition (start))
        return nullptr;

    SF_INFO info {};
    auto* file = openStream (*view, info);

    if (file == nullptr)
        return nullptr;

    const auto name = formatNameFor (info.format);

    if (name.isEmpty() || info.channels <= 0)
    {
        sf_close (file);
        return nullptr;
    }

    std::unique_ptr<SndfileAudioFormatReader> reader (new SndfileAudioFormatReader (source, std::move (view), file, info, name));

    if (! ReaderLimits::isUsable (*reader))
    {
        reader->input = nullptr; // a refused stream stays the caller's
        return nullptr;
    }

    return reader;
}

SndfileAudioFormatReader::SndfileAudioFormatReader (juce::InputStream* source, std::unique_ptr<MaskedInputStream> view,
                                                    SNDFILE* f, const SF_INFO& info, const juce::String& name)
    : StreamingAudioFormatReader (source, name),
      libraryView (std::move (view)),
      file (f),
      openedFormat (info.format & SF_FORMAT_TYPEMASK)
{
    sampleRate = info.samplerate;
    numChannels = (unsigned int) info.channels;
    bitsPerSample = bitsPerSampleOf (info.format);
    prepareDecodeBuffer();

    lengthInSamples = lengthIsClaimed (info.format) ? findReadableLength (info.frames)
                                                    : juce::jmax ((sf_count_t) 0, info.frames);
    channelOrder = readChannelOrder (info.format);
}

StreamingAudioFormatReader::ChannelOrder SndfileAudioFormatReader::readChannelOrder (int format)
{
    using T = juce::AudioChannelSet;
    std::vector<int> map (numChannels);

    if (file == nullptr || sf_command (file, SFC_GET_CHANNEL_MAP_INFO, map.data(), (int) (map.size() * sizeof (int))) != SF_TRUE)
    {
        switch (format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_FLAC:  return ChannelOrders::flac ((int) numChannels);
            case SF_FORMAT_WAV:
            case SF_FORMAT_WAVEX:
            case SF_FORMAT_RF64:
            case SF_FORMAT_W64:   return ChannelOrders::wavWithoutMask ((int) numChannels);
            default:              return {};
        }
    }

    ChannelOrder order;

    for (const auto position : map)
    {
        switch (position)
        {
            case SF_CHANNEL_MAP_MONO:
            case SF_CHANNEL_MAP_CENTER:
            case SF_CHANNEL_MAP_FRONT_CENTER:          order.push_back (T::centre); break;
            case SF_CHANNEL_MAP_LEFT:
            case SF_CHANNEL_MAP_FRONT_LEFT:            order.push_back (T::left); break;
            case SF_CHANNEL_MAP_RIGHT:
            case SF_CHANNEL_MAP_FRONT_RIGHT:           order.push_back (T::right); break;
            case SF_CHANNEL_MAP_LFE:                   order.push_back (T::LFE); break;
            case SF_CHANNEL_MAP_REAR_LEFT:             order.push_back (T::leftSurroundRear); break;
            case SF_CHANNEL_MAP_REAR_RIGHT:            order.push_back (T::rightSurroundRear); break;
            case SF_CHANNEL_MAP_REAR_CENTER:           order.push_back (T::centreSurround); break;
            case SF_CHANNEL_MAP_SIDE_LEFT:             order.push_back (T::leftSurroundSide); break;
            case SF_CHANNEL_MAP_SIDE_RIGHT:            order.push_back (T::rightSurroundSide); break;
            case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:  order.push_back (T::leftCentre); break;
            case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: order.push_back (T::rightCentre); break;
            default:                                   return {};
        }
    }

    return order;
}

SndfileAudioFormatReader::~SndfileAudioFormatReader()
{
    if (file != nullptr)
        sf_close (file);
}

bool SndfileAudioFormatReader::seekDecoder (juce::int64 frame)
{
    if (file != nullptr && sf_seek (file, frame, SEEK_SET) == frame)
        return true;

    // libFLAC refuses every seek after a failed one until it is flushed, which libsndfile
    // never does: start the decoder afresh so that later seeks can succeed.
    if (file != nullptr)
        sf_close (file);

    SF_INFO info {};
    file = libraryView->setPosition (0) ? openStream (*libraryView, info) : nullptr;

    // The file may have been rewritten since it was opened: what no longer decodes as
    // the same layout reads as silence, never into a buffer sized for the old one.
    if (file != nullptr && (info.channels != (int) numChannels || info.samplerate != (int) sampleRate
                             || (info.format & SF_FORMAT_TYPEMASK) != openedFormat))
    {
        sf_close (file);
        file = nullptr;
    }

    return false;
}

int SndfileAudioFormatReader::decode (float* interleaved, int numFrames)
{
    if (file == nullptr)
        return 0;

    return (int) juce::jmax ((sf_count_t) 0, sf_readf_float (file, interleaved, numFrames));
}

bool SndfileAudioFormatReader::canReadFrameAt (juce::int64 frame)
{
    std::vector<float> oneFrame (numChannels);
    return seekDecoder (frame) && decode (oneFrame.data(), 1) == 1;
}

juce::int64 SndfileAudioFormatReader::findReadableLength (juce::int64 claimedFrames)
{
    // No codec packs more frames than this into a byte (FLAC's constant blocks come
    // closest): a claim beyond it is hollow whatever the decoder says.
    constexpr juce::int64 maxFramesPerByte = 8192;
    const auto ceiling = juce::jmin (claimedFrames, input->getTotalLength() * maxFramesPerByte);

    if (ceiling <= 0)
        return 0;

    // A whole file decodes its last second to exactly the claimed end.
    const auto window = juce::jmin (ceiling, (juce::int64) sampleRate);

    if (ceiling == claimedFrames && countFramesFrom (claimedFrames - window) == window)
        return claimedFrames;

    // Cut off, or claiming more than is there: find the last frame that a seek reaches
    // exactly, then decode from it to where the audio really ends.
    juce::int64 reachable = 0, unreachable = ceiling;

    while (unreachable - reachable > 1)
    {
        const auto middle = reachable + (unreachable - reachable) / 2;
        (canReadFrameAt (middle) ? reachable : unreachable) = middle;
    }

    return reachable + juce::jmax ((juce::int64) 0, countFramesFrom (reachable));
}
