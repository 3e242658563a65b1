#pragma once

#include <juce_core/juce_core.h>
#include <mutex>
#include <optional>

/** Where decoding a file in order found its frames, to the sample: for containers whose
    timestamps can't place a frame that exactly (coarser than a sample, or Ogg's, where the
    first packets after a seek carry later ones' timestamps). A frame is known by the place
    in the file of the packet it came from, which no seek changes; of the frames whose
    packets share a place (an Ogg page, a Matroska lace), the first is kept.

    Every reader of one file shares one index, so that what the waveform's decode in order
    learns places the player's seeks at once. A file that changes is a new file. */
class SeekIndex
{
public:
    struct Frame
    {
        juce::int64 timestamp;        // the container's, in the stream's time base
        juce::int64 packetPosition;   // where its packet starts in the file
        juce::int64 position;         // its first sample, counted from the audio's start
        int frames;                   // how many it holds, as decoding in order gave them; -1 unknown
    };

    /** The index shared by every reader of the file open on this stream as it is now (its
        device, inode, size and change time), or one of its own for any other stream. */
    static std::shared_ptr<SeekIndex> forStream (juce::InputStream& stream);

    /** Records a frame decoded in order from a known place; nothing if its packet's place
        is known already, or the index is full. */
    void add (const Frame& frame);

    /** Records frames found in order by other means than decoding, checked by the finder. */
    void add (const std::vector<Frame>& frames);

    /** The frame first decoded from a packet at this place in the file. */
    std::optional<Frame> atPacket (juce::int64 packetPosition) const;

    /** The last frame known to start at or before `position`, or the one `stepsBack`
        places before that. */
    std::optional<Frame> before (juce::int64 position, int stepsBack = 0) const;

    size_t size() const;

    /** Frames kept at most: an hour of the shortest frames (2.5 ms) and then some. */
    static constexpr size_t maxFrames = 1 << 21;

private:
    void addLocked (const Frame& frame);

    mutable std::mutex lock;
    std::vector<Frame> frames; // by packet position, and so by position too
};
