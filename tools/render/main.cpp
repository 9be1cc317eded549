// kavro-render: renders audio files (or a built-in demo) through KAVRO Delay offline.
#include "Render.h"
#include "RenderOptions.h"

#include <juce_events/juce_events.h>
#include <iostream>

int main (int argc, char** argv)
{
    const auto parsed = render::parseOptions (argc, argv);
    if (! parsed.ok())
    {
        std::cerr << "kavro-render: " << parsed.error << std::endl;
        return 2;
    }
    const auto& options = parsed.options;
    if (options.help)
    {
        std::cout << render::usageText();
        return 0;
    }

    // The processor's parameter tree needs a message thread; no display is opened.
    juce::ScopedJuceInitialiser_GUI juce;

    if (options.listPresets || options.listParams)
    {
        if (options.listPresets)
            render::listPresets (std::cout, std::cerr, presets::userPresetFolder());
        if (options.listParams)
            render::listParams (std::cout);
        return 0;
    }
    return render::runJob (options, std::cout, std::cerr);
}
