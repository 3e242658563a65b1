#include <gtest/gtest.h>
#include "support/AppUnderTest.h"
#include "support/JackCapture.h"
#include "support/SoundServer.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"
#include <cstdlib>
#include <sched.h>
#include <unistd.h>

namespace
{
    constexpr double toneHz = 1000.0;
    constexpr float toneLevel = 0.5f;
    const std::string program = "Ondrel Test";

    struct Heard { double seconds = 0.0, frequency = 0.0; };

    // Gaps in the sound depend on how busy the machine is while the suite runs beside it:
    // the benchmark counts them under a load of its own.

    Heard measure (const juce::AudioBuffer<float>& heard, double rate)
    {
        const auto [start, end] = TestAudio::findActiveRegion (heard.getReadPointer (0), heard.getNumSamples());

        if (start < 0 || rate <= 0.0)
            return {};

        const auto from = start + (int) (0.05 * rate), to = end - (int) (0.05 * rate);

        if (to <= from)
            return { (end - start) / rate };

        return { (end - start) / rate, TestAudio::estimateFrequency (heard.getReadPointer (0, from), to - from, rate) };
    }

    class SoundServerPlayback : public ::testing::TestWithParam<SoundServer::Kind>
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, 48000.0, 2, 48000 * 6,
                                               TestAudio::sine (toneHz, 48000.0, toneLevel)));
            ASSERT_TRUE (server.isReady()) << SoundServer::nameOf (GetParam()) << ": " << server.whatWentWrong();

            AppUnderTest::Options options;
            options.jackServer = {};
            options.environment = server.environment();
            app = std::make_unique<AppUnderTest> (temp.folder, options);
            ASSERT_TRUE (app->hasWindow());
            ASSERT_TRUE (app->load (file));
            ASSERT_TRUE (waitUntil ([this] { return ! server.streamProperty (program, "media.name").empty(); }, 5000))
                << "the program's stream is on the server";
        }

        bool waitForCorked (const std::string& corked)
        {
            return waitUntil ([&] { return server.streamField (program, "Corked") == corked; }, 3000 * (int) AppUnderTest::slowdown);
        }

        /** Presses Play and records a sink until a second of the six-second file has played
            (the line has moved 150 px on from where it stood). */
        Heard playAndHear (const std::string& name, const std::string& sink = "sinkA")
        {
            const auto from = juce::jmax (0, standingLineX());
            SoundServer::Recording recording (server, temp.file (name), sink);
            app->clickPlay();
            const auto played = waitUntil ([&] { return PlayerLook::positionLineX (app->screenshot()) > from + 150; }, 5000 * (int) AppUnderTest::slowdown);
            double rate = 0.0;
            const auto heard = recording.finish (&rate);
            EXPECT_TRUE (played) << "the position line moves on";
            return measure (heard, rate);
        }

        /** Where the stopped line stands: seen twice, more than a tick (40 ms) apart, as a
            new chain puts it at the start for one tick before it follows the transport. */
        int standingLineX()
        {
            auto seen = PlayerLook::positionLineX (app->screenshot());
            auto since = juce::Time::getMillisecondCounter();
            waitUntil ([&]
            {
                const auto now = PlayerLook::positionLineX (app->screenshot());

                if (now != seen)
                    std::tie (seen, since) = std::make_tuple (now, juce::Time::getMillisecondCounter());

                return juce::Time::getMillisecondCounter() - since > 60;
            }, 2000 * (int) AppUnderTest::slowdown);
            return seen;
        }

        /** Loads noise at the sink's rate, that long: where each stretch of a capture came
            from in it is found to the sample. Returns the rate, or 0 if it could not. */
        double loadNoise (double seconds)
        {
            const auto rate = server.sinkRate ("sinkA");
            const auto noiseFile = temp.file ("noise.wav");

            if (rate <= 0.0 || ! TestAudio::writeFile (noiseFile, TestAudio::Format::wav, rate, 2, (juce::int64) (rate * seconds), noise)
                || ! app->load (noiseFile))
                return 0.0;

            return rate;
        }

        void stopWithButton()
        {
            app->clickPlay();
            EXPECT_TRUE (waitUntil ([this] { return PlayerLook::playButtonIsGreen (app->screenshot()); }, 2000));
        }

        TempFolder temp;
        juce::File file = temp.file ("tone.wav");
        const TestAudio::Generator noise = TestAudio::noise (0.4f);
        SoundServer server { GetParam(), temp.folder.getChildFile ("server") };
        std::unique_ptr<AppUnderTest> app;
    };

    /** Whether the process's thread of that name runs under a real-time policy. */
    bool threadIsRealtime (pid_t process, const juce::String& threadName)
    {
        for (const auto& task : juce::File ("/proc/" + juce::String (process) + "/task").findChildFiles (juce::File::findDirectories, false))
        {
            if (task.getChildFile ("comm").loadFileAsString().trim() != threadName)
                continue;

            const auto policy = ::sched_getscheduler ((pid_t) task.getFileName().getIntValue()) & ~SCHED_RESET_ON_FORK;
            return policy == SCHED_FIFO || policy == SCHED_RR;
        }

        return false;
    }

    std::string serverName (const ::testing::TestParamInfo<SoundServer::Kind>& info)
    {
        return SoundServer::nameOf (info.param);
    }
}

