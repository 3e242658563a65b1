#include "formats/decoders/FfmpegAudioFormatReader.h"
#include "formats/hardening/CompressedTags.h"
#include "formats/decoders/FfmpegInput.h"
#include "formats/hardening/MatroskaTracks.h"
#include "formats/hardening/Mp4SampleTables.h"
#include "formats/hardening/ReaderLimits.h"

extern "C"
{
   #include <libavcodec/avcodec.h>
   #include <libavformat/avformat.h>
   #include <libavutil/channel_layout.h>
   #include <libswresample/swresample.h>
}

namespace
{
    // Decoding that fails this many times in a row is the end of the audio.
    constexpr int maxFailuresInARow = 64;

    // The most one frame may convert to: real frames hold at most a few hundred thousand.
    constexpr int maxConvertedFrames = 1 << 20;

    // A seek through learnt frames finds one among the first few it decodes (an Ogg page
    // holds up to a few hundred).
    constexpr int maxFramesToPlace = 512;

    // A seek that lands too late to place its target tries again this much further back,
    // in learnt frames or in time, a few times over.
    constexpr int placementRetries = 4, stepBackFactor = 4;

    // A seek this far from the frames learnt before it is placed through Ogg's pages rather
    // than by decoding on from the last of them.
    constexpr double farPastLearntSeconds = 5.0;

    // How much earlier than its pre-roll a seek through Ogg's pages first asks the
    // demuxer for: a page of Opus holds up to a second.
    constexpr double pageMarginSeconds = 1.5;

    // How many learnt frames before the last one a walk over packets reads again, to see
    // that the sizes it is told place them where decoding did.
    constexpr int framesCheckedByWalk = 64;

    /** The packet's length in samples as the codec's parser tells it, without decoding it;
        0 where it doesn't. Every packet goes through the parser: Vorbis' lengths depend on
        the one before. */
    int samplesIn (AVCodecParserContext& parser, AVCodecContext* codec, const AVPacket& packet)
    {
        uint8_t* parsed = nullptr;
        int parsedSize = 0;
        av_parser_parse2 (&parser, codec, &parsed, &parsedSize, packet.data, packet.size, packet.pts, packet.dts, packet.pos);
        return parser.duration;
    }

    juce::AudioChannelSet::ChannelType channelTypeOf (AVChannel channel)
    {
        using T = juce::AudioChannelSet;
        static constexpr std::pair<AVChannel, T::ChannelType> positions[] {
            { AV_CHAN_FRONT_LEFT, T::left },                   { AV_CHAN_FRONT_RIGHT, T::right },
            { AV_CHAN_FRONT_CENTER, T::centre },               { AV_CHAN_LOW_FREQUENCY, T::LFE },
            { AV_CHAN_LOW_FREQUENCY_2, T::LFE2 },              { AV_CHAN_BACK_CENTER, T::centreSurround },
            { AV_CHAN_BACK_LEFT, T::leftSurroundRear },        { AV_CHAN_BACK_RIGHT, T::rightSurroundRear },
            { AV_CHAN_SIDE_LEFT, T::leftSurroundSide },        { AV_CHAN_SIDE_RIGHT, T::rightSurroundSide },
            { AV_CHAN_FRONT_LEFT_OF_CENTER, T::leftCentre },   { AV_CHAN_FRONT_RIGHT_OF_CENTER, T::rightCentre },
            { AV_CHAN_WIDE_LEFT, T::wideLeft },                { AV_CHAN_WIDE_RIGHT, T::wideRight },
            { AV_CHAN_TOP_FRONT_LEFT, T::topFrontLeft },       { AV_CHAN_TOP_FRONT_RIGHT, T::topFrontRight },
            { AV_CHAN_TOP_FRONT_CENTER, T::topFrontCentre },   { AV_CHAN_TOP_CENTER, T::topMiddle },
            { AV_CHAN_TOP_BACK_LEFT, T::topRearLeft },         { AV_CHAN_TOP_BACK_RIGHT, T::topRearRight },
            { AV_CHAN_TOP_BACK_CENTER, T::topRearCentre },
        };

        for (const auto& [av, type] : positions)
            if (av == channel)
                return type;

        return T::unknown;
    }
}

