/*
 * Checks the player component without loading a track through to the end: fixed layout, button
 * looks, slider range, the gain it passes on, and Play with no file. These tests share a fixture
 * that builds a new player for each test and reaches its inner parts through a probe. The last
 * test manages the player's lifetime itself, because it has to destroy the player while a file is
 * still being opened.
 */
#include <gtest/gtest.h>
#include "support/AudioPlayerProbe.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"
#include "common/BackgroundWork.h"

namespace
{
    struct PlayerFixture  : public testing::Test
    {
        void SetUp() override
        {
            player.setSize (900, 280);
            MessageLoop::run (20);
        }

        // The probe is built on the player, so the player is declared first and destroyed last.
        AudioPlayerComponent player;
        AudioPlayerProbe probe { player };
    };
}

TEST_F (PlayerFixture, ControlsSitAtTheirFixedPlaces)
{
    struct Case { juce::Component& child; juce::Rectangle<int> bounds; };
    const Case cases[] {
        { probe.playButton(), { 20, 210, 160, 50 } },
        { probe.loadButton(), { 220, 210, 160, 50 } },
        { probe.gainSlider(), { 440, 210, 420, 40 } },
        { probe.thumbnail(),  { 16, 15, 850, 170 } },
    };

    // The bounds are the same at each size, even at 500 x 150, where the slider's right edge at
    // 860 lies outside the component: the layout doesn't scale.
    for (auto size : { juce::Point<int> (900, 280), juce::Point<int> (500, 150), juce::Point<int> (1400, 700) })
    {
        player.setSize (size.x, size.y);

        for (auto& c : cases)
            EXPECT_EQ (c.child.getBounds(), c.bounds) << c.child.getName() << " at " << size.toString();
    }

    // The waveform view is added last, so it is the front-most child.
    EXPECT_EQ (player.getChildComponent (player.getNumChildComponents() - 1), &probe.thumbnail());
}

TEST_F (PlayerFixture, ButtonsShowTheirTextsAndColours)
{
    struct Case { juce::TextButton& button; const char* text; juce::uint32 colour; };
    const Case cases[] {
        { probe.playButton(), "Play", 0xff90ee90 },
        { probe.loadButton(), "Load File", 0xffadd8e6 },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (c.button.getButtonText(), c.text);
        EXPECT_EQ (c.button.findColour (juce::TextButton::buttonColourId).getARGB(), c.colour);
        EXPECT_EQ (c.button.findColour (juce::TextButton::textColourOffId).getARGB(), 0xff000000u);
        EXPECT_TRUE (c.button.isVisible());
    }
}

TEST_F (PlayerFixture, SliderRunsFrom0To100InWholeStepsStartingAt100)
{
    auto& slider = probe.gainSlider();

    EXPECT_EQ (slider.getMinimum(), 0.0);
    EXPECT_EQ (slider.getMaximum(), 100.0);
    EXPECT_EQ (slider.getInterval(), 1.0);
    EXPECT_EQ (slider.getValue(), 100.0);
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearHorizontal);

    // 42.4 isn't a whole step, so the slider snaps it to 42.
    slider.setValue (42.4);
    EXPECT_EQ (slider.getValue(), 42.0);
}

TEST_F (PlayerFixture, SliderSetsTheSourcePlayersGain)
{
    struct Case { double value; float gain; };
    const Case cases[] { { 0.0, 0.0f }, { 37.0, 0.37f }, { 100.0, 1.0f }, { 1.0, 0.01f } };

    for (auto c : cases)
    {
        // The synchronous notification runs the slider's listeners before setValue returns, so the
        // gain can be read on the next line. The comparison is exact: 37 must give the same float
        // as 0.37f.
        probe.gainSlider().setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (probe.sourcePlayer().getGain(), c.gain) << "slider at " << c.value;
    }
}

TEST_F (PlayerFixture, PlayBeforeAnyFileChangesNothing)
{
    // triggerClick only posts the click, so the message loop has to run before the checks mean
    // anything.
    probe.playButton().triggerClick();
    MessageLoop::run (50);

    EXPECT_FALSE (probe.isPlaying());
    EXPECT_EQ (probe.playButton().getButtonText(), "Play");
    EXPECT_EQ (probe.playButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0xff90ee90u);
}

TEST (PlayerLifetime, DestroyedWithAnOpenInFlightHearsNothingFromIt)
{
    // The open ends, and posts its answer, after the player is gone: the answer must find
    // no owner (AddressSanitizer reports any use of the freed player).
    TempFolder temp;
    const auto file = temp.file ("tone.wav");
    ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, 44100.0, 2, 44100, TestAudio::sine (440.0, 44100.0, 0.5f)));
    // Declared outside the inner block because the callback holds a reference to it and it is read
    // after the player is gone.
    int answers = 0;

    {
        AudioPlayerComponent player;
        // Declared after the player, so it is destroyed before it.
        const TrackChanges changes (player, [&] { ++answers; });
        player.loadAudioURL (juce::URL (file));
        answers = 0; // the choice itself counts once
    }

    // The background work must have ended before the marker below is queued. Only then is an
    // answer it posted already ahead of the marker, so that seeing the marker proves the answer
    // was delivered.
    ASSERT_TRUE (MessageLoop::runUntil ([] { return BackgroundWork::running() == 0; }, 30000));
    bool drained = false;
    juce::MessageManager::callAsync ([&] { drained = true; }); // after anything the open posted
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return drained; }, 5000));
    EXPECT_EQ (answers, 0);
}
