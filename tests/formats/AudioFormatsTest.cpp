#include <gtest/gtest.h>
#include "formats/AudioFileInputSource.h"
#include "formats/AudioFormats.h"
#include "formats/DescriptorInputStream.h"
#include "formats/decoders/SeekIndex.h"
#include "formats/TrackTags.h"
#include "formats/ReaderOpener.h"
#include "player/StereoDownmixReader.h"
#include <fcntl.h>
#include <unistd.h>
#include "support/CraftedFiles.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"
#include "support/TestProcess.h"

namespace
{
    constexpr double seconds = 10.0;

    /** 500 Hz for the first second, a linear sweep up to 1500 Hz, and 1500 Hz for the
        last second. The ends tell a right pitch; the sweep tells where a seek landed. */
    struct Sweep
    {
        double rate;

        double phaseCycles (double t) const
        {
            const auto sweepEnd = seconds - 1.0, slope = 1000.0 / (sweepEnd - 1.0);

            if (t < 1.0)
                return 500.0 * t;

            if (t < sweepEnd)
                return 500.0 + 500.0 * (t - 1.0) + 0.5 * slope * (t - 1.0) * (t - 1.0);

            return phaseCycles (sweepEnd - 1.0e-12) + 1500.0 * (t - sweepEnd);
        }

        double meanFrequency (double from, double to) const    { return (phaseCycles (to) - phaseCycles (from)) / (to - from); }

