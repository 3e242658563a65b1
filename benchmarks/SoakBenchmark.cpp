// Loads, plays, seeks and stops files of every format a thousand times in one player,
// and prints its private memory as it goes: it must stay flat after warming up. Run by
// scripts/benchmark.sh (a JACK server behind ALSA's default device); in a build with
// ONDREL_CHECKED=ON, JUCE's leak detector reports at the end.
#include "support/AudioPlayerProbe.h"
#include "support/ShowFile.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"
#include "support/TestProcess.h"

#include <cstdio>

namespace
{
    // This process's own anonymous memory in MB, from a figure in kB, or -1 if the line isn't
    // found.
    double privateMegabytes()
    {
        juce::StringArray lines;
        juce::File ("/proc/self/status").readLines (lines);

        for (auto& line : lines)
            if (line.startsWith ("RssAnon:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;

        return -1.0;
    }

    // Clicks, timers and repaints are handled only while this runs, so each step of a cycle needs
    // a call to take effect.
    void runMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}

int main (int argc, char** argv)
{
    const auto cycles = argc > 1 ? juce::String (argv[1]).getIntValue() : 1000;
    juce::ScopedJuceInitialiser_GUI juce;
    TempFolder temp;

    std::vector<juce::File> files;
    const std::pair<const char*, TestAudio::Format> kinds[] {
        { "soak.wav", TestAudio::Format::wav }, { "soak.aiff", TestAudio::Format::aiff }, { "soak.flac", TestAudio::Format::flac },
        { "soak.ogg", TestAudio::Format::ogg }, { "soak.mp3", TestAudio::Format::mp3 },
    };

    for (auto& [name, format] : kinds)
    {
        const auto file = temp.file (name);

        // A format that can't be written here is left out, and the cycles rotate through the rest.
        if (TestAudio::writeFile (file, format, 44100.0, 2, 44100, TestAudio::sine (440.0, 44100.0, 0.5f)))
            files.push_back (file);
    }

    {
        // The block destroys the player before the closing message and while JUCE is still
        // initialised.
        AudioPlayerComponent player;
        AudioPlayerProbe probe (player);
        player.setSize (900, 280);
        player.addToDesktop (0);
        player.setVisible (true);
        runMessages (300);

        std::printf ("%8s %22s   (device: %s)\n", "cycles", "private memory (MB)",
                     probe.deviceManager().getCurrentAudioDevice() != nullptr ? "open" : "none");
        // A tenth of the run, at most 100 cycles: 1000 cycles give 100, and 200 give 20.
        const auto warmUp = juce::jmin (100, cycles / 10);
        double afterWarmUp = 0.0, highest = 0.0, lowest = 1.0e9;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        for (int cycle = 1; cycle <= cycles; ++cycle)
        {
            // With five files, cycle 1 takes index 1 and cycle 5 index 0, so successive loads
            // change format and build a new reader each time.
            const juce::URL url (files[(size_t) cycle % files.size()]);

            probe.load (url); // the player shows its waveform itself

            // The click is posted as a message, not carried out here; the next line delivers it.
            probe.playButton().triggerClick();
            runMessages (5);

            if (auto* transport = probe.transport())
            {
                // Holding the callback lock keeps the audio thread from being in the middle of a
                // block when the position changes.
                const juce::ScopedLock sl (probe.deviceManager().getAudioCallbackLock());
                transport->setPosition (0.5);
            }

            runMessages (5);
            probe.playButton().triggerClick();
            runMessages (2);

            // Read after the stop, so every cycle is compared in the same state.
            const auto memory = privateMegabytes();

            if (cycle == warmUp)
                afterWarmUp = memory;

            // Caches and buffers allocated once during warm-up stay out of the range, so a spread
            // between lowest and highest shows later growth.
            if (cycle > warmUp)
            {
                highest = juce::jmax (highest, memory);
                lowest = juce::jmin (lowest, memory);
            }

            if (cycle % 100 == 0 || cycle == cycles)
                std::printf ("%8d %22.1f\n", cycle, memory);
        }

        std::printf ("after warm-up (%d cycles): %.1f MB; since then %.1f to %.1f MB (goal: within 2 MB of it); %.1f s\n",
                     warmUp, afterWarmUp, lowest, highest, (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        player.removeFromDesktop();
    }

   #if JUCE_CHECK_MEMORY_LEAKS
    std::printf ("JUCE's leak detector is on: leaked JUCE objects are reported below, at exit.\n");
   #else
    std::printf ("JUCE's leak detector is off in this build (ONDREL_CHECKED=ON turns it on).\n");
   #endif
    return 0;
}
