#include "formats/decoders/SeekIndex.h"
#include "formats/DescriptorInputStream.h"
#include <map>

std::shared_ptr<SeekIndex> SeekIndex::forStream (juce::InputStream& stream)
{
    const auto* file = dynamic_cast<DescriptorInputStream*> (&stream);
    const auto identity = file != nullptr ? file->identity() : std::optional<DescriptorInputStream::Identity>();

    if (! identity.has_value())
        return std::make_shared<SeekIndex>();

    // Held only while some reader holds it: a file read again later learns its frames again.
    static std::mutex registryLock;
    static std::map<DescriptorInputStream::Identity, std::weak_ptr<SeekIndex>> registry;

    const std::lock_guard<std::mutex> guard (registryLock);

    for (auto i = registry.begin(); i != registry.end();)
        i = i->second.expired() ? registry.erase (i) : std::next (i);

    auto& slot = registry[*identity];
    auto index = slot.lock();

    if (index == nullptr)
        slot = index = std::make_shared<SeekIndex>();

    return index;
}

void SeekIndex::add (const Frame& frame)
{
    const std::lock_guard<std::mutex> guard (lock);
    addLocked (frame);
}

void SeekIndex::add (const std::vector<Frame>& newFrames)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& frame : newFrames)
        addLocked (frame);
}

void SeekIndex::addLocked (const Frame& frame)
{
    // Readers mostly add in order, at the end; one that was sought ahead adds beyond.
    if (frames.empty() || (frame.packetPosition > frames.back().packetPosition && frames.size() < maxFrames))
    {
        frames.push_back (frame);
        return;
    }

    const auto at = std::lower_bound (frames.begin(), frames.end(), frame.packetPosition,
                                      [] (const Frame& f, juce::int64 p) { return f.packetPosition < p; });

    if ((at != frames.end() && at->packetPosition == frame.packetPosition) || frames.size() >= maxFrames)
        return;

    frames.insert (at, frame);
}

std::optional<SeekIndex::Frame> SeekIndex::atPacket (juce::int64 packetPosition) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = std::lower_bound (frames.begin(), frames.end(), packetPosition,
                                         [] (const Frame& f, juce::int64 p) { return f.packetPosition < p; });

    if (found == frames.end() || found->packetPosition != packetPosition)
        return {};

    return *found;
}

std::optional<SeekIndex::Frame> SeekIndex::before (juce::int64 position, int stepsBack) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto after = std::upper_bound (frames.begin(), frames.end(), position,
                                         [] (juce::int64 p, const Frame& f) { return p < f.position; });
    const auto available = std::distance (frames.begin(), after);

    if (available <= stepsBack)
        return {};

    return *std::prev (after, stepsBack + 1);
}

size_t SeekIndex::size() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return frames.size();
}
