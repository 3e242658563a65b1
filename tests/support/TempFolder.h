#pragma once

#include <juce_core/juce_core.h>

/** A folder of files written by one test, removed afterwards. */
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("ondrel-test", "", false))
    {
        folder.createDirectory();
    }

    ~TempFolder()    { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const    { return folder.getChildFile (name); }

    juce::File folder;
};
