// libFuzzer harness for reading preset files (what a user drops on the editor, imports
// or hands to kavro-render). A refused file gets one line saying why and no values; an
// accepted one holds only known parameters, finite and inside their ranges, and names
// without control characters; written out and read again it is the same preset, and
// loaded into a processor it leaves every parameter in range and the audio finite.
#include "PluginProcessor.h"
#include "PresetFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    DelayProcessor p;
    juce::AudioBuffer<float> io { 2, 32 };
    juce::MidiBuffer midi;

    Rig() { p.prepareToPlay (48000.0, 32); }
};

[[noreturn]] void failWith (const juce::String& what)
{
    std::fprintf (stderr, "preset file fuzzer: %s\n", what.toRawUTF8());
    std::abort();
}

bool cleanName (const juce::String& s)
{
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c < 0x20 || c == 0x7f)
            return false;
    return s == s.trim() && s.length() <= 100;
}

bool same (const presets::UserPreset& a, const presets::UserPreset& b)
{
    if (a.name != b.name || a.folder != b.folder || a.values.size() != b.values.size())
        return false;
    for (size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i].id != b.values[i].id || a.values[i].value != b.values[i].value)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig(); // lives for the whole run

    const auto read = presets::parsePreset (data, size, "From the file");
    if (! read.ok())
    {
        if (read.error.containsAnyOf ("\r\n") || read.error.trim().isEmpty())
            failWith ("a refusal is not one line: " + read.error);
        if (! read.preset.values.empty())
            failWith ("a refused file came with values");
        return 0;
    }

    const auto& preset = read.preset;
    if (! cleanName (preset.name) || preset.name.isEmpty() || ! cleanName (preset.folder))
        failWith ("an accepted file has the name '" + preset.name + "' in '" + preset.folder + "'");
    for (const auto& v : preset.values)
    {
        const int i = findParam (v.id);
        if (i < 0)
            failWith ("an unknown parameter came through: " + v.id);
        const auto& param = kParams[(size_t) i];
        if (! std::isfinite (v.value) || v.value < param.start || v.value > param.end)
            failWith (v.id + " came through at " + juce::String (v.value));
    }

    const auto text = presets::presetText (preset);
    const auto again = presets::parsePreset (text.data(), text.size(), "other");
    if (! again.ok() || ! same (again.preset, preset))
        failWith ("written out and read again it is another preset:\n" + juce::String (text) + again.error);

    auto& p = rig->p;
    p.bank.load (preset, presets::Loaded::Source::file, {}, true);
    for (int i = 0; i < kNumParams; ++i)
    {
        const auto& param = kParams[(size_t) i];
        const float raw = p.raw ((ParamIndex) i);
        if (! std::isfinite (raw) || raw < param.start || raw > param.end)
            failWith (juce::String (param.id) + " left at " + juce::String (raw));
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 32; ++i)
            rig->io.setSample (ch, i, (float) ((i * 5 + ch) % 11) / 11.0f - 0.5f);
    p.processBlock (rig->io, rig->midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 32; ++i)
            if (! std::isfinite (rig->io.getSample (ch, i)))
                failWith ("non-finite audio after loading a preset file");
    return 0;
}
