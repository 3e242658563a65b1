// Prints what painting the waveform view costs the message thread at its size (850 x 170),
// with a 60-minute stereo file's thumbnail: a full draw (the waveform drawn again, as after
// a change of the thumbnail or the size), a paint from the drawn image, and one 40 ms
// tick's repaint of the line's columns. The same paints are timed drawing the thumbnail
// directly every time, the way the view worked before, for reference.
#include "waveform/AudioThumbnailComponent.h"
#include "formats/AudioFormats.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"
#include "support/ShowFile.h"

#include <cstdio>

namespace
{
    template <typename Paint>
    double microsecondsPer (int runs, Paint&& paint)
    {
        const auto start = juce::Time::getHighResolutionTicks();

        for (int i = 0; i < runs; ++i)
            paint (i);

        return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1.0e6 / runs;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    TempFolder temp;
    constexpr double rate = 44100.0;
    const auto file = temp.file ("hour.wav");
    TestAudio::writeFile (file, TestAudio::Format::wav, rate, 2, (juce::int64) (rate * 3600.0), TestAudio::sine (440.0, rate, 0.5f));

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    juce::AudioDeviceManager devices;
    AudioThumbnailComponent view (formats);
    view.setSize (850, 170);
    showFile (view, file);

    while (! view.getThumbnail().isFullyLoaded())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    juce::Image canvas (juce::Image::RGB, 850, 170, true);
    constexpr int runs = 200;

    const auto fullDraw = microsecondsPer (runs, [&] (int i)
    {
        view.setSize (850 - (i & 1), 170); // a new size: the waveform is drawn again
        juce::Graphics g (canvas);
        view.paintEntireComponent (g, false);
    });

    view.setSize (850, 170);
    const auto fromImage = microsecondsPer (runs, [&] (int)
    {
        juce::Graphics g (canvas);
        view.paintEntireComponent (g, false);
    });

    const auto tick = microsecondsPer (runs * 10, [&] (int i)
    {
        juce::Graphics g (canvas);
        g.reduceClipRegion ({ 300 + (i % 200), 0, 2, 170 });
        view.paintEntireComponent (g, false);
    });

    const auto direct = microsecondsPer (runs, [&] (int)
    {
        juce::Graphics g (canvas);
        g.fillAll (juce::Colours::lightblue);
        g.setColour (juce::Colours::darkgrey);
        const_cast<juce::AudioThumbnail&> (view.getThumbnail()).drawChannels (g, view.getLocalBounds().reduced (2), 0.0,
                                                                              view.getThumbnail().getTotalLength(), 1.0f);
    });

    std::printf ("waveform view 850 x 170, 60-minute stereo thumbnail\n");
    std::printf ("full draw (waveform drawn again):   %8.1f us\n", fullDraw);
    std::printf ("paint from the drawn image:         %8.1f us\n", fromImage);
    std::printf ("one tick's repaint (line columns):  %8.1f us\n", tick);
    std::printf ("reference, direct drawChannels:     %8.1f us  (what every 40 ms tick cost before)\n", direct);
    return 0;
}
