#include "Presets.h"
#include "Parameters.h"

namespace presets
{
namespace
{
Value v (ParamIndex p, float value) { return { paramId (p), value }; }

void applyAsGesture (juce::RangedAudioParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValue (normalised);
    p.sendValueChangedMessageToListeners (normalised);
    p.endChangeGesture();
}

const juce::Identifier kPresetProperty { "preset" };

// The lock the parameter tree takes to save and restore its state. JUCE keeps it
// private; an explicit instantiation may name a private member, which hands it over.
using TreeLock = juce::CriticalSection juce::AudioProcessorValueTreeState::*;
TreeLock treeLock();
template <TreeLock member>
struct TreeLockAccess
{
    friend TreeLock treeLock() { return member; }
};
template struct TreeLockAccess<&juce::AudioProcessorValueTreeState::valueTreeChanging>;
} // namespace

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

Bank::Bank (juce::AudioProcessorValueTreeState& s, std::vector<Preset> list)
    : state (s), presets (std::move (list))
{
}

void Bank::load (int index)
{
    if (index < 0 || index >= (int) presets.size())
        return;

    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! excluded.contains (ranged->getParameterID()))
                applyAsGesture (*ranged, ranged->getDefaultValue());

    for (const auto& value : presets[(size_t) index].values)
        if (auto* p = state.getParameter (value.id))
            applyAsGesture (*p, p->convertTo0to1 (value.value));

    {
        // A state save on another thread copies the tree meanwhile.
        const juce::ScopedLock lock (state.*treeLock());
        state.state.setProperty (kPresetProperty, index, nullptr);
    }
    snapshot = values();

    // Lets the host follow: its program, and the values it reads back.
    state.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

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
    const juce::ScopedLock lock (state.*treeLock());
    const auto* v = state.state.getPropertyPointer (kPresetProperty);
    return v != nullptr ? (int) *v : -1;
}

juce::String Bank::programName (int index) const
{
    if (index < 0 || index >= (int) presets.size())
        return {};
    const auto& p = presets[(size_t) index];
    return p.category + ": " + p.name;
}
} // namespace presets
