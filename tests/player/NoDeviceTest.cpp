#include <gtest/gtest.h>
#include "support/AudioPlayerProbe.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

// Run with no audio server: ALSA's default device has nothing behind it.
TEST (WithoutDevice, PlayerStartsSilentAndItsControlsStillWork)
{
    TempFolder temp;
    AudioPlayerComponent player;
    AudioPlayerProbe probe (player);
    player.setSize (900, 280);

    EXPECT_EQ (probe.deviceManager().getCurrentAudioDevice(), nullptr);
    ASSERT_NE (probe.stage(), nullptr);
    EXPECT_EQ (probe.stage()->processor.getNumChannelFilters(), 0u); // never prepared

    probe.gainSlider().setValue (37.0, juce::sendNotificationSync);
    EXPECT_EQ (probe.sourcePlayer().getGain(), 0.37f);

    const auto file = temp.file ("tone.wav");
    ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, 44100.0, 2, 44100, TestAudio::sine (440.0, 44100.0, 0.5f)));
    ASSERT_TRUE (probe.load (juce::URL (file)));

    // Loaded, but never attached to the transport, and the waveform view follows nothing.
    EXPECT_NE (probe.reader(), nullptr);
    EXPECT_EQ (probe.readAhead(), nullptr);
    EXPECT_EQ (probe.transport()->getTotalLength(), 0);
    MessageLoop::run (20);
    EXPECT_EQ (probe.thumbnail().getTransportSource(), nullptr);
    EXPECT_FALSE (probe.thumbnail().isTimerRunning());

    // Nothing would be heard: Play says so and the player stays stopped, as often as asked.
    for (int i = 0; i < 2; ++i)
    {
        probe.playButton().triggerClick();
        MessageLoop::run (20);
        EXPECT_FALSE (probe.isPlaying());
        EXPECT_EQ (probe.playButton().getButtonText(), "Play");
        ASSERT_TRUE (probe.showsErrorBox());
        EXPECT_EQ (probe.errorBox()->getName(), "No sound output");
    }
}
