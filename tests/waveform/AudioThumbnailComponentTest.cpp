#include <gtest/gtest.h>
#include "waveform/AudioThumbnailComponent.h"
#include "common/BackgroundWork.h"
#include "formats/AudioFileInputSource.h"
#include "formats/AudioFormats.h"
#include "formats/ReaderOpener.h"
#include "support/CraftedFiles.h"
#include "support/MessageLoop.h"
#include "support/Desktop.h"
#include "support/Pixels.h"
#include "support/ShowFile.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"
#include <unistd.h>

namespace
{
    constexpr double fileRate = 44100.0;
    constexpr double fileSeconds = 2.0;
    // Pixels are compared with these values exactly, so they must stay equal to the JUCE named
    // colours the view paints with.
    const juce::Colour darkGrey (0xff555555), red (0xffff0000), lightBlue (0xffadd8e6);

    /** The view over a two-second stereo file: a loud sine left, silence right. */
    struct ThumbnailFixture  : public testing::Test
    {
        void SetUp() override
        {
            // The view was constructed before this runs. That works because it keeps a reference
            // to the format manager and opens nothing until a file is shown.
            registerAudioFormats (formats);
            // The pixel numbers in the tests follow from this size. The 2-pixel inset leaves 846
            // by 166, so each of two channels gets 83 rows: y 2 to 84 for the left, y 85 to 167
            // for the right.
            view.setSize (850, 170);
            view.onSeek = [this] (double seconds) { transport.setPosition (seconds); view.followTransport(); }; // as the player does

            ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, fileRate, 2, (juce::int64) (fileRate * fileSeconds),
                                               [] (int ch, juce::int64 i) { return ch == 0 ? TestAudio::sine (1000.0, fileRate, 0.8f) (ch, i) : 0.0f; }));
        }

        void TearDown() override
        {
            // The view holds a raw pointer to the transport, which is declared last and so
            // destroyed first. Clearing it here keeps a late timer tick from reaching a dead
            // transport.
            view.setTransportSource (nullptr);
            transport.setSource (nullptr);
        }

        void showFile()
        {
            ::showFile (view, file);
            // The length is checked too because an empty thumbnail already counts as fully loaded:
            // with nothing to load, nothing is missing.
            ASSERT_TRUE (MessageLoop::runUntil ([this] { return view.getThumbnail().isFullyLoaded()
                                                          && view.getThumbnail().getTotalLength() > 0.0; }, 5000));
        }

        /** A real transport over the file, prepared like a running device would. */
        void attachTransport()
        {
            // The fixture keeps ownership of the reader, hence the false passed to the source
            // below. The view isn't told about the transport here, so a test can set a position
            // first or leave the two apart.
            reader.reset (formats.createReaderFor (file));
            readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.get(), false);
            transport.setSource (readerSource.get(), 0, nullptr, reader->sampleRate);
            // Until this gives the transport a sample rate, it ignores positions set in seconds
            // and reports its length as zero. The rate equals the file's, so no resampling blurs
            // the positions.
            transport.prepareToPlay (512, fileRate);
        }

        // Calls mouseDrag once per x, the first x also serving as the press position. Each call
        // seeks, so the last one decides: { 600, 425 } goes to about 1.41 s and then to 1.0 s. The
        // list must not be empty, as its first element is read unconditionally.
        void drag (std::initializer_list<int> xs)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const auto now = juce::Time::getCurrentTime();
            const juce::Point<float> down ((float) *xs.begin(), 80.0f);

            for (auto x : xs)
            {
                const juce::MouseEvent e (source, { (float) x, 80.0f }, juce::ModifierKeys::leftButtonModifier,
                                          0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now, down, now, 1, true);
                view.mouseDrag (e);
            }
        }

        // Paints synchronously into an image, so the result reflects the view's present state
        // without a window or a pending repaint.
        juce::Image snapshot()
        {
            return view.createComponentSnapshot (view.getLocalBounds());
        }

        // The order of these members matters. The file path comes from temp, the view refers to
        // formats, and transport, readerSource and reader each go before what they read from,
        // since destruction runs in reverse.
        TempFolder temp;
        juce::File file = temp.file ("tone.wav");
        juce::AudioFormatManager formats;
        AudioThumbnailComponent view { formats };
        std::unique_ptr<juce::AudioFormatReader> reader;
        std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
        juce::AudioTransportSource transport;
    };
}

