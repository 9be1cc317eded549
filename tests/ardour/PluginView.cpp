// kavro_plugin_view: prints, as a Lua table, what the plug-in itself holds: each
// parameter's name, range, default and choices, and every factory preset's values
// after a load, both in the parameter's own units and normalised. The Ardour check
// compares what Ardour shows against it, so the parameter table stays in one place.
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>
#include <cstdio>

namespace
{
const char* kindName (ParamKind k)
{
    switch (k)
    {
        case ParamKind::choice: return "choice";
        case ParamKind::toggle: return "toggle";
        case ParamKind::real: return "real";
    }
    return "?";
}

// A Lua string literal; names and labels hold no quotes or backslashes, but keep it safe.
juce::String quoted (const juce::String& s)
{
    return "\"" + s.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String number (double v) { return juce::String::formatted ("%.9g", v); }

// The values every parameter holds now, keyed by ID, in its own units and normalised.
void printValues (DelayProcessor& p)
{
    juce::String plain, norm;
    for (int i = 0; i < kNumParams; ++i)
    {
        const auto* param = p.apvts.getParameter (kParams[(size_t) i].id);
        plain << kParams[(size_t) i].id << " = " << number (p.raw ((ParamIndex) i)) << ", ";
        norm << kParams[(size_t) i].id << " = " << number (param->getValue()) << ", ";
    }
    std::printf ("    plain = { %s},\n    norm = { %s},\n", plain.toRawUTF8(), norm.toRawUTF8());
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    DelayProcessor p;

    std::printf ("return {\nparams = {\n");
    for (int i = 0; i < kNumParams; ++i)
    {
        const auto& info = kParams[(size_t) i];
        const auto* param = p.apvts.getParameter (info.id);
        juce::String choices;
        for (int c = 0; c < info.numChoices; ++c)
            choices << quoted (info.choices[c]) << ", ";
        std::printf ("  { id = %s, name = %s, kind = %s, lo = %s, hi = %s, skew = %s, def = %s, defNorm = %s, "
                     "steps = %d, unit = %s, choices = { %s} },\n",
                     quoted (info.id).toRawUTF8(), quoted (info.name).toRawUTF8(), quoted (kindName (info.kind)).toRawUTF8(),
                     number (info.start).toRawUTF8(), number (info.end).toRawUTF8(), number (info.skew).toRawUTF8(),
                     number (info.defaultValue).toRawUTF8(), number (param->getDefaultValue()).toRawUTF8(),
                     param->getNumSteps(), quoted (info.label).toRawUTF8(), choices.toRawUTF8());
    }
    std::printf ("},\npresets = {\n");
    for (int i = 0; i < p.getNumPrograms(); ++i)
    {
        p.setCurrentProgram (i);
        std::printf ("  { name = %s,\n", quoted (p.getProgramName (i)).toRawUTF8());
        printValues (p);
        std::printf ("  },\n");
    }
    std::printf ("},\n}\n");
    return 0;
}
