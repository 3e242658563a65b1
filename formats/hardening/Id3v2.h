#pragma once

#include <juce_core/juce_core.h>

/** The two numbers every ID3v2 reader needs: a tag sits before the audio of MP3, FLAC and
    ADTS files, and its sizes are "syncsafe" (seven bits a byte). */
namespace Id3v2
{
    /** A syncsafe 32-bit size. */
    inline juce::int64 syncsafe (const unsigned char* bytes)
    {
        return ((bytes[0] & 0x7f) << 21) | ((bytes[1] & 0x7f) << 14) | ((bytes[2] & 0x7f) << 7) | (bytes[3] & 0x7f);
    }

    /** The whole tag's size from its 10-byte header: its size, the header, and the footer if flagged. */
    inline juce::int64 tagSize (const unsigned char* header)
    {
        return 10 + syncsafe (header + 6) + ((header[5] & 0x10) != 0 ? 10 : 0);
    }
}
