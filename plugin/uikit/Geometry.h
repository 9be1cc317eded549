#pragma once

// The numbers behind the kit's drawing, as plain functions of sizes and
// values, so the painting code only issues the calls and the arithmetic can be
// checked without pixels.

#include <juce_graphics/juce_graphics.h>

namespace art
{
// Where the nine pieces of a nine-slice drawing come from and go to. Index 0,
// 1, 2 is left (top), middle, right (bottom).
struct NineSlice
{
    float dstX[4] {}, dstY[4] {};   // destination column and row edges
    int srcX[4] {}, srcY[4] {};     // source column and row edges, image pixels
    float scaleX[3] {}, scaleY[3] {};
    bool column[3] {}, row[3] {};   // which columns and rows are drawn

    juce::Rectangle<int> sourceCell (int col, int r) const
    {
        return { srcX[col], srcY[r], srcX[col + 1] - srcX[col], srcY[r + 1] - srcY[r] };
    }
};

// Image size W x H, destination rectangle, corner size in image pixels (each
// corner covers half as many logical pixels, the art being drawn at 2x).
NineSlice nineSlice (int imageWidth, int imageHeight, juce::Rectangle<float> dest, int corner);
} // namespace art

namespace ui::geom
{
// ---- rack knob
struct KnobRing
{
    juce::Point<float> centre;
    float radius = 0;      // r: half the smaller side, less 3
    int ticks = 0;         // N
    int middleTick = 0;    // M = N / 2
    float tickRadius = 0;  // R = r - 1.5
    float lo = 0, hi = 0, span = 0;
    float capRadius = 0;   // k = 0.62 r; the knob image shows 100 pixels per k
};

KnobRing knobRing (juce::Rectangle<float> area, float position, bool bipolar);
bool tickLit (const KnobRing&, int index, bool enabled);
float tickDiameter (const KnobRing&, int index);
float tickAngle (const KnobRing&, int index, float startAngle, float endAngle);
// The lowest point the knob draws (its image's shadow), and where its readout starts:
// just under it, so a value reads as its own knob's whatever room the knob has.
float knobFoot (const KnobRing&);
constexpr float kReadoutGap = 2.0f;
// Ticks, pointer and index mark sit on radii measured clockwise from twelve o'clock.
juce::Point<float> onRadius (juce::Point<float> centre, float radius, float angle);

// ---- rack toggle
struct Lamp
{
    float diameter = 0;          // D
    float radius = 0;            // L
    juce::Point<float> centre;   // P
    float imageSide = 0;         // S: lamp_off's lens (0.234 of its width) comes out with radius L
    juce::Rectangle<float> text; // label area
};

Lamp toggleLamp (float width, float height);

// ---- segmented selector
int segmentIndex (int x, int width, int count);
juce::Rectangle<float> segmentWell (float width, float height);
juce::Rectangle<float> segmentCell (juce::Rectangle<float> well, int index, int count);

// ---- level meter
struct Meter
{
    juce::Rectangle<float> label, bar;
    int segments = 0;
    float pitch = 0;
};

Meter meterLayout (float width, float height);
float meterSegmentLevel (int index, int segments);
juce::Colour meterSegmentColour (float segmentLevelDb, bool lit);
juce::Rectangle<float> meterSegment (const Meter&, int index);

// ---- section title band
struct SectionTitle
{
    juce::Rectangle<float> title;
    juce::Rectangle<float> subtitle;   // empty when the subtitle does not fit
    bool showSubtitle = false;
};

// Title and subtitle widths are the measured text widths in their fonts.
SectionTitle sectionTitle (juce::Rectangle<float> area, float titleWidth, float subtitleWidth);
} // namespace ui::geom
