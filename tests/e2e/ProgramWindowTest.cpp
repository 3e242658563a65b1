/*
 * Drives the built program from outside, as a user or the system would, and checks what shows on
 * the desktop, in the process's exit code and on the JACK server. Most tests start an AppUnderTest
 * on a temporary folder and assert that it has a window before using it, since positions, clicks
 * and screenshots depend on one. State that settles late is polled with waitUntil, while checks
 * that nothing happened use a fixed sleep. The last test starts the program without a usable
 * display, so it launches the bare process and reads its log instead.
 */
#include <gtest/gtest.h>
#include "support/AppUnderTest.h"
#include "support/JackCapture.h"
#include "support/Pixels.h"
#include "support/TempFolder.h"

#include <csignal>

namespace
{
    struct ProgramWindow  : public testing::Test
    {
        // GoogleTest builds a new fixture for each test, so no folder is shared between tests. It
        // outlives the AppUnderTest local to the test body, which is destroyed first.
        TempFolder temp;
    };
}

TEST_F (ProgramWindow, OpensTitledCentredAt900By320)
{
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());

    EXPECT_EQ (Desktop::windowName (app.window()), "Ondrel Test");

    const auto area = app.client();
    const auto frame = Desktop::frameExtents (app.window());
    EXPECT_GT (frame.getTop(), 0) << "the window manager draws a title bar";
    // 900 by 320 is the outer size, frame included: with side borders of 1 px each, the client
    // area would be 898 wide.
    EXPECT_EQ (area.getWidth() + frame.getLeftAndRight(), 900);
    EXPECT_EQ (area.getHeight() + frame.getTopAndBottom(), 320);

    // The window manager may map it where it asked first and centre it a moment later.
    const auto screen = Desktop::screenBounds();
    auto centre = area.getCentre();
    // The result is ignored on purpose: centre keeps the last sample, so on a timeout the checks
    // below report how far off the window was.
    waitUntil ([&]
    {
        centre = app.client().getCentre();
        return std::abs (centre.x - screen.getCentreX()) <= 2 && std::abs (centre.y - screen.getCentreY()) <= 2;
    }, 10000, 50);
    EXPECT_NEAR (centre.x, screen.getCentreX(), 2);
    EXPECT_NEAR (centre.y, screen.getCentreY(), 2);
}

TEST_F (ProgramWindow, ShowsTheControlsAtTheirPlacesInTheirColours)
{
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    Desktop::moveTo ({ 5, 5 }); // away from every button
    const auto shot = app.screenshot();

    for (auto p : { juce::Point<int> (5, 5), juce::Point<int> (880, 100), juce::Point<int> (200, 235), juce::Point<int> (400, 280) })
        EXPECT_EQ (Pixels::argb (shot, p.x, p.y), 0xff232c30u) << p.toString();

    EXPECT_EQ (Pixels::argb (shot, 20, 20), 0xffadd8e6u);
    EXPECT_EQ (Pixels::argb (shot, 862, 181), 0xffadd8e6u);
    const auto textRows = Pixels::rowsWith (shot, PlayerLook::waveformArea, [] (juce::Colour c) { return Pixels::isDark (c); });
    EXPECT_EQ (Pixels::countBands (textRows), 2);

    EXPECT_TRUE (PlayerLook::playButtonIsGreen (shot)) << PlayerLook::playButtonHue (shot);

    const auto load = shot.getPixelAt (240, 220);
    // JUCE gives hue as 0 to 1, hence the factor 360; hues from 180 to 210 degrees pass.
    EXPECT_NEAR (load.getHue() * 360.0f, 195.0f, 15.0f);
    EXPECT_GT (load.getBrightness(), 0.75f);

    // The slider at 100: its thumb at the right end of the track.
    const auto thumbRows = Pixels::rowsWith (shot, { 820, 210, 45, 40 },
                                             [] (juce::Colour c) { return c.getBlue() > 150 && c.getRed() < 120; });
    // Neither the background (blue 0x30 = 48) nor the light blue 0xffadd8e6 (red 0xad = 173) meets
    // the condition, so a matching row means something else is drawn there.
    EXPECT_FALSE (thumbRows.empty());
}

TEST_F (ProgramWindow, CannotBeResizedByTheUser)
{
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());
    const auto before = app.client();
    const auto frame = Desktop::frameExtents (app.window());
    // getRight() and getBottom() lie one past the last pixel, so the -1 lands on the frame's
    // outermost pixel instead of beside the window.
    const juce::Point<int> corner (before.getRight() + frame.getRight() - 1, before.getBottom() + frame.getBottom() - 1);

    Desktop::drag (corner, corner + juce::Point<int> (150, 120));                       // the frame's corner
    Desktop::drag (before.getCentre(), before.getCentre() + juce::Point<int> (100, 80), "3", "alt"); // the window manager's resize gesture
    Desktop::click ({ before.getRight() + frame.getRight() - 27, before.getY() - frame.getTop() / 2 }); // maximise
    // An unwanted resize needs time to show: polling for the unchanged size would succeed at once
    // and prove nothing.
    juce::Thread::sleep (300);

    EXPECT_EQ (app.client().getWidth(), before.getWidth());
    EXPECT_EQ (app.client().getHeight(), before.getHeight());

    // A size forced from outside (another client, or a window manager answering with a
    // stale geometry) is taken back.
    runCommand ({ "xdotool", "windowsize", app.window(), "400", "150" });
    EXPECT_TRUE (waitUntil ([&] { return app.client().getWidth() == before.getWidth()
                                      && app.client().getHeight() == before.getHeight(); }, 2000, 50));
}

