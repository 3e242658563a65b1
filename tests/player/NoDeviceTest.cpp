#include <gtest/gtest.h>
#include "support/AudioPlayerInspector.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

// Run with no audio server: ALSA's default device has nothing behind it.
TEST (WithoutDevice, PlayerStartsSilentAndItsControlsStillWork)
{
    TempFolder temp;
    AudioPlayerComponent player;
    AudioPlayerInspector inspect (player);
    player.setSize (900, 280);

    EXPECT_EQ (inspect.deviceManager().getCurrentAudioDevice(), nullptr);
    ASSERT_NE (inspect.stage(), nullptr);
    EXPECT_EQ (inspect.stage()->processor.getNumChannelFilters(), 0u); // never prepared

    inspect.gainSlider().setValue (37.0, juce::sendNotificationSync);
    EXPECT_EQ (inspect.sourcePlayer().getGain(), 0.37f);

    const auto file = temp.file ("tone.wav");
    ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, 44100.0, 2, 44100, TestAudio::sine (440.0, 44100.0, 0.5f)));
    ASSERT_TRUE (player.loadAudioURL (juce::URL (file)));

    // Loaded, but never attached to the transport, and the waveform view follows nothing.
    EXPECT_NE (inspect.readerSource(), nullptr);
    EXPECT_EQ (inspect.transport()->getTotalLength(), 0);
    MessageLoop::run (20);
    EXPECT_EQ (inspect.thumbnail().getTransportSource(), nullptr);
    EXPECT_FALSE (inspect.thumbnail().isTimerRunning());

    inspect.playButton().triggerClick();
    MessageLoop::run (20);
    EXPECT_TRUE (inspect.isPlaying());
    EXPECT_EQ (inspect.playButton().getButtonText(), "Stop");

    inspect.playButton().triggerClick();
    MessageLoop::run (20);
    EXPECT_FALSE (inspect.isPlaying());
    EXPECT_EQ (inspect.playButton().getButtonText(), "Play");
}
