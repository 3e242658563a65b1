/*
 * Runs a private sound server as child processes and learns its state by running pactl and parsing
 * the text it prints. The constructor builds one environment that the servers and their clients
 * share, then start() launches the processes, waits for an answer and for the three sinks, and
 * leaves the outcome in ready and problem. kill() ends the processes and clears their sockets, so
 * that start() can be called again in the same folder. A Recording runs parecord on a sink's
 * monitor, and its finish() must be called before the audio can be read.
 */
#include "support/SoundServer.h"
#include "support/SessionBus.h"
#include "support/TestAudio.h"

#include <csignal>
#include <sys/stat.h>

// Blocks until start() has succeeded or given up; failure shows in isReady(), not as an exception.
// The environment has to be complete before start(), which hands it to each process it launches.
SoundServer::SoundServer (Kind k, const juce::File& workFolder)
    : kind (k), folder (workFolder), runtime (workFolder.getChildFile ("runtime"))
{
    runtime.createDirectory();
    // The runtime directory is expected to be open to its owner alone.
    chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    env = { { "XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString() },
            { "PULSE_SERVER", "unix:" + runtime.getChildFile ("pulse/native").getFullPathName().toStdString() },
            { "HOME", folder.getFullPathName().toStdString() } };

    if (kind == Kind::pipeWire)
    {
        // WirePlumber wants a session bus.
        bus = std::make_unique<SessionBus> (folder);
        // The bus is made once, here, and kill() leaves it running, so this address stays valid
        // when the server is restarted.
        env["DBUS_SESSION_BUS_ADDRESS"] = bus->address;
    }

    start();
}

// The body runs before the members are destroyed, so the server processes end while their session
// bus still exists.
SoundServer::~SoundServer()
{
    kill();
}

std::map<std::string, std::string> SoundServer::environment() const
{
    return env;
}

// Call it on a server that is not running: it adds to processes without looking for earlier ones.
// Each stage depends on the one before, and once ready is false the later stages are skipped.
void SoundServer::start()
{
    const auto log = [this] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };

    if (kind == Kind::pulseAudio)
    {
        // -n ignores the default configuration, so just the modules named here are loaded. Without
        // the idle time of -1 the server could leave while no client is connected.
        processes.push_back (std::make_unique<TestProcess> (std::vector<std::string> {
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
            "--load=module-native-protocol-unix", "--load=module-stream-restore",
            "--load=module-null-sink sink_name=sinkA", "--load=module-null-sink sink_name=sinkB",
            "--load=module-null-sink sink_name=sinkC",
            "--load=module-suspend-on-idle timeout=1" }, env, log ("pulseaudio.log")));
    }
    else
    {
        // Its session manager and PulseAudio service connect to it: they start once it listens.
        processes.push_back (std::make_unique<TestProcess> (std::vector<std::string> { "pipewire" }, env, log ("pipewire.log")));
        // Its socket can be there a moment before it takes clients (a restarted session
        // manager that came too early gave up: "Failed to connect to PipeWire").
        waitUntil ([this] { return runtime.getChildFile ("pipewire-0").exists()
                                   && runCommand ({ "pw-cli", "info", "0" }, env).first == 0; }, 10000, 50);
        processes.push_back (std::make_unique<TestProcess> (std::vector<std::string> { "wireplumber" }, env, log ("wireplumber.log")));
        processes.push_back (std::make_unique<TestProcess> (std::vector<std::string> { "pipewire", "-c", "pipewire-pulse.conf" },
                                                            env, log ("pipewire-pulse.log")));
    }

    // pactl() gives an empty string for a failed call, so any text at all means that the server
    // took a client.
    ready = waitUntil ([this] { return ! pactl ({ "info" }).empty(); }, 10000, 50);

    if (! ready)
        problem = "the server did not answer";

    // PipeWire's sinks are made by a client, who may have to ask again while it settles.
    const auto allSinks = [this] { return sinkIndex ("sinkA") >= 0 && sinkIndex ("sinkB") >= 0 && sinkIndex ("sinkC") >= 0; };

    // For PulseAudio the sinks come from the command line and this loop merely waits; for PipeWire
    // each attempt first asks for those still missing.
    for (int attempt = 0; ready && attempt < 3 && ! allSinks(); ++attempt)
    {
        if (kind == Kind::pipeWire)
            createSinks();

        waitUntil (allSinks, 5000, 50);
    }

    if (ready && ! allSinks())
    {
        // Clearing ready here keeps the default sink from being set below, and problem, now
        // filled, is not overwritten by the last message.
        ready = false;
        problem = "the sinks did not appear: " + pactl ({ "list", "sinks", "short" });
    }

    // A PipeWire that has just started may refuse the default for a moment while its
    // session manager settles.
    ready = ready && waitUntil ([this] { return runCommand ({ "pactl", "set-default-sink", "sinkA" }, env).first == 0; }, 5000, 100);

    if (! ready && problem.empty())
        problem = "sinkA could not be made the default sink";
}