TEST_P (SoundServerPlayback, PlaysAsItsOwnStreamThatRestsWhileStoppedAndKeepsTheUsersOutput)
{
    // Named for the sound settings, and for the server's memory of its volume and output.
    EXPECT_EQ (server.streamProperty (program, "application.name"), program);
    EXPECT_EQ (server.streamProperty (program, "media.role"), "music");
    EXPECT_EQ (server.streamProperty (program, "application.icon_name"), "org.ondrel.ondrel_test");

    // The sound settings show what plays, and follow a new load.
    EXPECT_TRUE (waitUntil ([this] { return server.streamProperty (program, "media.name") == "tone.wav"; }, 3000))
        << server.streamProperty (program, "media.name");
    // Its tags, where it has them.
    const auto quieter = temp.file ("quieter.wav"), tagged = temp.file ("another tone.wav");
    ASSERT_TRUE (TestAudio::writeFile (quieter, TestAudio::Format::wav, 48000.0, 2, 48000 * 6, TestAudio::sine (toneHz, 48000.0, 0.25f)));
    ASSERT_EQ (runCommand ({ "ffmpeg", "-v", "quiet", "-y", "-i", quieter.getFullPathName().toStdString(), "-metadata", "title=Noise Song",
                             "-metadata", "artist=The Band", tagged.getFullPathName().toStdString() }).first, 0);
    ASSERT_TRUE (app->load (tagged));
    EXPECT_TRUE (waitUntil ([this] { return server.streamProperty (program, "media.name") == "Noise Song"
                                         && server.streamProperty (program, "media.title") == "Noise Song"
                                         && server.streamProperty (program, "media.artist") == "The Band"; }, 3000))
        << server.streamProperty (program, "media.name");

    // Nothing plays: the stream rests, and the server lets the sink sleep.
    EXPECT_TRUE (waitForCorked ("yes")) << "a stopped player's stream is corked";
    EXPECT_TRUE (waitUntil ([this] { return server.sinkState ("sinkA") == "SUSPENDED"; }, 15000, 100))
        << "the sink is suspended while the player waits; it is " << server.sinkState ("sinkA");

    const auto first = playAndHear ("first.wav");
    EXPECT_EQ (server.streamField (program, "Corked"), "no");

    // The thread that renders for the server runs real-time while it plays (the tests run
    // with the right to it; a desktop user's program asks RealtimeKit instead).
    EXPECT_TRUE (waitUntil ([this] { return threadIsRealtime (app->process().getPid(), "Sound server"); }, 2000))
        << "the stream's thread is real-time";

    if (capturedAudioIsMeasurable)
    {
        ASSERT_GT (first.seconds, 0.9) << "the tone is heard from the first Play";
        EXPECT_NEAR (first.frequency, toneHz, 2.0);
    }

    // The user sends the player to the other output; stopping and playing keep it there.
    const auto index = server.streamIndex (program);
    ASSERT_FALSE (index.empty());
    const auto onSinkB = [this] { return server.streamField (program, "Sink") == std::to_string (server.sinkIndex ("sinkB")); };
    // WirePlumber now and then drops a move it is given while it re-links streams (seen
    // on a busy machine, with the stream untouched): the user would pick the output again.
    for (int attempt = 0; attempt < 3 && ! onSinkB(); ++attempt)
    {
        ASSERT_EQ (runCommand ({ "pactl", "move-sink-input", index, "sinkB" }, server.environment()).first, 0);
        waitUntil (onSinkB, 2000);
    }

    ASSERT_TRUE (onSinkB()) << "stream " << server.streamIndex (program) << " (was " << index << ") is on sink "
                            << server.streamField (program, "Sink") << ", sinkB is " << server.sinkIndex ("sinkB");

    stopWithButton();
    EXPECT_TRUE (waitForCorked ("yes"));

    const auto moved = playAndHear ("moved.wav", "sinkB");
    EXPECT_EQ (server.streamField (program, "Sink"), std::to_string (server.sinkIndex ("sinkB"))) << "the user's choice of output stays";

    if (capturedAudioIsMeasurable)
    {
        ASSERT_GT (moved.seconds, 0.9) << "the tone is heard on the output the user chose";
        EXPECT_NEAR (moved.frequency, toneHz, 2.0);
    }
}

