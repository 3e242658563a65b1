#pragma once

#include <juce_core/juce_core.h>

/** A view of another stream in which some 4-byte chunk ids read as "JUNK": how the
    player hides WAV LIST and INFO chunks (metadata it never uses) from libsndfile, whose
    parser for them loops forever on some malformed ones. */
class MaskedInputStream  : public juce::InputStream
{
public:
    /** Doesn't own the source. */
    MaskedInputStream (juce::InputStream& source, std::vector<juce::int64> maskedIdOffsets);

    juce::int64 getTotalLength() override          { return source.getTotalLength(); }
    bool isExhausted() override                    { return source.isExhausted(); }
    juce::int64 getPosition() override             { return source.getPosition(); }
    bool setPosition (juce::int64 newPosition) override    { return source.setPosition (newPosition); }
    int read (void* destBuffer, int maxBytesToRead) override;

private:
    juce::InputStream& source;
    std::vector<juce::int64> maskedIdOffsets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MaskedInputStream)
};
