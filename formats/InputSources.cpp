/*
 * Chooses the input source by the kind of URL alone; whether the file exists isn't checked here.
 */
#include "formats/InputSources.h"
#include "formats/AudioFileInputSource.h"

std::unique_ptr<juce::InputSource> createInputSourceFor (const juce::URL& url)
{
    if (url.isLocalFile())
        return std::make_unique<AudioFileInputSource> (url.getLocalFile());

    return std::make_unique<juce::URLInputSource> (url);
}