// WirePlumber keys what it remembers of a stream on its role before anything else, and
// takes no id from the stream: on PipeWire the music role's volume stays shared.
class OwnVolume : public SoundServerPlayback {};

TEST_P (OwnVolume, ItsVolumeIsRememberedAsItsOwnNotTheMusicRoles)
{
    // The user turns the player down in the sound settings...
    const auto index = server.streamIndex (program);
    ASSERT_FALSE (index.empty());
    ASSERT_EQ (runCommand ({ "pactl", "set-sink-input-volume", index, "40%" }, server.environment()).first, 0);
    ASSERT_TRUE (waitUntil ([this] { return juce::String (server.streamField (program, "Volume")).contains ("40%"); }, 3000))
        << server.streamField (program, "Volume");

    // ... another program of the music role still plays at its own volume...
    {
        TestProcess other ({ "paplay", "--property=media.role=music", file.getFullPathName().toStdString() }, server.environment());
        std::string volume;
        ASSERT_TRUE (waitUntil ([&] { volume = server.streamField ("paplay", "Volume"); return ! volume.empty(); }, 5000));
        EXPECT_TRUE (juce::String (volume).contains ("100%")) << volume;
    }

    // ... and the player, started again, at the volume it was given.
    app.reset();
    app = std::make_unique<AppUnderTest> (temp.folder, [this] { AppUnderTest::Options o; o.jackServer = {}; o.environment = server.environment(); return o; }());
    ASSERT_TRUE (app->hasWindow());
    ASSERT_TRUE (app->load (file));
    std::string volume;
    EXPECT_TRUE (waitUntil ([&] { volume = server.streamField (program, "Volume"); return juce::String (volume).contains ("40%"); }, 5000)) << volume;
}

