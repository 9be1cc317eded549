// kavro_editor_callgrind <idle|playing|paint> PERCENT COUNT: opens the editor at
// that size and runs COUNT timer ticks (each with the repaint it causes)
// or COUNT full repaints, for instruction counts under callgrind
// (bench/editor/callgrind.sh).
#include "EditorRig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    const auto is = [&] (const char* what) { return argc == 4 && std::strcmp (argv[1], what) == 0; };
    if (! (is ("idle") || is ("playing") || is ("paint")))
    {
        std::fprintf (stderr, "usage: kavro_editor_callgrind <idle|playing|paint> PERCENT COUNT\n");
        return 2;
    }
    const int percent = std::atoi (argv[2]), count = std::atoi (argv[3]);

    juce::ScopedJuceInitialiser_GUI juceInit;
    editorbench::Rig rig (percent);
    for (int i = 0; i < count; ++i)
    {
        if (is ("paint"))
            rig.fullPaint();
        else
            rig.tick (is ("playing"));
    }
    return 0;
}
