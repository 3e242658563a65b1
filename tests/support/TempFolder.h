#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <cstdlib>

/** A folder of files written by one test, removed afterwards unless the test failed:
    then its files (the program's log among them) are kept and the folder is named. */
struct TempFolder
{
    TempFolder()
        : folder (makeUniqueFolder())
    {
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

private:
    // Made and named in one step: tests run side by side must never share a folder.
    static juce::File makeUniqueFolder()
    {
        auto path = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ondrel-test.XXXXXX")
                        .getFullPathName().toStdString();
        return juce::File (juce::String (::mkdtemp (path.data()) != nullptr ? path.c_str() : "/nonexistent"));
    }
};
