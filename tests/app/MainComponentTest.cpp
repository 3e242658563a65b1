/*
 * Checks the main window's content at the level of layout and pixels: its starting size, that the
 * player fills it after each resize, and what a snapshot shows. AudioPlayerProbe reaches the
 * player inside a MainComponent, and Pixels reads colours and dark rows from the rendered image.
 */
#include <gtest/gtest.h>
#include "support/AudioPlayerProbe.h"
#include "support/MessageLoop.h"
#include "support/Pixels.h"

TEST (MainComponent, StartsAt900By280WithThePlayerCoveringIt)
{
    MainComponent main;

    EXPECT_EQ (main.getBounds(), juce::Rectangle<int> (0, 0, 900, 280));
    EXPECT_EQ (AudioPlayerProbe (main).player.getBounds(), juce::Rectangle<int> (0, 0, 900, 280));
    EXPECT_TRUE (main.isOpaque());
    EXPECT_EQ (main.getNumChildComponents(), 1);
}

TEST (MainComponent, PlayerFollowsEverySize)
{
    MainComponent main;
    // The last size, one pixel square, checks that a layout with no room for the controls still
    // gives the player the full bounds.
    const juce::Rectangle<int> sizes[] { { 0, 0, 898, 299 }, { 0, 0, 400, 100 }, { 0, 0, 1200, 600 }, { 0, 0, 1, 1 } };

    for (auto size : sizes)
    {
        main.setSize (size.getWidth(), size.getHeight());
        EXPECT_EQ (AudioPlayerProbe (main).player.getBounds(), size);
    }
}

TEST (MainComponent, SnapshotShowsTheDarkenedBackgroundAndTheWaveformHint)
{
    MainComponent main;
    MessageLoop::run (50);
    const auto image = main.createComponentSnapshot (main.getLocalBounds());

    // Where no child covers the player: the look-and-feel's window colour, darker.
    const juce::Point<int> uncovered[] { { 5, 5 }, { 890, 100 }, { 200, 230 }, { 400, 270 }, { 870, 270 } };

    for (auto p : uncovered)
        EXPECT_EQ (Pixels::argb (image, p.x, p.y), 0xff232c30u) << p.toString();

    // Both points lie just inside opposite corners of the waveform area, which spans x 16 to 865
    // and y 15 to 184.
    EXPECT_EQ (Pixels::argb (image, 20, 20), 0xffadd8e6u);
    EXPECT_EQ (Pixels::argb (image, 860, 180), 0xffadd8e6u);

    // Two lines of black text in the middle of the waveform view.
    const auto rows = Pixels::rowsWith (image, { 16, 15, 850, 170 },
                                        [] (juce::Colour c) { return Pixels::isDark (c); });
    EXPECT_EQ (Pixels::countBands (rows), 2);
    // Stops here when no dark row was found, because front and back need a non-empty list.
    ASSERT_FALSE (rows.empty());
    EXPECT_GT (rows.front(), 15 + 50);
    EXPECT_LT (rows.back(), 15 + 120);
}