namespace
{
    /** The view's drawing done the plain way: everything drawn directly, every time. */
    juce::Image directDrawing (const juce::AudioThumbnail& thumbnail, juce::Rectangle<int> bounds, double position)
    {
        juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (lightBlue);
        g.setColour (darkGrey);

        // Takes the same branch as the view's paint, on the thumbnail's length, so the empty state
        // can be compared as well.
        if (thumbnail.getTotalLength() > 0.0)
        {
            // Drawing only refills the thumbnail's own pixel cache.
            const_cast<juce::AudioThumbnail&> (thumbnail).drawChannels (g, bounds.reduced (2), 0.0, thumbnail.getTotalLength(), 1.0f);
            g.setColour (red);
            // The x stays fractional on purpose. At 0.5037 of 850 pixels the line starts near
            // 428.1 and is blended over columns 428 and 429; rounding it here would no longer
            // match the view.
            g.fillRect (juce::Rectangle<float> ((float) (bounds.getWidth() * position), 0.0f, 1.0f, (float) bounds.getHeight()));
        }
        else
        {
            g.setColour (juce::Colours::black);
            g.drawFittedText ("No audio file loaded.\nPlease click the \"Load File...\" button.", bounds, juce::Justification::centred, 2);
        }

        return image;
    }

    /** Pixels that differ between two images of the same size, by their RGB values. */
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        // One more than the number of pixels can't be mistaken for a real count, and it is above
        // zero even for an empty image.
        if (a.getBounds() != b.getBounds())
            return a.getWidth() * a.getHeight() + 1;

        int count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += (a.getPixelAt (x, y).getARGB() & 0xffffff) != (b.getPixelAt (x, y).getARGB() & 0xffffff) ? 1 : 0;

        return count;
    }
}

// Guards the view's cached waveform image: whatever is reused must give the same pixels as drawing
// from scratch.
TEST_F (ThumbnailFixture, LooksExactlyLikeADirectDrawingInEveryState)
{
    EXPECT_EQ (differingPixels (snapshot(), directDrawing (view.getThumbnail(), view.getLocalBounds(), 0.0)), 0) << "empty";

    showFile();
    attachTransport();
    view.setTransportSource (&transport);

    // Covers the left edge, lines that fall between two columns, and 0.999, where the line starts
    // near x 849.1 and is cut off by the right edge.
    for (auto position : { 0.0, 0.25, 0.5037, 0.77, 0.999 })
    {
        transport.setPosition (position * fileSeconds);
        view.followTransport();
        // The transport stores whole samples, so it may stand slightly before the time asked for.
        // Reading it back and dividing as timerCallback does makes the exact comparison below
        // valid.
        const auto expected = transport.getCurrentPosition() / transport.getLengthInSeconds();
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return view.getPlayPosition() == expected; }, 1000)) << position;
        EXPECT_EQ (differingPixels (snapshot(), directDrawing (view.getThumbnail(), view.getLocalBounds(), view.getPlayPosition())), 0)
            << "line at " << position;
    }

    // The cached image no longer has the view's size and must be drawn again, while the play
    // position, being a fraction, carries over to the new width.
    view.setSize (600, 120);
    EXPECT_EQ (differingPixels (snapshot(), directDrawing (view.getThumbnail(), view.getLocalBounds(), view.getPlayPosition())), 0) << "resized";
}

TEST_F (ThumbnailFixture, OnScreenTheMovingLineLeavesNoTrace)
{
    // On a real window only the columns the line leaves and enters are repainted: what the
    // screen shows must still be the whole drawing.
    showFile();
    attachTransport();
    view.setTransportSource (&transport);
    view.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    view.setTopLeftPosition (40, 40);
    view.setVisible (true);
    // Gives the window time to appear and be painted in full before partial repaints are judged.
    MessageLoop::run (300);

    // The step from 0.1 to 0.1003 stays within column 85, so the columns left and entered are the
    // same. From 0.4 to 0.41 the line moves 8.5 pixels, and the other steps are long jumps.
    for (auto position : { 0.1, 0.1003, 0.4, 0.41, 0.9 })
    {
        transport.setPosition (position * fileSeconds);
        view.followTransport();
        const auto expected = transport.getCurrentPosition() / transport.getLengthInSeconds();
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return view.getPlayPosition() == expected; }, 1000));
        // The play position changes before the screen does: repaint only queues the columns, and
        // the window is painted later.
        MessageLoop::run (150);

        const auto onScreen = Desktop::screenshot().getClippedImage (view.getScreenBounds());
        EXPECT_EQ (differingPixels (onScreen, directDrawing (view.getThumbnail(), view.getLocalBounds(), expected)), 0) << position;
    }

    view.removeFromDesktop();
}

