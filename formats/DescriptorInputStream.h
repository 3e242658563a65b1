#pragma once

#include <juce_core/juce_core.h>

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
    bool setPosition (juce::int64 newPosition) override;

private:
    explicit DescriptorInputStream (int descriptor) : fd (descriptor) {}

    const int fd;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DescriptorInputStream)
};
