#pragma once

#include <juce_core/juce_core.h>
#include <memory>

/** Opens a URL for reading: a file source for local files, hashed on the path alone
    so cached waveforms are found again, and a URL source for anything else. Never null. */
std::unique_ptr<juce::InputSource> createInputSourceFor (const juce::URL& url);
