#include "control/CoverArtFile.h"
#include "common/FileUri.h"
#include <fcntl.h>
#include <unistd.h>

CoverArtFile::~CoverArtFile()
{
    remove();
}

void CoverArtFile::remove()
{
    if (! path.empty())
        ::unlink (path.c_str());

    path.clear();
    fileUri.clear();
}

void CoverArtFile::show (const juce::MemoryBlock& picture, const std::string& extension)
{
    remove();
    const auto* runtime = std::getenv ("XDG_RUNTIME_DIR");

    if (picture.isEmpty() || runtime == nullptr || runtime[0] != '/')
        return;

    // A new name for each cover: the desktop caches what it showed under a name.
    const auto name = std::string (runtime) + "/ondrel-test-" + std::to_string (::getpid()) + "-cover-"
                    + std::to_string (++written) + "." + extension;

    // Never through a link, never over a file that is there already.
    const auto fd = ::open (name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return;

    const auto* bytes = static_cast<const char*> (picture.getData());
    size_t done = 0;

    while (done < picture.getSize())
    {
        const auto n = ::write (fd, bytes + done, picture.getSize() - done);

        if (n <= 0)
            break;

        done += (size_t) n;
    }

    ::close (fd);
    path = name;

    if (done < picture.getSize())
        return remove();

    fileUri = FileUri::of (path.c_str());
}