std::unique_ptr<FfmpegAudioFormatReader> FfmpegAudioFormatReader::open (juce::InputStream* source)
{
    const auto start = source->getPosition();

    // What FFmpeg would inflate or index beyond what the file holds is refused or hidden
    // before FFmpeg sees it: its bound is on each allocation, not on their sum.
    auto compressedFrames = CompressedTags::find (*source);

    if (compressedFrames.size() > CompressedTags::maxFrames || ! MatroskaTracks::codecDataIsBounded (*source)
        || ! Mp4SampleTables::fitTheFile (*source))
        return nullptr;

    std::unique_ptr<FfmpegAudioFormatReader> reader (new FfmpegAudioFormatReader (source, std::move (compressedFrames)));

    if (! source->setPosition (start) || ! reader->openDemuxer() || ! reader->openFirstFrame()
        || (reader->lengthInSamples = reader->findLength()) < 0 || ! ReaderLimits::isUsable (*reader))
    {
        reader->input = nullptr; // a refused stream stays the caller's
        return nullptr;
    }

    return reader;
}

FfmpegAudioFormatReader::FfmpegAudioFormatReader (juce::InputStream* source, std::vector<juce::int64> hiddenTagFrames)
    : StreamingAudioFormatReader (source, "FFmpeg file"),
      libraryView (*source, std::move (hiddenTagFrames)),
      index (SeekIndex::forStream (*source))
{
    // One allocation that a crafted header could ask for is never more than this: the
    // biggest a real frame or index needs is a few megabytes.
    static std::once_flag limitSet;
    std::call_once (limitSet, [] { av_max_alloc ((size_t) 64 << 20); });
    av_log_set_level (AV_LOG_QUIET);
}

FfmpegAudioFormatReader::~FfmpegAudioFormatReader()
{
    closeDemuxer();

    if (outputLayout != nullptr)
        av_channel_layout_uninit (outputLayout.get());
}

bool FfmpegAudioFormatReader::openDemuxer()
{
    // Half open is never left behind: every later call sees a demuxer or none.
    if (openDemuxerParts())
        return true;

    closeDemuxer();
    return false;
}

bool FfmpegAudioFormatReader::openDemuxerParts()
{
    closeDemuxer();

    demuxer = std::make_unique<FfmpegInput> (libraryView);
    packet = av_packet_alloc();
    frame = av_frame_alloc();

    if (packet == nullptr || frame == nullptr || ! demuxer->open())
        return false;

    format = demuxer->get();

    if (avformat_find_stream_info (format, nullptr) < 0)
        return false;

    // The audio stream that decodes and the file marks as its default, or else the first
    // that decodes: a video file's sound, the track a Matroska file asks players to play.
    int firstDecodable = -1, firstDefault = -1;

    for (unsigned int i = 0; i < format->nb_streams; ++i)
    {
        const auto* stream = format->streams[i];

        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || avcodec_find_decoder (stream->codecpar->codec_id) == nullptr)
            continue;

        if (firstDecodable < 0)
            firstDecodable = (int) i;

        if (firstDefault < 0 && (stream->disposition & AV_DISPOSITION_DEFAULT) != 0)
            firstDefault = (int) i;
    }

    streamIndex = firstDefault >= 0 ? firstDefault : firstDecodable;

    if (streamIndex < 0)
        return false;

    for (unsigned int i = 0; i < format->nb_streams; ++i)
        if ((int) i != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;

    auto* stream = format->streams[streamIndex];
    const auto* decoder = avcodec_find_decoder (stream->codecpar->codec_id);
    codec = avcodec_alloc_context3 (decoder);

    if (codec == nullptr || avcodec_parameters_to_context (codec, stream->codecpar) < 0)
        return false;

    codec->pkt_timebase = stream->time_base;
    codec->thread_count = 1; // the waveform already decodes on two threads
    codec->request_sample_fmt = AV_SAMPLE_FMT_FLT;

    if (avcodec_open2 (codec, decoder, nullptr) < 0)
        return false;

    // MP4 times each packet to the sample: the last one's duration leaves out the
    // encoder's padding, which a gapless player drops.
    trimsToPacketDurations = std::strstr (format->iformat->name, "mp4") != nullptr
                          && stream->time_base.num == 1 && stream->time_base.den == codec->sample_rate;
    packetsEnded = false;
    pendingFrames = pendingStart = 0;
    framesToSkip = 0;
    exactPosition = -1;
    lastPacketPosition = -1;
    return true;
}

