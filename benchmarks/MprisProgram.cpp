/*
 * Runs the program on the given session bus and talks to it by an MPRIS name made from its process
 * id. Answers come back as gdbus's text and are matched or cut as strings. A load sends OpenUri,
 * then polls the process, the metadata and the error boxes until one of them settles the outcome.
 */
#include "MprisProgram.h"
#include "support/Desktop.h"

namespace
{
    const std::string player = "org.mpris.MediaPlayer2.Player";
}

MprisProgram::MprisProgram (const TempFolder& temp, const SessionBus& b, const std::string& path)
    : bus (b), app (temp.folder, [&] { AppUnderTest::Options o; o.environment = b.environment(); if (! path.empty()) o.program = path; return o; }())
{
    // Without a window the name stays empty, which isReady reports at once instead of waiting.
    if (app.hasWindow())
        name = "org.mpris.MediaPlayer2.ondrel_test.instance" + std::to_string (app.process().getPid());
}

bool MprisProgram::isReady() const
{
    return ! name.empty() && waitUntil ([&] { return ! bus.get (name, player, "PlaybackStatus").empty(); }, 5000);
}

std::string MprisProgram::call (const std::string& method, std::vector<std::string> args)
{
    return bus.call (name, player + "." + method, std::move (args));
}

std::string MprisProgram::status()
{
    return bus.get (name, player, "PlaybackStatus");
}

juce::int64 MprisProgram::positionMicroseconds()
{
    // "(<int64 1234>,)"
    return juce::String (bus.get (name, player, "Position")).fromFirstOccurrenceOf ("int64 ", false, false).getLargeIntValue();
}

MprisProgram::Outcome MprisProgram::load (const juce::File& file)
{
    // A box still open from an earlier file must not count for this one, so only a changed list
    // does.
    const auto boxesBefore = boxes();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    Outcome outcome;
    call ("OpenUri", { uriOf (file) });

    waitUntil ([&]
    {
        // Sampled once per poll, so a shorter peak in between can be missed.
        outcome.peakMegabytes = std::max (outcome.peakMegabytes, privateMegabytes (pid()));

        if (! isRunning())
            outcome.what = "DIED";
        else if (juce::String (bus.get (name, player, "Metadata")).contains ("'xesam:url': <'" + juce::String (uriOf (file)) + "'>"))
            outcome.what = "file";
        else if (const auto now = boxes(); ! now.empty() && now != boxesBefore)
            outcome.what = "box";

        // "neither" stays as the outcome when the time runs out.
        return outcome.what != "neither";
    }, 20000, 50);

    outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return outcome;
}

std::string MprisProgram::uriOf (const juce::File& file)
{
    return juce::URL (file).toString (false).toStdString();
}

double MprisProgram::privateMegabytes (pid_t pid)
{
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/" + juce::String (pid) + "/smaps_rollup").loadFileAsString());
    double kilobytes = 0.0;

    // Private_Clean of 1024 kB and Private_Dirty of 3072 kB, for example, add up to 4 MB.
    for (const auto& line : lines)
        if (line.startsWith ("Private_"))
            kilobytes += line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();

    return kilobytes / 1024.0;
}

std::vector<std::string> MprisProgram::boxes()
{
    return Desktop::findWindows (pid(), "^Error loading file$");
}