TEST_F (ThumbnailFixture, WithoutAFileShowsTheHintOnLightBlue)
{
    const auto image = snapshot();

    EXPECT_EQ (Pixels::argb (image, 0, 0), lightBlue.getARGB());
    EXPECT_EQ (Pixels::argb (image, 849, 169), lightBlue.getARGB());
    const auto rows = Pixels::rowsWith (image, view.getLocalBounds(), [] (juce::Colour c) { return Pixels::isDark (c); });
    // The hint is two lines of text, so its dark rows form two bands with light rows between them.
    EXPECT_EQ (Pixels::countBands (rows), 2);
}

TEST_F (ThumbnailFixture, WaveformFillsTheInsetAreaOneBandPerChannel)
{
    showFile();
    const auto image = snapshot();
    // Exact grey where the waveform is solid; edges and thin lines are blended with the blue.
    auto isGrey = [] (juce::Colour c) { return c == darkGrey; };
    // The limits accept blends of the two colours but neither plain blue nor the red line. An even
    // mix has red 0x81 and blue about 0x9d, which passes; light blue fails on its blue of 0xe6,
    // and pure red on the gap between its red and blue.
    auto isGreyish = [] (juce::Colour c) { return c.getBlue() < 0xd0 && std::abs (c.getRed() - c.getBlue()) < 0x70 && c.getRed() < 0xa0; };

    // The loud left channel fills the upper band; the silent right one is a thin line.
    EXPECT_GT (Pixels::count (image, { 2, 2, 846, 83 }, isGrey), 846 * 40);
    const auto lowerRows = Pixels::rowsWith (image, { 2, 85, 846, 83 }, isGreyish);
    EXPECT_FALSE (lowerRows.empty());
    EXPECT_LE (lowerRows.size(), 3u);

    // Nothing of the waveform in the 2-pixel border.
    for (auto border : { juce::Rectangle<int> (0, 0, 850, 2), juce::Rectangle<int> (0, 168, 850, 2),
                         juce::Rectangle<int> (848, 0, 2, 170) })
        EXPECT_EQ (Pixels::count (image, border, isGreyish), 0) << border.toString();

    // The position line starts at the left edge, over the full height.
    for (int y : { 0, 40, 100, 169 })
        EXPECT_EQ (image.getPixelAt (0, y), red) << "y " << y;
}

TEST_F (ThumbnailFixture, RedLineStandsAtTheTransportsPosition)
{
    showFile();
    attachTransport();
    transport.setPosition (fileSeconds / 2.0);
    view.setTransportSource (&transport);

    // The posted reset first puts the line at 0 and starts the timer. The first tick then picks up
    // the position set before the view was connected.
    ASSERT_TRUE (MessageLoop::runUntil ([this] { return view.getPlayPosition() > 0.0; }, 1000));
    MessageLoop::run (50);

    EXPECT_DOUBLE_EQ (view.getPlayPosition(), 0.5);
    const auto image = snapshot();
    // Half of 850 is exactly 425, so the line fills one column with unblended red. Row 120 lies in
    // the silent channel, clear of its thin centre line.
    EXPECT_EQ (image.getPixelAt (425, 120), red);
    EXPECT_NE (image.getPixelAt (0, 120), red);
}

TEST_F (ThumbnailFixture, SameUnchangedFileAgainKeepsTheWaveform)
{
    showFile();
    // The checks after the second call run without the message loop. A rebuild would have reset
    // the thumbnail, so it could hardly be whole at that moment.
    const auto length = view.getThumbnail().getTotalLength();

    ::showFile (view, juce::File (file.getFullPathName()));

    // Kept as it was: no rebuild, so it is whole at once.
    EXPECT_TRUE (view.getThumbnail().isFullyLoaded());
    EXPECT_EQ (view.getThumbnail().getTotalLength(), length);
    EXPECT_GT (Pixels::count (snapshot(), { 2, 2, 846, 83 }, [] (juce::Colour c) { return c == darkGrey; }), 846 * 40);
}

