#pragma once

#include <juce_core/juce_core.h>

/** What the program does with a file's bytes, without a window or a device: the format
    manager with the formats the player registers (and their checks), the whole stream
    read through one reader in the read-ahead's block size (and its tags read) with a jump as a drag makes
    it, and the waveform built from a second reader in the waveform builder's blocks. */
namespace LoadPath
{
    struct Outcome
    {
        bool accepted = false;
        juce::int64 frames = 0, waveformFrames = 0;
        size_t tagBytes = 0;
    };

    Outcome run (const void* data, size_t size);
}
