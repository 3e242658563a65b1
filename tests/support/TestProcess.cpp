#include "TestProcess.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    std::vector<std::string> environmentWith (const std::map<std::string, std::string>& extra)
    {
        std::vector<std::string> env;

        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto name = entry.substr (0, entry.find ('='));

            // An inherited variable that extra also names is left out, so the child sees one entry
            // for it, with the new value.
            if (extra.find (name) == extra.end())
                env.push_back (entry);
        }

        for (const auto& [name, value] : extra)
            env.push_back (name + "=" + value);

        return env;
    }

    // The pointers lead into the given strings, which must stay alive and unchanged until exec.
    // The closing null is how exec finds the end of the array.
    std::vector<char*> pointersTo (std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;

        for (auto& s : strings)
            pointers.push_back (s.data());

        pointers.push_back (nullptr);
        return pointers;
    }

    pid_t spawn (std::vector<std::string> argv, const std::map<std::string, std::string>& extra,
                 int stdoutFd, int stderrFd)
    {
        // All allocation happens before the fork: another thread may hold the heap's lock at that
        // moment, and in the child it would never be released.
        auto env = environmentWith (extra);
        auto argvPointers = pointersTo (argv);
        auto envPointers = pointersTo (env);
        const auto parent = ::getpid();

        const auto child = ::fork();

        if (child == 0)
        {
            // Only async-signal-safe calls from here to exec.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);

            // If the parent died before prctl took effect, no death signal will come. The child
            // then has a new parent, which this comparison detects.
            if (::getppid() != parent)
                ::_exit (127);

            ::setpgid (0, 0);
            ::dup2 (stdoutFd, STDOUT_FILENO);
            ::dup2 (stderrFd, STDERR_FILENO);
            const auto devNull = ::open ("/dev/null", O_RDONLY);
            ::dup2 (devNull, STDIN_FILENO);

            // The signal mask survives exec, so a signal blocked in the forking thread would stay
            // blocked in the program, SIGTERM included.
            sigset_t none;
            sigemptyset (&none);
            ::sigprocmask (SIG_SETMASK, &none, nullptr);

            ::execvpe (argvPointers[0], argvPointers.data(), envPointers.data());
            ::_exit (127);
        }

        return child;
    }
}

TestProcess::TestProcess (const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& extra,
                          const std::string& outputFile)
{
    // Appending lets a restarted program continue its log. The descriptor closes on exec, while
    // the copies dup2 made as stdout and stderr stay open.
    const auto fd = ::open (outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid = spawn (argv, extra, fd, fd);
    ::close (fd);
}

TestProcess::~TestProcess()
{
    // Asked first, so that it can clean up after itself (a JACK server unregisters its
    // name, which a killed one leaves behind for good); killed only if it won't go.
    if (isRunning())
    {
        ::kill (pid, SIGTERM);

        if (! waitForExit (5000).has_value())
        {
            ::kill (pid, SIGKILL);
            // Collects the killed child, so that no zombie is left.
            waitForExit (5000);
        }
    }

    // Whatever it started (a dialog, say) goes with it: it leads its own process group.
    if (pid > 0)
        ::kill (-pid, SIGKILL);
}

bool TestProcess::isRunning()
{
    // With no timeout the condition is still tested at least once, so a child that has just ended
    // is reaped here.
    return pid > 0 && ! waitForExit (0).has_value();
}

void TestProcess::sendSignal (int signalNumber) const
{
    // After a failed fork pid is -1, and kill() would take that as every process it may signal.
    if (pid > 0)
        ::kill (pid, signalNumber);
}

std::optional<int> TestProcess::waitForExit (int timeoutMs)
{
    // Once reaped, the child can't be waited for again, so the remembered status answers later
    // calls.
    if (exitStatus.has_value() || pid <= 0)
        return exitStatus;

    waitUntil ([this]
    {
        int status = 0;
        const auto result = ::waitpid (pid, &status, WNOHANG);

        // Exit codes are zero or more and signals are negative: a child ended by SIGKILL gives -9.
        // ECHILD means there is nothing left to wait for, so polling stops at once.
        if (result == pid)
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -WTERMSIG (status);
        else if (result < 0 && errno == ECHILD)
            exitStatus = -1;

        return exitStatus.has_value();
    }, timeoutMs, 10);

    return exitStatus;
}

std::pair<int, std::string> runCommand (const std::vector<std::string>& argv,
                                        const std::map<std::string, std::string>& extra)
{
    int fds[2];

    // Close-on-exec keeps the pipe out of programs other threads start meanwhile; a write end held
    // there would delay the end of the output. The child's stdout is a duplicate without that
    // flag.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return { -1, {} };

    // posix_spawn, not fork: commands run by the hundred (screenshots, say), and under
    // ThreadSanitizer a child forked from a threaded process can hang before its exec.
    auto args = argv;
    auto env = environmentWith (extra);
    auto argvPointers = pointersTo (args);
    auto envPointers = pointersTo (env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none;
    sigemptyset (&none);
    posix_spawnattr_setsigmask (&attributes, &none);
    // The empty mask set above has no effect without this flag.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t child = -1;
    const auto spawned = ::posix_spawnp (&child, argvPointers[0], &actions, &attributes,
                                         argvPointers.data(), envPointers.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (fds[1]);

    if (! spawned)
    {
        ::close (fds[0]);
        return { -1, {} };
    }

    // A command that never ends (a client stuck on a wedged server) fails the test that
    // ran it, by name, instead of holding it until the suite's timeout.
    constexpr int deadlineSeconds = 120;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (deadlineSeconds);
    std::string output;
    char chunk[4096];
    bool timedOut = false;

    for (;;)
    {
        // Worked out anew each round, so a command that keeps printing can't extend its time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0)
        {
            timedOut = true;
            ::kill (child, SIGKILL);
            ADD_FAILURE() << argv.front() << " ran past " << deadlineSeconds << " s and was killed";
            break;
        }

        pollfd readable { fds[0], POLLIN, 0 };

        if (::poll (&readable, 1, (int) left) <= 0)
            continue; // interrupted or timed out: the deadline decides

        // A result of 0 means that all write ends are closed, which is why the parent closed its
        // own after spawning.
        const auto n = ::read (fds[0], chunk, sizeof (chunk));

        if (n > 0)
            output.append (chunk, (size_t) n);
        else if (n == 0 || errno != EINTR)
            break;
    }

    ::close (fds[0]);

    // Reached after the timeout too, so the killed command is reaped as well.
    int status = 0;
    ::waitpid (child, &status, 0);
    // -1 stands for a timeout, an end by signal or a failed start. Output read before a timeout or
    // signal is still returned.
    return { ! timedOut && WIFEXITED (status) ? WEXITSTATUS (status) : -1, output };
}

double cpuSecondsOf (int pid)
{
    std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (file, line);

    // After the name, which ends at the last ')': state, then utime and stime as the 12th
    // and 13th fields (14 and 15 of the whole line), in clock ticks.
    std::istringstream fields (line.substr (line.rfind (')') + 1));
    std::string field;
    double utime = 0.0, stime = 0.0;

    for (int i = 1; i <= 13 && fields >> field; ++i)
    {
        if (i == 12) utime = std::atof (field.c_str());
        if (i == 13) stime = std::atof (field.c_str());
    }

    return (utime + stime) / (double) ::sysconf (_SC_CLK_TCK);
}
