#pragma once
// The factory preset bank. A preset is a short list of values applied on top of
// the defaults; the bank remembers the last preset applied as the `preset`
// property of the parameter tree, so it travels with the plug-in state.
//
// Message thread (or whichever thread the host uses for program changes); the
// audio thread never touches the bank.

#include <juce_audio_processors/juce_audio_processors.h>
#include <mutex>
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

struct UserPreset;

// Sets a parameter as one complete host gesture.
void applyAsGesture (juce::RangedAudioParameter&, float normalised);

// Whether values differ from a snapshot taken at a load (normalised values, compared
// over their common length; an empty snapshot never differs).
bool differsFrom (const std::vector<float>& snapshot, const std::vector<float>& values);

// Where the settings the instance holds came from, and whether they were changed since.
struct Loaded
{
    enum class Source { none, factory, user, file };

    Source source = Source::none;
    int index = -1;      // a factory preset's index
    juce::String name;   // a user or file preset's name
    juce::String folder; // a user preset's folder
    juce::File file;     // a user or file preset's file, when known in this session

    // Normalised values of the preset-controlled parameters right after the load;
    // `edited` carries the word of a saved state or an A/B slot that the settings had
    // been changed, which holds until the next load.
    std::vector<float> snapshot;
    bool edited = false;
};

// What a state keeps of `Loaded`, as attributes of its root (and of an A/B slot):
// `preset` (a factory preset's index; the root's is the parameter tree's own),
// `preset_source` ("user" or "file"), `preset_name`, `preset_folder` and
// `preset_edited` ("1"). Nothing is written for what a default session holds, so its
// state stays as it always was.
void writeLoaded (juce::XmlElement&, const Loaded&, bool edited, bool withIndex);
// Reads them back; a factory index outside the bank's `size` reads as nothing loaded.
Loaded readLoaded (const juce::XmlElement&, int size);
// Removes them from an element.
void removeLoaded (juce::XmlElement&);

class Bank
{
public:
    Bank (juce::AudioProcessorValueTreeState& state, std::vector<Preset> presets);

    // Returns every preset-controlled parameter to its default, applies the
    // preset's values, each as one complete host gesture, and records the index.
    void load (int index);

    // Loads a preset read from a file the same way: every preset-controlled parameter
    // the file does not name takes its default. The switches a load leaves alone
    // (`excluded`) keep their values unless `withExcluded`, which applies the file's.
    void load (const UserPreset&, Loaded::Source, const juce::File&, bool withExcluded = false);

    // The current settings as a preset file holds them: every parameter, in table order.
    UserPreset capture (const juce::String& name, const juce::String& folder) const;

    // Normalised values of the preset-controlled parameters, in host order.
    std::vector<float> values() const;

    // The index of the last factory preset applied, or -1 (what hosts see as the program).
    int current() const;

    // What was loaded last, and whether the sound has been changed since.
    Loaded loaded() const;
    bool edited() const;
    // Puts back what a slot, an undo step or a saved state says was loaded (a factory
    // preset's index included, as the host's program).
    void setLoaded (const Loaded&);
    // After a save or a rename: the settings now are that user preset, unchanged.
    void savedAs (const juce::String& name, const juce::String& folder, const juce::File&);

    bool isExcluded (int paramIndex) const;

    int size() const { return (int) presets.size(); }
    juce::String programName (int index) const;

    juce::AudioProcessorValueTreeState& state;
    const std::vector<Preset> presets;
    juce::StringArray excluded;

private:
    void setIndex (int index);

    mutable std::mutex lock; // guards `last`: hosts save and load on threads of their own
    Loaded last;
};
} // namespace presets
