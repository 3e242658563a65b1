#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** A read-only format over one of our decoder-library readers. It is found by content:
    the manager hands it every stream, and the reader's opener decides. */
class DecoderAudioFormat  : public juce::AudioFormat
{
public:
    /** Returns a reader that owns the stream, or null and leaves the stream to the caller. */
    using Opener = std::function<std::unique_ptr<juce::AudioFormatReader> (juce::InputStream*)>;

    DecoderAudioFormat (const juce::String& name, const juce::String& extensions, Opener opener);

    juce::Array<int> getPossibleSampleRates() override    { return {}; }
    juce::Array<int> getPossibleBitDepths() override      { return {}; }
    bool canDoStereo() override                           { return true; }
    bool canDoMono() override                             { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override    { return nullptr; }

private:
    Opener opener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecoderAudioFormat)
};