TEST_F (ProgramWindow, SecondInstanceOpensItsOwnWindow)
{
    TempFolder otherFolder;
    AppUnderTest first (temp.folder), second (otherFolder.folder);

    ASSERT_TRUE (first.hasWindow());
    ASSERT_TRUE (second.hasWindow());
    EXPECT_NE (first.window(), second.window());
    EXPECT_NE (first.process().getPid(), second.process().getPid());

    // Gives an instance that would quit on finding the other one time to do so.
    juce::Thread::sleep (500);
    EXPECT_TRUE (first.process().isRunning());
    EXPECT_TRUE (second.process().isRunning());
}

// The name becomes the end of the test's name, so it must be unique and hold just letters, digits
// or underscores.
struct QuitRequest { const char* name; std::function<void (AppUnderTest&)> send; };

class ProgramQuits : public testing::TestWithParam<QuitRequest> {};

TEST_P (ProgramQuits, WithExitCodeZero)
{
    TempFolder temp;
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());

    GetParam().send (app);

    const auto code = app.process().waitForExit (5000);
    ASSERT_TRUE (code.has_value()) << "still running after 5 s";
    EXPECT_EQ (*code, 0);
}

// Yields names such as Requests/ProgramQuits.WithExitCodeZero/AltF4. That case focuses the window
// first, because the key press names no target.
INSTANTIATE_TEST_SUITE_P (Requests, ProgramQuits, testing::Values (
    QuitRequest { "CloseButton", [] (AppUnderTest& app) { app.pressCloseButton(); } },
    QuitRequest { "AltF4",       [] (AppUnderTest& app) { Desktop::focus (app.window()); Desktop::key ("alt+F4"); } },
    QuitRequest { "SIGTERM",     [] (AppUnderTest& app) { app.process().sendSignal (SIGTERM); } },
    QuitRequest { "SIGHUP",      [] (AppUnderTest& app) { app.process().sendSignal (SIGHUP); } },
    QuitRequest { "SIGINT",      [] (AppUnderTest& app) { app.process().sendSignal (SIGINT); } }),
    [] (const testing::TestParamInfo<QuitRequest>& testInfo) { return std::string (testInfo.param.name); });

TEST_F (ProgramWindow, PlaysToTheAudioServerAndLeavesItRunningWhenClosed)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    const auto server = AppUnderTest::jackServerFor (48000);
    AppUnderTest app (temp.folder);
    ASSERT_TRUE (app.hasWindow());

    // No file has been loaded and Play has not been pressed: the connection is expected from
    // startup alone.
    EXPECT_TRUE (waitUntil ([&] { return JackCapture::isPlaybackConnected (server, "OndrelTest"); }, 3000));

    app.pressCloseButton();
    const auto code = app.process().waitForExit (5000);
    ASSERT_TRUE (code.has_value());
    EXPECT_EQ (*code, 0);

    EXPECT_FALSE (JackCapture::isPlaybackConnected (server, "OndrelTest"));
    // Without this, the check above would also pass if the server had gone down with the program.
    EXPECT_TRUE (JackCapture::hasPort (server, "^system:playback_1$")) << "the server is still there";
}

TEST (WithoutADisplay, ProgramSaysSoAndExitsWithCodeOne)
{
    TempFolder temp;
    struct Case { const char* name; std::string display; const char* says; };
    const Case cases[] {
        { "DISPLAY unset",       "",     "DISPLAY is not set" },
        { "nobody serves it",    ":987", "cannot open the display \":987\"" },
    };

    for (auto& c : cases)
    {
        // Each case has its own log, so a message from the first cannot satisfy the second.
        const auto log = temp.file (juce::String (c.name) + ".log");
        TestProcess app ({ ONDREL_APP_PATH }, { { "DISPLAY", c.display } }, log.getFullPathName().toStdString());
        const auto code = app.waitForExit (5000);
        ASSERT_TRUE (code.has_value()) << c.name;
        EXPECT_EQ (*code, 1) << c.name << " (no crash, no core dump)";
        EXPECT_TRUE (log.loadFileAsString().contains ("Ondrel Test needs an X display: " + juce::String (c.says))) << c.name << ": " << log.loadFileAsString();
    }
}