TEST_P (SoundServerPlayback, AServerRestartStopsPlayingAndTheNextPlayIsHeard)
{
    app->clickPlay();
    ASSERT_TRUE (waitUntil ([this] { return PlayerLook::playButtonIsSalmon (app->screenshot()); }, 2000));
    ASSERT_TRUE (waitForCorked ("no"));
    ASSERT_TRUE (waitUntil ([this] { return PlayerLook::positionLineX (app->screenshot()) > 60; }, 5000 * (int) AppUnderTest::slowdown));

    server.kill();
    const auto killed = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (waitUntil ([this] { return PlayerLook::playButtonIsGreen (app->screenshot()); }, 5000, 20));
    // The chain is rebuilt after the button shows "Play", and the view takes the new
    // transport with its line at the start for one tick (40 ms) before it follows it.
    EXPECT_TRUE (waitUntil ([this] { return PlayerLook::positionLineX (app->screenshot()) > 40; }, 2000 * (int) AppUnderTest::slowdown))
        << "where playback stood is kept for the next Play";
    // The loss is told by the connection itself, and nothing waits for the dead device
    // (the screenshots that look for it take their time on a busy machine).
    EXPECT_LT (juce::Time::getMillisecondCounter() - killed, 1000u * AppUnderTest::slowdown) << "the button shows \"Play\" within a second";
    EXPECT_TRUE (app->process().isRunning());

    server.start();
    ASSERT_TRUE (server.isReady()) << server.whatWentWrong();
    // The program looks for the server again every second.
    ASSERT_TRUE (waitUntil ([this] { return ! server.streamProperty (program, "media.name").empty(); }, 5000 * (int) AppUnderTest::slowdown, 50));

    // The new stream's chain stands where playback stood.
    ASSERT_TRUE (waitUntil ([this] { return PlayerLook::positionLineX (app->screenshot()) > 40; }, 2000 * (int) AppUnderTest::slowdown))
        << "where playback stood is kept when the server is back";
    const auto heard = playAndHear ("after restart.wav");

    if (capturedAudioIsMeasurable)
    {
        ASSERT_GT (heard.seconds, 0.9) << "the tone is heard after the server came back";
        EXPECT_NEAR (heard.frequency, toneHz, 2.0);
    }
}

TEST_P (SoundServerPlayback, APauseGoesOnFromWhatWasHeard)
{
    // The line shows what is heard. What the server still held at the pause was never
    // heard: the next Play plays it, so the line stays where it was, and never jumps on by
    // what was queued (0.3 s, 42 px of the six-second file).
    constexpr double pixelsPerSecond = 850.0 / 6.0;
    app->clickPlay();
    ASSERT_TRUE (waitUntil ([this] { return PlayerLook::positionLineX (app->screenshot()) > 150; }, 5000 * (int) AppUnderTest::slowdown));

    const auto looked = juce::Time::getMillisecondCounterHiRes();
    const auto playingAt = PlayerLook::positionLineX (app->screenshot());
    app->key ("space");
    const auto paused = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (waitUntil ([this] { return PlayerLook::playButtonIsGreen (app->screenshot()); }, 2000 * (int) AppUnderTest::slowdown));
    const auto pausedAt = PlayerLook::positionLineX (app->screenshot());

    EXPECT_GE (pausedAt, playingAt - 3);
    EXPECT_LT (pausedAt - playingAt, (paused - looked) / 1000.0 * pixelsPerSecond + 14.0)
        << "the pause moved on past what was heard";

    // And Play goes on from there.
    app->key ("space");
    ASSERT_TRUE (waitUntil ([this] { return PlayerLook::playButtonIsSalmon (app->screenshot()); }, 2000 * (int) AppUnderTest::slowdown));
    EXPECT_GE (PlayerLook::positionLineX (app->screenshot()), pausedAt - 3);
}

