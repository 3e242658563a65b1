#include "formats/AudioFileInputSource.h"
#include "formats/DescriptorInputStream.h"
#include <sys/stat.h>

namespace
{
    juce::int64 identityOf (const juce::File& file)
    {
        // Unsigned, so that the mixing wraps instead of overflowing.
        auto hash = (juce::uint64) file.getFullPathName().hashCode64();
        struct stat info {};

        // JUCE's file times have whole seconds here: a rewrite within a second would go unseen.
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        {
            for (const auto part : { (juce::uint64) info.st_size, (juce::uint64) info.st_mtim.tv_sec,
                                     (juce::uint64) info.st_mtim.tv_nsec, (juce::uint64) info.st_ino })
                hash = hash * 1000003u + part;
        }

        return (juce::int64) hash;
    }
}

AudioFileInputSource::AudioFileInputSource (const juce::File& f)
    : file (f),
      identity (identityOf (f))
{
}

juce::InputStream* AudioFileInputSource::createInputStream()
{
    return openRegularFile (file);
}

juce::InputStream* AudioFileInputSource::createInputStreamFor (const juce::String& relatedItemPath)
{
    return openRegularFile (file.getSiblingFile (relatedItemPath));
}

juce::InputStream* AudioFileInputSource::openRegularFile (const juce::File& f)
{
    // A FIFO or a device would block the open or the reads forever, and a directory reads
    // as a stream that never ends: only regular files are opened, judged by what was opened.
    return DescriptorInputStream::openRegularFile (f).release();
}