        TestAudio::Generator generator() const
        {
            return [*this] (int, juce::int64 i)
            {
                return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * phaseCycles ((double) i / rate));
            };
        }
    };

    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        registerAudioFormats (formats);
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file.createInputStream()));
    }

    /** Frames an independent decoder (ffmpeg) gets out of a file. */
    juce::int64 framesDecodedByFfmpeg (const juce::File& file, int channels)
    {
        const auto [code, pcm] = runCommand ({ "ffmpeg", "-v", "quiet", "-i", file.getFullPathName().toStdString(),
                                               "-f", "f32le", "-" });
        return code == 0 ? (juce::int64) pcm.size() / (4 * channels) : -1;
    }

    bool run (std::vector<std::string> args)
    {
        return runCommand (args).first == 0;
    }

    /** A file made by real encoders from a sweep written as WAV. */
    struct RealFile
    {
        const char* name;
        double rate;
        int channels;
        /** Makes the file from the source WAV; false on failure. */
        std::function<bool (const juce::File& wav, const juce::File& out)> make;
        /** Frames beyond the encoded ones that a stream without gapless information may add. */
        int slackFrames = 0;
        /** Cut off, or in a stream that carries no gapless information: the expected length
            is what ffmpeg decodes. */
        bool asFfmpegDecodes = false;
    };

    void PrintTo (const RealFile& row, std::ostream* os)    { *os << row.name; }

    bool truncate (const juce::File& in, const juce::File& out, double fraction)
    {
        juce::MemoryBlock bytes;
        return in.loadFileAsData (bytes) && out.replaceWithData (bytes.getData(), (size_t) ((double) bytes.getSize() * fraction));
    }

    auto encode (std::vector<std::string> head, std::vector<std::string> tail = {})
    {
        return [head, tail] (const juce::File& wav, const juce::File& out)
        {
            auto args = head;
            args.push_back (wav.getFullPathName().toStdString());
            args.insert (args.end(), tail.begin(), tail.end());
            args.push_back (out.getFullPathName().toStdString());
            return run (args);
        };
    }

    auto lame (std::vector<std::string> options)      { options.insert (options.begin(), { "lame", "--quiet" }); return encode (options); }
    auto sox (std::vector<std::string> options)       { return encode ({ "sox" }, options); }
    auto ffmpeg (std::vector<std::string> options)    { return encode ({ "ffmpeg", "-v", "quiet", "-y", "-i" }, options); }

    /** The sound of a short video: a test picture and the WAV, in one file. */
    auto video (std::vector<std::string> codecs)
    {
        return [codecs] (const juce::File& wav, const juce::File& out)
        {
            std::vector<std::string> args { "ffmpeg", "-v", "quiet", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                            "-i", wav.getFullPathName().toStdString(), "-map", "0:v", "-map", "1:a", "-shortest" };
            args.insert (args.end(), codecs.begin(), codecs.end());
            args.push_back (out.getFullPathName().toStdString());
            return run (args);
        };
    }

    /** An MP3 made by lame, with these bytes in front of it. */
    auto mp3After (std::function<juce::MemoryBlock()> before)
    {
        return [before] (const juce::File& wav, const juce::File& out)
        {
            const auto plain = out.getSiblingFile ("plain-" + out.getFileName());
            juce::MemoryBlock bytes (before()), mp3;

            if (! (lame ({ "-b", "128" }) (wav, plain) && plain.loadFileAsData (mp3)))
                return false;

            bytes.append (mp3.getData(), mp3.getSize());
            return out.replaceWithData (bytes.getData(), bytes.getSize());
        };
    }

    /** An ID3v2.3 tag with one title frame and this much padding. */
    juce::MemoryBlock id3v2Tag (int padding)
    {
        juce::MemoryOutputStream frame;
        frame.write ("TIT2", 4);
        frame.writeIntBigEndian (6);
        frame.writeShort (0);
        frame.write ("\0Title", 6);
        frame.writeRepeatedByte (0, (size_t) padding);
        const auto size = (int) frame.getDataSize();
        juce::MemoryOutputStream tag;
        tag.write ("ID3\x03\0\0", 6);

        for (const auto shift : { 21, 14, 7, 0 })
            tag.writeByte ((char) ((size >> shift) & 0x7f));

        tag << frame.getMemoryBlock();
        return tag.getMemoryBlock();
    }

    /** The MP3 with the headers of its second to fourth frames broken: those frames are lost. */
    bool breakFrames (const juce::File& wav, const juce::File& out)
    {
        juce::MemoryBlock bytes;

        if (! (lame ({ "-b", "128" }) (wav, out) && out.loadFileAsData (bytes)))
            return false;

        auto* data = static_cast<unsigned char*> (bytes.getData());
        int broken = 0;

        for (size_t i = 0; i + 1 < bytes.getSize() && broken < 4; ++i)
            if (data[i] == 0xff && data[i + 1] == 0xfb && broken++ > 0)
                data[i] = data[i + 1] = 0x11;

        return out.replaceWithData (bytes.getData(), bytes.getSize());
    }

    template <typename Make>
    auto cutOffAt (double fraction, Make make)
    {
        return [=] (const juce::File& wav, const juce::File& out)
        {
            const auto whole = out.getSiblingFile ("whole-" + out.getFileName());
            return make (wav, whole) && truncate (whole, out, fraction);
        };
    }

    bool appendApeTag (const juce::File& file)
    {
        // An APEv2 tag with one item, header and footer, as taggers append it after the audio.
        juce::MemoryOutputStream item;
        item.writeInt (5);
        item.writeInt (0);
        item.write ("Title\0Ondre", 11);

        auto frame = [&] (bool isHeader)
        {
            juce::MemoryOutputStream f;
            f.write ("APETAGEX", 8);
            f.writeInt (2000);
            f.writeInt ((int) item.getDataSize() + 32);
            f.writeInt (1);
            f.writeInt ((int) (0x80000000u | (isHeader ? 0x20000000u : 0u)));
            f.writeRepeatedByte (0, 8);
            return f.getMemoryBlock();
        };

        std::unique_ptr<juce::FileOutputStream> out (file.createOutputStream());
        return out != nullptr && out->write (frame (true).getData(), 32) && out->write (item.getData(), item.getDataSize())
               && out->write (frame (false).getData(), 32);
    }

    const RealFile realFiles[] {
        // MP3, gapless through the LAME tag unless noted.
        { "cbr.mp3",          44100, 2, lame ({ "-b", "192" }) },
        { "vbr.mp3",          44100, 2, lame ({ "-V", "2" }) },
        { "vbr-untagged.mp3", 44100, 2, lame ({ "-V", "2", "-t" }), 2 * 1152 + 1105 },
        { "mpeg2-22k.mp3",    22050, 1, lame ({ "-b", "64" }) },
        { "mpeg2-24k.mp3",    24000, 2, lame ({ "-b", "64" }) },
        { "mpeg2-16k.mp3",    16000, 1, lame ({ "-b", "48" }) },
        { "mpeg25-8k.mp3",     8000, 1, lame ({ "-b", "24" }) },
        // A frame of 16 kbit/s at 8 kHz is too small for lame's tag: no gapless information.
        { "mpeg25-8k-16kbit.mp3", 8000, 1, lame ({ "-b", "16" }), 2 * 576 + 1105 },
        { "mpeg25-11k.mp3",   11025, 2, lame ({ "-b", "32" }) },
        { "id3v1-and-v2.mp3", 44100, 2, lame ({ "-b", "128", "--add-id3v2", "--tt", "Ondrel", "--ta", "Test", "--pad-id3v2-size", "300" }) },
        { "ape-tagged.mp3",   44100, 2, [] (const juce::File& wav, const juce::File& out)
                                        { return lame ({ "-b", "128" }) (wav, out) && appendApeTag (out); } },
        { "layer2.mp2",       44100, 2, ffmpeg ({ "-c:a", "mp2", "-b:a", "192k" }), 2 * 1152 },
        // PCM.
        { "pcm16.wav",        44100, 2, sox ({ "-b", "16" }) },
        { "pcm24.wav",        48000, 2, sox ({ "-b", "24" }) },
        { "float32.wav",      44100, 1, sox ({ "-e", "floating-point", "-b", "32" }) },
        { "rf64.wav",         44100, 2, ffmpeg ({ "-rf64", "always" }) },
        { "pcm.aiff",         44100, 2, sox ({}) },
        { "streamed.wav",     44100, 2, [] (const juce::File& wav, const juce::File& out)
                                        { return run ({ "sh", "-c", "ffmpeg -v quiet -i \"$0\" -f wav pipe:1 > \"$1\"",
                                                        wav.getFullPathName().toStdString(), out.getFullPathName().toStdString() }); } },
        { "cut.wav",          44100, 2, cutOffAt (0.55, sox ({})), 0, true },
        { "cut.aiff",         44100, 2, cutOffAt (0.6, sox ({})), 0, true },
        // Compressed, whole and cut off.
        { "whole.flac",       44100, 2, encode ({ "flac", "--silent", "--force" }, { "-o" }) },
        { "whole.ogg",        44100, 2, encode ({ "oggenc", "--quiet" }, { "-o" }) },
        { "cut.flac",         44100, 2, cutOffAt (0.5, encode ({ "flac", "--silent", "--force" }, { "-o" })), 0, true },
        { "cut.ogg",          44100, 2, cutOffAt (0.6, encode ({ "oggenc", "--quiet" }, { "-o" })), 0, true },
        // MP3s other players play: found past padding, junk, broken frames and a second tag.
        { "zero-padded.mp3",  44100, 2, mp3After ([] { juce::MemoryBlock zeros; zeros.setSize (20000, true); return zeros; }) },
        { "junk-first.mp3",   44100, 2, mp3After ([] { return CraftedFiles::noise (3000, 7); }) },
        { "two-id3v2.mp3",    44100, 2, mp3After ([] { auto tags = id3v2Tag (100); tags.append (id3v2Tag (5000).getData(), id3v2Tag (5000).getSize()); return tags; }) },
        // Gapless trimming is off once the frames no longer match the LAME tag.
        { "broken-frames.mp3", 44100, 2, breakFrames, 2 * 1152, true },
        // libsndfile's other containers.
        { "sun.au",           44100, 2, ffmpeg ({}) },
        { "apple.caf",        44100, 2, ffmpeg ({}) },
        { "sony.w64",         44100, 1, ffmpeg ({}) },
        // Through FFmpeg: gapless where the container says where the audio ends (MP4's edit
        // list and packet durations), else as ffmpeg decodes it.
        { "aac.m4a",          44100, 2, ffmpeg ({ "-c:a", "aac", "-b:a", "160k" }) },
        { "aac-48k-mono.m4a", 48000, 1, ffmpeg ({ "-c:a", "aac", "-b:a", "96k" }) },
        { "alac.m4a",         44100, 2, ffmpeg ({ "-c:a", "alac" }) },
        { "adts.aac",         44100, 2, ffmpeg ({ "-c:a", "aac" }), 0, true },
        { "wma2.wma",         44100, 2, ffmpeg ({ "-c:a", "wmav2", "-b:a", "192k" }), 0, true },
        { "ac3.ac3",          48000, 2, ffmpeg ({ "-c:a", "ac3" }), 0, true },
        { "vorbis.mka",       44100, 2, ffmpeg ({ "-c:a", "libvorbis" }), 0, true },
        { "opus.webm",        48000, 2, ffmpeg ({ "-c:a", "libopus", "-b:a", "128k" }), 0, true },
        { "ogg.opus",         48000, 2, ffmpeg ({ "-c:a", "libopus", "-b:a", "128k" }), 0, true },
        { "wavpack.wv",       44100, 2, ffmpeg ({ "-c:a", "wavpack" }) },
        { "flac.oga",         44100, 2, ffmpeg ({ "-c:a", "flac" }) },
        { "theora-vorbis.ogv", 44100, 2, video ({ "-c:v", "libtheora", "-c:a", "libvorbis" }), 0, true },
        { "h264-aac.mp4",     44100, 2, video ({ "-c:v", "libx264", "-c:a", "aac" }) },
        { "cut.m4a",          44100, 2, cutOffAt (0.5, ffmpeg ({ "-c:a", "aac", "-movflags", "+faststart" })), 0, true },
    };

    class RealFiles  : public testing::TestWithParam<RealFile>
    {
    protected:
        TempFolder temp;
    };
}

