#pragma once

#include <juce_core/juce_core.h>

/** The loaded track's cover as a file, for the desktop's media controls (MPRIS gives them
    an address, not the picture): the user's own (mode 0600) under $XDG_RUNTIME_DIR, which
    the session empties when it ends, one at a time, and removed at exit. No cover, or no
    runtime folder, is no file. */
class CoverArtFile
{
public:
    CoverArtFile() = default;
    ~CoverArtFile();

    /** Replaces the last cover with this picture (none if it is empty). */
    void show (const juce::MemoryBlock& picture, const std::string& extension);

    /** The cover's file:// URI, or empty. */
    const std::string& uri() const noexcept    { return fileUri; }

private:
    void remove();

    std::string path, fileUri;
    int written = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CoverArtFile)
};