void FfmpegAudioFormatReader::closeDemuxer()
{
    swr_free (&converter);
    converterRate = converterChannels = 0;
    converterFormat = -1;
    avcodec_free_context (&codec);
    format = nullptr;
    demuxer.reset();
    av_packet_free (&packet);
    av_frame_free (&frame);
    streamIndex = -1;
}

bool FfmpegAudioFormatReader::openFirstFrame()
{
    if (! receiveFrame())
        return false;

    sampleRate = frame->sample_rate;
    numChannels = (unsigned int) juce::jmax (0, frame->ch_layout.nb_channels);
    bitsPerSample = 32;

    if (! ReaderLimits::isUsable (*this))
        return false;

    outputLayout = std::make_unique<AVChannelLayout>();

    if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
    {
        av_channel_layout_copy (outputLayout.get(), &frame->ch_layout);

        for (unsigned int i = 0; i < numChannels; ++i)
            channelOrder.push_back (channelTypeOf (av_channel_layout_channel_from_index (&frame->ch_layout, i)));
    }
    else
    {
        av_channel_layout_default (outputLayout.get(), (int) numChannels);
    }

    const auto timestamp = frame->best_effort_timestamp;
    hasTimestamps = timestamp != AV_NOPTS_VALUE;
    firstFrameSamples = frame->nb_samples;
    firstTimestamp = hasTimestamps ? timestamp : 0;

    const auto timeBase = format->streams[streamIndex]->time_base;
    isOgg = std::strcmp (format->iformat->name, "ogg") == 0;
    placesThroughLearntFrames = isOgg
                             || (double) timeBase.num * sampleRate > (double) timeBase.den;

    prepareDecodeBuffer();

    if (! convertFrame())
        return false;

    exactPosition = 0;
    frameTaken();
    return true;
}

void FfmpegAudioFormatReader::frameTaken()
{
    const auto packetPosition = frame->pkt_pos;
    const auto startsRun = packetPosition != lastPacketPosition;
    lastPacketPosition = packetPosition;

    // Decoding in order from a place known to the sample: this frame's place is known too.
    if (exactPosition < 0)
        return;

    // Of the frames whose packets share a place in the file (an Ogg page's, a lace), the
    // first is the one a seek can find again.
    const auto timestamp = frame->best_effort_timestamp;

    if (placesThroughLearntFrames && startsRun && timestamp != AV_NOPTS_VALUE && packetPosition >= 0)
        index->add ({ timestamp, packetPosition, exactPosition, pendingFrames });

    exactPosition += pendingFrames;
}

juce::int64 FfmpegAudioFormatReader::positionOf (const AVFrame& decoded) const
{
    const auto timestamp = decoded.best_effort_timestamp;

    if (! hasTimestamps || timestamp == AV_NOPTS_VALUE)
        return -1;

    const auto timeBase = format->streams[streamIndex]->time_base;
    const auto position = av_rescale_q (timestamp - firstTimestamp, timeBase, { 1, (int) sampleRate });

    // Timestamps in milliseconds (ASF, Matroska), or estimated after a seek in a raw stream,
    // miss by a few samples: frames of the first frame's size lie on its grid.
    const auto size = (juce::int64) decoded.nb_samples;

    if (size != firstFrameSamples || size <= 0 || (timeBase.num == 1 && timeBase.den % (int) sampleRate == 0))
        return position;

    return (position + size / 2) / size * size;
}