TEST_P (RealFiles, TrueLengthRightToneAndExactSeek)
{
    const auto& row = GetParam();
    const Sweep sweep { row.rate };
    const auto encodedFrames = (juce::int64) (row.rate * seconds);
    const auto wav = temp.file ("source.wav"), file = temp.file (row.name);
    ASSERT_TRUE (TestAudio::writeFile (wav, TestAudio::Format::wav, row.rate, row.channels, encodedFrames, sweep.generator()));
    ASSERT_TRUE (row.make (wav, file)) << "encoding " << row.name;

    const auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, row.rate);
    EXPECT_EQ (reader->numChannels, (unsigned int) row.channels);

    // Length: what was encoded, to the millisecond.
    const auto oneMs = (juce::int64) (row.rate / 1000.0);
    const auto expected = row.asFfmpegDecodes ? framesDecodedByFfmpeg (file, row.channels) : encodedFrames;
    ASSERT_GT (expected, 0);
    EXPECT_GE (reader->lengthInSamples, expected - oneMs);
    EXPECT_LE (reader->lengthInSamples, expected + oneMs + row.slackFrames);

    // Tone: the first and last second of what decodes.
    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> all (row.channels, length);
    ASSERT_TRUE (reader->read (&all, 0, length, 0, true, true));
    const auto lengthSeconds = length / row.rate;
    const auto toneAt = [&] (double from, double to) { return TestAudio::estimateFrequency (all.getReadPointer (row.channels - 1, (int) (from * row.rate)),
                                                                                            (int) ((to - from) * row.rate), row.rate); };
    EXPECT_NEAR (toneAt (0.2, 0.8), 500.0, 2.5) << "first second";
    const auto lastFrom = juce::jmin (lengthSeconds, seconds) - 0.8, lastTo = lastFrom + 0.6;
    const auto lastExpected = sweep.meanFrequency (lastFrom, lastTo);
    EXPECT_NEAR (toneAt (lastFrom, lastTo), lastExpected, lastExpected * 0.005) << "last second";

    // Seeks: a second reader jumps about (forwards, backwards, near the start and the end,
    // one right after another) and each read gives what the straight read has there, to
    // the sample; decoders whose state after a seek only converges (AAC, AC-3, Opus, WMA)
    // within their own noise.
    const auto name = juce::String (row.name);
    const auto converges = name.endsWith (".m4a") || name.endsWith (".mp4") || name.endsWith (".aac") || name.endsWith (".ac3")
                        || name.endsWith (".webm") || name.endsWith (".opus") || name.endsWith (".wma");
    const auto tolerance = converges ? 0.01f : 1.0e-6f;
    constexpr int blockSize = 2048;
    const auto second = openReader (file);
    juce::Random random (row.rate + length);

    for (int i = 0; i < 30; ++i)
    {
        const auto target = i == 0 ? length * 3 / 4
                          : i == 1 ? length - blockSize
                          : i == 2 ? 100
                                   : random.nextInt (length - blockSize);
        juce::AudioBuffer<float> jumped (row.channels, blockSize);
        ASSERT_TRUE (second->read (&jumped, 0, blockSize, target, true, true));
        float worst = 0.0f;

        for (int ch = 0; ch < row.channels; ++ch)
            for (int s = 0; s < blockSize; ++s)
                worst = juce::jmax (worst, std::abs (jumped.getSample (ch, s) - all.getSample (ch, target + s)));

        if (worst > tolerance)
        {
            // Where the read did come from, to say by how much the seek missed.
            const auto maxLag = (int) (0.04 * row.rate);
            int bestLag = 0;
            double bestError = std::numeric_limits<double>::max();

            for (int lag = juce::jmax (-maxLag, -target); lag <= juce::jmin (maxLag, length - blockSize - target); ++lag)
            {
                double error = 0.0;

                for (int s = 0; s < blockSize; ++s)
                    error += juce::square ((double) jumped.getSample (0, s) - all.getSample (0, target + lag + s));

                if (error < bestError)
                    std::tie (bestError, bestLag) = std::make_tuple (error, lag);
            }

            ADD_FAILURE() << "seek " << i << " to " << target << ": off by " << worst << ", best match " << bestLag << " frames away";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Encoded, RealFiles, testing::ValuesIn (realFiles),
    [] (const testing::TestParamInfo<RealFile>& testInfo) { return juce::String (testInfo.param.name).replaceCharacters (".-", "__").toStdString(); });

//==============================================================================
TEST (SeekIndex, ReadersOfAFileShareWhatDecodingInOrderLearntAndARewriteStartsAfresh)
{
    // Formats whose seeks are placed through the frames that decoding in order found.
    struct Case { const char* name; std::function<bool (const juce::File&, const juce::File&)> make; float tolerance; };
    const Case cases[] {
        { "vorbis.ogg",  encode ({ "oggenc", "--quiet" }, { "-o" }),          1.0e-6f },
        { "opus.opus",   ffmpeg ({ "-c:a", "libopus", "-b:a", "128k" }),      0.01f },
        { "vorbis.mka",  ffmpeg ({ "-c:a", "libvorbis" }),                    1.0e-6f },
        { "opus.webm",   ffmpeg ({ "-c:a", "libopus", "-b:a", "128k" }),      0.01f },
        { "wma2.wma",    ffmpeg ({ "-c:a", "wmav2", "-b:a", "192k" }),        0.01f },
    };
    constexpr double rate = 48000.0;
    constexpr int blockSize = 2048;
    const Sweep sweep { rate };
    const auto shift = (juce::int64) (0.3 * rate);

    for (const auto& c : cases)
    {
        TempFolder temp;
        const auto file = temp.file (c.name);

        // Opened as the player opens a file: the waveform's reader and the player's share one index.
        const auto open = [&] { AudioFileInputSource source (file); return ReaderOpener::openNow (source); };

        const auto encodeFrom = [&] (const TestAudio::Generator& generator, const juce::File& out)
        {
            const auto wav = temp.file ("source.wav");
            return TestAudio::writeFile (wav, TestAudio::Format::wav, rate, 2, (juce::int64) (rate * seconds), generator)
                && c.make (wav, out);
        };

        const auto expectSameAt = [&] (const juce::AudioBuffer<float>& jumped, const juce::AudioBuffer<float>& all, int target, const char* when)
        {
            float worst = 0.0f;

            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < blockSize; ++s)
                    worst = juce::jmax (worst, std::abs (jumped.getSample (ch, s) - all.getSample (ch, target + s)));

            EXPECT_LE (worst, c.tolerance) << c.name << " " << when << ": seek to " << target;
        };

        const auto expectSeeksLandOnTheSample = [&] (juce::AudioFormatReader& reader, const juce::AudioBuffer<float>& all, const char* when)
        {
            juce::Random random (42);

            for (int i = 0; i < 12; ++i)
            {
                const auto target = random.nextInt (all.getNumSamples() - blockSize);
                juce::AudioBuffer<float> jumped (2, blockSize);
                ASSERT_TRUE (reader.read (&jumped, 0, blockSize, target, true, true));
                expectSameAt (jumped, all, target, when);
            }
        };

        const auto readWhole = [] (juce::AudioFormatReader& reader)
        {
            juce::AudioBuffer<float> all (2, (int) reader.lengthInSamples);
            reader.read (&all, 0, all.getNumSamples(), 0, true, true);
            return all;
        };

        ASSERT_TRUE (encodeFrom (sweep.generator(), file)) << c.name;

        // Before anything is learnt, a reader seeks far into the file, further on, and back.
        const auto coldSeeker = open();
        ASSERT_NE (coldSeeker, nullptr) << c.name;
        const int coldTargets[] { (int) (9.0 * rate), (int) (9.5 * rate), (int) (6.5 * rate) };
        std::vector<juce::AudioBuffer<float>> coldReads;

        for (const auto target : coldTargets)
            ASSERT_TRUE (coldSeeker->read (&coldReads.emplace_back (2, blockSize), 0, blockSize, target, true, true));

        // One reader decodes the file in order, as the waveform does; another, opened
        // after, finds what it learnt and seeks through it.
        const auto learner = open();
        ASSERT_NE (learner, nullptr) << c.name;
        const auto all = readWhole (*learner);
        {
            const auto stream = DescriptorInputStream::openRegularFile (file);
            ASSERT_NE (stream, nullptr);
            EXPECT_GT (SeekIndex::forStream (*stream)->size(), 3u) << c.name << ": nothing learnt, or not shared";
        }
        const auto seeker = open();
        ASSERT_NE (seeker, nullptr);
        expectSeeksLandOnTheSample (*seeker, all, "shared");

        for (size_t i = 0; i < coldReads.size(); ++i)
            expectSameAt (coldReads[i], all, coldTargets[i], "before anything was learnt");

        // Rewritten in place (the same inode) with the sound 0.3 s later, while those
        // readers still hold what they learnt of the old file: the new file's readers
        // learn it afresh.
        const auto rewritten = temp.file (juce::String ("rewritten-") + c.name);
        const auto generator = sweep.generator();
        ASSERT_TRUE (encodeFrom ([&] (int ch, juce::int64 i) { return i < shift ? 0.0f : generator (ch, i - shift); }, rewritten));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (rewritten.loadFileAsData (bytes));
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && out.write (bytes.getData(), bytes.getSize()));
        }

        const auto newLearner = open();
        ASSERT_NE (newLearner, nullptr);
        const auto newAll = readWhole (*newLearner);
        const auto newSeeker = open();
        expectSeeksLandOnTheSample (*newSeeker, newAll, "after the rewrite");
    }
}

