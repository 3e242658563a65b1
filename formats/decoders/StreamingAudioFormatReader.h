#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Base of the readers over decoding libraries: the decoder hands out interleaved float
    frames from its own position, and this class seeks only when a read does not follow
    on from the last one, splits the frames into channels, and fills with silence what
    the decoder cannot give (past the end, or where the audio stops early). */
class StreamingAudioFormatReader  : public juce::AudioFormatReader
{
public:
    /** Each channel's position, in the file's own order; empty where nothing names them. */
    using ChannelOrder = std::vector<juce::AudioChannelSet::ChannelType>;
    virtual ChannelOrder getChannelOrder() const    { return {}; }

    /** Whether a seek costs about what decoding a frame or two does. Where it doesn't (it
        is placed through frames that decoding in order must find first), reading a file
        whole goes in order from its start. */
    virtual bool seeksCheaply() const               { return true; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

protected:
    StreamingAudioFormatReader (juce::InputStream* source, const juce::String& formatName);

    /** Call once numChannels is known, before the first read. */
    void prepareDecodeBuffer();

    /** Seeks to a frame and decodes from there to the end, or until past `limit` frames;
        returns the frames decoded, or -1 if the seek fails. */
    juce::int64 countFramesFrom (juce::int64 frame, juce::int64 limit = std::numeric_limits<juce::int64>::max());

    /** Moves the decoder so that the next decode starts at this frame. */
    virtual bool seekDecoder (juce::int64 frame) = 0;

    /** Decodes up to numFrames interleaved frames; returns how many, 0 at the end or on an error. */
    virtual int decode (float* interleaved, int numFrames) = 0;

    static constexpr int framesPerDecode = 4096;

public:
    /** Moves a stream the way lseek moves a file, for the libraries' I/O callbacks:
        the new position, or -1. */
    static juce::int64 seekLikeLseek (juce::InputStream& stream, juce::int64 offset, int whence);

private:
    juce::HeapBlock<float> decodeBuffer;
    juce::int64 decoderPosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamingAudioFormatReader)
};