juce::int64 FfmpegAudioFormatReader::findLength()
{
    // The container's duration is a hint of where to look: the audio ends where the last
    // stretch before it stops decoding. A file cut short, or one without a usable hint,
    // is decoded whole.
    const auto* stream = format->streams[streamIndex];
    juce::int64 hint = -1;

    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        hint = av_rescale_q (stream->duration, stream->time_base, { 1, (int) sampleRate });
    else if (format->duration > 0 && format->duration != AV_NOPTS_VALUE)
        hint = av_rescale_q (format->duration, { 1, AV_TIME_BASE }, { 1, (int) sampleRate });

    const auto tail = (juce::int64) (2 * sampleRate);

    // Within its time base is close enough to find the end: placing the seek to the sample
    // would mean decoding the file from its start.
    const juce::ScopedValueSetter<bool> approximately (approximateSeeks, true);

    if (hasTimestamps && hint > tail)
        if (const auto counted = countFramesFrom (hint - tail); counted > 0)
            return hint - tail + counted;

    // No hint, or one past the end (a claim of a year for an hour): the packets tell where
    // the end is, for the cost of reading them, and a length the player would refuse is
    // refused without decoding it.
    const auto longest = ReaderLimits::longestLength (sampleRate);

    if (const auto packets = lengthFromPackets (longest); packets > longest)
        return packets;
    else if (hasTimestamps && packets > tail)
        if (const auto counted = countFramesFrom (packets - tail); counted > 0)
            return packets - tail + counted;

    return countFramesFrom (0, longest);
}

FfmpegAudioFormatReader::Parser FfmpegAudioFormatReader::packetParser() const
{
    // Its lengths are in the codec's rate: only of use where that is the reader's.
    Parser parser (codec->sample_rate == (int) sampleRate ? av_parser_init (codec->codec_id) : nullptr, av_parser_close);

    if (parser != nullptr)
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;

    return parser;
}

juce::int64 FfmpegAudioFormatReader::lengthFromPackets (juce::int64 limit)
{
    const auto parser = packetParser();

    if (parser == nullptr || av_seek_frame (format, streamIndex, firstTimestamp, AVSEEK_FLAG_BACKWARD) < 0)
        return -1;

    afterDemuxerSeek();
    juce::int64 total = 0;

    while (total <= limit && av_read_frame (format, packet) >= 0)
    {
        const std::unique_ptr<AVPacket, void (*) (AVPacket*)> unref (packet, av_packet_unref);

        if (FfmpegInput::isAbandoned())
            return -1;

        if (packet->stream_index != streamIndex)
            continue;

        const auto samples = samplesIn (*parser, codec, *packet);

        if (samples <= 0)
            return -1;

        total += samples;
    }

    return total;
}

bool FfmpegAudioFormatReader::seekToStart()
{
    // Opening a long MP4 again costs its whole index: a seek back to the first frame does
    // as well where it gives that very frame again (the decoder's own start, its skipped
    // priming samples included), and the file is opened afresh where it doesn't.
    // Ogg's first frame after a seek carries the next one's timestamp: it can't tell.
    if (format == nullptr || ! hasTimestamps || isOgg
        || av_seek_frame (format, streamIndex, firstTimestamp, AVSEEK_FLAG_BACKWARD) < 0)
        return false;

    afterDemuxerSeek();

    if (! (receiveFrame() && frame->best_effort_timestamp == firstTimestamp && frame->nb_samples == firstFrameSamples
           && frame->sample_rate == (int) sampleRate && frame->ch_layout.nb_channels == (int) numChannels && convertFrame()))
        return false;

    exactPosition = 0;
    frameTaken();
    return true;
}

bool FfmpegAudioFormatReader::restartAndSkip (juce::int64 frames)
{
    if (seekToStart())
    {
        framesToSkip = frames;
        return true;
    }

    const auto keptRate = sampleRate;
    const auto keptChannels = numChannels;

    if (! openDemuxer() || ! receiveFrame())
        return false;

    // The file may have been rewritten since: what no longer decodes as the same layout
    // reads as silence, never into a buffer sized for the old one.
    if (frame->sample_rate != (int) keptRate || frame->ch_layout.nb_channels != (int) keptChannels || ! convertFrame())
    {
        closeDemuxer();
        return false;
    }

    exactPosition = 0;
    frameTaken();
    framesToSkip = frames;
    return true;
}