//==============================================================================
namespace
{
    /** The amplitude of a tone of a whole number of hertz over one second of a signal. */
    double amplitudeAt (const float* samples, double rate, double frequency)
    {
        double re = 0.0, im = 0.0;
        const auto n = (int) rate;

        for (int i = 0; i < n; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * frequency * i / rate;
            re += samples[i] * std::cos (phase);
            im += samples[i] * std::sin (phase);
        }

        return 2.0 * std::sqrt (re * re + im * im) / n;
    }

    /** 16-bit PCM in a plain WAVE_FORMAT_PCM file: no channel mask names its channels. */
    bool writeWavWithoutMask (const juce::File& file, int channels, int rate, int frames, const TestAudio::Generator& generator)
    {
        juce::MemoryOutputStream out;
        const auto dataBytes = frames * channels * 2;
        out.write ("RIFF", 4);
        out.writeInt (36 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (rate);
        out.writeInt (rate * channels * 2);
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (dataBytes);

        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                out.writeShort ((short) juce::roundToInt (32767.0f * generator (ch, i)));

        return file.replaceWithData (out.getData(), out.getDataSize());
    }

    /** The AIFF with a CHAN chunk (a Core Audio layout tag) in front of its sound data. */
    bool addAiffChannelLayout (const juce::File& file, juce::uint32 layoutTag)
    {
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
            return false;

        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto at = std::search (begin, begin + bytes.getSize(), "SSND", "SSND" + 4) - begin;
        juce::MemoryOutputStream chunk;
        chunk.write ("CHAN", 4);
        chunk.writeIntBigEndian (12);
        chunk.writeIntBigEndian ((int) layoutTag);
        chunk.writeIntBigEndian (0);
        chunk.writeIntBigEndian (0);

        if (at < 12 || at >= (juce::int64) bytes.getSize())
            return false;

        bytes.insert (chunk.getData(), chunk.getDataSize(), (size_t) at);
        const auto formSize = juce::ByteOrder::swapIfLittleEndian ((juce::uint32) bytes.getSize() - 8);
        bytes.copyFrom (&formSize, 4, 4);

        return file.replaceWithData (bytes.getData(), bytes.getSize());
    }
}

TEST (Tracks, TheTrackAFileMarksAsItsDefaultIsTheOnePlayed)
{
    // Two tracks; which one the file marks as its default, as players honour it.
    TempFolder temp;
    const auto first = temp.file ("first.wav"), second = temp.file ("second.wav");
    ASSERT_TRUE (TestAudio::writeFile (first, TestAudio::Format::wav, 44100.0, 2, 44100, TestAudio::sine (500.0, 44100.0, 0.5f)));
    ASSERT_TRUE (TestAudio::writeFile (second, TestAudio::Format::wav, 44100.0, 2, 44100, TestAudio::sine (1000.0, 44100.0, 0.5f)));

    struct Case { const char* name; const char* firstDisposition; const char* secondDisposition; double heard; };
    const Case cases[] {
        { "second-default.mka", "0",       "default", 1000.0 },
        { "first-default.mka",  "default", "0",       500.0 },
        { "none-default.mka",   "0",       "0",       500.0 },
    };

    for (const auto& c : cases)
    {
        const auto file = temp.file (c.name);
        ASSERT_TRUE (run ({ "ffmpeg", "-v", "quiet", "-y", "-i", first.getFullPathName().toStdString(), "-i", second.getFullPathName().toStdString(),
                            "-map", "0", "-map", "1", "-c:a", "flac", "-disposition:a:0", c.firstDisposition,
                            "-disposition:a:1", c.secondDisposition, file.getFullPathName().toStdString() })) << c.name;
        const auto reader = openReader (file);
        ASSERT_NE (reader, nullptr) << c.name;
        juce::AudioBuffer<float> heard (2, 22050);
        ASSERT_TRUE (reader->read (&heard, 0, 22050, 0, true, true));
        EXPECT_NEAR (TestAudio::estimateFrequency (heard.getReadPointer (0, 2000), 18000, 44100.0), c.heard, 2.0) << c.name;
    }
}

TEST (Downmix, EveryChannelIsHeardWhereItsFilePutsItAtItsWeight)
{
    // One tone per channel of the file, in the file's own order; each output's share of
    // each tone is that channel's weight. 5.1 folds down with the ITU weights (centre and
    // surrounds at -3 dB, no LFE), then each side is scaled to never clip.
    TempFolder temp;
    constexpr double rate = 48000.0;
    constexpr float amplitude = 0.4f, c = 0.70710678f, s51 = 1.0f + 2.0f * c, s3 = 1.0f + c;
    const auto toneOf = [] (int ch) { return 400.0 + 300.0 * ch; };
    const auto tones = [&] (int ch, juce::int64 i) { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * toneOf (ch) * (double) i / rate); };
    const auto frames = (juce::int64) (2 * rate);

