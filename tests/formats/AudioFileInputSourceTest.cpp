#include <gtest/gtest.h>
#include "formats/AudioFileInputSource.h"
#include "support/TempFolder.h"
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>

TEST (AudioFileInputSource, AFileSwappedForAFifoWhileItOpensIsRefusedAndNeverBlocks)
{
    TempFolder temp;
    const auto name = temp.file ("swapped.wav"), other = temp.file ("other.wav");
    ASSERT_TRUE (name.replaceWithText ("RIFF and some bytes"));
    ASSERT_EQ (::mkfifo (other.getFullPathName().toRawUTF8(), 0644), 0);

    // The name is a regular file one moment and a FIFO the next, as an attacker makes it.
    std::atomic<bool> swapping { true };
    std::atomic<int> swaps { 0 };
    std::thread swapper ([&]
    {
        while (swapping)
            if (::renameat2 (AT_FDCWD, name.getFullPathName().toRawUTF8(), AT_FDCWD, other.getFullPathName().toRawUTF8(), RENAME_EXCHANGE) == 0)
                ++swaps;
    });

    // Every open answers: a stream over the regular file, or none (a FIFO blocks an
    // ordinary open until a writer comes, and none ever does).
    auto opening = std::async (std::launch::async, [&]
    {
        int streams = 0;

        for (int i = 0; i < 3000; ++i)
        {
            std::unique_ptr<juce::InputStream> stream (AudioFileInputSource (name).createInputStream());

            if (stream != nullptr)
            {
                EXPECT_EQ (stream->getTotalLength(), 19) << "only the regular file gives a stream";
                ++streams;
            }
        }

        return streams;
    });

    const auto answered = opening.wait_for (std::chrono::seconds (30)) == std::future_status::ready;
    swapping = false;
    swapper.join();

    if (! answered)
    {
        // Free the stuck open (a writer lets it through) so that the test can end.
        for (const auto& f : { name, other })
            if (const auto fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);
    }

    ASSERT_TRUE (answered) << "an open blocked on the FIFO";
    opening.get();
    EXPECT_GT (swaps.load(), 100);

    // Out of the race, the regular file opens under whichever name it ended. (How many
    // opens won a stream during it depends on the scheduler: none, on a busy machine.)
    struct stat status {};
    ASSERT_EQ (::stat (name.getFullPathName().toRawUTF8(), &status), 0);
    const auto regular = S_ISREG (status.st_mode) ? name : other;
    std::unique_ptr<juce::InputStream> stream (AudioFileInputSource (regular).createInputStream());
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), 19);
}
