#pragma once

#include <juce_core/juce_core.h>

/** A local file as an input source. Its hash stands for the file's identity when the
    source was made (path, size and modification time to the nanosecond), so a file
    rewritten in place is never taken for its cached waveform. Only regular files open:
    FIFOs, devices, sockets and directories give no stream. */
class AudioFileInputSource  : public juce::InputSource
{
public:
    explicit AudioFileInputSource (const juce::File& file);

    juce::InputStream* createInputStream() override;
    juce::InputStream* createInputStreamFor (const juce::String& relatedItemPath) override;
    juce::int64 hashCode() const override    { return identity; }

private:
    static juce::InputStream* openRegularFile (const juce::File& f);

    juce::File file;
    juce::int64 identity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileInputSource)
};
