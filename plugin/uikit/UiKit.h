#pragma once

// The editor's visual vocabulary: palette, skin record, fonts, image drawing,
// the look-and-feel, the knob / selector / meter widgets and the painters of
// the panel's recurring surfaces. Everything here runs on the message thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "JuceCompat.h"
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
};

// ---- widgets
// A captioned rotary control bound to one parameter of the tree.
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& paramId,
          const juce::String& caption, juce::Colour accent, bool bipolar);
    ~Knob() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider slider;

private:
    juce::String caption;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

// A row of push-plates choosing one entry of a choice parameter.
class Segmented : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    Segmented (juce::RangedAudioParameter& param, const juce::StringArray& labels, juce::Colour accent);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    int getSelected() const noexcept { return selected; }
    int getHover() const noexcept { return hover; }

private:
    juce::StringArray labels;
    juce::Colour accent;
    int selected = 0;
    int hover = -1;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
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
