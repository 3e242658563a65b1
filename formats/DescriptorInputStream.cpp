/*
 * Reads a regular file through one descriptor, checked after opening. The read position is kept in
 * the object, not the descriptor: read advances it and setPosition moves it without a system call.
 * Length and identity are asked of the descriptor afresh at each call.
 */
#include "formats/DescriptorInputStream.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<DescriptorInputStream> DescriptorInputStream::openRegularFile (const juce::File& file)
{
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal before the type
    // check turns it away.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return nullptr;

    struct stat info {};

    // Blocking again for the reads: a regular file's reads wait for its file system.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode)
        || ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK) != 0)
    {
        ::close (fd);
        return nullptr;
    }

    return std::unique_ptr<DescriptorInputStream> (new DescriptorInputStream (fd));
}

DescriptorInputStream::~DescriptorInputStream()
{
    ::close (fd);
}

juce::int64 DescriptorInputStream::getTotalLength()
{
    struct stat info {};
    return ::fstat (fd, &info) == 0 ? (juce::int64) info.st_size : -1;
}

std::optional<DescriptorInputStream::Identity> DescriptorInputStream::identity() const
{
    struct stat info {};

    if (::fstat (fd, &info) != 0)
        return {};

    return Identity { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino, (juce::int64) info.st_size,
                      (juce::int64) info.st_mtim.tv_sec, (juce::int64) info.st_mtim.tv_nsec };
}

bool DescriptorInputStream::isExhausted()
{
    // When fstat fails the length is -1, so the stream counts as exhausted.
    return position >= getTotalLength();
}

int DescriptorInputStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* dest = static_cast<char*> (destBuffer);
    int done = 0;

    while (done < maxBytesToRead)
    {
        // A short read continues: 60 of 100 bytes leaves 40 to ask for, 60 further on.
        const auto got = ::pread (fd, dest + done, (size_t) (maxBytesToRead - done), (off_t) position);

        if (got < 0 && errno == EINTR)
            continue;

        // End of file or an error: the bytes already gathered are still returned.
        if (got <= 0)
            break;

        done += (int) got;
        position += got;
    }

    return done;
}

bool DescriptorInputStream::setPosition (juce::int64 newPosition)
{
    // Positions past the end are kept, and reads there return 0.
    position = juce::jmax ((juce::int64) 0, newPosition);
    return true;
}
