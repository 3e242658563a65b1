#include "formats/decoders/StreamingAudioFormatReader.h"

StreamingAudioFormatReader::StreamingAudioFormatReader (juce::InputStream* source, const juce::String& name)
    : juce::AudioFormatReader (source, name)
{
    usesFloatingPointData = true;
}

juce::int64 StreamingAudioFormatReader::seekLikeLseek (juce::InputStream& stream, juce::int64 offset, int whence)
{
    const auto base = whence == SEEK_CUR ? stream.getPosition()
                    : whence == SEEK_END ? stream.getTotalLength()
                                         : 0;

    if (base < 0 || ! stream.setPosition (base + offset))
        return -1;

    return stream.getPosition();
}

void StreamingAudioFormatReader::prepareDecodeBuffer()
{
    decodeBuffer.calloc ((size_t) framesPerDecode * numChannels);
}

juce::int64 StreamingAudioFormatReader::countFramesFrom (juce::int64 frame, juce::int64 limit)
{
    decoderPosition = -1;

    if (! seekDecoder (frame))
        return -1;

    juce::int64 total = 0;

    for (int decoded; total <= limit && (decoded = decode (decodeBuffer.get(), framesPerDecode)) > 0;)
        total += decoded;

    return total;
}

bool StreamingAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels,
                                              int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                              int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    const auto clearRest = [&] (int offset, int count)
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                juce::zeromem (destChannels[ch] + offset, (size_t) count * sizeof (float));
    };

    if (startSampleInFile != decoderPosition)
    {
        if (! seekDecoder (startSampleInFile))
        {
            decoderPosition = -1;
            clearRest (startOffsetInDestBuffer, numSamples);
            return false;
        }

        decoderPosition = startSampleInFile;
    }

    const auto channels = (int) numChannels;

    while (numSamples > 0)
    {
        const auto decoded = decode (decodeBuffer.get(), juce::jmin (numSamples, framesPerDecode));

        // The audio ended before its claimed length: the rest is silence.
        if (decoded <= 0)
        {
            decoderPosition = -1;
            clearRest (startOffsetInDestBuffer, numSamples);
            break;
        }

        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (destChannels[ch] == nullptr)
                continue;

            auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer;

            if (ch >= channels)
            {
                juce::FloatVectorOperations::clear (dest, decoded);
                continue;
            }

            const auto* src = decodeBuffer.get() + ch;

            for (int i = 0; i < decoded; ++i)
                dest[i] = src[i * channels];
        }

        startOffsetInDestBuffer += decoded;
        numSamples -= decoded;
        decoderPosition += decoded;
    }

    return true;
}
