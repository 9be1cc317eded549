#pragma once
// The LED echo-pattern display: a picture of the echoes the current settings
// produce, drawn from parameter values alone; its glow follows the wet level.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class DelayProcessor;

class EchoMap : public juce::Component
{
public:
    explicit EchoMap (DelayProcessor& processor);
    void paint (juce::Graphics&) override;

    DelayProcessor& delayProcessor;
    float activity = 0.0f; // 0..1, written by the editor's timer

    // The caption row shares its width: the time text keeps its measured width at
    // the right, the caption gets what is left less two spaces (its own separators' width),
    // and shrinks or ellipsises there.
    struct CaptionLayout
    {
        juce::Rectangle<float> caption, time;
    };
    static CaptionLayout captionLayout (juce::Rectangle<float> row, const juce::Font&, const juce::String& timeText);

private:
    // The window under the plot and the glass over it never change between ticks,
    // so they are drawn once per size, scale and LED colour and then composited:
    // the display repaints 30 times a second.
    struct Layers
    {
        juce::Image window, glass;
        int width = 0, height = 0;
        float scale = 0.0f;
        juce::Colour led;
    };
    const Layers& layersFor (float scale);
    Layers layers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EchoMap)
};
