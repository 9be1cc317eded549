#pragma once

// The editor's visual vocabulary: palette, skin record, fonts, image drawing,
// the look-and-feel, the knob / selector / meter widgets and the painters of
// the panel's recurring surfaces. Everything here runs on the message thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "JuceCompat.h"
#include "Parameters.h"
#include "uikit/Geometry.h"

namespace ui
{
namespace colours
{
inline const juce::Colour well     { 0xFF0A0A0A };
inline const juce::Colour text     { 0xFFEEE2C9 };
inline const juce::Colour dim      { 0xFFA69A87 };
inline const juce::Colour copper   { 0xFFC8925E };
inline const juce::Colour lamp     { 0xFFFFB84D };
inline const juce::Colour echo     { 0xFFFFB347 };
inline const juce::Colour tone     { 0xFF7FDCA6 };
inline const juce::Colour creative { 0xFFC79BF2 };
inline const juce::Colour master   { 0xFFD9B98C };
inline const juce::Colour compare  { 0xFFFF6B5B };
} // namespace colours

// The panel finish. One record per process; the editor installs its values
// once at construction, before anything is painted.
struct RackSkin
{
    bool rackPlate = false;
    bool lightPlate = false;
    juce::Colour ink { 0xFFEEE2C9 };
    juce::Colour inkDim { 0xFFA69A87 };
    juce::Colour accent { 0xFF6EC8FF };
    juce::Colour led { 0xFFFF4A2A };
    juce::Colour pointer { 0xFFF2EBDC };
    juce::Image plate;   // empty: the panel uses the embedded rack plate
};

RackSkin& skin();

juce::Font uiFont (float size, bool bold);
juce::Font engraved (float size, bool bold, float extraKerning);
juce::Colour plateInk();
juce::Colour plateInkDim();

// Panel lettering is in capitals, but units keep their case: «MATCH -0.2 dB».
juce::String panelLettering (const juce::String& text);

// The font made just small enough for the text to fit the width, never below
// minHeight; at that floor whatever still does not fit is for the caller to
// ellipsise. A text that fits keeps the font as it is.
juce::Font fittedFont (juce::Font font, const juce::String& text, float width, float minHeight);

// ---- surface painters
void plateText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                juce::Justification, juce::Font, juce::Colour);
// One rack-ear slot with its screw, centred on the point. Shared with the
// editor's panel painting, which is its only user.
void rackSlot (juce::Graphics&, juce::Point<float> centre);
void paintSection (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title,
                   const juce::String& subtitle, juce::Colour accent);
void paintLedWindow (juce::Graphics&, juce::Rectangle<float> glass);
void paintLedGlass (juce::Graphics&, juce::Rectangle<float> glass);

// What the child's parent paints under it, drawn at the given device scale into an
// image of the child's size (transparent without a parent). A child that repaints
// many times a second keeps this and draws opaque, so the parent is not painted
// again beneath it. Only the parent's own painting is captured, not siblings.
juce::Image parentBackdrop (juce::Component& child, float scale);

// Draws an image made at this device scale from the current origin, one image
// pixel on one device pixel. Where the origin falls between device pixels the
// image goes to the nearest one rather than being resampled: as sharp as it was
// made, and a plain copy.
void drawDeviceLayer (juce::Graphics&, const juce::Image& layer, float scale);

// ---- look-and-feel: rack knobs and toggles, panel colours for stock controls
class VantorLook : public juce::LookAndFeel_V4
{
public:
    VantorLook();
    ~VantorLook() override = default;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    // A knob's readout sits right under its ring, however tall the knob's area.
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Popup menus (the preset list, the size menu) in the panel's colours and font.
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    // The ring round the control that has the keyboard's focus.
    void drawFocusRing (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);
};

// ---- what every control bound to a parameter shares

// One user action as one host gesture, so a host records one automation edit and
// undo takes it back in one step. A press opens it and its release closes it; keys
// and the wheel keep it open while they go on and close it after a pause, so a run
// of detents or key presses is one edit.
class GestureSpan : private juce::Timer
{
public:
    GestureSpan (std::function<void()> begin, std::function<void()> end);
    ~GestureSpan() override;