bool FfmpegAudioFormatReader::seekDecoder (juce::int64 target)
{
    const auto preRoll = preRollFrames();

    exactPosition = -1;

    if (format == nullptr || ! hasTimestamps || target <= preRoll)
        return restartAndSkip (target);

    if (placesThroughLearntFrames && ! approximateSeeks)
        return seekThroughLearntFrames (target);

    auto* stream = format->streams[streamIndex];
    const auto timestamp = firstTimestamp + av_rescale_q (target - preRoll, { 1, (int) sampleRate }, stream->time_base);

    if (av_seek_frame (format, streamIndex, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        return restartAndSkip (target);

    afterDemuxerSeek();

    // Where the seek landed is told by the first frame after it: a demuxer that lands
    // late, or frames without timestamps, leave only decoding from the start.
    for (int failures = 0; failures < maxFailuresInARow; ++failures)
    {
        if (! receiveFrame())
            return false;

        const auto position = positionOf (*frame);

        if (position < 0 || position > target)
            return restartAndSkip (target);

        if (convertFrame())
        {
            framesToSkip = target - position;

            if (! placesThroughLearntFrames)
            {
                // These timestamps place frames to the sample.
                exactPosition = position;
                frameTaken();
            }

            return true;
        }
    }

    return false;
}

void FfmpegAudioFormatReader::afterDemuxerSeek()
{
    // Nothing decoded before the seek is given after it.
    avcodec_flush_buffers (codec);
    lastPacketPosition = -1;
    packetsEnded = false;
    pendingFrames = pendingStart = 0;
    framesToSkip = 0;
}

bool FfmpegAudioFormatReader::seekThroughLearntFrames (juce::int64 target)
{
    // To a frame that decoding in order placed before the last one at least the pre-roll
    // before the target (past the last one placed, decoding goes on from there and places
    // the rest). A demuxer may land a little later than asked: then further back.
    const auto goal = target - preRollFrames();

    const auto learnt = index->before (goal, 1);
    const auto farPastLearnt = ! learnt.has_value() || learnt->position + (juce::int64) (farPastLearntSeconds * sampleRate) < goal;

    if (isOgg && farPastLearnt && seekThroughPages (target))
        return true;

    if (! isOgg && farPastLearnt)
        learnPacketsUpTo (goal);

    for (int attempt = 0, stepsBack = 1; attempt < placementRetries; ++attempt, stepsBack *= stepBackFactor)
    {
        const auto anchor = index->before (goal, stepsBack);

        if (! anchor.has_value() || av_seek_frame (format, streamIndex, anchor->timestamp, AVSEEK_FLAG_BACKWARD) < 0)
            break;

        afterDemuxerSeek();
        const auto placement = placeAfterSeek (target, PlacedBy::learntFrames);

        if (placement == Placement::placed)
            return true;

        if (placement == Placement::failed)
            break;
    }

    return restartAndSkip (target);
}

bool FfmpegAudioFormatReader::seekThroughPages (juce::int64 target)
{
    // Ogg: the page a seek lands in may start with a packet continued from the one before,
    // which leaves its first timestamps late; from the next page on, the demuxer has read
    // a whole page and its packets carry their true timestamps.
    auto* stream = format->streams[streamIndex];
    auto back = preRollFrames() + (juce::int64) (pageMarginSeconds * sampleRate);

    for (int attempt = 0; attempt < placementRetries && back < target; ++attempt, back *= stepBackFactor)
    {
        const auto timestamp = firstTimestamp + av_rescale_q (target - back, { 1, (int) sampleRate }, stream->time_base);

        if (av_seek_frame (format, streamIndex, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
            return false;

        afterDemuxerSeek();
        const auto placement = placeAfterSeek (target, PlacedBy::pageTimestamps);

        if (placement != Placement::tooLate)
            return placement == Placement::placed;
    }

    return false;
}

void FfmpegAudioFormatReader::learnPacketsUpTo (juce::int64 goal)
{
    // Matroska's and WebM's timestamps are milliseconds: a frame far past what decoding
    // has placed is found by walking the packets from there instead, where a parser tells
    // each one's size without decoding it (Opus, Vorbis, FLAC), which is reading the file,
    // not decoding it. The walk starts some frames back and is kept only if it places
    // those where decoding did.
    const auto stepsBack = juce::jmin (framesCheckedByWalk, (int) index->size() - 1);
    const auto from = index->before (std::numeric_limits<juce::int64>::max(), juce::jmax (0, stepsBack));

    if (! from.has_value() || from->frames <= 0)
        return;

    const auto parser = packetParser();

    // A little before the frame's own time: the file's first frame is timed after the
    // samples its decoder drops (Opus' pre-skip), later than its packet.
    const auto earlier = av_rescale_q (preRollFrames(), { 1, (int) sampleRate }, format->streams[streamIndex]->time_base);

    if (parser == nullptr || av_seek_frame (format, streamIndex, from->timestamp - earlier, AVSEEK_FLAG_BACKWARD) < 0)
        return;

    afterDemuxerSeek();

    std::vector<SeekIndex::Frame> walked;
    juce::int64 position = -1, runPosition = -1; // of the next packet, once the walk is at its start

    // On past the goal: the first frames after a seek to it must be known to place it.
    while (position <= goal + 2 * preRollFrames())
    {
        if (FfmpegInput::isAbandoned())
            return;

        if (av_read_frame (format, packet) < 0)
            break;

        const std::unique_ptr<AVPacket, void (*) (AVPacket*)> unref (packet, av_packet_unref);

        if (packet->stream_index != streamIndex)
            continue;

        const auto frames = samplesIn (*parser, codec, *packet);

        if (position < 0)
        {
            if (packet->pos > from->packetPosition)
                return;

            if (packet->pos == from->packetPosition)
                std::tie (position, runPosition) = std::make_tuple (from->position + from->frames, packet->pos);

            continue;
        }

        if (frames <= 0 || packet->pos < 0)
            return;

        if (packet->pos != runPosition)
        {
            runPosition = packet->pos;

            if (const auto known = index->atPacket (packet->pos); known.has_value())
            {
                if (known->position != position || known->frames != frames)
                    return;
            }
            else if (packet->pts != AV_NOPTS_VALUE)
            {
                walked.push_back ({ packet->pts, packet->pos, position, frames });
            }
        }

        position += frames;
    }

    index->add (walked);
}

FfmpegAudioFormatReader::Placement FfmpegAudioFormatReader::placeAfterSeek (juce::int64 target, PlacedBy placedBy)
{
    // The packets a seek lands among may be cut short (an Ogg page's first, continued from
    // the one before): only a frame that starts a run of packets after it is found again as
    // decoding in order found it, by its packet's place in the file.
    juce::int64 previous = -1;

    for (int frames = 0; frames < maxFramesToPlace; ++frames)
    {
        if (! receiveFrame())
            return Placement::failed;

        const auto packetPosition = frame->pkt_pos;
        const auto startsRun = frames > 0 && packetPosition != previous;
        previous = packetPosition;

        std::optional<SeekIndex::Frame> placed;

        if (startsRun && placedBy == PlacedBy::learntFrames)
            placed = index->atPacket (packetPosition);
        else if (startsRun && frame->best_effort_timestamp != AV_NOPTS_VALUE)
            placed = SeekIndex::Frame { frame->best_effort_timestamp, packetPosition,
                                        av_rescale_q (frame->best_effort_timestamp - firstTimestamp,
                                                      format->streams[streamIndex]->time_base, { 1, (int) sampleRate }),
                                        -1 };

        if (! placed.has_value())
            continue;

        if (placed->position > target)
            return Placement::tooLate;

        // A frame trimmed when decoded from the start (Opus' pre-skip) is not after a seek:
        // only a frame that decodes as it did then places the seek.
        if (! convertFrame() || (placed->frames >= 0 && pendingFrames != placed->frames))
            continue;

        exactPosition = placed->position;
        frameTaken();
        framesToSkip = target - placed->position;
        return Placement::placed;
    }

    return Placement::failed;
}

bool FfmpegAudioFormatReader::receiveFrame()
{
    for (int failures = 0; failures < maxFailuresInARow;)
    {
        // Decoders that make much from little (a few bytes for hours) read nothing for long.
        if (FfmpegInput::isAbandoned())
            return false;

        const auto received = avcodec_receive_frame (codec, frame);

        if (received == 0)
            return true;

        if (received == AVERROR_EOF)
            return false;

        if (received != AVERROR (EAGAIN))
        {
            ++failures;
            continue;
        }

        if (packetsEnded)
            return false;

        const auto read = av_read_frame (format, packet);

        if (read < 0)
        {
            // The end, or a read that fails: what the decoder holds still comes out.
            packetsEnded = true;
            avcodec_send_packet (codec, nullptr);
            continue;
        }

        if (packet->stream_index == streamIndex && avcodec_send_packet (codec, packet) < 0)
            ++failures; // a broken packet is passed over, as players do
        else if (packet->stream_index == streamIndex)
            failures = 0;

        av_packet_unref (packet);
    }

    return false;
}

bool FfmpegAudioFormatReader::convertFrame()
{
    const auto channels = frame->ch_layout.nb_channels;

    if (converter == nullptr || frame->sample_rate != converterRate || frame->format != converterFormat
        || channels != converterChannels)
    {
        swr_free (&converter);

        // Another layout than the first frame's is mixed into the first one's.
        auto inputLayout = frame->ch_layout;
        AVChannelLayout defaultInput {};

        if (inputLayout.order != AV_CHANNEL_ORDER_NATIVE)
        {
            av_channel_layout_default (&defaultInput, channels);
            inputLayout = defaultInput;
        }

        // Always into the first frame's layout: the buffers are sized for its channels.
        const auto made = swr_alloc_set_opts2 (&converter, outputLayout.get(), AV_SAMPLE_FMT_FLT, (int) sampleRate,
                                               &inputLayout, (AVSampleFormat) frame->format, frame->sample_rate,
                                               0, nullptr);
        av_channel_layout_uninit (&defaultInput);

        if (made < 0 || swr_init (converter) < 0)
        {
            swr_free (&converter);
            return false;
        }

        converterRate = frame->sample_rate;
        converterFormat = frame->format;
        converterChannels = channels;
    }

    const auto capacity = swr_get_out_samples (converter, frame->nb_samples);

    // A frame that claims an absurd rate (1 Hz, converted to ours) would ask for gigabytes.
    if (capacity < 0 || capacity > maxConvertedFrames)
        return false;

    if (capacity > pendingCapacity)
    {
        pending.realloc ((size_t) capacity * numChannels);

        if (pending == nullptr)
        {
            pendingCapacity = pendingFrames = pendingStart = 0;
            return false;
        }

        pendingCapacity = capacity;
    }

    auto* out = reinterpret_cast<uint8_t*> (pending.get());
    const auto converted = swr_convert (converter, &out, pendingCapacity,
                                        const_cast<const uint8_t**> (frame->extended_data), frame->nb_samples);

    if (converted < 0)
        return false;

    pendingFrames = converted;
    pendingStart = 0;

    if (trimsToPacketDurations && frame->pkt_duration > 0 && frame->pkt_duration < pendingFrames)
        pendingFrames = (int) frame->pkt_duration;

    return true;
}

bool FfmpegAudioFormatReader::takeNextFrame()
{
    for (int failures = 0; failures < maxFailuresInARow;)
    {
        if (! receiveFrame())
            return false;

        if (convertFrame())
        {
            frameTaken();
            return true;
        }

        ++failures;
    }

    return false;
}

int FfmpegAudioFormatReader::decode (float* interleaved, int numFrames)
{
    if (format == nullptr)
        return 0;

    int done = 0;

    while (done < numFrames)
    {
        if (pendingStart >= pendingFrames && ! takeNextFrame())
            break;

        const auto skipped = (int) juce::jmin ((juce::int64) (pendingFrames - pendingStart), framesToSkip);
        pendingStart += skipped;
        framesToSkip -= skipped;

        const auto count = juce::jmin (numFrames - done, pendingFrames - pendingStart);
        std::memcpy (interleaved + (size_t) done * numChannels, pending.get() + (size_t) pendingStart * numChannels,
                     (size_t) count * numChannels * sizeof (float));
        pendingStart += count;
        done += count;
    }

    return done;
}
