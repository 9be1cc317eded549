/*
 * Turns sizes and values into the rectangles, edges, scales, angles and colours that painting code
 * needs, without drawing or keeping any state. For the knob and the meter a layout function fills
 * a record first, and the per-tick or per-segment functions then read that record by index. The
 * selector works likewise, its well being passed on to the cell function. Sizes that shrink below
 * nothing are mostly clamped to zero, so a tiny control gets empty rectangles instead of negative
 * ones.
 */
#include "uikit/Geometry.h"

#include <algorithm>
#include <cmath>

namespace art
{
NineSlice nineSlice (int imageWidth, int imageHeight, juce::Rectangle<float> dest, int corner)
{
    NineSlice s;
    const auto c = corner;
    // A corner of 48 image pixels covers 24 logical units, so a destination from 0 to 100 gets its
    // column edges at 0, 24, 76 and 100.
    const auto half = 0.5f * (float) c;

    s.dstX[0] = dest.getX();
    s.dstX[1] = dest.getX() + half;
    s.dstX[2] = dest.getRight() - half;
    s.dstX[3] = dest.getRight();
    s.dstY[0] = dest.getY();
    s.dstY[1] = dest.getY() + half;
    s.dstY[2] = dest.getBottom() - half;
    s.dstY[3] = dest.getBottom();

    s.srcX[0] = 0; s.srcX[1] = c; s.srcX[2] = imageWidth - c; s.srcX[3] = imageWidth;
    s.srcY[0] = 0; s.srcY[1] = c; s.srcY[2] = imageHeight - c; s.srcY[3] = imageHeight;

    // What is left between the corners stretches to fill the rest: an image 200 wide with corner
    // 48 has a middle of 104 pixels.
    const auto middleW = imageWidth - 2 * c;
    const auto middleH = imageHeight - 2 * c;

    // The left column and the middle one reach 0.75 logical pixels into their
    // right-hand neighbour (likewise the top and middle rows downwards), so
    // anti-aliased edges at fractional positions never leave a seam.
    auto scale = [] (float size, int source, float overlap)
    {
        // A source size of zero or less gets scale 0 instead of a division by zero; the flags set
        // in the loop below keep such a middle piece from being drawn.
        return source > 0 ? (size + overlap) / (float) source : 0.0f;
    };

    for (int i = 0; i < 3; ++i)
    {
        const auto w = s.dstX[i + 1] - s.dstX[i];
        const auto h = s.dstY[i + 1] - s.dstY[i];
        const auto sourceW = i == 1 ? middleW : c;
        const auto sourceH = i == 1 ? middleH : c;
        const auto overlap = i < 2 ? 0.75f : 0.0f;
        // With the numbers above, the left column scales by 24.75 / 48, the middle by 52.75 / 104
        // and the right by exactly 0.5, as it has no neighbour to run into.
        s.scaleX[i] = scale (w, sourceW, overlap);
        s.scaleY[i] = scale (h, sourceH, overlap);
        // When the destination is narrower than two corners, the middle width comes out negative
        // and that column is skipped.
        s.column[i] = w > 0 && (i != 1 || middleW > 0);
        s.row[i] = h > 0 && (i != 1 || middleH > 0);
    }
    return s;
}
} // namespace art

