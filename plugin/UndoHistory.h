#pragma once
// Undo and redo of what the user does in the editor. One step per gesture: from the
// first gesture that begins to the last that ends (a whole knob drag, a typed value,
// a click on a switch), covering only the parameters those gestures touched, so host
// automation running meanwhile is neither recorded nor undone. A preset load, an A/B
// switch or copy is one step too, with what was loaded and the A/B slots. Changes the
// plug-in makes itself (gestures::PluginMade) and those a host makes are not recorded:
// host automation is the host's to undo. Kept for the life of the instance, never
// saved; a restored state starts it afresh.
//
// Message thread; clear() may come from any thread (a host restoring a state).

#include "AbSlots.h"
#include "Presets.h"

#include <deque>
#include <mutex>

class UndoHistory : private juce::AudioProcessorParameter::Listener
{
public:
    UndoHistory (presets::Bank& bank, AbSlots& ab);
    ~UndoHistory() override;

    static constexpr size_t kMaxSteps = 200;

    // Runs something the editor does as a whole (a preset load, an A/B switch or
    // copy) and keeps it as one step.
    template <typename Action>
    void perform (Action&& action)
    {
        finishGesture();
        auto before = capture();
        action();
        record (std::move (before), capture(), true);
    }

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    void clear();

    // Closes a gesture left open (a control that went away in mid-drag): what it
    // changed so far becomes a step.
    void finishGesture();

private:
    struct Moment
    {
        std::vector<float> values; // every parameter, normalised
        presets::Loaded loaded;
        AbSlots::State ab;
    };

    struct Step
    {
        Moment before, after;
        std::vector<bool> touched; // the parameters the step sets
        bool session = false;      // it also puts back what was loaded and the A/B slots
    };

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override;

    Moment capture() const;
    void record (Moment before, Moment after, bool session);
    void go (const Step&, bool back);
    // Takes the last step of one stack, goes back (or forward) over it, keeps it on the other.
    void move (std::deque<Step>& from, std::deque<Step>& to, bool back);

    presets::Bank& bank;
    AbSlots& ab;
    juce::Array<juce::AudioProcessorParameter*> params;

    // The gesture being made: how deep each parameter's gestures are, and the moment
    // it began.
    std::vector<int> depth;
    std::vector<bool> touched;
    int openGestures = 0;
    Moment pending;

    mutable std::mutex lock; // the two stacks
    std::deque<Step> undoSteps, redoSteps;
};
