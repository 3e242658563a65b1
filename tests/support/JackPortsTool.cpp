// Lists a JACK server's ports, or what one port is connected to, one name per line:
//   ondrel_jack_ports [NAME-PATTERN]
//   ondrel_jack_ports --connections PORT
// The server is JACK_DEFAULT_SERVER's; the exit code is 1 when there is none, 2 when
// the port asked about does not exist.
//
// It stands in for jack_lsp, which the tests ran by the hundred: libjack 1.9.21's
// jack_client_close can deadlock when a notification (an xrun, another client coming
// or going) reaches the client as it closes, which on a loaded machine happens every
// few hundred runs and leaves the process hanging for good. Nothing here needs a
// clean close: the server drops a client whose socket goes, so this exits without one.
#include <jack/jack.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
    void printAndFree (const char** names)
    {
        if (names == nullptr)
            return;

        for (auto** name = names; *name != nullptr; ++name)
            std::printf ("%s\n", *name);

        jack_free (names);
    }

    [[noreturn]] void leave (int code)
    {
        std::fflush (stdout);
        ::_exit (code);
    }
}

int main (int argc, char** argv)
{
    // On a loaded machine an open can give up while the server is slow to answer it:
    // that is tried again (each open waits for the server's answer itself). No server to
    // connect to is an answer at once.
    jack_client_t* client = nullptr;
    jack_status_t status {};

    for (int attempt = 0; attempt < 3 && client == nullptr && (status & JackServerFailed) == 0; ++attempt)
        client = jack_client_open ("ondrel_ports", JackNoStartServer, &status);

    if (client == nullptr)
        leave (1);

    if (argc == 3 && std::strcmp (argv[1], "--connections") == 0)
    {
        const auto* port = jack_port_by_name (client, argv[2]);

        if (port == nullptr)
            leave (2);

        printAndFree (jack_port_get_all_connections (client, port));
        leave (0);
    }

    printAndFree (jack_get_ports (client, argc > 1 ? argv[1] : nullptr, nullptr, 0));
    leave (0);
}