namespace ui::geom
{
KnobRing knobRing (juce::Rectangle<float> area, float position, bool bipolar)
{
    KnobRing k;
    k.radius = std::min (area.getWidth(), area.getHeight()) * 0.5f - 3.0f;
    k.centre = { area.getX() + 0.5f * area.getWidth(), area.getY() + 0.5f * area.getHeight() };
    // Both counts are odd, so one tick falls exactly on 0.5, where a bipolar arc starts. An area
    // of 80 by 100 gives radius 37, hence 21 ticks with number 10 in the middle.
    k.ticks = k.radius > 34.0f ? 21 : 11;
    k.middleTick = k.ticks / 2;
    k.tickRadius = k.radius - 1.5f;

    const auto origin = bipolar ? 0.5f : 0.0f;
    // The 0.001 margin keeps a tick that lies right on either end lit despite float rounding.
    // Bipolar at 0.75 gives 0.499 to 0.751, which with 11 ticks lights those at 0.5, 0.6 and 0.7.
    k.lo = std::min (position, origin) - 0.001f;
    k.hi = std::max (position, origin) + 0.001f;
    k.span = std::abs (position - origin);
    k.capRadius = 0.62f * k.radius;
    return k;
}

static float tickPosition (const KnobRing& k, int index)
{
    return (float) index / (float) (k.ticks - 1);
}

bool tickLit (const KnobRing& k, int index, bool enabled)
{
    const auto t = tickPosition (k, index);
    // The span test keeps a knob at its origin dark; without it the margin would light the
    // origin's own tick.
    return enabled && k.lo <= t && t <= k.hi && k.span > 0.004f;
}

float knobFoot (const KnobRing& k)
{
    // The knob image shows 100 of its pixels per cap radius, and its shadow's last
    // visible row is 142 pixels below its centre; the tick dots end higher.
    return k.centre.y + 1.42f * k.capRadius;
}

float tickDiameter (const KnobRing& k, int index)
{
    const bool major = index == 0 || index == k.middleTick || index == k.ticks - 1;
    return major ? 2.8f : 2.0f;
}

float tickAngle (const KnobRing& k, int index, float startAngle, float endAngle)
{
    return startAngle + tickPosition (k, index) * (endAngle - startAngle);
}

juce::Point<float> onRadius (juce::Point<float> centre, float radius, float angle)
{
    // Screen y grows downwards, so subtracting the cosine puts angle 0 at the top, and the sine
    // for x makes the angle run clockwise.
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

Lamp toggleLamp (float width, float height)
{
    Lamp l;
    const auto innerH = height - 2.0f;
    l.diameter = juce::jlimit (7.0f, 11.0f, 0.36f * innerH);
    l.radius = 0.5f * l.diameter;
    // Height 28 gives an inner height of 26, a lamp 9.36 across and its centre at x 15.3, y 14;
    // the text then starts at about x 24.
    l.centre = { 1.0f + std::max (12.0f, 0.55f * innerH), 1.0f + 0.5f * innerH };
    l.imageSide = l.radius / 0.234f;

    const auto left = l.centre.x + l.radius + 4.0f;
    const auto right = (width - 1.0f) - 6.0f;
    l.text = { left, 1.0f, std::max (right - left, 0.0f), std::max (innerH, 0.0f) };
    return l;
}

int segmentIndex (int x, int width, int count)
{
    if (count <= 0)
        return -1;
    // Multiplying before dividing keeps the integer maths exact: width 300 with 4 segments puts x
    // 149 in segment 1 and x 150 in segment 2. The clamp catches positions outside the control, as
    // in a drag past its edge.
    return juce::jlimit (0, count - 1, (x * count) / std::max (width, 1));
}

juce::Rectangle<float> segmentWell (float width, float height)
{
    return { 0.5f, 0.5f, std::max (width - 1.0f, 0.0f), std::max (height - 1.0f, 0.0f) };
}

juce::Rectangle<float> segmentCell (juce::Rectangle<float> well, int index, int count)
{
    const auto sw = well.getWidth() / (float) count;
    // Only the well's size is read; the offsets assume its origin at 0.5, as segmentWell() sets
    // it. The count has to be above zero.
    return { 0.5f + (float) index * sw + 2.0f, 3.0f,
             std::max (sw - 4.0f, 0.0f), std::max (well.getHeight() - 5.0f, 0.0f) };
}

Meter meterLayout (float width, float height)
{
    Meter m;
    const auto labelW = std::min (width, 28.0f);
    const auto barW = width - labelW;
    const auto barH = std::min (9.0f, height);
    m.label = { 0.0f, 0.0f, labelW, height };
    m.bar = { labelW, (height - barH) / 2.0f, barW, barH };
    // A bar 120 wide gets 20 segments with a pitch of 6; one 30 wide would get 5, so the floor of
    // 8 applies and the pitch drops to 3.75.
    m.segments = std::max (8, (int) (barW / 6.0f));
    m.pitch = barW / (float) m.segments;
    return m;
}

float meterSegmentLevel (int index, int segments)
{
    // The scale runs from -60 to +6 dB; each segment stands for its middle.
    return ((float) index + 0.5f) * 66.0f / (float) segments - 60.0f;
}

juce::Colour meterSegmentColour (float segmentLevelDb, bool lit)
{
    // With 20 segments of 3.3 dB each, indices 0 to 15 are green, 16 and 17 amber, 18 and 19 red.
    const auto colour = segmentLevelDb > -0.5f ? juce::Colour (0xFFFF4B3A)
                      : segmentLevelDb > -6.0f ? juce::Colour (0xFFFFB84D)
                                               : juce::Colour (0xFF9BE06A);
    if (lit)
        return colour;

    auto quarter = [] (juce::uint8 v) { return (juce::uint8) (v / 4); };
    return juce::Colour (quarter (colour.getRed()), quarter (colour.getGreen()),
                         quarter (colour.getBlue()), (juce::uint8) 0x8C);
}

juce::Rectangle<float> meterSegment (const Meter& m, int index)
{
    return { m.bar.getX() + (float) index * m.pitch + 0.8f, m.bar.getY() + 1.0f,
             std::max (m.pitch - 1.6f, 0.0f), std::max (m.bar.getHeight() - 2.0f, 0.0f) };
}

SectionTitle sectionTitle (juce::Rectangle<float> area, float titleWidth, float subtitleWidth)
{
    SectionTitle s;
    // An area 300 wide leaves 252 for the title, from 30 to 282.
    const auto tw = std::max (std::max (area.getWidth() - 36.0f, 0.0f) - 12.0f, 0.0f);
    s.title = { area.getX() + 30.0f, area.getY() + 12.0f, tw, 24.0f };

    // The subtitle follows the title or is left out whole; it is never cut.
    const auto sx = s.title.getX() + std::ceil (titleWidth) + 12.0f;
    // In that band a title 100.2 wide puts the subtitle at 143, so it shows up to a width of 139.
    s.showSubtitle = s.title.getRight() >= sx + std::ceil (subtitleWidth);
    if (s.showSubtitle)
        s.subtitle = { sx, area.getY() + 12.0f, std::max (s.title.getRight() - sx, 0.0f), 24.0f };
    return s;
}
} // namespace ui::geom
