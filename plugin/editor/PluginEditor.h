#pragma once
// The plug-in window: a 1112 x 560 rack panel, drawn at 75 to 200 % of that size.
// Every control is bound to one parameter; what moves by itself (status read-out,
// meters, echo glow, captions) is polled from the processor on a 33 ms timer.
// Message thread only.

#include "PluginProcessor.h"
#include "editor/AbUndoBar.h"
#include "editor/Dialogs.h"
#include "editor/EchoMap.h"
#include "editor/PresetActions.h"
#include "editor/PresetBar.h"
#include "uikit/UiKit.h"

class DelayEditor : public juce::AudioProcessorEditor,
                    public juce::Timer,
                    public juce::FileDragAndDropTarget
{
public:
    static constexpr int kPanelWidth = 1112, kPanelHeight = 560;

    explicit DelayEditor (DelayProcessor&);
    ~DelayEditor() override;

    // The editor itself only fills what the scaled panel leaves uncovered (a host
    // that ignores the aspect ratio); the panel paints itself through paintPanel.
    void paint (juce::Graphics&) override;
    // Scales the panel to the editor's size and remembers that size in the processor.
    void resized() override;
    void timerCallback() override;

    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; other keys go on to the host.
    bool keyPressed (const juce::KeyPress&) override;
    // A click anywhere on the panel gives the editor the keyboard, unless a control in
    // it has it already, so the undo keys work after any click.
    void mouseDown (const juce::MouseEvent&) override;

    // A preset file dropped on the editor is loaded (and offered to the presets).
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Resizes the editor to this zoom of its panel (clamped to 75..200 %).
    void setZoom (float newZoom);
    float getZoom() const noexcept { return shownZoom; }

    // The panel's painting and layout, in panel coordinates (1112 x 560).
    void paintPanel (juce::Graphics&);
    void layOutPanel();

    // The status window's font for a text: shrunk to fit the window when needed.
    static juce::Font statusFont (const juce::String& text, juce::Rectangle<float> window);

    // The size choices offered on the panel's background, the current one ticked;
    // item IDs are the sizes in percent.
    juce::PopupMenu buildSizeMenu() const;
    void showSizeMenu (juce::Point<int> screenPosition);

    // The rack-panel finish this editor paints with, in the kit's skin record.
    static void installPanelSkin();

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    DelayProcessor& delayProcessor;
    ui::VantorLook look;

    // The rack panel at its own size: every control is its child, and the editor
    // scales it as a whole, so the layout is the same at every size and everything
    // is drawn at the screen's resolution.
    class Panel : public juce::Component
    {
    public:
        explicit Panel (DelayEditor& owner);
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;

    private:
        DelayEditor& editor;
    };
    Panel panel { *this };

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

    // The notice line and the preset commands' dialogs lie on the panel, above everything.
    dialogs::Notice notice;
    std::unique_ptr<PresetActions> presetActions;
    std::unique_ptr<presets::PresetBar> presetBar;
    AbUndoBar abUndoBar { delayProcessor };

private:
    struct DeviceImage
    {
        juce::Image image;
        float scale = 0.0f;
    };
    DeviceImage plate; // the rack plate made for the scale it was last painted at

    float shownZoom = zoom::kDefault;   // the panel's scale, from the editor's size
    float zoomSeen = zoom::kDefault;    // the processor's zoom last applied or stored

    // Lets users actually see the tooltips the controls carry; on the panel, so
    // they grow with it.
    juce::TooltipWindow tooltipWindow { &panel, 600 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayEditor)
};
