#include <gtest/gtest.h>
#include "common/BackgroundWork.h"
#include <sys/wait.h>
#include <unistd.h>

TEST (BackgroundWork, ExitNowEndsTheProcessOnlyWhileAJobStillRuns)
{
    // In a child process of its own: a job stuck for good (as in a dead mount) makes the
    // exit immediate, with the code given; with none running, it returns.
    struct Case { bool stuckJob; int exitCode; };

    for (const auto c : { Case { true, 3 }, Case { false, 7 } })
    {
        const auto pid = ::fork();
        ASSERT_GE (pid, 0);

        if (pid == 0)
        {
            if (c.stuckJob)
                BackgroundWork::start ("stuck", [] { for (;;) ::pause(); });

            BackgroundWork::exitNowIfAnyRunning (3);
            ::_exit (7);
        }

        int status = 0;
        ASSERT_EQ (::waitpid (pid, &status, 0), pid);
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), c.exitCode) << (c.stuckJob ? "with a stuck job" : "with none");
    }
}