TEST_F (ThumbnailFixture, FileRewrittenInPlaceGetsItsNewWaveform)
{
    showFile();

    // The same path and size, written again at once: the loud channel moves to the right.
    ASSERT_TRUE (TestAudio::writeFile (file, TestAudio::Format::wav, fileRate, 2, (juce::int64) (fileRate * fileSeconds),
                                       [] (int ch, juce::int64 i) { return ch == 1 ? TestAudio::sine (1000.0, fileRate, 0.8f) (ch, i) : 0.0f; }));
    ::showFile (view, file);

    const auto isGrey = [] (juce::Colour c) { return c == darkGrey; };
    // Being loaded isn't enough: the cached image is redrawn only after the thumbnail's change
    // message has marked it stale. The grey in the lower band shows that the new data has reached
    // the drawing.
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return view.getThumbnail().isFullyLoaded()
                                                  && Pixels::count (snapshot(), { 2, 85, 846, 83 }, isGrey) > 846 * 40; }, 5000));
    EXPECT_LT (Pixels::count (snapshot(), { 2, 2, 846, 83 }, isGrey), 846 * 3);
}

TEST_F (ThumbnailFixture, LineAndDragFollowThePlayingLengthWhileTheWaveformIsMissing)
{
    // No waveform yet (still building, or unreadable for the thumbnail): the transport's
    // length still scales the line and the drag.
    attachTransport();
    // 1.5 s of a 2 s file gives the 0.75 expected below. The thumbnail's length is still zero, so
    // the fraction can only come from the transport.
    transport.setPosition (1.5);
    view.setTransportSource (&transport);
    ASSERT_TRUE (MessageLoop::runUntil ([this] { return view.getPlayPosition() > 0.0; }, 1000));
    EXPECT_DOUBLE_EQ (view.getPlayPosition(), 0.75);

    drag ({ 600, 425 });
    EXPECT_NEAR (transport.getCurrentPosition(), 1.0, 1.0 / fileRate);
}

TEST_F (ThumbnailFixture, DraggingMovesTheTransportToTheComputedTime)
{
    showFile();
    attachTransport();
    view.setTransportSource (&transport);

    struct Case { int x; double seconds; };
    // The expected time is x / 850 * 2 s. The view raises a negative x to 0 but sets no upper
    // limit, so 1275 gives 3.0 s in a file of 2 s.
    const Case cases[] {
        { 425, 1.0 },                  // half-way across
        { -30, 0.0 },                  // left of the view: the start
        { 0, 0.0 },
        { 1275, 3.0 },                 // past the right edge: past the end
        { 212, 212.0 / 850.0 * 2.0 },
    };

    for (auto c : cases)
    {
        // Starting at 600 moves the transport to about 1.41 s first, so the cases that expect 0
        // can't pass just because it was already there.
        drag ({ 600, c.x });
        EXPECT_NEAR (transport.getCurrentPosition(), c.seconds, 1.0 / fileRate) << "x " << c.x;
    }
}

TEST_F (ThumbnailFixture, DraggingWithoutATransportDoesNothing)
{
    showFile();
    attachTransport();
    transport.setPosition (0.5);

    // The fixture's onSeek would move this transport to 1.0 s. It is the view's own check for a
    // missing transport that keeps the position at 0.5 s.
    drag ({ 100, 425 });

    EXPECT_NEAR (transport.getCurrentPosition(), 0.5, 1.0 / fileRate);
}

TEST_F (ThumbnailFixture, PressWithoutMovementChangesNothing)
{
    showFile();
    attachTransport();
    view.setTransportSource (&transport);
    // Lets the posted reset run now, so that it doesn't mix with the press.
    MessageLoop::run (20);
    transport.setPosition (0.5);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (source, { 700.0f, 80.0f }, juce::ModifierKeys::leftButtonModifier,
                              0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now, { 700.0f, 80.0f }, now, 1, false);
    // Seeking hangs on mouseDrag alone. If a press at x 700 did seek, the transport would go to
    // about 1.65 s.
    view.mouseDown (e);
    view.mouseUp (e);

    EXPECT_NEAR (transport.getCurrentPosition(), 0.5, 1.0 / fileRate);
}

