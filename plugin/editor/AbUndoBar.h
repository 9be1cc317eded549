#pragma once
// The header's small cluster beside the preset bar: the A/B slots (A, B, and a copy
// of the playing slot into the other) over undo and redo. It drives the processor's
// AbSlots and UndoHistory, which outlive the editor, and polls them to stay lit.
// Message thread only.

#include "PluginProcessor.h"
#include "uikit/UiKit.h"

class AbUndoBar : public juce::Component, private juce::Timer
{
public:
    explicit AbUndoBar (DelayProcessor&);
    ~AbUndoBar() override;

    void resized() override;

    // Reads the slots and the history and repaints what changed (the timer does it too).
    void refresh();

    // A small plate with a caption or a drawn icon, lit when it stands for what plays.
    class Plate : public juce::Button
    {
    public:
        enum class Icon { none, undo, redo };
        Plate (const juce::String& caption, Icon icon);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        bool lit = false;

    private:
        Icon icon;
    };

    Plate a { "A", Plate::Icon::none };
    Plate b { "B", Plate::Icon::none };
    Plate copy { "A>B", Plate::Icon::none };
    Plate undo { "", Plate::Icon::undo };
    Plate redo { "", Plate::Icon::redo };

private:
    void timerCallback() override { refresh(); }

    DelayProcessor& processor;
};