// Asks only for sinks not yet listed, so a repeated attempt does not make a second node of the
// same name. object.linger keeps a node alive after the pw-cli that made it has exited.
void SoundServer::createSinks()
{
    for (const auto* name : { "sinkA", "sinkB", "sinkC" })
        if (sinkIndex (name) < 0)
            runCommand ({ "pw-cli", "create-node", "adapter",
                      std::string ("{ factory.name=support.null-audio-sink node.name=") + name
                          + " media.class=Audio/Sink object.linger=true audio.position=[FL FR]"
                          + " session.suspend-timeout-seconds=1 }" }, env); // as PulseAudio's below
}

// Stops the processes in reverse order of their start, so PipeWire's dependants go before PipeWire
// itself. Calling it again, as the destructor does after an explicit kill(), finds an empty list
// and does no harm.
void SoundServer::kill()
{
    for (auto it = processes.rbegin(); it != processes.rend(); ++it)
    {
        (*it)->sendSignal (SIGKILL);
        (*it)->waitForExit (5000);
    }

    // Each process has been waited for by now, so the files removed below are no longer in use.
    processes.clear();

    // Left behind by a killed server; the next one makes its own.
    runtime.getChildFile ("pulse").deleteRecursively();
    // start() takes the existence of pipewire-0 as a first sign of life, which an old socket would
    // give too early.
    for (const auto& leftover : runtime.findChildFiles (juce::File::findFiles, false, "pipewire-0*"))
        leftover.deleteFile();
}

// A failed command and one that prints nothing look the same to the caller.
std::string SoundServer::pactl (const std::vector<std::string>& args) const
{
    std::vector<std::string> command { "pactl" };
    command.insert (command.end(), args.begin(), args.end());
    const auto [code, out] = runCommand (command, env);
    return code == 0 ? out : std::string();
}

// Fields are separated by tabs: index, name, driver, sample format, state. The name must match
// whole, so "sinkA" does not find "sinkA.monitor".
std::string SoundServer::shortListLine (const std::string& what, const std::string& name) const
{
    juce::StringArray lines;
    lines.addLines (pactl ({ "list", what, "short" }));

    for (const auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line, "\t", {});

        if (fields.size() >= 5 && fields[1] == juce::String (name))
            return line.toStdString();
    }

    return {};
}

std::string SoundServer::sinkList (const std::string& sink) const
{
    return shortListLine ("sinks", sink);
}

// Returns -1 when there is no such source, since 0 is a valid index.
int SoundServer::sourceIndex (const std::string& source) const
{
    const auto line = juce::String (shortListLine ("sources", source));
    return line.isEmpty() ? -1 : line.upToFirstOccurrenceOf ("\t", false, false).getIntValue();
}

int SoundServer::sinkIndex (const std::string& sink) const
{
    const auto line = juce::String (sinkList (sink));
    return line.isEmpty() ? -1 : line.upToFirstOccurrenceOf ("\t", false, false).getIntValue();
}

std::string SoundServer::sinkState (const std::string& sink) const
{
    return juce::String (sinkList (sink)).fromLastOccurrenceOf ("\t", false, false).trim().toStdString();
}

double SoundServer::sinkRate (const std::string& sink) const
{
    // "s16le 2ch 44100Hz"
    juce::StringArray fields;
    // "s16le 2ch 44100Hz", a tab and "IDLE" leave "44100Hz" and "IDLE" after the cut, and the
    // number is read up to its unit. An unknown sink leaves no fields, and the result is 0.
    fields.addTokens (juce::String (sinkList (sink)).fromFirstOccurrenceOf ("ch ", false, false), " \t", {});
    return fields[0].endsWith ("Hz") ? fields[0].getDoubleValue() : 0.0;
}

