#pragma once

#include "formats/hardening/MaskedInputStream.h"
#include "formats/decoders/SeekIndex.h"
#include "formats/decoders/StreamingAudioFormatReader.h"

struct AVChannelLayout;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVFormatContext;
struct AVFrame;
class FfmpegInput;
struct AVPacket;
struct SwrContext;

/** Reads the first audio stream of anything FFmpeg's demuxers and decoders take (AAC and
    ALAC in MP4, WMA, AC-3, Matroska and WebM, WavPack, FLAC in Ogg, a video file's sound),
    straight from a JUCE stream and never from anywhere else: no protocol, playlist or
    reference inside a file can make it open another. Seeks land on the sample: positions
    come from the packets' timestamps where the container times them to the sample, and
    elsewhere from where decoding in order found the frames they land on; the length is where the decoded audio
    really ends, found by decoding the last stretch of the file, or all of it when the
    container gives no usable hint. Every format is converted to interleaved float at the
    first frame's rate and layout. */
class FfmpegAudioFormatReader  : public StreamingAudioFormatReader
{
public:
    /** Opens the stream, which the reader owns from then on; null if FFmpeg doesn't
        recognise it with confidence or it holds no decodable audio (the stream is then
        still the caller's). */
    static std::unique_ptr<FfmpegAudioFormatReader> open (juce::InputStream* source);

    ~FfmpegAudioFormatReader() override;

    ChannelOrder getChannelOrder() const override    { return channelOrder; }
    bool seeksCheaply() const override               { return ! placesThroughLearntFrames; }

private:
    FfmpegAudioFormatReader (juce::InputStream* source, std::vector<juce::int64> hiddenTagFrames);

    bool openDemuxer();
    bool openDemuxerParts();
    void closeDemuxer();
    bool openFirstFrame();
    juce::int64 findLength();
    juce::int64 lengthFromPackets (juce::int64 limit);
    using Parser = std::unique_ptr<AVCodecParserContext, void (*) (AVCodecParserContext*)>;
    Parser packetParser() const;
    bool seekToStart();
    bool restartAndSkip (juce::int64 frames);

    bool seekDecoder (juce::int64 frame) override;
    bool seekThroughLearntFrames (juce::int64 frame);
    bool seekThroughPages (juce::int64 frame);
    void learnPacketsUpTo (juce::int64 goal);
    enum class Placement { placed, tooLate, failed };
    enum class PlacedBy { learntFrames, pageTimestamps };
    Placement placeAfterSeek (juce::int64 target, PlacedBy);
    void afterDemuxerSeek();

    // Decoders need what comes before a point to decode it right (AAC's overlap, Vorbis'
    // and Opus' pre-roll; Opus still differs audibly after 100 ms): a seek starts this far
    // before its target and drops what comes first.
    juce::int64 preRollFrames() const noexcept    { return (juce::int64) (0.25 * sampleRate); }
    void frameTaken();
    int decode (float* interleaved, int numFrames) override;

    bool receiveFrame();
    bool convertFrame();
    bool takeNextFrame();
    juce::int64 positionOf (const AVFrame& decoded) const;

    MaskedInputStream libraryView; // the file as FFmpeg reads it: compressed tag frames hidden
    std::unique_ptr<FfmpegInput> demuxer;
    AVFormatContext* format = nullptr; // the demuxer's
    AVCodecContext* codec = nullptr;
    SwrContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    bool packetsEnded = false;
    bool trimsToPacketDurations = false;

    // The converter's input, to notice a frame that changes format.
    int converterRate = 0, converterFormat = -1, converterChannels = 0;

    juce::int64 firstTimestamp = 0;   // of the first decoded frame, in the stream's time base
    bool hasTimestamps = true;
    int firstFrameSamples = 0;
    juce::int64 framesToSkip = 0;     // what a seek decodes before the frame it asked for

    // Where decoding in order found the frames, shared with the file's other readers, for
    // containers whose timestamps can't place a frame to the sample: a seek places the
    // frames it lands on through it.
    std::shared_ptr<SeekIndex> index;
    bool placesThroughLearntFrames = false, approximateSeeks = false, isOgg = false;
    juce::int64 exactPosition = -1;   // of the next frame taken, where it is known to the sample
    juce::int64 lastPacketPosition = -1; // of the last frame taken: a frame from another packet starts a run

    // The current frame, converted: interleaved, with `pendingStart` frames already given.
    juce::HeapBlock<float> pending;
    int pendingCapacity = 0, pendingFrames = 0, pendingStart = 0;

    ChannelOrder channelOrder;
    std::unique_ptr<AVChannelLayout> outputLayout; // the first frame's: every frame is converted to it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegAudioFormatReader)
};