    void open();            // a press: ends a running key or wheel edit first
    void openUntilPause();  // a key or a detent: closes kPauseMs after the last one
    void close();
    bool isOpen() const noexcept { return opened; }

    static constexpr int kPauseMs = 500;

private:
    void timerCallback() override { close(); }

    std::function<void()> begin, end;
    bool opened = false;
};

// Whole steps from one wheel event: a notched wheel moves one step per detent
// whatever its platform's delta, a smooth one (trackpad) adds up its travel in
// `travel` and steps each time it has moved a detent's worth.
int wheelSteps (const juce::MouseWheelDetails&, double& travel);

// Keys a control reads are plain or shifted; with Ctrl, Alt or Cmd they are the
// host's shortcuts.
bool isHostShortcut (const juce::KeyPress&);

// The control's right-click menu: ours first ("Reset to default", "Type a value…"
// where the control has a readout), then what the host offers for the parameter
// (automation, MIDI learn) where it offers anything; the host is asked through the
// editor the control sits in.
juce::PopupMenu controlMenu (juce::Component& control, const juce::AudioProcessorParameter*,
                             std::function<void()> reset, std::function<void()> typeValue);
void showControlMenu (juce::Component& control, juce::PopupMenu menu);

// Draws the focus ring through the control's look (a plain outline in other looks).
void drawFocusRing (juce::Graphics&, juce::Component& control, juce::Rectangle<float> area, float cornerSize);

// When a control shows its focus ring: as browsers do, when the keyboard brought the
// focus to it or used it, not after a click. The controls derive from it.
class FocusRing
{
public:
    explicit FocusRing (juce::Component& c) : control (c) {}
    virtual ~FocusRing() = default;

    void focusArrived (juce::Component::FocusChangeType);
    void usedByPointer() { byKeyboard = false; }
    void usedByKeyboard();
    bool showsFocusRing() const { return byKeyboard && control.hasKeyboardFocus (true); }

private:
    juce::Component& control;
    bool byKeyboard = false;
};

// ---- widgets
// The rotary control of a Knob: JUCE's slider for its value, range, drawing and
// readout, with the panel's hands on it. Drag up or right to raise it, 10x finer with
// Shift or Ctrl/Cmd; double-click, Alt-click or Ctrl/Cmd-click (without dragging)
// for the default; the wheel, the arrows (finer with Shift), Page Up/Down (x10),
// Home/End, Delete/Backspace (default), Enter (type a value); Space steps a choice.
// The readout shows the value while it moves and takes typed values; right-click
// opens the control's menu. Each action is one gesture on the parameter.
class KnobSlider : public juce::Slider,
                   public FocusRing
{
public:
    KnobSlider();
    ~KnobSlider() override;

    // Takes up the parameter the attachment has set the slider up for; `info` gives
    // its text and step rules (nullptr: plain numbers, steps of the slider's grid).
    void bind (juce::RangedAudioParameter&, const ParamInfo*);
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    void resetToDefault();
    void typeValue();                      // opens the readout for typing
    void step (int steps, bool fine);      // as keys and detents do
    void setValueAsGesture (double);       // one complete gesture, when it changes anything
    double stepSize() const;               // one step up from here (down at the top)
    void endGesture() { gesture.close(); } // ends a key or wheel edit before its pause
    bool isInGesture() const noexcept { return gesture.isOpen(); }
    juce::PopupMenu buildMenu();

    // What a typed text sets: the value it names, clamped; the current value when it
    // names none.
    double valueForText (const juce::String&);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void paintOverChildren (juce::Graphics&) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    class Readout;
    void stepTo (double target);
    double onGrid (double) const;
    bool isAt (double) const;
    juce::Label* findReadout() const;

    juce::RangedAudioParameter* parameter = nullptr;
    const ParamInfo* info = nullptr;
    std::unique_ptr<juce::Slider::ScopedDragNotification> drag;
    GestureSpan gesture;
    std::unique_ptr<Readout> readoutListener;

    struct Press
    {
        bool active = false, fine = false, moved = false, resetDone = false, resetOnRelease = false;
        juce::Point<float> anchor;
        double anchorProportion = 0.0, proportion = 0.0;
    } press;

    double wheelTravel = 0.0;
    juce::Time lastWheelTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};