    const auto wav51 = temp.file ("source-5.1.wav"); // its channel mask: L R C LFE Ls Rs
    ASSERT_TRUE (TestAudio::writeFile (wav51, TestAudio::Format::wav, rate, 6, frames, tones));
    const auto fromWav51 = [&] (std::vector<std::string> options)
    {
        return [&, options] (const juce::File& out) { return ffmpeg (options) (wav51, out); };
    };

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        std::vector<float> left, right; // per channel of the file
        float tolerance;
    };
    const std::vector<float> ituLeft { 1 / s51, 0, c / s51, 0, c / s51, 0 }, ituRight { 0, 1 / s51, c / s51, 0, 0, c / s51 };
    const Case cases[] {
        { "5.1.wav",  [&] (const juce::File& f) { return wav51.copyFileTo (f); },                                   ituLeft, ituRight, 0.002f },
        { "5.1.flac", [&] (const juce::File& f) { return encode ({ "flac", "--silent", "--force" }, { "-o" }) (wav51, f); }, ituLeft, ituRight, 0.002f },
        { "5.1.ogg",  fromWav51 ({ "-c:a", "libvorbis", "-q:a", "8" }),                                             ituLeft, ituRight, 0.02f },
        { "5.1-oggenc.ogg", [&] (const juce::File& f) { return encode ({ "oggenc", "--quiet", "-q", "8" }, { "-o" }) (wav51, f); }, ituLeft, ituRight, 0.02f },
        { "5.1.m4a",  fromWav51 ({ "-c:a", "aac", "-b:a", "384k" }),                                                ituLeft, ituRight, 0.02f },
        // MPEG 5.1 C, as Core Audio writes it: L C R Ls Rs LFE.
        { "5.1-C.aiff", [&] (const juce::File& f)
          {
              const auto order = [&] (int ch, juce::int64 i) { return tones (ch, i); };
              return TestAudio::writeFile (f, TestAudio::Format::aiff, rate, 6, frames, order) && addAiffChannelLayout (f, (123u << 16) | 6u);
          },
          { 1 / s51, c / s51, 0, c / s51, 0, 0 }, { 0, c / s51, 1 / s51, 0, c / s51, 0 }, 0.002f },
        // Three channels and no mask: L R C, the centre in both sides.
        { "3.wav", [&] (const juce::File& f) { return writeWavWithoutMask (f, 3, (int) rate, (int) frames, tones); },
          { 1 / s3, 0, c / s3 }, { 0, 1 / s3, c / s3 }, 0.002f },
        // Five and nothing names them: first, third and fifth left, the others right.
        { "5.wav", [&] (const juce::File& f) { return writeWavWithoutMask (f, 5, (int) rate, (int) frames, tones); },
          { 1 / 3.0f, 0, 1 / 3.0f, 0, 1 / 3.0f }, { 0, 0.5f, 0, 0.5f, 0 }, 0.002f },
    };

    for (const auto& k : cases)
    {
        const auto file = temp.file (k.name);
        ASSERT_TRUE (k.make (file)) << k.name;
        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr) << k.name;
        ASSERT_EQ (reader->numChannels, k.left.size()) << k.name;
        StereoDownmixReader stereo (std::move (reader));

        juce::AudioBuffer<float> out (2, (int) rate);
        ASSERT_TRUE (stereo.read (&out, 0, (int) rate, (juce::int64) (rate / 2), true, true)) << k.name;

        for (size_t ch = 0; ch < k.left.size(); ++ch)
        {
            EXPECT_NEAR (amplitudeAt (out.getReadPointer (0), rate, toneOf ((int) ch)) / amplitude, k.left[ch], k.tolerance) << k.name << ", channel " << ch << " on the left";
            EXPECT_NEAR (amplitudeAt (out.getReadPointer (1), rate, toneOf ((int) ch)) / amplitude, k.right[ch], k.tolerance) << k.name << ", channel " << ch << " on the right";
        }
    }
}

//==============================================================================
namespace
{
    /** Runs the load path on a file in a process of its own, under a memory limit and a
        timeout, and returns what it printed: refused or the length, and the CPU time. */
    struct LoadOutcome
    {
        bool finished = false, refused = false;
        juce::int64 frames = 0, thumbnailFrames = 0;
        int cpuMs = 0, peakMb = 0;
    };

    // The README's bound on what a file may cost beyond its waveform.
    constexpr int maxPrivateMb = 256;

    // At most 1 GiB. The sanitizers reserve terabytes of address space for their shadow
    // memory, so under them the limit is on resident memory, enforced by the sanitizer.
    std::vector<std::string> memoryLimit()
    {
        [[maybe_unused]] const auto withRssLimit = [] (const char* variable)
        {
            return std::string (variable) + "=hard_rss_limit_mb=1024:"
                 + juce::SystemStats::getEnvironmentVariable (variable, {}).toStdString();
        };

       #if defined (__SANITIZE_ADDRESS__)
        return { "env", withRssLimit ("ASAN_OPTIONS") };
       #elif defined (__SANITIZE_THREAD__)
        return { "env", withRssLimit ("TSAN_OPTIONS") };
       #else
        return { "prlimit", "--as=" + std::to_string (1024 * 1024 * 1024) };
       #endif
    }

    LoadOutcome loadInItsOwnProcess (const juce::File& file)
    {
        auto command = memoryLimit();
        // In the file's folder, where a list or playlist would find the files it names.
        command.insert (command.begin(), { "env", "-C", file.getParentDirectory().getFullPathName().toStdString(), "timeout", "10" });
        command.insert (command.end(), { ONDREL_REPLAY_LOAD_PATH, file.getFullPathName().toStdString() });
        const auto [code, output] = runCommand (command);
        LoadOutcome outcome;
        const auto words = juce::StringArray::fromTokens (juce::String (output), false);
        outcome.finished = code == 0 && (words[0] == "refused" || words[0] == "frames");
        outcome.refused = words[0] == "refused";
        outcome.cpuMs = words[words.indexOf ("cpu_ms") + 1].getIntValue();
        outcome.peakMb = words[words.indexOf ("peak_mb") + 1].getIntValue();

        if (words[0] == "frames")
        {
            outcome.frames = words[1].getLargeIntValue();
            outcome.thumbnailFrames = words[3].getLargeIntValue();
        }

        return outcome;
    }
}

