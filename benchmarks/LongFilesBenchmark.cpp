// Prints, for hour-long files of every everyday format, what the player's own parts take
// in process: the whole waveform beside ffmpeg's single-threaded decode of the same file
// in the same run, a far seek of the playback reader before the waveform has been built
// and after, the seek index that decoding in order has learnt, and the private memory with
// the file loaded.
#include "LongFiles.h"
#include "formats/InputSources.h"
#include "formats/ReaderOpener.h"
#include "formats/decoders/SeekIndex.h"
#include "formats/DescriptorInputStream.h"
#include "waveform/WaveformBuilder.h"

#include <cstdio>

namespace
{
    double nowMs()    { return juce::Time::getMillisecondCounterHiRes(); }

    double privateMB()
    {
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        const auto line = status.fromFirstOccurrenceOf ("RssAnon:", false, false).upToFirstOccurrenceOf ("\n", false, false);
        return line.trim().getLargeIntValue() / 1024.0;
    }

    /** Milliseconds until a read of the first 4096 frames at `at` returns. */
    double seekMs (juce::AudioFormatReader& reader, juce::int64 at)
    {
        juce::AudioBuffer<float> block ((int) reader.numChannels, 4096);
        const auto start = nowMs();
        reader.read (&block, 0, block.getNumSamples(), at, true, true);
        return nowMs() - start;
    }

    /** Frames the file's shared seek index holds, and their memory in MB. */
    std::pair<size_t, double> indexOf (const juce::File& file)
    {
        auto stream = DescriptorInputStream::openRegularFile (file);
        const auto frames = stream != nullptr ? SeekIndex::forStream (*stream)->size() : 0;
        return { frames, (double) (frames * sizeof (SeekIndex::Frame)) / (1024.0 * 1024.0) };
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    const auto folder = argc > 1 ? juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]))
                                 : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ondrel-bench");

    std::printf ("%-15s %13s %11s %7s %16s %15s %14s %13s\n", "60-min file", "waveform (s)", "ffmpeg (s)", "ratio",
                 "far seek, cold", "far seek, warm", "index (MB)", "private (MB)");

    // A second argument runs only the files whose label holds it ("WebM").
    const auto only = argc > 2 ? juce::String (argv[2]) : juce::String();

    for (const auto& entry : LongFiles::make (folder))
    {
        if (! entry.label.contains (only))
            continue;

        const auto ffmpeg = LongFiles::ffmpegDecodeSeconds (entry.file);

        // The player's reader, opened as a load opens it, seeks to 59:00 at once...
        const auto url = juce::URL (entry.file);
        auto source = createInputSourceFor (url);
        auto player = ReaderOpener::openNow (*source);

        if (player == nullptr)
        {
            std::printf ("%-15s could not be opened\n", entry.label.toRawUTF8());
            continue;
        }

        const auto farPlace = (juce::int64) (59 * 60 * player->sampleRate);
        const auto cold = seekMs (*player, farPlace);

        // ... then the waveform is built whole, as the view builds it ...
        juce::AudioFormatManager formats;
        juce::AudioThumbnailCache cache (1);
        juce::AudioThumbnail thumbnail (WaveformBuilder::samplesPerThumbnailSample, formats, cache);
        WaveformBuilder builder (thumbnail, cache);
        const auto start = nowMs();
        builder.build (createInputSourceFor (url), WaveformBuilder::Shape::of (*player));

        while (! thumbnail.isFullyLoaded() && nowMs() - start < 600000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        const auto waveform = thumbnail.isFullyLoaded() ? (nowMs() - start) / 1000.0 : -1.0;

        // ... and the player seeks far again, elsewhere, with what that decode learnt.
        const auto warm = seekMs (*player, farPlace - (juce::int64) (600 * player->sampleRate));
        const auto [indexFrames, indexMB] = indexOf (entry.file);
        const auto memory = privateMB();

        std::printf ("%-15s %13s %11.2f %7s %13.0f ms %12.0f ms %8.2f (%zu) %13.1f\n", entry.label.toRawUTF8(),
                     waveform < 0.0 ? "> 600" : juce::String (waveform, 2).toRawUTF8(), ffmpeg,
                     waveform > 0.0 && ffmpeg > 0.0 ? juce::String (waveform / ffmpeg, 2).toRawUTF8() : "n/a",
                     cold, warm, indexMB, indexFrames, memory);
        std::fflush (stdout);
    }

    std::printf ("goal: waveform within ffmpeg's single-threaded decode (ratio <= 1), a far seek within 150 ms, "
                 "private memory under 60 MB\n");
    return 0;
}