TEST_F (ThumbnailFixture, ResetMessageResetsTheLineAndStartsOrStopsTheTimer)
{
    showFile();
    attachTransport();
    transport.setPosition (1.5);

    view.setTransportSource (&transport);
    EXPECT_FALSE (view.isTimerRunning()); // the reaction waits for the message
    // Must stay well below the timer's 40 ms period. The transport is stopped, so the first tick
    // would stop the timer again and the next check would fail.
    MessageLoop::run (5);
    EXPECT_TRUE (view.isTimerRunning());

    ASSERT_TRUE (MessageLoop::runUntil ([this] { return view.getPlayPosition() > 0.7; }, 1000));

    view.setTransportSource (nullptr);
    MessageLoop::run (5);
    EXPECT_FALSE (view.isTimerRunning());
    EXPECT_EQ (view.getPlayPosition(), 0.0);
    // Longer than two timer periods, so a tick that still moved the line would show up.
    MessageLoop::run (100);
    EXPECT_EQ (view.getPlayPosition(), 0.0);
}

TEST_F (ThumbnailFixture, TheTimerRestsWithAStoppedTransportUntilToldItMoved)
{
    showFile();
    attachTransport();
    view.setTransportSource (&transport);

    // Stopped: once the line stands where the transport is, nothing wakes the view.
    ASSERT_TRUE (MessageLoop::runUntil ([this] { return ! view.isTimerRunning(); }, 1000));

    transport.setPosition (1.5);
    // Setting a position doesn't notify the view. This call restarts the timer, whose next tick
    // moves the line to 1.5 / 2 = 0.75 and stops the timer again.
    view.followTransport();
    ASSERT_TRUE (MessageLoop::runUntil ([this] { return view.getPlayPosition() == 0.75 && ! view.isTimerRunning(); }, 1000));

    // Playing, it is followed for as long as it plays.
    transport.start();
    view.followTransport();
    // Spans several ticks. No device pulls audio here, so the position stands still, and it is the
    // playing state that keeps the timer running.
    MessageLoop::run (200);
    EXPECT_TRUE (view.isTimerRunning());
}

TEST_F (ThumbnailFixture, DeletedBeforeItsResetMessageArrivesIsSafe)
{
    auto other = std::make_unique<AudioThumbnailComponent> (formats);
    other->setTransportSource (&transport);
    // Nothing has run the message loop since the reset was posted, so the message outlives its
    // view and finds a null SafePointer when it is delivered below.
    other.reset();
    MessageLoop::run (20);
    SUCCEED(); // reaching here without a crash is the point
}

TEST_F (ThumbnailFixture, AViewReplacedOrDeletedMidBuildIsNeverTouchedAgain)
{
    // A minute of audio builds in several blocks on the builder's threads; the view goes
    // while they work, and nothing they do afterwards may reach it (AddressSanitizer
    // reports any use of the freed thumbnail).
    const auto minute = temp.file ("minute.wav");
    ASSERT_TRUE (TestAudio::writeFile (minute, TestAudio::Format::wav, fileRate, 2, (juce::int64) (fileRate * 60), TestAudio::sine (440.0, fileRate, 0.5f)));

    // The first pass deletes the view during its first build. The second starts another build
    // before that, so one build is given up by its successor and the other by the destructor.
    for (const auto replaced : { false, true })
    {
        auto other = std::make_unique<AudioThumbnailComponent> (formats);
        ::showFile (*other, minute);

        if (replaced)
            ::showFile (*other, file);

        other.reset();
        // Workers share ownership of their build and may outlast the view. Waiting for them keeps
        // a late access inside this pass, where it can be reported.
        ASSERT_TRUE (MessageLoop::runUntil ([] { return BackgroundWork::running() == 0; }, 30000));
        MessageLoop::run (20);
    }

    showFile();
    EXPECT_GT (view.getThumbnail().getTotalLength(), 0.0) << "views built afterwards still work";
}

TEST_F (ThumbnailFixture, UnreadableFileShowsTheHint)
{
    const auto junk = temp.file ("junk.wav");
    junk.replaceWithText (juce::String::repeatedString ("this is not audio\n", 1000));
    ::showFile (view, junk);
    // No event announces that a file couldn't be read, so this waits a fixed time.
    MessageLoop::run (300);

    EXPECT_EQ (view.getThumbnail().getTotalLength(), 0.0);
    const auto rows = Pixels::rowsWith (snapshot(), view.getLocalBounds(), [] (juce::Colour c) { return Pixels::isDark (c); });
    EXPECT_EQ (Pixels::countBands (rows), 2);
}

