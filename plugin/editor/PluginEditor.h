#pragma once
// The plug-in window: a fixed 1112 x 560 rack panel. Every control is bound to
// one parameter; what moves by itself (status read-out, meters, echo glow,
// captions) is polled from the processor on a 33 ms timer. Message thread only.

#include "PluginProcessor.h"
#include "editor/EchoMap.h"
#include "editor/PresetBar.h"
#include "uikit/UiKit.h"

class DelayEditor : public juce::AudioProcessorEditor,
                    public juce::Timer
{
public:
    explicit DelayEditor (DelayProcessor&);
    ~DelayEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // The rack-panel finish this editor paints with, in the kit's skin record.
    static void installPanelSkin();

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    DelayProcessor& delayProcessor;
    ui::VantorLook look;

    juce::ToggleButton compareButton { "COMPARE" };
    juce::ToggleButton matchButton { "GAIN MATCH" };
    std::unique_ptr<ButtonAttachment> compareAttachment;
    std::unique_ptr<ButtonAttachment> matchAttachment;

    EchoMap echoMap;
    ui::Segmented modeSelector;
    ui::Segmented stereoSelector;
    juce::ToggleButton syncButton { "SYNC" };
    std::unique_ptr<ButtonAttachment> syncAttachment;

    ui::Knob timeMsKnob, timeDivKnob, feedbackKnob, offsetKnob;
    ui::Knob hpfKnob, lpfKnob, driveKnob, panKnob;
    ui::Knob modKnob, pitchKnob, diffuseKnob, duckKnob;

    juce::ToggleButton reverseButton { "REVERSE" };
    juce::ToggleButton holdButton { "HOLD" };
    std::unique_ptr<ButtonAttachment> reverseAttachment;
    std::unique_ptr<ButtonAttachment> holdAttachment;

    ui::LevelMeter inMeter { "IN" };
    ui::LevelMeter outMeter { "OUT" };
    ui::Knob mixKnob, widthKnob, outputKnob;

    juce::Rectangle<int> timeArea, toneArea, creativeArea, masterArea, statusArea;
    juce::String statusText;
    bool syncShown = true;

    std::unique_ptr<presets::PresetBar> presetBar;

private:
    // Lets users actually see the tooltips the controls carry.
    juce::TooltipWindow tooltipWindow { this, 600 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayEditor)
};