namespace TagCases
{
    juce::MemoryBlock bytes (const char* text, size_t size)    { return juce::MemoryBlock (text, size); }

    juce::MemoryBlock textFrame (const juce::MemoryBlock& text)
    {
        juce::MemoryBlock frame ("\x03", 1); // UTF-8, as the tag says
        frame.append (text.getData(), text.getSize());
        return frame;
    }

    juce::MemoryBlock picture (const char* mimeType, const juce::MemoryBlock& data)
    {
        juce::MemoryOutputStream frame;
        frame.writeByte (0);
        frame.write (mimeType, std::strlen (mimeType) + 1);
        frame.writeByte (3);
        frame.writeByte (0);
        frame.write (data.getData(), data.getSize());
        return frame.getMemoryBlock();
    }

    /** Tags in front of an MP3: a picture that claims 100 MB, a title that is not UTF-8,
        10,000 frames, and a "PNG" that is no picture at all. */
    std::vector<std::pair<std::string, juce::MemoryBlock>> hostile()
    {
        std::vector<std::pair<std::string, juce::MemoryBlock>> many;

        for (int i = 0; i < 10000; ++i)
            many.push_back ({ "TXXX", textFrame (bytes ("k\0v", 3)) });

        return {
            { "picture claims 100 MB", CraftedFiles::id3v23Tag ({ { "TIT2", textFrame (bytes ("Song", 4)) },
                                                                  { "APIC", picture ("image/png", bytes ("\x89PNG\r\n\x1a\n", 8)) } }, 100u << 20) },
            { "title not UTF-8",       CraftedFiles::id3v23Tag ({ { "TIT2", textFrame (bytes ("Caf\xe9 \xff\xfe", 7)) } }) },
            { "10,000 frames",         CraftedFiles::id3v23Tag (many) },
            { "picture that isn't one", CraftedFiles::id3v23Tag ({ { "TIT2", textFrame (bytes ("Song", 4)) },
                                                                   { "APIC", picture ("image/png", bytes ("not a picture at all", 20)) } }) },
        };
    }
}

TEST (TrackTags, HostileTagsComeOutValidAndCostNoMoreThanTheirBytes)
{
    TempFolder temp;
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (TestAudio::writeFile (wav, TestAudio::Format::wav, 44100.0, 2, 44100, TestAudio::sine (1000.0, 44100.0, 0.5f)));
    const auto mp3File = temp.file ("plain.mp3");
    ASSERT_TRUE (lame ({ "-b", "128" }) (wav, mp3File));
    juce::MemoryBlock mp3;
    ASSERT_TRUE (mp3File.loadFileAsData (mp3));

    for (const auto& [what, tag] : TagCases::hostile())
    {
        auto file = tag;
        file.append (mp3.getData(), mp3.getSize());
        juce::MemoryInputStream stream (file, false);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto tags = TrackTags::read (stream);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0) << what;

        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (tags.title.c_str(), (int) tags.title.size())) << what;
        EXPECT_TRUE (tags.cover.isEmpty()) << what << ": no picture, or none whole";
    }

    // The title that was not UTF-8 keeps what was, and marks what wasn't.
    auto file = TagCases::hostile()[1].second;
    file.append (mp3.getData(), mp3.getSize());
    juce::MemoryInputStream stream (file, false);
    EXPECT_EQ (TrackTags::read (stream).title, "Caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd");
}

