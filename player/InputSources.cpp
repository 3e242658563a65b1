/*
 * Branches on whether the URL is local, so remote URLs never become files.
 */
#include "player/InputSources.h"

std::unique_ptr<juce::InputSource> createInputSourceFor (const juce::URL& url)
{
    if (url.isLocalFile())
        return std::make_unique<juce::FileInputSource> (url.getLocalFile(), false);

    return std::make_unique<juce::URLInputSource> (url);
}
