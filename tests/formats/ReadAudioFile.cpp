// Opens a file the way the player does and reads all of it: the whole stream through one
// reader in blocks, and the waveform through a second one. Prints what it found and the
// CPU time it took, so a test can run it under a memory limit and a timeout.
#include "formats/AudioFormats.h"
#include "formats/InputSources.h"
#include <juce_audio_utils/juce_audio_utils.h>
#include <sys/resource.h>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce; // the thumbnail posts change messages
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);

    const juce::URL url (juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])));
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::unique_ptr<juce::InputStream> (createInputSourceFor (url)->createInputStream())));

    if (reader == nullptr)
    {
        std::printf ("refused\n");
        return 0;
    }

    juce::AudioBuffer<float> block ((int) juce::jmin (8u, reader->numChannels), 4096);

    for (juce::int64 start = 0; start < reader->lengthInSamples; start += block.getNumSamples())
        reader->read (&block, 0, block.getNumSamples(), start, true, true);

    juce::AudioThumbnailCache cache (1);
    juce::AudioThumbnail thumbnail (128, formats, cache);
    thumbnail.setSource (createInputSourceFor (url).release());

    while (! thumbnail.isFullyLoaded())
        juce::Thread::sleep (2);

    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    const auto cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;

    std::printf ("frames %lld rate %d channels %u thumbnail %lld cpu_ms %ld\n",
                 (long long) reader->lengthInSamples, (int) reader->sampleRate, reader->numChannels,
                 (long long) thumbnail.getNumSamplesFinished(), (long) cpuMs);
    return 0;
}