TEST_F (ThumbnailFixture, ANewFileTakesItsLengthAtOnceSoTheHintNeverShowsBetweenTwoFiles)
{
    showFile();
    const auto other = temp.file ("three seconds.wav");
    // One channel instead of two, and three seconds instead of two, so neither value can be left
    // over from the first file.
    ASSERT_TRUE (TestAudio::writeFile (other, TestAudio::Format::wav, fileRate, 1, (juce::int64) (fileRate * 3.0), TestAudio::sine (500.0, fileRate, 0.3f)));

    ::showFile (view, other);
    // Taken at once; the thumbnail may already round it up to its first finished block.
    EXPECT_NEAR (view.getThumbnail().getTotalLength(), 3.0, 128.0 / fileRate) << "before the message loop runs";
    EXPECT_EQ (view.getThumbnail().getNumChannels(), 1);
    // The waveform's own grey is left out, because blocks of the new file may already be drawn.
    const auto rows = Pixels::rowsWith (snapshot(), view.getLocalBounds(), [] (juce::Colour c) { return Pixels::isDark (c) && c != darkGrey; });
    EXPECT_EQ (Pixels::countBands (rows), 0) << "no hint text";
}

TEST_F (ThumbnailFixture, AFileOfSeveralBlocksIsDrawnToItsEnd)
{
    // More than two blocks per worker, quiet but for the last seconds: the blocks must reach
    // the thumbnail in order, or it never counts the end as finished.
    constexpr double longSeconds = 50.0;
    // A block holds about 2^20 samples over all channels, here 524288 frames or 11.9 s. Four
    // blocks cover about 47.6 s, so 50 s needs a fifth.
    const auto blockSeconds = WaveformBuilder::framesPerBlockFor (2) / fileRate;
    ASSERT_GT (longSeconds, 4.0 * blockSeconds);
    const auto longFile = temp.file ("long.wav");
    ASSERT_TRUE (TestAudio::writeFile (longFile, TestAudio::Format::wav, fileRate, 2, (juce::int64) (fileRate * longSeconds),
                                       [] (int ch, juce::int64 i) { return TestAudio::sine (1000.0, fileRate, (double) i / fileRate > longSeconds - 3.0 ? 0.8f : 0.1f) (ch, i); }));

    ::showFile (view, longFile);
    ASSERT_TRUE (MessageLoop::runUntil ([this] { return view.getThumbnail().isFullyLoaded(); }, 30000))
        << "finished " << view.getThumbnail().getNumSamplesFinished() << " of " << fileRate * longSeconds;

    float low = 0.0f, high = 0.0f;
    // The file is loud from 47 s on. This looks at 48 to 49 s in the left channel, and the next
    // query at 1 to 46 s in the right, each a second clear of the change.
    view.getThumbnail().getApproximateMinMax (longSeconds - 2.0, longSeconds - 1.0, 0, low, high);
    EXPECT_NEAR (high, 0.8f, 0.02f);
    view.getThumbnail().getApproximateMinMax (1.0, longSeconds - 4.0, 1, low, high);
    EXPECT_NEAR (high, 0.1f, 0.02f);
}

TEST (LongFiles, TheWaveformOfDaysOfAudioTakesBoundedMemory)
{
    // Three days of eight channels at 8 kHz: a sparse file, all of it there to read. Drawn
    // from every frame, its waveform would take 260 MB.
    TempFolder temp;
    const auto file = temp.file ("days.wav");
    constexpr juce::int64 frames = 8000ll * 3600 * 24 * 3;
    constexpr int channels = 8;
    const auto header = CraftedFiles::rf64 (channels, 8000, (juce::uint64) frames * channels * 2, 0);
    ASSERT_TRUE (file.replaceWithData (header.getData(), header.getSize()));
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.getSize() + (size_t) frames * channels * 2)), 0);

    const auto privateMemory = []
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

        for (const auto& line : lines)
            if (line.startsWith ("RssAnon:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;

        return (juce::int64) -1;
    };

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    AudioFileInputSource source (file);
    auto reader = ReaderOpener::openNow (source);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, frames);

    [[maybe_unused]] const auto before = privateMemory();
    {
        AudioThumbnailComponent view (formats);
        view.setSourceURL (juce::URL (file), std::make_unique<AudioFileInputSource> (file), WaveformBuilder::Shape::of (*reader));
        EXPECT_NEAR (view.getThumbnail().getTotalLength(), (double) frames / 8000.0, 1.0) << "it still spans the whole file";
       #if ! defined (__SANITIZE_THREAD__) // its shadow memory counts, four times what is used
        EXPECT_LT (privateMemory() - before, (juce::int64) 100 << 20);
       #endif
        view.stopBuilding();
    }
}
