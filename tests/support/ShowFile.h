#pragma once

#include "formats/InputSources.h"
#include "formats/ReaderOpener.h"
#include "waveform/AudioThumbnailComponent.h"

/** Gives the view a file the way the player does after opening it, here on the calling thread. */
inline void showFile (AudioThumbnailComponent& view, const juce::File& file)
{
    const juce::URL url (file);
    auto source = createInputSourceFor (url);
    const auto reader = ReaderOpener::openNow (*source);
    view.setSourceURL (url, std::move (source), reader != nullptr ? WaveformBuilder::Shape::of (*reader) : WaveformBuilder::Shape());
}
