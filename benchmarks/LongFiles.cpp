/*
 * Makes the benchmarks' hour-long files by running command-line encoders, and times ffmpeg
 * decoding a file. make() works through a table of recipes in order and keeps a file that is
 * already in the folder. The WAV comes first because the other recipes read it. Both functions
 * start their programs through run(), which blocks until the child ends.
 */
#include "LongFiles.h"

namespace LongFiles
{
static bool run (const juce::StringArray& args)
{
    // False stands for a program that can't be started as well as for one that exits with an
    // error. The wait has no limit (-1), since encoding an hour can take long, and with flags of 0
    // the child's output is not collected.
    juce::ChildProcess process;
    return process.start (args, 0) && process.waitForProcessToFinish (-1) && process.getExitCode() == 0;
}

std::vector<Entry> make (const juce::File& folder)
{
    folder.createDirectory();
    const auto wav = folder.getChildFile ("hour.wav");
    const auto path = [] (const juce::File& f) { return f.getFullPathName(); };

    struct Recipe { const char* label; const char* name; std::function<juce::StringArray (const juce::File&)> command; };
    const Recipe recipes[] {
        { "WAV",           "hour.wav",  [&] (const juce::File& out) { return juce::StringArray { "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path (out), "synth", "3600", "sine", "440", "vol", "0.5" }; } },
        { "FLAC",          "hour.flac", [&] (const juce::File& out) { return juce::StringArray { "flac", "--silent", "--force", path (wav), "-o", path (out) }; } },
        { "Ogg Vorbis",    "hour.ogg",  [&] (const juce::File& out) { return juce::StringArray { "oggenc", "--quiet", "-q", "4", path (wav), "-o", path (out) }; } },
        { "MP3 CBR",       "hour.mp3",  [&] (const juce::File& out) { return juce::StringArray { "lame", "--quiet", "-b", "192", path (wav), path (out) }; } },
        { "MP3 VBR no tag","hour-vbr-untagged.mp3", [&] (const juce::File& out) { return juce::StringArray { "lame", "--quiet", "-V", "2", "-t", path (wav), path (out) }; } },
        { "AAC (.m4a)",    "hour.m4a",  [&] (const juce::File& out) { return juce::StringArray { "ffmpeg", "-v", "quiet", "-i", path (wav), "-c:a", "aac", "-b:a", "192k", "-f", "mp4", path (out) }; } },
        { "WMA",           "hour.wma",  [&] (const juce::File& out) { return juce::StringArray { "ffmpeg", "-v", "quiet", "-i", path (wav), "-c:a", "wmav2", "-b:a", "192k", "-f", "asf", path (out) }; } },
        { "Ogg Opus",      "hour.opus", [&] (const juce::File& out) { return juce::StringArray { "ffmpeg", "-v", "quiet", "-i", path (wav), "-c:a", "libopus", "-b:a", "128k", "-f", "ogg", path (out) }; } },
        { "Opus in WebM",  "hour.webm", [&] (const juce::File& out) { return juce::StringArray { "ffmpeg", "-v", "quiet", "-i", path (wav), "-c:a", "libopus", "-b:a", "128k", "-f", "webm", path (out) }; } },
        { "Vorbis in MKA", "hour.mka",  [&] (const juce::File& out) { return juce::StringArray { "ffmpeg", "-v", "quiet", "-i", path (wav), "-c:a", "libvorbis", "-q:a", "4", "-f", "matroska", path (out) }; } },
        { "WavPack",       "hour.wv",   [&] (const juce::File& out) { return juce::StringArray { "ffmpeg", "-v", "quiet", "-i", path (wav), "-c:a", "wavpack", "-f", "wv", path (out) }; } },
    };

    std::vector<Entry> entries;

    for (auto& r : recipes)
    {
        const auto file = folder.getChildFile (r.name);

        if (! file.existsAsFile())
        {
            std::fprintf (stderr, "making %s (once)...\n", file.getFullPathName().toRawUTF8());
            // The encoder writes under another name and the file is renamed only after success, so
            // an interrupted run can't leave a short file that the check above would accept next
            // time. The prefix keeps the extension, from which sox tells the format.
            const auto partial = file.getSiblingFile ("partial-" + file.getFileName());

            if (! run (r.command (partial)) || ! partial.moveFileTo (file))
            {
                std::fprintf (stderr, "could not make %s: left out\n", r.name);
                continue;
            }
        }

        entries.push_back ({ r.label, file });
    }

    return entries;
}

double ffmpegDecodeSeconds (const juce::File& file)
{
    // This is elapsed time and includes ffmpeg's start; the null output drops the samples, so
    // writing a file doesn't count.
    const auto start = juce::Time::getMillisecondCounterHiRes();

    if (! run ({ "ffmpeg", "-v", "quiet", "-threads", "1", "-i", file.getFullPathName(), "-f", "null", "-" }))
        return -1.0;

    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}
}
