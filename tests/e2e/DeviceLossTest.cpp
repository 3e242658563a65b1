/*
 * Takes the JACK server away from the running player, or starts it late, and checks that the
 * player copes and is heard again. Each test runs a server under a name of its own and passes that
 * name to the program. After a start, the tests wait first for the server's port and then for the
 * program's connection to it, since Play pressed earlier would have no device to sound on.
 */
#include <gtest/gtest.h>
#include "support/AppUnderTest.h"
#include "support/JackCapture.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

#include <csignal>

namespace
{
    /** A JACK server of the test's own, which the test may kill and start again. */
    struct OwnJackServer
    {
        explicit OwnJackServer (std::string serverName, bool startNow = true) : name (std::move (serverName))
        {
            if (startNow)
                start();
        }

        // Also used for a restart under the same name, so kill must have ended the old process
        // first: the new one is launched before the old object is let go.
        void start()
        {
            process = std::make_unique<TestProcess> (std::vector<std::string> { "jackd", "-n", name, "-R", "-d", "dummy",
                                                                                "-r", "48000", "-p", "512", "-C", "2", "-P", "2" });
            // The playback port shows that the server is up. A timeout leaves ready false for the
            // test to assert on.
            ready = waitUntil ([this] { return JackCapture::hasPort (name, "^system:playback_1$"); }, 10000, 50);
        }

        // Needs a server that was started, as process is null until then. It leaves ready as it
        // was; the next start sets it again.
        void kill()
        {
            process->sendSignal (SIGKILL);
            process->waitForExit (5000);
        }

        std::string name;
        std::unique_ptr<TestProcess> process;
        bool ready = false;
    };

    struct Heard { double seconds = 0.0, frequency = 0.0; };

    /** Presses Play and records the server's output: how long a tone lasted, and its
        frequency past the device's first blocks. */
    Heard playAndHear (AppUnderTest& app, const juce::File& capture, double seconds, const std::string& server)
    {
        JackCapture recording (capture, seconds, server);
        app.clickPlay();
        double rate = 0.0;
        const auto heard = recording.finish (&rate);
        const auto [start, end] = TestAudio::findActiveRegion (heard.getReadPointer (0), heard.getNumSamples());

        // Returns zeros when nothing was heard, and keeps a missing rate from being a divisor
        // below.
        if (start < 0 || rate <= 0.0)
            return {};

        const auto from = start + (int) (0.1 * rate);
        return { (end - start) / rate,
                 TestAudio::estimateFrequency (heard.getReadPointer (0, from), juce::jmin ((int) (0.5 * rate), end - from), rate) };
    }
}

TEST (DeviceLoss, ServerDyingMidPlayStopsAndARestartedServerPlaysAgain)
{
    TempFolder temp;
    const auto file = temp.file ("tone.wav");
    ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, 48000.0, 2, 48000 * 10, TestAudio::sine (1000.0, 48000.0, 0.5f)));

    // The suffix gives a server apart from the one other tests use, so killing it does not disturb
    // them.
    OwnJackServer server (AppUnderTest::jackServerFor (48000) + "-lost");
    ASSERT_TRUE (server.ready);
    AppUnderTest::Options options;
    options.jackServer = server.name;
    AppUnderTest app (temp.folder, options);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (file));

    app.clickPlay();
    Desktop::moveTo (app.onScreen ({ 700, 300 }));
    ASSERT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsSalmon (app.screenshot()); }, 2000));
    juce::Thread::sleep (500);

    server.kill();
    // Read after kill has waited for the process to end, so the time counts from the server's
    // death and not from the signal.
    const auto killed = juce::Time::getMillisecondCounter();
    // Waits up to 5 s, longer than the limit checked below, so that a slow change is still
    // reported with its time.
    ASSERT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsGreen (app.screenshot()); }, 5000, 5));
    const auto shownAfter = juce::Time::getMillisecondCounter() - killed;
    std::printf ("\"Play\" shown %u ms after the JACK server died (to within a screenshot)\n", shownAfter);
    EXPECT_LT (shownAfter, 1000u * AppUnderTest::slowdown) << "the button shows \"Play\" within a second";
    EXPECT_TRUE (app.process().isRunning());

    server.start();
    ASSERT_TRUE (server.ready);
    // The program looks for the device again every second.
    ASSERT_TRUE (waitUntil ([&] { return JackCapture::isPlaybackConnected (server.name, "OndrelTest"); }, 5000 * (int) AppUnderTest::slowdown, 50));

    const auto heard = playAndHear (app, temp.file ("after restart.wav"), 2.0, server.name);
    if (capturedAudioIsMeasurable)
    {
        ASSERT_GT (heard.seconds, 0.5) << "the tone is heard, and goes on playing, after the server came back";
        EXPECT_NEAR (heard.frequency, 1000.0, 2.0);
    }
}

TEST (DeviceLoss, AServerThatStartsAfterTheProgramIsUsed)
{
    TempFolder temp;
    const auto file = temp.file ("tone.wav");
    ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, 48000.0, 2, 48000 * 5, TestAudio::sine (1000.0, 48000.0, 0.5f)));

    // With false the name is set but no process runs, so the program starts and loads its file
    // before the server exists.
    OwnJackServer server (AppUnderTest::jackServerFor (48000) + "-late", false);
    AppUnderTest::Options options;
    options.jackServer = server.name;
    AppUnderTest app (temp.folder, options);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (file)); // loaded while there is no device at all

    server.start();
    ASSERT_TRUE (server.ready);
    ASSERT_TRUE (waitUntil ([&] { return JackCapture::isPlaybackConnected (server.name, "OndrelTest"); }, 5000 * (int) AppUnderTest::slowdown, 50))
        << "the program finds the new device by itself";

    const auto heard = playAndHear (app, temp.file ("late.wav"), 1.5, server.name);
    if (capturedAudioIsMeasurable)
    {
        // Half a second out of the 1.5 s recorded is enough, which leaves room for a late start of
        // the sound.
        ASSERT_GT (heard.seconds, 0.5) << "the file loaded before the device came is heard";
        EXPECT_NEAR (heard.frequency, 1000.0, 2.0);
    }
}
