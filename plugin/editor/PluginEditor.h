#pragma once
// The plug-in window: a 1112 x 560 rack panel, drawn at 75 to 200 % of that size.
// Every control is bound to one parameter; what moves by itself (status read-out,
// meters, echo glow, captions) is polled from the processor on a 33 ms timer.
// Message thread only.

#include "PluginProcessor.h"
#include "editor/AbUndoBar.h"
#include "editor/Dialogs.h"
#include "editor/EchoMap.h"
#include "editor/HostKeys.h"
#include "editor/PresetActions.h"
#include "editor/PresetBar.h"
#include "editor/TapTempo.h"
#include "uikit/UiKit.h"

#include <array>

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
    // Keys the controls left: a dialog's stray keys go to it; Ctrl+Z undoes, Ctrl+Shift+Z
    // and Ctrl+Y redo; T taps the tempo; Tab enters the panel when no control has the
    // keyboard yet; what the editor does not use goes on to the host.
    bool keyPressed (const juce::KeyPress&) override;
    void parentHierarchyChanged() override;

    // One tap of the tap tempo (a click on the status window, or T): the first opens a
    // gesture on the time the series sets, the others set it; the series ends (and its
    // gesture with it) two seconds after its last tap.
    void tap();
    void tap (double nowMs);
    // Ends the series (and its gesture) when its last tap is two seconds old at `nowMs`.
    void endTapSeriesIfOver (double nowMs);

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

    // The size choices offered on the panel's background, the one nearest to the
    // shown size ticked; item IDs are the sizes in percent.
    static constexpr std::array<int, 6> kSizeEntries { 75, 100, 125, 150, 175, 200 };
    static int nearestSizeEntry (float zoom);
    juce::PopupMenu buildSizeMenu() const;
    void showSizeMenu (juce::Point<int> screenPosition);

    // The rack-panel finish this editor paints with, in the kit's skin record.
    static void installPanelSkin();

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
        std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    private:
        DelayEditor& editor;
    };
    Panel panel { *this };

    ui::Switch compareButton;
    ui::Switch matchButton;

    EchoMap echoMap;
    ui::Segmented modeSelector;
    ui::Segmented stereoSelector;
    ui::Switch syncButton;

    ui::Knob timeMsKnob, timeDivKnob, feedbackKnob, offsetKnob;
    ui::Knob hpfKnob, lpfKnob, driveKnob, panKnob;
    ui::Knob modKnob, pitchKnob, diffuseKnob, duckKnob;

    ui::Switch reverseButton;
    ui::Switch holdButton;

    ui::LevelMeter inMeter { "IN" };
    ui::LevelMeter outMeter { "OUT" };
    ui::Knob mixKnob, widthKnob, outputKnob;
    ui::Switch trailsButton;

    // The status window takes clicks for the tap tempo; the panel paints it.
    struct TapArea : juce::Component, juce::SettableTooltipClient
    {
        std::function<void()> onTap;
        void mouseDown (const juce::MouseEvent& e) override
        {
            if (! e.mods.isPopupMenu() && onTap)
                onTap();
        }
    };
    TapArea tapArea;
    editor::TapTempo tapTempo;
    int tapParam = -1; // the parameter a tap series holds a gesture on, or -1

    juce::Rectangle<int> timeArea, toneArea, creativeArea, masterArea, statusArea;
    juce::String statusText;
    bool syncShown = true;

    // The notice line and the preset commands' dialogs lie on the panel, above everything.
    dialogs::Notice notice;
    std::unique_ptr<PresetActions> presetActions;
    std::unique_ptr<presets::PresetBar> presetBar;
    AbUndoBar abUndoBar { delayProcessor };

private:
    void endTapGesture();
    void refreshStatus();

    struct DeviceImage
    {
        juce::Image image;
        float scale = 0.0f;
    };
    DeviceImage plate; // the rack plate made for the scale it was last painted at

    // A click on what takes no keyboard (the plate, the echo map, a meter) gives the
    // keyboard to the editor, away from the control that had it.
    // In a host's window (a VST3's) the click is also what gives the editor's window
    // the focus, and the window hears of it only after the click: JUCE then hands the
    // keyboard back to the control that had it when the window last lost it. So what
    // the click gave the keyboard to takes it back once that has happened.
    struct ClickFocus : juce::MouseListener, private juce::AsyncUpdater
    {
        explicit ClickFocus (DelayEditor& e) : editor (e) {}
        ~ClickFocus() override { cancelPendingUpdate(); }
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void handleAsyncUpdate() override;
        // Whether the focus went back to where it was when the window lost it, away
        // from what the click gave it to.
        bool handedBackByWindow (juce::Component* now) const;
        DelayEditor& editor;
        juce::Component::SafePointer<juce::Component> focusOfClick;
    };
    ClickFocus clickFocus { *this };
    // What a host window of another shape shows around the panel: the plate's own colour.
    static constexpr juce::uint32 kSurroundColour = 0xff0f1e17;

    void takeSizeAfterOpening();

    float shownZoom = zoom::kDefault;   // the panel's scale, from the editor's size
    float sizeAfterOpening = 0.0f;      // the zoom to take once a host has embedded the editor
    float zoomSeen = zoom::kDefault;    // the processor's zoom last applied or stored

    // Lets users actually see the tooltips the controls carry; on the panel, so
    // they grow with it. JUCE on Linux shows tips only while its own window holds the
    // keyboard focus, which a plug-in's window in its host's rarely does (not before
    // it is clicked, not after the host's window came back): here the host's window
    // being where the mouse rests is enough.
    struct PanelTooltips : juce::TooltipWindow
    {
        using juce::TooltipWindow::TooltipWindow;
        juce::String getTipFor (juce::Component&) override;
    };
    PanelTooltips tooltipWindow { &panel, 600 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayEditor)
};
