#pragma once
// Test programs never touch the user's own presets: XDG_DATA_HOME points to a fresh
// folder of the run (inherited by the programs a test starts), removed at its end.
#include <juce_core/juce_core.h>
#include <cstdlib>

struct PrivateDataHome
{
    PrivateDataHome()
    {
        folder.createDirectory();
        ::setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~PrivateDataHome() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("kavro-test-data", {}, false);
};
