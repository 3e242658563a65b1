#pragma once

#include <juce_core/juce_core.h>
#include <memory>

/** Opens a URL for reading: a file source for local files, hashed on the file's identity
    (path, size, modification time) so a cached waveform is found again only for the same
    contents, and a URL source for anything else. Never null. */
std::unique_ptr<juce::InputSource> createInputSourceFor (const juce::URL& url);
