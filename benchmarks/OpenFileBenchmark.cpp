// Prints how long the player's readers take to make hour-long files ready to play: from
// the stream to a reader with its true length and the first block decoded.
#include "LongFiles.h"
#include "formats/AudioFormats.h"

#include <cstdio>

int main (int argc, char** argv)
{
    const auto folder = argc > 1 ? juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]))
                                 : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ondrel-bench");
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);

    std::printf ("%-16s %10s %12s %14s\n", "60-minute file", "length", "ready (ms)", "goal (ms)");

    for (const auto& entry : LongFiles::make (folder))
    {
        constexpr int runs = 5;
        // Starts far above a real time, so the first run that succeeds replaces it.
        double best = 1.0e9, length = 0.0;

        for (int i = 0; i < runs; ++i)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            // Probing for the format is part of the time: the manager offers the stream to its
            // formats until one can read it.
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (entry.file.createInputStream()));

            if (reader == nullptr)
                break;

            // Decoding 512 samples keeps a format that puts off its work until the first read from
            // looking ready too early.
            juce::AudioBuffer<float> block ((int) reader->numChannels, 512);
            reader->read (&block, 0, block.getNumSamples(), 0, true, true);
            // The best of five runs is the one least disturbed by other processes and a cold disk
            // cache.
            best = juce::jmin (best, juce::Time::getMillisecondCounterHiRes() - start);
            // Samples over rate: 172800000 samples at 48000 Hz give 3600.000 s.
            length = (double) reader->lengthInSamples / reader->sampleRate;
        }

        std::printf ("%-16s %9.3fs %12.1f %14s\n", entry.label.toRawUTF8(), length, best, entry.label.startsWith ("MP3") ? "<= 500" : (entry.label.startsWith ("AAC") ? "<= 150" : ""));
    }

    return 0;
}