TEST_P (SoundServerPlayback, AfterAPausePlayGoesOnFromTheVerySampleThatWasHeardLast)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    // Audio heard twice, or lost, shows where the capture's noise comes from in the file.
    const auto sinkRate = loadNoise (6.0);
    ASSERT_GT (sinkRate, 0.0);

    SoundServer::Recording recording (server, temp.file ("pause.capture.wav"), "sinkA", sinkRate);
    app->clickPlay();
    ASSERT_TRUE (waitUntil ([this] { return PlayerLook::positionLineX (app->screenshot()) > 200; }, 5000 * (int) AppUnderTest::slowdown));
    app->key ("space");
    ASSERT_TRUE (waitUntil ([this] { return PlayerLook::playButtonIsGreen (app->screenshot()); }, 2000 * (int) AppUnderTest::slowdown));
    const auto pausedAt = PlayerLook::positionLineX (app->screenshot());
    app->key ("space");
    ASSERT_TRUE (waitUntil ([&] { return PlayerLook::positionLineX (app->screenshot()) > pausedAt + 100; }, 5000 * (int) AppUnderTest::slowdown));
    double rate = 0.0;
    const auto heard = recording.finish (&rate);
    ASSERT_EQ (rate, sinkRate);
    const auto* samples = heard.getReadPointer (0);
    const auto [start, end] = TestAudio::findActiveRegion (samples, heard.getNumSamples());
    ASSERT_GE (start, 0) << "nothing was heard";

    // The pause is the longest silence in what was heard.
    int gapStart = -1, gapEnd = -1;

    for (int i = start, silentFrom = -1; i <= end; ++i)
    {
        if (std::abs (samples[i]) >= 1.0e-3f)
        {
            if (silentFrom >= 0 && i - silentFrom > gapEnd - gapStart)
                std::tie (gapStart, gapEnd) = std::make_tuple (silentFrom, i);

            silentFrom = -1;
        }
        else if (silentFrom < 0)
        {
            silentFrom = i;
        }
    }

    constexpr int span = 2048, margin = 200;
    ASSERT_GT (gapEnd - gapStart, (int) (0.05 * rate)) << "no pause was heard";
    ASSERT_GT (gapStart - start, span + margin);
    ASSERT_GT (end - gapEnd, span + margin);

    // The file's sample that would have come next at the pause, and the one heard first after it.
    const auto fileLength = (juce::int64) (6 * rate);
    const auto before = gapStart - margin - span;
    const auto nextAtPause = TestAudio::whereInSignal (samples + before, span, noise, 0, fileLength - span) + (gapStart - before);
    const auto heardOnResume = TestAudio::whereInSignal (samples + gapEnd + margin, span, noise, 0, fileLength - span) - margin;

    // Within what a server plays in one step: a monitor of PulseAudio's null sink is fed in
    // the sink's own steps, which a pause cuts into by up to 10 ms either way, and PipeWire
    // may or may not play the quantum (21 ms) it took as the pause came. What it held
    // beyond that (0.3 s) is never heard twice nor lost.
    EXPECT_NEAR ((double) (heardOnResume - nextAtPause), 0.0, 0.025 * rate)
        << "Play went on " << (heardOnResume - nextAtPause) * 1000.0 / rate << " ms from where the pause was heard";
}

