// libFuzzer harness for DelayProcessor::setStateInformation. Every input starts
// from the same edited, non-default state, with B in use. A blob the processor must
// refuse leaves every parameter, the preset index, what was loaded, the A/B slots and
// the editor's size as they were; an accepted one leaves every parameter inside its
// range and the size within its limits, saves and restores to itself (slots and all),
// and the processor still makes finite audio, also after switching slots.
#include "PluginProcessor.h"
#include "PresetFile.h"
#include "StateXml.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    DelayProcessor p;
    juce::MemoryBlock baseline;
    juce::AudioBuffer<float> io { 2, 32 };
    juce::MidiBuffer midi;

    Rig()
    {
        p.prepareToPlay (48000.0, 32);
        p.setCurrentProgram (7);
        for (auto [param, value] : { std::pair { pPan, -30.0f }, { pCompare, 1.0f }, { pTimeMs, 777.0f } })
        {
            auto* par = p.apvts.getParameter (paramId (param));
            par->setValueNotifyingHost (par->convertTo0to1 (value));
        }
        p.editorZoom = 1.25f;
        p.ab.switchTo (1);
        p.bank.load ({ "Fuzzed", "Folder", 1, { { "mix", 61.0f } } }, presets::Loaded::Source::user, {});
        auto* fb = p.apvts.getParameter (paramId (pFeedback));
        fb->setValueNotifyingHost (fb->convertTo0to1 (12.0f));
        p.getStateInformation (baseline);
    }

    std::vector<float> values() const
    {
        std::vector<float> v;
        for (auto* param : p.getParameters())
            v.push_back (param->getValue());
        return v;
    }
};

[[noreturn]] void failWith (const std::string& what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what.c_str());
    std::abort();
}

// Whether the processor is meant to take the blob: its XML must be readable by the
// guarded decoder and the root must be the state's tag in any letter case.
bool acceptable (const uint8_t* data, size_t size)
{
    if (size <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return false;
    auto xml = readStateXml (data, (int) size);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("KAVRODelayState");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig(); // lives for the whole run
    auto& p = rig->p;
    if (size > (1u << 20))
        return -1;

    p.setStateInformation (rig->baseline.getData(), (int) rig->baseline.getSize());
    const auto before = rig->values();
    const int presetBefore = p.bank.current();
    const float zoomBefore = p.editorZoom.load();
    const auto loadedBefore = p.bank.loaded();
    const auto slotsBefore = p.ab.state();

    p.setStateInformation (data, (int) size);

    if (! acceptable (data, size))
    {
        if (rig->values() != before)
            failWith ("a refused blob changed a parameter");
        if (p.bank.current() != presetBefore)
            failWith ("a refused blob changed the preset index");
        if (p.editorZoom.load() != zoomBefore)
            failWith ("a refused blob changed the editor's size");
        const auto loaded = p.bank.loaded();
        if (loaded.source != loadedBefore.source || loaded.name != loadedBefore.name || loaded.folder != loadedBefore.folder)
            failWith ("a refused blob changed what was loaded");
        const auto slots = p.ab.state();
        if (slots.active != slotsBefore.active || slots.used != slotsBefore.used || slots.other.values != slotsBefore.other.values)
            failWith ("a refused blob changed the A/B slots");
        return 0;
    }

    for (int i = 0; i < kNumParams; ++i)
    {
        const auto& param = kParams[(size_t) i];
        const float raw = p.raw ((ParamIndex) i);
        if (! std::isfinite (raw) || raw < param.start || raw > param.end)
            failWith (std::string ("an accepted blob left ") + param.id + " at " + std::to_string (raw));
    }
    if (p.getCurrentProgram() < 0 || p.getCurrentProgram() >= p.getNumPrograms())
        failWith ("the current program is outside the list");
    if (const float z = p.editorZoom.load(); ! (z >= zoom::kMin && z <= zoom::kMax))
        failWith ("an accepted blob left the editor's size at " + std::to_string (z));

    juce::MemoryBlock saved, again;
    p.getStateInformation (saved);
    const auto restored = rig->values();
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    p.getStateInformation (again);
    const auto text = [] (const juce::MemoryBlock& b) { return juce::String::fromUTF8 ((const char*) b.getData() + 8, (int) b.getSize() - 9).toStdString(); };
    if (const auto now = rig->values(); now != restored)
    {
        std::string diff;
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i] != restored[i])
                diff += std::string (" ") + kParams[i].id + " " + std::to_string (restored[i]) + " -> " + std::to_string (now[i]);
        failWith ("an accepted state does not restore to the same values:" + diff + "\n" + text (saved));
    }
    if (saved != again)
        failWith ("saving after a restore gives another state:\n" + text (saved) + "\n" + text (again));

    for (int pass = 0; pass < 2; ++pass)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 32; ++i)
                rig->io.setSample (ch, i, (float) ((i * 7 + ch) % 13) / 13.0f - 0.5f);
        p.processBlock (rig->io, rig->midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 32; ++i)
                if (! std::isfinite (rig->io.getSample (ch, i)))
                    failWith ("non-finite audio after a restore");

        // The other slot a restored state brought is as usable as the first.
        p.ab.switchTo (1 - p.ab.active());
        for (int i = 0; i < kNumParams; ++i)
        {
            const auto& param = kParams[(size_t) i];
            const float raw = p.raw ((ParamIndex) i);
            if (! std::isfinite (raw) || raw < param.start || raw > param.end)
                failWith (std::string ("a restored slot left ") + param.id + " at " + std::to_string (raw));
        }
    }
    return 0;
}
