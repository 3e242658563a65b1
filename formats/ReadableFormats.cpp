/*
 * Answers three questions from one constant table of space-separated lists: which extensions a
 * reader is tried first for, which MIME types there are, and whether a demuxer is allowed. Each
 * query splits the column it needs into words, so a new kind of file takes a new row and no change
 * to the functions. Only the extension query looks at a row's reader; the other two go through
 * every row.
 */
#include "formats/ReadableFormats.h"

namespace
{
    using Reader = ReadableFormats::Reader;

    // The table fills the fields by position: the last three share a type, so swapping two of them
    // would still compile.
    struct Kind
    {
        Reader reader;
        const char* extensions;
        const char* mimeTypes;
        // Given for sndfile and mpg123 rows too, since FFmpeg may get a file those readers refuse.
        const char* demuxers; // FFmpeg's names; a comma belongs to the name
    };

    constexpr Kind kinds[] {
        { Reader::sndfile, ".wav .wave .bwf .rf64",   "audio/wav audio/x-wav",   "wav" },
        { Reader::sndfile, ".aif .aiff .aifc",        "audio/aiff audio/x-aiff", "aiff" },
        { Reader::sndfile, ".flac",                   "audio/flac",              "flac" },
        { Reader::sndfile, ".au .snd",                "audio/basic",             "au" },
        { Reader::sndfile, ".caf",                    "audio/x-caf",             "caf" },
        { Reader::sndfile, ".w64",                    "audio/x-w64",             "w64" },
        { Reader::sndfile, ".voc",                    "",                        "voc" },
        { Reader::sndfile, ".8svx .iff",              "",                        "iff" },
        { Reader::sndfile, ".nist .sph .ircam .sf .paf", "",                     "" },
        { Reader::mpg123,  ".mp3 .mp2 .mp1 .mpga",    "audio/mpeg audio/mp3",    "mp3" },
        { Reader::ffmpeg,  ".ogg .oga .opus .spx",    "audio/ogg audio/x-vorbis+ogg audio/x-flac+ogg audio/x-opus+ogg video/ogg", "ogg" },
        { Reader::ffmpeg,  ".m4a .m4b .mp4 .alac .mov", "audio/mp4 audio/x-m4a video/mp4", "mov,mp4,m4a,3gp,3g2,mj2" },
        { Reader::ffmpeg,  ".aac",                    "audio/aac",               "aac loas" },
        { Reader::ffmpeg,  ".wma .asf",               "audio/x-ms-wma",          "asf" },
        { Reader::ffmpeg,  ".ac3 .eac3",              "audio/ac3",               "ac3 eac3" },
        { Reader::ffmpeg,  ".mka .mkv .webm",         "audio/x-matroska audio/webm video/x-matroska video/webm", "matroska,webm" },
        { Reader::ffmpeg,  ".wv",                     "audio/x-wavpack",         "wv" },
        { Reader::ffmpeg,  ".ape",                    "",                        "ape" },
        { Reader::ffmpeg,  ".mpc",                    "",                        "mpc mpc8" },
        { Reader::ffmpeg,  ".tta",                    "",                        "tta" },
        { Reader::ffmpeg,  ".dts",                    "",                        "dts dtshd" },
        { Reader::ffmpeg,  ".amr",                    "",                        "amr amrnb amrwb" },
        { Reader::ffmpeg,  ".ra",                     "",                        "rm" },
        { Reader::ffmpeg,  ".avi",                    "",                        "avi" },
        // Recognised by content only, found through the dialog's "all files": video files'
        // sound and lossless formats that come under many names.
        { Reader::ffmpeg,  "",                        "",                        "flv mpegts mpeg truehd mlp tak shn dsf xwma oma" },
    };

    // Splits at spaces only: "aac loas" gives two words, "mov,mp4,m4a,3gp,3g2,mj2" stays one.
    juce::StringArray words (const char* text)    { return juce::StringArray::fromTokens (text, " ", ""); }
}

// Joins the matching rows in table order: mpg123 has one row, which gives ".mp3 .mp2 .mp1 .mpga".
juce::String ReadableFormats::extensionsFor (Reader reader)
{
    juce::StringArray extensions;

    for (const auto& kind : kinds)
        if (kind.reader == reader)
            extensions.addArray (words (kind.extensions));

    return extensions.joinIntoString (" ");
}

juce::StringArray ReadableFormats::mimeTypes()
{
    juce::StringArray types;

    // Duplicates aren't dropped: a type listed in two rows would come back twice.
    for (const auto& kind : kinds)
        types.addArray (words (kind.mimeTypes));

    return types;
}

bool ReadableFormats::isOpenedByFfmpeg (const char* demuxerName)
{
    // Built once, on the first call, which C++ makes thread-safe for a local static; later calls
    // only read it.
    static const auto names = []
    {
        juce::StringArray all;

        for (const auto& kind : kinds)
            all.addArray (words (kind.demuxers));

        return all;
    }();

    // Compares whole names, case included: "matroska,webm" is found, "webm" alone is not.
    return names.contains (demuxerName);
}
