#pragma once
// The LED echo-pattern display: a picture of the echoes the current settings
// produce, drawn from parameter values alone; its glow follows the wet level.
// Message thread only.

#include "editor/EditorModel.h"
#include <juce_gui_basics/juce_gui_basics.h>

class DelayProcessor;

class EchoMap : public juce::Component
{
public:
    explicit EchoMap (DelayProcessor& processor);
    void paint (juce::Graphics&) override;

    // The timer's tick: takes the new glow and repaints when the picture would
    // change (settings, tempo or a visible step of the glow).
    void update (float newActivity);

    DelayProcessor& delayProcessor;
    float activity = 0.0f; // 0..1, written by the editor's timer

    // The caption row shares its width: the time text keeps its measured width at
    // the right; the caption gets what is left less two spaces (as wide as its own
    // separators), and shrinks or ellipsises there.
    struct CaptionLayout
    {
        juce::Rectangle<float> caption, time;
    };
    static CaptionLayout captionLayout (juce::Rectangle<float> row, const juce::Font&, const juce::String& timeText);

private:
    // The panel under the display, the window with what never moves on it, and
    // the glass over it are drawn once per place, size, scale and LED colour, then
    // composited: the display repaints 30 times a second while audio plays, and
    // being opaque it spares the panel's painting beneath it.
    struct Layers
    {
        juce::Image plain;  // panel, window, grid, centre line, labels, dry marker
        juce::Image glass;
        juce::Image glazed; // plain with the glass over it
        juce::Rectangle<int> bounds;
        float scale = 0.0f;
        juce::Colour led;
    };
    const Layers& layersFor (float scale);
    Layers layers;

    // One echo as drawn: its shape, its colour at a glow, the pixels it touches.
    struct Bar
    {
        juce::Path shape;
        juce::Colour colour;
        juce::Rectangle<int> area;
    };
    std::vector<Bar> barsFor (const editor::EchoInputs&, float glow) const;

    editor::EchoInputs shown;   // what the last repaint was asked for
    int shownGlow = -1;         // the glow then, in 1/255 steps

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EchoMap)
};
