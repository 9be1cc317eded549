/*
 * Supplies the factory presets, applies factory and file presets to the parameters, and remembers
 * what was loaded. Both loads write parameters as host gestures, then store the source and a
 * snapshot of normalised values in `last`; edited() measures later values against it. The XML
 * functions carry that record without its snapshot, so setLoaded() takes a fresh one. The tree's
 * own lock guards the `preset` property and the bank's mutex guards `last`; neither is held while
 * updateHostDisplay() runs.
 */
#include "Presets.h"
#include "Gestures.h"
#include "Parameters.h"
#include "PresetFile.h"

namespace presets
{
namespace
{
Value v (ParamIndex p, float value) { return { paramId (p), value }; }

const juce::Identifier kPresetProperty { "preset" };

// The lock the parameter tree takes to save and restore its state. JUCE keeps it
// private; an explicit instantiation may name a private member, which hands it over.
using TreeLock = juce::CriticalSection juce::AudioProcessorValueTreeState::*;
// Declared at namespace scope so the bank's methods can find it: a friend defined inside a class
// is otherwise found only through its arguments' types, and this one takes no arguments.
TreeLock treeLock();
template <TreeLock member>
struct TreeLockAccess
{
    friend TreeLock treeLock() { return member; }
};
template struct TreeLockAccess<&juce::AudioProcessorValueTreeState::valueTreeChanging>;
} // namespace

// The tree, saved states and the host's program number hold positions in this list, so moving an
// entry makes a stored index mean another preset: 1 is "Vocal Slap" now. Values are in parameter
// units; "Start" names none, so loading it is a plain reset.
std::vector<Preset> factoryPresets()
{
    return {
        { "Start", "Default", {} },
        { "Vocals", "Vocal Slap", { v (pSync, 0), v (pTimeMs, 110), v (pFeedback, 10), v (pStereo, 0), v (pHpf, 300), v (pLpf, 6000), v (pMix, 18) } },
        { "Vocals", "Quarter Throw", { v (pTimeDiv, 9), v (pFeedback, 35), v (pHpf, 250), v (pDuck, 50), v (pMix, 25) } },
        { "Vocals", "Dotted Eighth", { v (pMode, 0), v (pTimeDiv, 8), v (pStereo, 1), v (pFeedback, 30), v (pDuck, 40), v (pMix, 20) } },
        { "Vocals", "Dreamy Echo", { v (pTimeDiv, 11), v (pFeedback, 50), v (pDiffuse, 50), v (pMod, 40), v (pDuck, 40), v (pMix, 25) } },
        { "BGV", "Wide Doubler", { v (pMode, 2), v (pSync, 0), v (pTimeMs, 25), v (pFeedback, 0), v (pStereo, 2), v (pMod, 40), v (pMix, 30) } },
        { "Bass", "Dub Bass Echo", { v (pTimeDiv, 11), v (pFeedback, 40), v (pHpf, 80), v (pLpf, 2500), v (pDrive, 30), v (pStereo, 0), v (pMix, 15) } },
        { "Guitar", "Guitar Slap", { v (pMode, 2), v (pSync, 0), v (pTimeMs, 130), v (pFeedback, 15), v (pStereo, 0), v (pMix, 25) } },
        { "Guitar", "Ambient Multi-Head", { v (pMode, 3), v (pTimeDiv, 9), v (pFeedback, 55), v (pDiffuse, 50), v (pMod, 30), v (pMix, 30) } },
        { "Guitar", "Lead Guitar Echo", { v (pMode, 2), v (pTimeDiv, 8), v (pFeedback, 35), v (pDuck, 45), v (pMix, 22) } },
        { "Drums", "Snare Echo", { v (pTimeDiv, 6), v (pFeedback, 25), v (pHpf, 400), v (pDuck, 30), v (pMix, 15) } },
        { "Drums", "Lo-Fi Drums", { v (pMode, 4), v (pTimeDiv, 3), v (pFeedback, 20), v (pMix, 20) } },
        { "Keys", "Synth Ping-Pong", { v (pMode, 0), v (pTimeDiv, 6), v (pStereo, 1), v (pFeedback, 45), v (pMix, 25) } },
        { "Keys", "Piano Space", { v (pMode, 2), v (pTimeDiv, 9), v (pFeedback, 25), v (pLpf, 5000), v (pDiffuse, 40), v (pMix, 15) } },
        { "FX", "Dub Spiral", { v (pTimeDiv, 11), v (pFeedback, 85), v (pDrive, 45), v (pMix, 35) } },
        { "FX", "Reverse Swell", { v (pTimeDiv, 9), v (pReverse, 1), v (pFeedback, 40), v (pMix, 35) } },
        { "FX", "Octave Up Echo", { v (pMode, 0), v (pTimeDiv, 8), v (pPitch, 12), v (pFeedback, 40), v (pMix, 25) } },
    };
}

void applyAsGesture (juce::RangedAudioParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValue (normalised);
    p.sendValueChangedMessageToListeners (normalised);
    p.endChangeGesture();
}

// Compares by position, so both lists must come from Bank::values() under the same `excluded`. The
// margin absorbs rounding: 0.5 against 0.50005 counts as equal, against 0.5002 as changed.
bool differsFrom (const std::vector<float>& snapshot, const std::vector<float>& values)
{
    const size_t n = std::min (snapshot.size(), values.size());
    for (size_t i = 0; i < n; ++i)
        if (std::abs (values[i] - snapshot[i]) > 0.0001f)
            return true;
    return false;
}

namespace
{
const char* const kSourceAttribute = "preset_source";
const char* const kNameAttribute = "preset_name";
const char* const kFolderAttribute = "preset_folder";
const char* const kEditedAttribute = "preset_edited";
} // namespace

void writeLoaded (juce::XmlElement& e, const Loaded& l, bool edited, bool withIndex)
{
    using Source = Loaded::Source;
    if (l.source == Source::none)
        return;
    if (l.source == Source::factory)
    {
        if (withIndex)
            e.setAttribute (kPresetProperty, l.index);
    }
    else
    {
        e.setAttribute (kSourceAttribute, l.source == Source::user ? "user" : "file");
        e.setAttribute (kNameAttribute, l.name);
        if (l.folder.isNotEmpty())
            e.setAttribute (kFolderAttribute, l.folder);
    }
    if (edited)
        e.setAttribute (kEditedAttribute, "1");
}

// A user or file source with a usable name wins over a factory index; if the name is empty after
// cleaning, reading falls back to `preset`. The snapshot stays empty for setLoaded() to fill.
Loaded readLoaded (const juce::XmlElement& e, int size)
{
    using Source = Loaded::Source;
    Loaded l;
    const auto source = e.getStringAttribute (kSourceAttribute);
    const auto name = cleanName (e.getStringAttribute (kNameAttribute));
    if ((source == "user" || source == "file") && name.isNotEmpty())
    {
        l.source = source == "user" ? Source::user : Source::file;
        l.name = name;
        l.folder = l.source == Source::user ? cleanName (e.getStringAttribute (kFolderAttribute)) : juce::String();
    }
    else if (e.hasAttribute (kPresetProperty.toString()))
    {
        const int index = e.getIntAttribute (kPresetProperty, -1);
        if (juce::isPositiveAndBelow (index, size))
        {
            l.source = Source::factory;
            l.index = index;
        }
    }
    l.edited = l.source != Source::none && e.getStringAttribute (kEditedAttribute) == "1";
    return l;
}

void removeLoaded (juce::XmlElement& e)
{
    for (const char* name : { kSourceAttribute, kNameAttribute, kFolderAttribute, kEditedAttribute })
        while (e.hasAttribute (name)) // malformed text can repeat one
            e.removeAttribute (name);
}

Bank::Bank (juce::AudioProcessorValueTreeState& s, std::vector<Preset> list)
    : state (s), presets (std::move (list))
{
}

// Takes a position in kParams, unchecked. UndoHistory passes positions in the processor's own
// parameter list, so the two orders must agree.
bool Bank::isExcluded (int paramIndex) const
{
    return excluded.contains (kParams[(size_t) paramIndex].id);
}

// Works in two passes, so a preset-controlled parameter the preset does not name keeps nothing of
// the earlier sound. A named one gets two gestures: with "Vocal Slap", pMix goes to its default
// and then to 18.
void Bank::load (int index)
{
    if (index < 0 || index >= (int) presets.size())
        return;

    {
        // Keeps UndoHistory from taking these gestures for the user's; otherwise one load could
        // leave many single-parameter undo steps.
        const gestures::PluginMade notTheUsers;
        for (auto* p : state.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (! excluded.contains (ranged->getParameterID()))
                    applyAsGesture (*ranged, ranged->getDefaultValue());

        for (const auto& value : presets[(size_t) index].values)
            if (auto* p = state.getParameter (value.id))
                applyAsGesture (*p, p->convertTo0to1 (value.value));
    }

    setIndex (index);
    Loaded now;
    now.source = Loaded::Source::factory;
    now.index = index;
    now.snapshot = values();
    {
        // The mutex is not recursive, so this scope ends before the host is told: a call back into
        // loaded() on this thread would otherwise lock up.
        const std::lock_guard<std::mutex> guard (lock);
        last = std::move (now);
    }

    // Lets the host follow: its program, and the values it reads back.
    state.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

// Sets a parameter once, straight to the file's value or its default. The `preset` property stays
// as it was and no program change is announced: after factory preset 3 and then a file, current()
// still gives 3 while loaded() names the file.
void Bank::load (const UserPreset& preset, Loaded::Source source, const juce::File& file, bool withExcluded)
{
    {
        const gestures::PluginMade notTheUsers;
        for (int i = 0; i < kNumParams; ++i)
        {
            auto* p = state.getParameter (kParams[(size_t) i].id);
            const auto given = std::find_if (preset.values.begin(), preset.values.end(),
                                             [i] (const Value& v) { return v.id == kParams[(size_t) i].id; });
            if (isExcluded (i))
            {
                // An excluded parameter never falls back to its default here: it takes the file's
                // value or stays put.
                if (withExcluded && given != preset.values.end())
                    applyAsGesture (*p, p->convertTo0to1 (given->value));
                continue;
            }
            applyAsGesture (*p, given != preset.values.end() ? p->convertTo0to1 (given->value) : p->getDefaultValue());
        }
    }

    Loaded now;
    now.source = source;
    now.name = preset.name;
    now.folder = source == Loaded::Source::user ? preset.folder : juce::String();
    now.file = file;
    now.snapshot = values();
    const std::lock_guard<std::mutex> guard (lock);
    last = std::move (now);
}

UserPreset Bank::capture (const juce::String& name, const juce::String& folder) const
{
    UserPreset preset;
    preset.name = name;
    preset.folder = folder;
    for (const auto& param : kParams)
        preset.values.push_back ({ param.id, state.getRawParameterValue (param.id)->load() });
    return preset;
}

// Positions shift with `excluded`, so a snapshot taken before that list changes no longer lines up
// with later values.
std::vector<float> Bank::values() const
{
    std::vector<float> out;
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! excluded.contains (ranged->getParameterID()))
                out.push_back (ranged->getValue());
    return out;
}

int Bank::current() const
{
    const juce::ScopedLock treeGuard (state.*treeLock());
    const auto* v = state.state.getPropertyPointer (kPresetProperty);
    return v != nullptr ? (int) *v : -1;
}

void Bank::setIndex (int index)
{
    // A state save on another thread copies the tree meanwhile.
    const juce::ScopedLock treeGuard (state.*treeLock());
    state.state.setProperty (kPresetProperty, index, nullptr);
}

Loaded Bank::loaded() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return last;
}

// Turning a knob and putting it back reads as unedited, because only the snapshot is compared;
// once `last.edited` is set, the answer stays true whatever the values.
bool Bank::edited() const
{
    const auto now = values();
    const std::lock_guard<std::mutex> guard (lock);
    return last.source != Loaded::Source::none && (last.edited || differsFrom (last.snapshot, now));
}

// Changes no parameter. Restore the values before calling it, since an empty snapshot is filled
// from the settings of the moment.
void Bank::setLoaded (const Loaded& given)
{
    // Without the values of the load (a saved state or a slot keeps only the word
    // "edited"), the settings as they stand now are what later edits are measured from.
    auto l = given;
    if (l.snapshot.empty() && l.source != Loaded::Source::none)
        l.snapshot = values();

    // Going from factory preset 5 back to 2 moves the host's program; a user preset, the same
    // index or one outside the bank does not.
    const bool programChanges = l.source == Loaded::Source::factory && l.index != current()
                                && juce::isPositiveAndBelow (l.index, size());
    if (programChanges)
        setIndex (l.index);
    {
        const std::lock_guard<std::mutex> guard (lock);
        last = l;
    }
    if (programChanges)
        state.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

// Touches neither parameters nor disk; the fresh snapshot with `edited` unset makes edited() false
// again.
void Bank::savedAs (const juce::String& name, const juce::String& folder, const juce::File& file)
{
    Loaded now;
    now.source = Loaded::Source::user;
    now.name = name;
    now.folder = folder;
    now.file = file;
    now.snapshot = values();
    const std::lock_guard<std::mutex> guard (lock);
    last = std::move (now);
}

juce::String Bank::programName (int index) const
{
    if (index < 0 || index >= (int) presets.size())
        return {};
    const auto& p = presets[(size_t) index];
    return p.category + ": " + p.name;
}
} // namespace presets