TEST_P (SoundServerPlayback, ASeekWhilePlayingIsHeardAtOnce)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    // Right seeks 5 s on from what is heard. What was heard before the seek therefore ends
    // where the new place, less 5 s, shows, however late the busy window takes the key;
    // unless the seek drops what the server holds, 0.3 s more of the old place comes first.
    const auto rate = loadNoise (12.0);
    ASSERT_GT (rate, 0.0);
    const auto fileLength = (juce::int64) (rate * 12), step = (juce::int64) (rate * 5);

    SoundServer::Recording recording (server, temp.file ("seek.capture.wav"), "sinkA", rate);
    app->clickPlay();
    ASSERT_TRUE (waitUntil ([this] { return PlayerLook::positionLineX (app->screenshot()) > 150; }, 5000 * (int) AppUnderTest::slowdown));
    app->key ("Right");
    ASSERT_TRUE (waitUntil ([this] { return PlayerLook::positionLineX (app->screenshot()) > 600; }, 5000 * (int) AppUnderTest::slowdown));
    double captureRate = 0.0;
    const auto heard = recording.finish (&captureRate);
    ASSERT_EQ (captureRate, rate);
    const auto* samples = heard.getReadPointer (0);
    const auto [start, end] = TestAudio::findActiveRegion (samples, heard.getNumSamples());
    ASSERT_GE (start, 0) << "nothing was heard";

    // The first place plays on unbroken from where it began, up to the seek...
    constexpr int span = 1024, margin = 200, walk = 128;
    const auto began = TestAudio::whereInSignal (samples + start + margin, span, noise, 0, (juce::int64) (0.5 * rate)) - margin;
    auto firstEnds = start + margin;

    while (firstEnds + span < end && TestAudio::playsFrom (samples + firstEnds, span, noise, began + (firstEnds - start)))
        firstEnds += walk;

    firstEnds += span / 2;
    ASSERT_LT (firstEnds + 2 * span, end) << "the seek was never heard";

    // ... and the new place, found further on, back to where it began.
    const auto later = firstEnds + span;
    const auto laterPlays = TestAudio::whereInSignal (samples + later, span, noise, 0, fileLength - span);
    auto newBegins = later;

    while (newBegins - walk > firstEnds - span && TestAudio::playsFrom (samples + newBegins - walk, span, noise, laterPlays - (later - newBegins) - walk))
        newBegins -= walk;

    newBegins += span / 2;
    const auto target = laterPlays - (later - newBegins);
    const auto heardAtSeek = target - step, heardUpTo = began + (firstEnds - start);
    EXPECT_NEAR ((double) (heardUpTo - heardAtSeek), 0.0, 0.1 * rate)
        << "the first place played on " << (heardUpTo - heardAtSeek) * 1000.0 / rate << " ms past where the seek was made";
}

class HiResPlayback : public SoundServerPlayback {};

TEST_P (HiResPlayback, AFileAtFourTimesTheSinksRateStartsWithoutAGap)
{
    SKIP_UNLESS_CAPTURED_AUDIO_IS_MEASURABLE();
    // The read-ahead holds a second of the file's own frames, and Play wakes it: a second
    // of the device's frames would be a quarter of one here, and the server asks for 0.3 s
    // at once.
    constexpr double fileRate = 192000.0, fileSeconds = 2.0;
    const auto hiRes = temp.file ("hi-res.wav");
    ASSERT_TRUE (TestAudio::writeFile (hiRes, TestAudio::Format::wav, fileRate, 2, (juce::int64) (fileRate * fileSeconds),
                                       TestAudio::sine (toneHz, fileRate, 0.25f))); // another look than the loaded file's
    ASSERT_TRUE (app->load (hiRes));

    SoundServer::Recording recording (server, temp.file ("hi-res.capture.wav"));
    app->clickPlay();
    EXPECT_TRUE (waitUntil ([this] { return PlayerLook::playButtonIsSalmon (app->screenshot()); }, 2000 * (int) AppUnderTest::slowdown));
    EXPECT_TRUE (waitUntil ([this] { return PlayerLook::positionLineX (app->screenshot()) > 450; }, 5000 * (int) AppUnderTest::slowdown))
        << "played on past the middle";
    double rate = 0.0;
    const auto heard = recording.finish (&rate);
    const auto [start, end] = TestAudio::findActiveRegion (heard.getReadPointer (0), heard.getNumSamples());
    ASSERT_GE (start, 0) << "nothing was heard";

    // The first half second, where a starved start shows.
    const auto opening = juce::jmin (end - start, (int) (0.5 * rate));
    EXPECT_EQ (TestAudio::countDropouts (heard.getReadPointer (0, start), opening, rate), 0) << "a gap at the start";
}

