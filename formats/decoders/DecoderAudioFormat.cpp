/*
 * Adapts an opener function to JUCE's format interface, chiefly by settling who owns the stream
 * after each outcome.
 */
#include "formats/decoders/DecoderAudioFormat.h"

DecoderAudioFormat::DecoderAudioFormat (const juce::String& name, const juce::String& extensions, Opener o)
    : juce::AudioFormat (name, juce::StringArray::fromTokens (extensions, false)),
      opener (std::move (o))
{
}

juce::AudioFormatReader* DecoderAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    // From here the stream belongs to the reader, and the reader to the caller, who must delete
    // it.
    if (auto reader = opener (sourceStream))
        return reader.release();

    if (deleteStreamIfOpeningFails)
        delete sourceStream;

    return nullptr;
}
