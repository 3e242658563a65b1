#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <tuple>

/** A stream over an open file descriptor, which it owns. Opening a path and checking what
    the descriptor is (not what the name was a moment before) leaves no gap in which the
    file can be swapped for another kind. */
class DescriptorInputStream  : public juce::InputStream
{
public:
    /** Opens a regular file without ever blocking (a FIFO would block the open itself);
        null for anything else, or a file that can't be opened. */
    static std::unique_ptr<DescriptorInputStream> openRegularFile (const juce::File& file);

    ~DescriptorInputStream() override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override      { return position; }

    /** The file as it is now: its device, inode, size and change time. A rewrite in place
        makes it another. */
    using Identity = std::tuple<juce::uint64, juce::uint64, juce::int64, juce::int64, juce::int64>;
    std::optional<Identity> identity() const;
    bool setPosition (juce::int64 newPosition) override;

private:
    explicit DescriptorInputStream (int descriptor) : fd (descriptor) {}

    const int fd;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DescriptorInputStream)
};