TEST (SoundServerLate, AServerThatStartsAfterTheProgramIsPreferredToALSA)
{
    TempFolder temp;
    const auto file = temp.file ("tone.wav");
    ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, 48000.0, 2, 48000 * 6, TestAudio::sine (toneHz, 48000.0, toneLevel)));
    SoundServer server (SoundServer::Kind::pulseAudio, temp.folder.getChildFile ("server"));
    server.kill();

    // No server and no other device: the program starts silent and looks for one.
    AppUnderTest::Options options;
    options.jackServer = {};
    options.environment = server.environment();
    AppUnderTest app (temp.folder, options);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (file));

    server.start();
    ASSERT_TRUE (server.isReady()) << server.whatWentWrong();
    ASSERT_TRUE (waitUntil ([&] { return ! server.streamProperty (program, "media.name").empty(); }, 5000 * (int) AppUnderTest::slowdown, 50))
        << "the program finds the server by itself";

    SoundServer::Recording recording (server, temp.file ("late.wav"));
    app.clickPlay();
    ASSERT_TRUE (waitUntil ([&] { return PlayerLook::positionLineX (app.screenshot()) > 150; }, 5000 * (int) AppUnderTest::slowdown));
    double rate = 0.0;
    const auto recorded = recording.finish (&rate);
    const auto heard = measure (recorded, rate);

    if (capturedAudioIsMeasurable)
    {
        ASSERT_GT (heard.seconds, 0.9) << "the file loaded before the server came is heard";
        EXPECT_NEAR (heard.frequency, toneHz, 2.0);
    }
}

// Run as an ordinary user (nobody), who may not make a thread real-time by itself, as a
// desktop user may not: the program asks RealtimeKit, on the system bus the seat runs.
TEST (AsAnOrdinaryUser, TheSoundServersThreadIsMadeRealTimeThroughRealtimeKit)
{
    ASSERT_NE (::geteuid(), 0u) << "run as an ordinary user";
    sched_param parameters {};
    parameters.sched_priority = 1;
    ASSERT_NE (::sched_setscheduler (0, SCHED_FIFO, &parameters), 0) << "this user may go real-time without asking";
    const auto* systemBus = std::getenv ("ONDREL_SYSTEM_BUS_ADDRESS");
    ASSERT_NE (systemBus, nullptr) << "the seat's system bus, with RealtimeKit on it";

    TempFolder temp;
    const auto file = temp.file ("tone.wav");
    ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, 48000.0, 2, 48000 * 6, TestAudio::sine (toneHz, 48000.0, toneLevel)));
    SoundServer server (SoundServer::Kind::pulseAudio, temp.folder.getChildFile ("server"));
    ASSERT_TRUE (server.isReady()) << server.whatWentWrong();

    AppUnderTest::Options options;
    options.jackServer = {};
    options.environment = server.environment();
    options.environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus;
    AppUnderTest app (temp.folder, options);
    ASSERT_TRUE (app.hasWindow());
    ASSERT_TRUE (app.load (file));
    app.clickPlay();
    ASSERT_TRUE (waitUntil ([&] { return PlayerLook::playButtonIsSalmon (app.screenshot()); }, 2000 * (int) AppUnderTest::slowdown));
    EXPECT_TRUE (waitUntil ([&] { return threadIsRealtime (app.process().getPid(), "Sound server"); }, 3000 * (int) AppUnderTest::slowdown))
        << "the stream's thread is real-time";
}

INSTANTIATE_TEST_SUITE_P (Servers, SoundServerPlayback,
                          ::testing::Values (SoundServer::Kind::pulseAudio, SoundServer::Kind::pipeWire), serverName);

INSTANTIATE_TEST_SUITE_P (Servers, HiResPlayback, testing::Values (SoundServer::Kind::pulseAudio, SoundServer::Kind::pipeWire), serverName);
INSTANTIATE_TEST_SUITE_P (Servers, OwnVolume, testing::Values (SoundServer::Kind::pulseAudio), serverName);
