#include "support/AppUnderTest.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

std::string AppUnderTest::jackServerFor (int sampleRate)
{
    const auto* prefix = std::getenv ("ONDREL_JACK_PREFIX");
    return std::string (prefix != nullptr ? prefix : "ondrel") + "-" + std::to_string (sampleRate);
}

AppUnderTest::AppUnderTest (const juce::File& workFolder, Options options)
    : folder (workFolder),
      dialogLog (workFolder.getChildFile ("dialog-starts.log")),
      dialogAnswer (workFolder.getChildFile ("dialog-answer"))
{
    std::map<std::string, std::string> env {
        // No server under this name: ALSA's default device then has nothing behind it.
        { "JACK_DEFAULT_SERVER", options.jackServer.empty() ? "ondrel-no-server" : options.jackServer },
        { "ONDREL_DIALOG_LOG", dialogLog.getFullPathName().toStdString() },
        { "ONDREL_DIALOG_ANSWER", dialogAnswer.getFullPathName().toStdString() },
    };

    env.insert (options.environment.begin(), options.environment.end());

    if (! options.realDialog)
        env["PATH"] = std::string (ONDREL_DIALOG_STANDIN_DIR) + ":" + std::getenv ("PATH");

    app = std::make_unique<TestProcess> (std::vector<std::string> { options.program.empty() ? ONDREL_APP_PATH : options.program }, env,
                                         folder.getChildFile ("app.log").getFullPathName().toStdString());

    waitUntil ([this]
    {
        const auto windows = Desktop::findWindows (app->getPid(), "^Ondrel Test$");

        if (! windows.empty())
            windowId = windows.front();

        return hasWindow();
    }, 10000, 50);

    // Drawn before anyone looks or clicks: a window that never draws its controls is as
    // good as none, and says so (a click on it would be lost on the way).
    if (hasWindow() && ! waitUntil ([this] { return PlayerLook::playButtonIsGreen (screenshot()); }, 10000 * (int) slowdown, 50))
    {
        ADD_FAILURE() << "The program's window never showed its green Play button";
        windowId.clear();
    }
}

AppUnderTest::~AppUnderTest()
{
    // Asked to quit as the session's end asks it, so that the checks made at exit (the
    // leak detectors) run; then anything the program reported about itself fails the test.
    if (app->isRunning())
    {
        app->sendSignal (SIGTERM);
        app->waitForExit (10000);
    }

    app.reset();
    const auto log = folder.getChildFile ("app.log");

    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
        for (const auto* report : { "JUCE Assertion failure", "Leaked objects detected", "ERROR: AddressSanitizer",
                                    "ERROR: LeakSanitizer", "runtime error:", "WARNING: ThreadSanitizer" })
            if (line.contains (report))
                ADD_FAILURE() << "The program reported: " << line << " (whole output in " << log.getFullPathName() << ")";
}

void AppUnderTest::pressCloseButton()
{
    // The window manager's close button sits at the right end of the title bar.
    const auto area = client();
    const auto frame = Desktop::frameExtents (windowId);
    Desktop::click ({ area.getRight() + frame.getRight() - 11, area.getY() - frame.getTop() / 2 });
}

void AppUnderTest::key (const std::string& keys)
{
    Desktop::focus (windowId);
    Desktop::key (keys);
}

void AppUnderTest::dragOnWaveform (int fromX, int toX)
{
    const auto y = PlayerLook::waveformArea.getCentreY();
    Desktop::drag (onScreen ({ PlayerLook::waveformArea.getX() + fromX, y }),
                   onScreen ({ PlayerLook::waveformArea.getX() + toX, y }));
}

void AppUnderTest::setVolume (int percent)
{
    // The slider's value box: the left 80 pixels of the slider, 20 high, centred.
    click ({ 480, 230 });
    Desktop::key ("ctrl+a");
    Desktop::type (std::to_string (percent));
    Desktop::key ("Return");
    Desktop::moveTo (onScreen ({ 700, 300 }));
}

