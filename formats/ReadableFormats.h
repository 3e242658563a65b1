#pragma once

#include <juce_core/juce_core.h>

/** The kinds of file the player reads, each listed once: the extensions the file dialog
    offers, the MIME types the desktop is told, and the FFmpeg demuxers that may open it.
    Readers recognise a file by its content; the names only help the dialog and the desktop. */
class ReadableFormats
{
public:
    /** The reader tried first for a kind; FFmpeg, tried last, takes what the others refuse. */
    enum class Reader { sndfile, mpg123, ffmpeg };

    /** The extensions (".wav .wave ...") of the kinds a reader is tried first for. */
    static juce::String extensionsFor (Reader);

    /** The MIME types of every kind. */
    static juce::StringArray mimeTypes();

    /** Whether FFmpeg may open a file with this demuxer (its name in AVInputFormat):
        nothing but the containers of audio formats and of common video files, neither the
        demuxers that follow other files or addresses (playlists, concat lists, manifests)
        nor those that make sound from a script, read images or subtitles. */
    static bool isOpenedByFfmpeg (const char* demuxerName);
};
