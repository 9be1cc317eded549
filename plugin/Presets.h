#pragma once
// The factory preset bank. A preset is a short list of values applied on top of
// the defaults; the bank remembers the last preset applied as the `preset`
// property of the parameter tree, so it travels with the plug-in state.
//
// Message thread (or whichever thread the host uses for program changes); the
// audio thread never touches the bank.

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

namespace presets
{
struct Value
{
    juce::String id;
    float value = 0.0f; // in the parameter's own units
};

struct Preset
{
    juce::String category;
    juce::String name;
    std::vector<Value> values;
};

std::vector<Preset> factoryPresets();

class Bank
{
public:
    Bank (juce::AudioProcessorValueTreeState& state, std::vector<Preset> presets);

    // Returns every preset-controlled parameter to its default, applies the
    // preset's values, each as one complete host gesture, and records the index.
    void load (int index);

    // Normalised values of the preset-controlled parameters, in host order.
    std::vector<float> values() const;

    // The index of the last preset applied, or -1.
    int current() const;

    int size() const { return (int) presets.size(); }
    juce::String programName (int index) const;

    juce::AudioProcessorValueTreeState& state;
    const std::vector<Preset> presets;
    juce::StringArray excluded;
    std::vector<float> snapshot;
};
} // namespace presets