TEST (CraftedFiles, AreRefusedOrPlayTheirRealLengthQuicklyInBoundedMemory)
{
    TempFolder temp;
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (TestAudio::writeFile (wav, TestAudio::Format::wav, 44100.0, 2, 441000, TestAudio::sine (1000.0, 44100.0, 0.5f)));
    const auto encoded = [&] (const char* name, std::function<bool (const juce::File&, const juce::File&)> make)
    {
        const auto out = temp.file (name);
        juce::MemoryBlock bytes;
        EXPECT_TRUE (make (wav, out) && out.loadFileAsData (bytes) && bytes.getSize() > 1000) << name;
        return bytes;
    };

    const auto vbr = encoded ("vbr.mp3", lame ({ "-V", "2" }));
    const auto flac = encoded ("whole.flac", encode ({ "flac", "--silent", "--force" }, { "-o" }));
    const auto ogg = encoded ("whole.ogg", encode ({ "oggenc", "--quiet" }, { "-o" }));
    const auto aiff = encoded ("whole.aiff", sox ({}));
    const auto mp3 = encoded ("cbr.mp3", lame ({ "-b", "128" }));
    const auto m4a = encoded ("aac.m4a", ffmpeg ({ "-c:a", "aac", "-movflags", "+faststart" }));
    // Files joined from two halves of 5 s each: as long as the others, and as quick to read.
    const auto half = [&] (const char* name, std::vector<std::string> options)
    {
        return encoded (name, ffmpeg ([&] { options.insert (options.begin(), { "-t", "5" }); return options; }()));
    };
    const auto mp3At44k = half ("cbr-44k.mp3", { "-c:a", "libmp3lame", "-b:a", "128k" });
    const auto mp3At48k = half ("cbr-48k.mp3", { "-c:a", "libmp3lame", "-b:a", "128k", "-ar", "48000" });
    const auto stereoAdts = half ("stereo.aac", { "-c:a", "aac" });
    const auto eightChannelAdts = half ("eight.aac", { "-af", "pan=7.1|c0=c0|c1=c1|c2=c0|c3=c1|c4=c0|c5=c1|c6=c0|c7=c1", "-c:a", "aac" });
    // FLAC gives a rate outside its table in Hz in every frame header.
    const auto flacAt44101 = encoded ("44101.mka", ffmpeg ({ "-ar", "44101", "-c:a", "flac" }));
    // A WAV that libsndfile leaves to FFmpeg: 10 s of G.726 at 8 kHz.
    const auto g726 = encoded ("g726.wav", ffmpeg ({ "-ar", "8000", "-ac", "1", "-c:a", "adpcm_g726" }));
    // One FLAC frame of 65535 samples of silence at 8 kHz, to repeat: a few bytes for 8 s.
    const auto oneFlacFrameOf = [&] (const std::string& layout)
    {
        juce::MemoryBlock frame;
        const auto out = temp.file ("one-frame.flac");
        EXPECT_TRUE (run ({ "ffmpeg", "-v", "quiet", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=" + layout, "-t", "8.191875",
                            "-c:a", "flac", "-frame_size", "65535", out.getFullPathName().toStdString() })
                     && out.loadFileAsData (frame));
        return frame;
    };
    const auto oneFlacFrame = oneFlacFrameOf ("7.1"), oneMonoFlacFrame = oneFlacFrameOf ("mono");
    constexpr int framesPerHour = 440; // 65535 samples each: 1.0014 hours
    ASSERT_FALSE (HasFailure());

    // Metadata that inflates: sixteen pictures of 60 MB each, from 58 kB each in the file.
    const auto compressedPictures = CraftedFiles::compressedId3Pictures (16, 60 << 20);
    const auto prefixed = [] (const juce::MemoryBlock& head, const juce::MemoryBlock& file) { auto all = head; all.append (file.getData(), file.getSize()); return all; };
    const auto hostileTags = TagCases::hostile();

    const auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
    const auto wavPath = wav.getFullPathName();

    constexpr juce::int64 refused = -1, realLength = 441000;
    struct Case { const char* name; juce::MemoryBlock bytes; juce::int64 frames; juce::int64 tolerance; int cpuLimitMs = 1000; bool inCheckedBuilds = true; };
    const Case cases[] {
        // A tag that disagrees with the frames is ignored: every decoded frame plays.
        { "xing-count.mp3",     CraftedFiles::withXingFrameCount (vbr, 0x7ffffff0),              realLength + 1368, 0 },
        { "cue-count.wav",      CraftedFiles::wavWithChunk ("cue ", 4, 0x7fffffff, 0),            0, 0 },
        { "bext-size.wav",      CraftedFiles::wavWithChunk ("bext", 0xfffffff0u, 0, 4000),        refused, 0 },
        { "marks.aiff",         CraftedFiles::aiffWithMarkChunks (aiff, 50),                     realLength, 0 },
        { "flac-total.flac",    CraftedFiles::withFlacTotalSamples (flac, (1ll << 36) - 1),       realLength, 0 },
        { "ogg-granule.ogg",    CraftedFiles::withLastOggGranule (ogg, 44100ll * 3600 * 5),       realLength, 4096 },
        { "wav-data-size.wav",  CraftedFiles::wav (2, 44100, 16, 0xfffffff0u, 4000),              1000, 0 },
        { "rf64-data-size.wav", CraftedFiles::rf64 (2, 44100, 1ull << 60, 4000),                  1000, 0 },
        // Well-formed, if unusual: empty, and a sensor's low rate.
        { "empty.wav",          CraftedFiles::wav (2, 44100, 16, 0, 0),                           0, 0 },
        { "rate-500.wav",       CraftedFiles::wav (2, 500, 16, 4000, 4000),                       1000, 0 },
        // Metadata ids are hidden from libsndfile; a header of nothing else costs bounded
        // memory there, and FFmpeg, which skips the chunk, plays what follows it.
        { "few-list-ids.wav",   CraftedFiles::wavWithListIds (10, 4000),                          1000, 0 },
        { "list-ids.wav",       CraftedFiles::wavWithListIds (4 << 20, 4000),                     1000, 0 },
        // What libsndfile takes but the player still refuses.
        { "rate-2ghz.wav",      CraftedFiles::wav (2, 2000000000, 16, 4000, 4000),                refused, 0 },
        { "100-channels.wav",   CraftedFiles::wav (100, 44100, 16, 88200, 88200),                 refused, 0 },
        // 5 s at 44.1 kHz, then 5 s at 48 kHz: 10 s, whatever rate each part has.
        { "rate-change.mp3",    [&] { auto both = mp3At44k; both.append (mp3At48k.getData(), mp3At48k.getSize()); return both; }(), realLength, realLength / 100 }, // each part keeps its encoder delay
        // Stereo, then 7.1: every frame is mixed into the first one's two channels.
        { "channels-change.aac", [&] { auto both = stereoAdts; both.append (eightChannelAdts.getData(), eightChannelAdts.getSize()); return both; }(),
                                realLength + 2048, 2048 },
        // Found past junk, as other players find it; but noise is no MPEG audio to any reader.
        { "junk-then-mp3.mp3",  CraftedFiles::prefixedWithNoise (mp3, 3000),                      realLength, 0 },
        { "random.mp3",         CraftedFiles::noise (200000),                                      refused, 0 },
        // Files that name other files are never followed, whatever the protocol (the
        // process runs in the folder that holds source.wav).
        { "playlist.m3u8",      text ("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                      "#EXTINF:10.0,\nsource.wav\n#EXT-X-ENDLIST\n"),                  refused, 0 },
        { "file-url.m3u",       text ("#EXTM3U\n#EXTINF:10,\nfile://" + wavPath + "\n"),    refused, 0 },
        { "list.ffconcat",      text ("ffconcat version 1.0\nfile 'source.wav'\n"),          refused, 0 },
        // Scripts that FFmpeg's SBaGen demuxer makes hours of tones from, under any name:
        // 1500 hours, and one without an end.
        { "script.mp3",         text ("-S -E\na: 300+10/50\n00:00:00 a\n1500:00:00 a\n"),        refused, 0 },
        { "endless.m4a",        text ("a: 300+10/50\nNOW a\n+9999:00:00 a\n"),                     refused, 0 },
        // MP4 tables whose counts ask for gigabytes.
        { "sample-sizes.m4a",   CraftedFiles::withBoxField (m4a, "stsz", 12, 0x7ffffff0u),                       refused, 0 },
        { "sample-times.m4a",   CraftedFiles::withBoxField (m4a, "stts", 8, 0x7ffffff0u),                        refused, 0 },
        { "chunk-offsets.m4a",  CraftedFiles::withBoxField (m4a, "stco", 8, 0x7ffffff0u),                        refused, 0 },
        { "moov-size.m4a",      CraftedFiles::withBoxField (m4a, "moov", -4, 0x7ffffff0u),                       realLength, 0 },
        // Tracks that claim more samples than the file holds, which FFmpeg would index.
        { "400-tracks.m4a",     CraftedFiles::mp4WithTracks (m4a, 400, 2700000),                   refused, 0 },
        // Compressed metadata is never inflated: the audio plays, and the tracks whose
        // codec data would inflate to gigabytes are refused.
        { "compressed-id3.aac", prefixed (compressedPictures, stereoAdts),                         realLength / 2 + 1024, 2048 },
        { "compressed-id3.wav", CraftedFiles::withRiffChunk (g726, "id3 ", compressedPictures),     80000, 0 },
        { "compressed-tracks.mka", CraftedFiles::matroskaWithCompressedCodecData (20, 60 << 20),    refused, 0 },
        // Tags that claim more than they hold, or many of them: the audio plays as before.
        { "picture-claim.mp3",  prefixed (hostileTags[0].second, mp3),                             realLength, 0 },
        { "bad-utf8.mp3",       prefixed (hostileTags[1].second, mp3),                             realLength, 0 },
        { "10000-frames.mp3",   prefixed (hostileTags[2].second, mp3),                             realLength, 0 },
        { "not-a-picture.mp3",  prefixed (hostileTags[3].second, mp3),                             realLength, 0 },
        // Lengths that decoding would take long to count (a week of 7.1 is 39 billion
        // samples): a week and a day without a Duration is refused, and an hour that claims
        // a year costs what an hour that tells the truth does (mono: the load path decodes
        // the hour twice, which under ThreadSanitizer takes a second).
        { "eight-days.mka",     CraftedFiles::matroskaOfOneFlacFrame (oneFlacFrame, 65535, 8000.0, framesPerHour * 24 * 8, -1.0), refused, 0 },
        { "hour-claims-year.mka", CraftedFiles::matroskaOfOneFlacFrame (oneMonoFlacFrame, 65535, 8000.0, framesPerHour, 365.0 * 24 * 3600 * 1000),
                                65535ll * framesPerHour, 0, 2000 },
        { "hour.mka",           CraftedFiles::matroskaOfOneFlacFrame (oneMonoFlacFrame, 65535, 8000.0, framesPerHour, 65535.0 * framesPerHour / 8.0),
                                65535ll * framesPerHour, 0, 2000 },
        // Three frames that claim 1 Hz, which converted to the stream's rate would be
        // gigabytes each: they are left out, and the length is the container's.
        { "rate-1hz.mka",       CraftedFiles::withFlacFrameRates (flacAt44101, 2, 3, 1),         realLength + 10, 0 },
    };

    for (auto& c : cases)
    {
       #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        if (! c.inCheckedBuilds)
            continue;
       #endif

        const auto file = temp.file (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto outcome = loadInItsOwnProcess (file);

        ASSERT_TRUE (outcome.finished) << c.name << ": crashed, ran out of memory or hung";

        EXPECT_LT (outcome.cpuMs, c.cpuLimitMs) << c.name;

       #if ! (defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)) // their shadow memory counts
        EXPECT_LT (outcome.peakMb, maxPrivateMb) << c.name;
       #endif

        if (c.frames == refused)
        {
            EXPECT_TRUE (outcome.refused) << c.name;
            continue;
        }

        EXPECT_FALSE (outcome.refused) << c.name;
        EXPECT_NEAR ((double) outcome.frames, (double) c.frames, (double) c.tolerance) << c.name;
        EXPECT_NEAR ((double) outcome.thumbnailFrames, (double) outcome.frames, 128.0) << c.name << ": the waveform ends where the audio does";
    }
}

TEST (FuzzingCorpus, EveryInputIsRefusedOrPlaysQuicklyInBoundedMemory)
{
    const auto inputs = juce::File (ONDREL_FUZZ_CORPUS_DIR).findChildFiles (juce::File::findFiles, true);
    ASSERT_FALSE (inputs.isEmpty());

    for (const auto& input : inputs)
    {
        const auto outcome = loadInItsOwnProcess (input);
        const auto name = input.getRelativePathFrom (juce::File (ONDREL_FUZZ_CORPUS_DIR));
        ASSERT_TRUE (outcome.finished) << name << ": crashed, ran out of memory or hung";
        EXPECT_LT (outcome.cpuMs, 1000) << name;

        if (! outcome.refused)
        {
            EXPECT_NEAR ((double) outcome.thumbnailFrames, (double) outcome.frames, 128.0) << name;
        }
    }
}

//==============================================================================
namespace
{
    /** Writes over the file where it stands (same inode, as an editor saving in place
        does), so that an open reader sees the new bytes. */
    bool overwriteInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC);

        if (fd < 0)
            return false;

        const auto written = ::write (fd, bytes.getData(), bytes.getSize());
        ::close (fd);
        return written == (ssize_t) bytes.getSize();
    }
}

TEST (ChangedFiles, ReadersNeverReadOutsideTheirBuffersAndGiveSilenceForWhatNoLongerDecodes)
{
    TempFolder temp;
    const auto eightChannels = temp.file ("eight.wav");
    ASSERT_TRUE (TestAudio::writeFile (eightChannels, TestAudio::Format::wav, 48000.0, 8, 96000, TestAudio::sine (700.0, 48000.0, 0.5f)));
    juce::MemoryBlock eightChannelBytes, eightChannelFlacBytes;
    ASSERT_TRUE (eightChannels.loadFileAsData (eightChannelBytes));
    const auto eightChannelFlac = temp.file ("eight.flac");
    ASSERT_TRUE (run ({ "flac", "--silent", "--force", "--channel-map=none", eightChannels.getFullPathName().toStdString(),
                        "-o", eightChannelFlac.getFullPathName().toStdString() }));
    ASSERT_TRUE (eightChannelFlac.loadFileAsData (eightChannelFlacBytes));

    struct Change { const char* name; std::function<bool (const juce::File&)> apply; };
    const Change changes[] {
        { "rewritten as an 8-channel WAV", [&] (const juce::File& f) { return overwriteInPlace (f, eightChannelBytes); } },
        { "rewritten as an 8-channel FLAC", [&] (const juce::File& f) { return overwriteInPlace (f, eightChannelFlacBytes); } },
        { "cut to 300 bytes",              [&] (const juce::File& f) { juce::MemoryBlock b; return f.loadFileAsData (b) && overwriteInPlace (f, juce::MemoryBlock (b.getData(), 300)); } },
        { "replaced by junk",              [&] (const juce::File& f) { return overwriteInPlace (f, CraftedFiles::noise (200000, 3)); } },
        { "deleted",                       [&] (const juce::File& f) { return f.deleteFile(); } },
    };

    for (const auto format : { TestAudio::Format::flac, TestAudio::Format::wav, TestAudio::Format::ogg, TestAudio::Format::mp3,
                               TestAudio::Format::m4a, TestAudio::Format::mkaFlac })
    {
        for (const auto& change : changes)
        {
            const auto file = temp.file ("changing");
            ASSERT_TRUE (TestAudio::writeFile (file, format, 44100.0, 2, 441000, TestAudio::sine (1000.0, 44100.0, 0.5f)));
            AudioFileInputSource source (file);
            auto reader = ReaderOpener::openNow (source);
            ASSERT_NE (reader, nullptr);
            const auto where = juce::String ((int) format) + ", " + change.name;

            juce::AudioBuffer<float> block (2, 8192);
            reader->read (&block, 0, 8192, 0, true, true);
            ASSERT_TRUE (change.apply (file)) << where;

            // Played on, sought back and forth, and read whole for the waveform.
            for (const auto start : { (juce::int64) 8192, reader->lengthInSamples / 2, (juce::int64) 0, reader->lengthInSamples - 100, (juce::int64) 20000 })
            {
                block.clear();
                reader->read (&block, 0, 8192, start, true, true);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        ASSERT_TRUE (std::isfinite (block.getSample (ch, i)) && std::abs (block.getSample (ch, i)) <= 1.5f) << where << " at " << start;
            }

            // What the file now holds is not the format the reader opened: silence.
            if (format == TestAudio::Format::flac && juce::String (change.name).contains ("8-channel"))
            {
                reader->read (&block, 0, 8192, reader->lengthInSamples / 3, true, true);
                EXPECT_EQ (block.getMagnitude (0, block.getNumSamples()), 0.0f) << where;
            }

            file.deleteFile();
        }
    }
}
