// kavro-lv2-turtle: writes the LV2 bundle's Turtle next to the plug-in binary.
//
//   kavro-lv2-turtle BUNDLE_DIR BINARY_NAME
#include "lv2/Turtle.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <fstream>

// Exit status 2 means wrong arguments, 1 a table LV2 cannot express or a file that could not be
// written, and 0 success.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: kavro-lv2-turtle BUNDLE_DIR BINARY_NAME\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto text = lv2::describeBundle (argv[2], lv2::factoryPresetPorts());
    // Checked before any file is opened, so a failed description leaves the existing files
    // untouched.
    if (! text.error.empty())
    {
        std::fprintf (stderr, "kavro-lv2-turtle: %s\n", text.error.c_str());
        return 1;
    }
    const std::string dir = argv[1];
    for (const auto& [name, content] : { std::pair { "manifest.ttl", &text.manifest }, { "dsp.ttl", &text.dsp },
                                         { "ui.ttl", &text.ui }, { "presets.ttl", &text.presets } })
    {
        std::ofstream file (dir + "/" + name, std::ios::binary | std::ios::trunc);
        file << *content;
        // Flushing pushes the buffered text out, so a failed open and a full disk both show up
        // here. Files written earlier in the loop remain.
        if (! file.flush())
        {
            std::fprintf (stderr, "kavro-lv2-turtle: cannot write %s/%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}
