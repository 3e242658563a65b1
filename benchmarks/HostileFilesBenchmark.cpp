// Hostile and changing files loaded one after another into one running program, headless,
// each over MPRIS OpenUri (the load the dialog makes): how long each takes to end in a box
// or a loaded file, and the program's private memory at its highest meanwhile; then whether
// a later choice loads, the CPU the program spends once they are done, and whether an .m4a
// overwritten while it plays leaves the program running.
//   hostile_files_benchmark [PROGRAM]
#include "MprisProgram.h"
#include "ProcessCpu.h"
#include "support/AppUnderTest.h"
#include "support/CraftedFiles.h"
#include "support/Desktop.h"
#include "support/SessionBus.h"
#include "support/TempFolder.h"
#include "support/TestAudio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // The result of loadFileAsData is dropped, so a file that can't be read, such as one ffmpeg
    // never made, comes back as an empty block.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // Returns the file so that a table entry can be written and named in one expression.
    // replaceWithData fills a temporary file and puts it in the target's place; an empty block
    // just deletes the target.
    juce::File written (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // replaceWithText writes CR LF line ends by default, so the \n in these scripts and playlists
    // reaches the disk as \r\n.
    juce::File text (const juce::File& file, const juce::String& t)
    {
        file.replaceWithText (t);
        return file;
    }

    // Runs ffmpeg with the general options in front and the output path last, where ffmpeg expects
    // it: { "-i", in, "-c:a", "aac" } becomes ffmpeg -v quiet -y -i in -c:a aac out. The path is
    // returned whether or not ffmpeg made the file.
    juce::File ffmpeg (const juce::File& out, std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), { "ffmpeg", "-v", "quiet", "-y" });
        arguments.push_back (out.getFullPathName().toStdString());
        runCommand (arguments);
        return out;
    }

}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TempFolder temp;
    SessionBus bus (temp.folder);

    const auto source = temp.file ("source.wav");
    // 441000 frames at 44100 Hz are ten seconds of tone.
    TestAudio::writeFile (source, TestAudio::Format::wav, 44100.0, 2, 441000, TestAudio::sine (1000.0, 44100.0, 0.5f));
    const auto sourcePath = source.getFullPathName().toStdString();
    const auto m4a = ffmpeg (temp.file ("tone.m4a"), { "-i", sourcePath, "-c:a", "aac", "-movflags", "+faststart" });
    // FLAC has no code for 44101 Hz, so each frame header spells the rate out in hertz in a 16-bit
    // field, which can hold 1 as well.
    const auto flacAt44101 = ffmpeg (temp.file ("44101.mka"), { "-i", sourcePath, "-ar", "44101", "-c:a", "flac" });
    const auto low = ffmpeg (temp.file ("low.wav"), { "-i", sourcePath, "-af", "volume=0.1" });
    const auto g726 = ffmpeg (temp.file ("g726.wav"), { "-i", sourcePath, "-ar", "8000", "-ac", "1", "-c:a", "adpcm_g726" });
    const auto adts = ffmpeg (temp.file ("tone.aac"), { "-i", sourcePath, "-c:a", "aac" });
    // 8.191875 s at 8000 Hz are 65535 samples, exactly one frame of the size asked for.
    const auto oneFlacFrame = ffmpeg (temp.file ("one-frame.flac"), { "-f", "lavfi", "-i", "anullsrc=r=8000:cl=7.1", "-t", "8.191875",
                                                                      "-c:a", "flac", "-frame_size", "65535" });
    // Built once for two entries: ahead of the ADTS stream and inside the WAV's id3 chunk. 60 <<
    // 20 is 62,914,560.
    const auto compressedPictures = CraftedFiles::compressedId3Pictures (16, 60 << 20);
    // Takes the head by value, so appending leaves compressedPictures as it was for the WAV entry
    // further down.
    const auto joined = [] (juce::MemoryBlock head, const juce::MemoryBlock& tail) { head.append (tail.getData(), tail.getSize()); return head; };
    // 440 frames of 65535 samples at 8000 Hz last 3604 s, just over an hour; times 24 * 8 that is
    // 84480 frames, or 8 days.
    constexpr int flacFramesPerHour = 440;
    // Nothing here opens the FIFO for writing, so an ordinary blocking open for reading would wait
    // on it without end.
    const auto fifo = temp.file ("fifo.wav");
    ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);

    // The entries are built in order, before the program starts, so making them adds nothing to
    // the measured times. In the first, 2, 3, 1 means three frames from frame 2 on, at 1 Hz. The
    // last claims 365.0 * 24 * 3600 * 1000 = 31,536,000,000 ms; the 365.0 makes the product a
    // double, as an int could not hold it.
    const std::pair<const char*, juce::File> files[] {
        { "FLAC in Matroska, frames 2-4 at 1 Hz", written (temp.file ("rate-1hz.mka"), CraftedFiles::withFlacFrameRates (bytesOf (flacAt44101), 2, 3, 1)) },
        { "SBaGen script, 1500 hours, as .mp3",   text (temp.file ("script.mp3"), "-S -E\na: 300+10/50\n00:00:00 a\n1500:00:00 a\n") },
        { "SBaGen script, 999 hours",             text (temp.file ("999.mp3"), "-S -E\na: 300+10/50\n00:00:00 a\n999:00:00 a\n") },
        { "SBaGen script, 99 hours",              text (temp.file ("99.mp3"), "-S -E\na: 300+10/50\n00:00:00 a\n99:00:00 a\n") },
        { "SBaGen script without an end",         text (temp.file ("endless.m4a"), "a: 300+10/50\nNOW a\n+9999:00:00 a\n") },
        { "MP4, 400 tracks of 2.7 M samples",     written (temp.file ("400-tracks.m4a"), CraftedFiles::mp4WithTracks (bytesOf (m4a), 400, 2700000)) },
        { "a FIFO named .wav",                    fifo },
        { "HLS playlist",                         text (temp.file ("playlist.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nsource.wav\n#EXT-X-ENDLIST\n") },
        { "concat list",                          text (temp.file ("list.ffconcat"), "ffconcat version 1.0\nfile 'source.wav'\n") },
        { "Matroska, second track the default",   ffmpeg (temp.file ("two-tracks.mka"), { "-i", low.getFullPathName().toStdString(), "-i", sourcePath,
                                                                                         "-map", "0:a", "-map", "1:a", "-c:a", "flac",
                                                                                         "-disposition:a:0", "0", "-disposition:a:1", "default" }) },
        { "noise named .mp3",                     written (temp.file ("noise.mp3"), CraftedFiles::noise (200000)) },
        { "ADTS behind 16 compressed ID3 pictures", written (temp.file ("compressed-id3.aac"), joined (compressedPictures, bytesOf (adts))) },
        { "G.726 WAV, same tag in its id3 chunk", written (temp.file ("compressed-id3.wav"), CraftedFiles::withRiffChunk (bytesOf (g726), "id3 ", compressedPictures)) },
        { "Matroska, 20 compressed codec data",   written (temp.file ("compressed-tracks.mka"), CraftedFiles::matroskaWithCompressedCodecData (20, 60 << 20)) },
        { "FLAC 7.1 in Matroska, 8 days, no Duration", written (temp.file ("eight-days.mka"), CraftedFiles::matroskaOfOneFlacFrame (bytesOf (oneFlacFrame), 65535, 8000.0,
                                                                                                                         flacFramesPerHour * 24 * 8, -1.0)) },
        { "FLAC 7.1 in Matroska, 1 h, claims a year", written (temp.file ("year.mka"), CraftedFiles::matroskaOfOneFlacFrame (bytesOf (oneFlacFrame), 65535, 8000.0,
                                                                                                                     flacFramesPerHour, 365.0 * 24 * 3600 * 1000)) },
    };

    // Declared after the bus, to which it keeps a reference, so it is destroyed before the bus and
    // the folder.
    MprisProgram program (temp, bus, argc > 1 ? argv[1] : "");

    if (! program.isReady())
    {
        std::fprintf (stderr, "the program did not start or is not on the bus\n");
        return 1;
    }

    std::printf ("%-40s %8s %10s %22s\n", "file, loaded one after another", "ends in", "after (s)", "private memory, peak (MB)");

    // One process takes all the files, so what an earlier one leaves behind can show in later
    // rows. Once the program has died, the rows after it say DIED too.
    for (const auto& [what, file] : files)
    {
        const auto outcome = program.load (file);
        std::printf ("%-40s %8s %10.2f %22.0f\n", what, outcome.what.c_str(), outcome.seconds, outcome.peakMegabytes);
    }

    const auto later = program.load (source);
    std::printf ("%-40s %8s %10.2f %22.0f\n", "then a WAV", later.what.c_str(), later.seconds, later.peakMegabytes);
    // Without this Stop the CPU figure below would include playing the WAV.
    program.call ("Stop"); // OpenUri plays what it loads
    std::printf ("CPU over the next 10 s, stopped (%% of a core): %.1f\n", ProcessCpu::percentOver ({ program.pid() }, 10.0)[0]);

    // An .m4a overwritten in place (as an editor saves) while it plays, then stopped,
    // sought and played again.
    const auto changing = written (temp.file ("changing.m4a"), bytesOf (m4a));
    const auto loaded = program.load (changing);
    program.call ("Play");
    // Kept for the last line printed: surviving the overwrite says little if the file was not
    // playing.
    const auto playing = waitUntil ([&] { return program.status() == "(<'Playing'>,)"; }, 5000);
    juce::Thread::sleep (1000);

    // Truncating and writing through the same path keeps the inode, so a descriptor the program
    // holds sees the new bytes. Going through written() would swap in a new file and leave that
    // descriptor on the old one.
    if (const auto fd = ::open (changing.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC); fd >= 0)
    {
        const auto noise = CraftedFiles::noise (200000, 3);
        [[maybe_unused]] const auto w = ::write (fd, noise.getData(), noise.getSize());
        ::close (fd);
    }

    for (const auto* step : { "Stop", "Play", "Pause" })
    {
        program.call (step);
        juce::Thread::sleep (500);
    }

    // MPRIS seeks by an offset in microseconds, not to a position: this is two seconds forward.
    program.call ("Seek", { "2000000" });
    program.call ("Play");
    juce::Thread::sleep (1000);
    // The process is looked at only now, after the last wait, so a crash in any of the steps
    // counts.
    std::printf ("an .m4a (%s, %s) overwritten while it plays, then Stop, Play, a seek, Play: the program %s\n",
                 loaded.what.c_str(), playing ? "playing" : "NOT PLAYING", program.isRunning() ? "runs" : "DIED");
    // The exit code is 0 even if the program died; the outcome is in the printed lines.
    return 0;
}