namespace
{
    /** The first block of a `pactl list` (its blocks start with header) that holds text. */
    juce::String blockOf (const std::string& list, const juce::String& header, const juce::String& text)
    {
        juce::StringArray blocks;
        // A marker character goes in front of each header and the text is split at the marker,
        // which keeps the header in its block; streamIndex() needs it there for the index.
        blocks.addTokens (juce::String (list).replace ("\n" + header, "\n\x01" + header), "\x01", {});

        for (const auto& block : blocks)
            if (block.contains (text))
                return block;

        return {};
    }

    /** The block of `pactl list sink-inputs` for the first stream of an application. */
    juce::String streamBlock (const std::string& list, const std::string& application)
    {
        // The closing quote is part of the search, so an application whose name merely begins the
        // same way is not taken.
        return blockOf (list, "Sink Input #", "application.name = \"" + juce::String (application) + "\"");
    }

    /** A "Field: value" line of a block, or empty. */
    std::string fieldOf (const juce::String& block, const std::string& field)
    {
        // The newline and single tab pin the match to a block's own fields; properties are
        // indented deeper and do not match.
        const auto key = "\n\t" + juce::String (field) + ": ";

        if (! block.contains (key))
            return {};

        return block.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().toStdString();
    }
}

std::string SoundServer::streamProperty (const std::string& application, const std::string& property) const
{
    const auto block = streamBlock (pactl ({ "list", "sink-inputs" }), application);
    const auto key = "\t" + juce::String (property) + " = \"";

    if (! block.contains (key))
        return {};

    // The value ends at a quote followed by a newline, so a quote inside it does not cut it short.
    return block.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\"\n", false, false).toStdString();
}

std::string SoundServer::streamField (const std::string& application, const std::string& field) const
{
    return fieldOf (streamBlock (pactl ({ "list", "sink-inputs" }), application), field);
}

std::string SoundServer::streamIndex (const std::string& application) const
{
    const auto block = streamBlock (pactl ({ "list", "sink-inputs" }), application);
    return block.fromFirstOccurrenceOf ("Sink Input #", false, false).upToFirstOccurrenceOf ("\n", false, false).trim().toStdString();
}

//==============================================================================
SoundServer::Recording::Recording (const SoundServer& server, const juce::File& f, const std::string& sink, double rate)
    : file (f)
{
    const auto monitor = sink + ".monitor";
    std::vector<std::string> args { "parecord", "-d", monitor, "--file-format=wav", "--latency-msec=20" };

    if (rate > 0.0)
        args.push_back ("--rate=" + std::to_string ((int) rate));

    args.push_back (file.getFullPathName().toStdString());
    recorder = std::make_unique<TestProcess> (args, server.environment());

    // It has begun once the server lists its stream on that monitor. A stream the session
    // manager linked elsewhere records the wrong sink's silence: it is sent on.
    const auto ownStream = "application.process.id = \"" + juce::String (recorder->getPid()) + "\"";
    // Both lambdas ask the server afresh at each call, which is what lets the waits below see a
    // change. The process id tells this recording from others running at the same time.
    const auto stream = [&] { return blockOf (server.pactl ({ "list", "source-outputs" }), "Source Output #", ownStream); };
    const auto onMonitor = [&] { return fieldOf (stream(), "Source") == std::to_string (server.sourceIndex (monitor)); };

    if (! waitUntil ([&] { return stream().isNotEmpty(); }, 5000, 10))
        return;

    // Each round first gives the stream time to appear on the right monitor and moves it only if
    // it has not, three times at most.
    for (int attempt = 0; attempt < 3 && ! waitUntil (onMonitor, 2000, 10); ++attempt)
    {
        const auto index = stream().fromFirstOccurrenceOf ("Source Output #", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
        std::printf ("the recording stream was linked to source %s, not %s: sent on\n",
                     fieldOf (stream(), "Source").c_str(), monitor.c_str());
        runCommand ({ "pactl", "move-source-output", index.toStdString(), monitor }, server.environment());
    }
}

// SIGINT lets parecord close its WAV file properly, which SIGKILL would not; the wait makes sure
// that is done before the file is read.
juce::AudioBuffer<float> SoundServer::Recording::finish (double* sampleRate)
{
    recorder->sendSignal (SIGINT);
    recorder->waitForExit (5000);
    return TestAudio::readFile (file, sampleRate);
}