// A captioned rotary control bound to one parameter of the tree.
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& paramId,
          const juce::String& caption, juce::Colour accent, bool bipolar);
    ~Knob() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    KnobSlider slider;

private:
    juce::String caption;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

// A row of push-plates choosing one entry of a choice parameter. A click picks a
// plate; the arrows and the wheel step through them, Home/End go to the ends, Space
// steps round, Delete/Backspace and the right-click menu reset it.
class Segmented : public juce::Component,
                  public juce::SettableTooltipClient,
                  public FocusRing
{
public:
    Segmented (juce::RangedAudioParameter& param, const juce::StringArray& labels, juce::Colour accent);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    int getSelected() const noexcept { return selected; }
    int getHover() const noexcept { return hover; }
    juce::RangedAudioParameter& getParameter() const noexcept { return param; }

    void choose (int index);               // one complete gesture
    void step (int steps, bool wrap);      // as keys and detents do
    void resetToDefault();
    void endGesture() { gesture.close(); }
    juce::PopupMenu buildMenu();

private:
    juce::RangedAudioParameter& param;
    juce::StringArray labels;
    juce::Colour accent;
    int selected = 0;
    int hover = -1;
    juce::ParameterAttachment attachment;
    GestureSpan gesture;
    double wheelTravel = 0.0;
    juce::Time lastWheelTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};

// A latching lamp button bound to a switch parameter: a click, Space or Enter
// toggles it, Delete/Backspace and the right-click menu reset it. Its caption may
// change with its state («HOLDING»); its accessible title is set by its owner.
class Switch : public juce::ToggleButton,
               public FocusRing
{
public:
    Switch (juce::RangedAudioParameter& param, const juce::String& caption);

    juce::RangedAudioParameter& getParameter() const noexcept { return param; }
    void resetToDefault();
    juce::PopupMenu buildMenu();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    juce::RangedAudioParameter& param;
    juce::ButtonParameterAttachment attachment;
    bool menuPress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Switch)
};

// A labelled horizontal LED-segment meter. The owner writes levelDb and repaints,
// or calls show(), which repaints only when the level lights another segment.
// It draws opaque: what its parent paints under it is part of its static layer
// (track, unlit segments, label), kept per place, size and scale.
class LevelMeter : public juce::Component
{
public:
    explicit LevelMeter (const juce::String& labelText);

    void paint (juce::Graphics&) override;
    void show (float db);

    juce::String label;
    float levelDb = -60.0f;

private:
    struct Layer
    {
        juce::Image image;
        juce::Rectangle<int> bounds;
        float scale = 0.0f;
        juce::String label;
    };
    Layer layer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace ui

namespace art
{
// Draws the image in nine pieces so its corners keep their size: each corner
// piece covers half the corner size in logical pixels (the art is 2x).
void nine (juce::Graphics&, const juce::Image&, juce::Rectangle<float> dest, int corner);
// Fills the area with the image repeated at half scale, a tile corner at the origin.
void tile (juce::Graphics&, const juce::Image&, juce::Rectangle<float> area, juce::Point<float> origin);

// The same image made for a device scale: one of its pixels per device pixel where
// the image, being 2x art, is drawn at half scale (so rescaled by 0.5 x scale).
juce::Image forDevice (const juce::Image&, float scale);
// Fills the area with an image made by forDevice for this scale, repeated, a tile
// corner at the origin (to the nearest device pixel): what tile() draws, as a plain
// copy per pixel instead of a resampled one.
void tileForDevice (juce::Graphics&, const juce::Image& deviceImage, float scale,
                    juce::Rectangle<float> area, juce::Point<float> origin);

// The embedded PNG of that resource name ("rack_knob_png"), decoded through the
// framework's image cache; invalid when there is no such image.
juce::Image embedded (const char* resourceName);
} // namespace art
