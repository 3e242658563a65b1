#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

/** A folder of files written by one test, removed afterwards unless the test failed:
    then its files (the program's log among them) are kept and the folder is named. */
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("ondrel-test", "", false))
    {
        folder.createDirectory();
    }

    ~TempFolder()
    {
        if (testing::Test::HasFailure())
            std::printf ("Files of the failed test kept in %s\n", folder.getFullPathName().toRawUTF8());
        else
            folder.deleteRecursively();
    }

    juce::File file (const juce::String& name) const    { return folder.getChildFile (name); }

    /** A file of arbitrary bytes, the same for the same seed. */
    juce::File randomFile (const juce::String& name, int size, int seed) const
    {
        juce::MemoryBlock bytes ((size_t) size);
        juce::Random random (seed);

        for (int i = 0; i < size; ++i)
            static_cast<char*> (bytes.getData())[i] = (char) random.nextInt (256);

        auto f = file (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }

    juce::File folder;
};