juce::Image AppUnderTest::screenshot()
{
    return Desktop::screenshot().getClippedImage (client());
}

int AppUnderTest::dialogStarts() const
{
    return dialogArguments().size();
}

juce::StringArray AppUnderTest::dialogArguments() const
{
    juce::StringArray lines;
    dialogLog.readLines (lines);
    lines.removeEmptyStrings();
    return lines;
}

void AppUnderTest::answerDialog (const juce::String& answer)
{
    const auto temp = dialogAnswer.getSiblingFile ("dialog-answer.tmp");
    temp.replaceWithText (answer);
    temp.moveFileTo (dialogAnswer);
}

bool AppUnderTest::waitForDialogToClose (int timeoutMs) const
{
    return waitUntil ([this] { return ! dialogAnswer.exists(); }, timeoutMs);
}

void AppUnderTest::choose (const juce::File& file)
{
    // A busy window takes a click late (25 of 25 beside two busy cores were taken), but a
    // first click on a program just started under AddressSanitizer was once never taken:
    // clicked again, as a user would, and said. A second click while the dialog is open
    // only raises it, so it never opens two.
    const auto before = dialogStarts();

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (attempt > 0)
            std::fprintf (stderr, "Load File was not taken within %d s: clicked again\n", 10 * (int) slowdown);

        clickLoad();

        if (waitUntil ([&] { return dialogStarts() > before; }, 10000 * (int) slowdown))
            break;
    }

    answerDialog (file.getFullPathName());
    waitForDialogToClose();
}

bool AppUnderTest::load (const juce::File& file)
{
    // The old waveform stays on screen until the new file is in place; the red line
    // alone moving (to the start, at the choice) is no change of look.
    const auto before = PlayerLook::waveformPixels (screenshot());
    choose (file);

    if (waitUntil ([&] { return std::abs (PlayerLook::waveformPixels (screenshot()) - before) > 2000; },
                   (int) (20000 * slowdown), 50))
        return true;

    // What the window showed instead, kept with the failed test's files.
    juce::PNGImageFormat png;
    juce::FileOutputStream out (folder.getChildFile ("load-timed-out.png"));
    png.writeImageToStream (Desktop::screenshot(), out);
    return false;
}

namespace PlayerLook
{
float playButtonHue (const juce::Image& shot)
{
    return shot.getPixelAt (40, 220).getHue() * 360.0f;
}

bool playButtonIsGreen (const juce::Image& shot)
{
    const auto hue = playButtonHue (shot);
    return hue > 100.0f && hue < 140.0f;
}

bool playButtonIsSalmon (const juce::Image& shot)
{
    const auto hue = playButtonHue (shot);
    return hue > 5.0f && hue < 30.0f;
}

int waveformPixels (const juce::Image& shot)
{
    int n = 0;

    for (int y = waveformArea.getY() + 2; y < waveformArea.getBottom() - 2; ++y)
        for (int x = waveformArea.getX() + 2; x < waveformArea.getRight() - 2; ++x)
            n += shot.getPixelAt (x, y) == juce::Colour (0xff555555) ? 1 : 0;

    return n;
}

int positionLineX (const juce::Image& shot)
{
    // The line is 1 pixel wide at a fractional x, so it may be blended over two columns:
    // take the column with the most reddish pixels, if it runs most of the view's height.
    int bestX = -1, bestCount = 0;

    for (int x = 0; x < waveformArea.getWidth(); ++x)
    {
        int red = 0;

        for (int y = waveformArea.getY(); y < waveformArea.getBottom(); ++y)
        {
            const auto c = shot.getPixelAt (waveformArea.getX() + x, y);
            red += c.getRed() - juce::jmax (c.getGreen(), c.getBlue()) > 60 ? 1 : 0;
        }

        if (red > bestCount)
        {
            bestCount = red;
            bestX = x;
        }
    }

    return bestCount > waveformArea.getHeight() / 2 ? bestX : -1;
}
}
