/*
 * Checks the arithmetic behind the widgets' drawing: sizes, positions and levels go into the
 * ui::geom functions, and the returned rectangles, counts and flags are compared with numbers
 * worked out by hand. No component is built and nothing is painted, so a failure points at the
 * geometry and not at a paint routine. The tests share no state. The ring tests turn tick queries
 * into sets through the two helpers, so one comparison covers the lit ticks and the dark ones.
 */
#include "UiTestSupport.h"

#include <set>

using namespace ui::geom;

namespace
{
// Takes its bound from ring.ticks, so the same helper serves 11-tick and 21-tick rings.
std::set<int> litTicks (float side, float position, bool bipolar, bool enabled = true)
{
    const auto ring = knobRing ({ 0.0f, 0.0f, side, side }, position, bipolar);
    std::set<int> lit;
    for (int i = 0; i < ring.ticks; ++i)
        if (tickLit (ring, i, enabled))
            lit.insert (i);
    return lit;
}

std::set<int> range (int first, int last)
{
    std::set<int> s;
    for (int i = first; i <= last; ++i)
        s.insert (i);
    return s;
}
} // namespace

TEST (KnobRing, TickCountSwitchesAboveRadius34)
{
    // r = min side / 2 - 3, so a 74-pixel square has r = 34 exactly.
    EXPECT_EQ (knobRing ({ 0, 0, 74.0f, 200.0f }, 0, false).ticks, 11);
    EXPECT_EQ (knobRing ({ 0, 0, 74.1f, 74.1f }, 0, false).ticks, 21);
    EXPECT_EQ (knobRing ({ 0, 0, 74.1f, 74.1f }, 0, false).middleTick, 10);

    // The shorter side is 80, so r = 80 / 2 - 3 = 37. An origin away from zero shows that the
    // centre includes it: 10 + 50 and 20 + 40.
    const auto ring = knobRing ({ 10.0f, 20.0f, 100.0f, 80.0f }, 0.3f, false);
    EXPECT_FLOAT_EQ (ring.radius, 37.0f);
    EXPECT_FLOAT_EQ (ring.tickRadius, 35.5f);
    EXPECT_FLOAT_EQ (ring.capRadius, 0.62f * 37.0f);
    EXPECT_EQ (ring.centre, juce::Point<float> (60.0f, 60.0f));
}

TEST (KnobRing, LitTicksRunFromTheOriginToTheValue)
{
    struct Case { float position; bool bipolar; bool enabled; std::set<int> lit; };
    // At 100 pixels the ring has 21 ticks, 0.05 of travel apart. Position 0.26 reaches tick 5
    // (0.25) but not tick 6 (0.30). A bipolar ring starts at tick 10, so 0.7 lights 10 to 14 and
    // 0.0 lights 10 down to 0, with the origin tick included both ways.
    const Case cases[] = {
        { 0.0f,   false, true,  {} },               // at the origin nothing lights
        { 1.0f,   false, true,  range (0, 20) },
        { 0.5f,   false, true,  range (0, 10) },
        { 0.26f,  false, true,  range (0, 5) },
        { 0.5f,   true,  true,  {} },
        { 0.502f, true,  true,  {} },               // within 0.004 of the centre
        { 0.0f,   true,  true,  range (0, 10) },
        { 1.0f,   true,  true,  range (10, 20) },
        { 0.7f,   true,  true,  range (10, 14) },
        { 1.0f,   false, false, {} },               // disabled knobs light nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ (litTicks (100.0f, c.position, c.bipolar, c.enabled), c.lit)
            << "position " << c.position << (c.bipolar ? " bipolar" : " unipolar");

    EXPECT_EQ (litTicks (60.0f, 1.0f, false), range (0, 10));   // small knob: 11 ticks
}

TEST (KnobRing, MajorTicksAndAngles)
{
    const auto ring = knobRing ({ 0, 0, 100, 100 }, 0, false);
    for (int i = 0; i < ring.ticks; ++i)
        EXPECT_FLOAT_EQ (tickDiameter (ring, i), (i == 0 || i == 10 || i == 20) ? 2.8f : 2.0f) << i;

    // The sweep from 1.25 pi to 2.75 pi covers 1.5 pi in 20 steps, so tick 10 stands at 1.25 pi +
    // 0.75 pi = 2 pi, a full turn.
    const auto pi = juce::MathConstants<float>::pi;
    EXPECT_FLOAT_EQ (tickAngle (ring, 0, 1.25f * pi, 2.75f * pi), 1.25f * pi);
    EXPECT_FLOAT_EQ (tickAngle (ring, 10, 1.25f * pi, 2.75f * pi), 2.0f * pi);   // twelve o'clock
    EXPECT_FLOAT_EQ (tickAngle (ring, 20, 1.25f * pi, 2.75f * pi), 2.75f * pi);

    // Angles are clockwise from twelve o'clock.
    const auto up = onRadius ({ 50, 50 }, 10, 0.0f);
    const auto right = onRadius ({ 50, 50 }, 10, 0.5f * pi);
    EXPECT_NEAR (up.x, 50.0f, 1e-4f);
    EXPECT_NEAR (up.y, 40.0f, 1e-4f);
    EXPECT_NEAR (right.x, 60.0f, 1e-4f);
    EXPECT_NEAR (right.y, 50.0f, 1e-4f);
}

TEST (ToggleLamp, SizeAndPlaceFollowTheButtonHeight)
{
    struct Case { float w, h, diameter, px, py, textX, textW; };
    // The rows fit diameter = 0.36 * (h - 2), held between 7 and 11: a height of 30 gives 0.36 *
    // 28 = 10.08. The text starts 4 pixels right of the lamp's edge, 16.4 + 5.04 + 4 = 25.44, and
    // ends 7 pixels before the button's. At width 20 that end is 13, left of the start, so the
    // text width is held to 0.
    const Case cases[] = {
        { 100, 20, 7.0f,  13.0f, 10.0f, 20.5f,  72.5f },   // 6.48 is raised to 7
        { 140, 30, 10.08f, 16.4f, 15.0f, 25.44f, 133.0f - 25.44f },
        { 160, 40, 11.0f, 21.9f, 20.0f, 31.4f,  153.0f - 31.4f },   // 13.68 is capped at 11
        { 20,  30, 10.08f, 16.4f, 15.0f, 25.44f, 0.0f },             // too narrow for text
    };
    for (const auto& c : cases)
    {
        const auto lamp = toggleLamp (c.w, c.h);
        SCOPED_TRACE (c.h);
        EXPECT_NEAR (lamp.diameter, c.diameter, 1e-4f);
        EXPECT_NEAR (lamp.radius, 0.5f * c.diameter, 1e-4f);
        EXPECT_NEAR (lamp.centre.x, c.px, 1e-4f);
        EXPECT_NEAR (lamp.centre.y, c.py, 1e-4f);
        EXPECT_NEAR (lamp.imageSide * 0.234f, lamp.radius, 1e-4f);   // the lens lands on radius L
        EXPECT_NEAR (lamp.text.getX(), c.textX, 1e-4f);
        EXPECT_NEAR (lamp.text.getWidth(), c.textW, 1e-4f);
        EXPECT_FLOAT_EQ (lamp.text.getY(), 1.0f);
        EXPECT_FLOAT_EQ (lamp.text.getHeight(), c.h - 2.0f);
    }
}

TEST (Segments, IndexFromMouseX)
{
    struct Case { int x, width, count, index; };
    // The index is x's share of the width, so 99 of 300 is still segment 0 and 100 begins segment
    // 1. Positions beyond either edge are held to the first or last segment. With zero width, x =
    // 1 gives 1 * 5 / 1 = 5, which is then held to 4.
    const Case cases[] = {
        { 0, 300, 3, 0 },  { 99, 300, 3, 0 },  { 100, 300, 3, 1 },
        { 299, 300, 3, 2 }, { 450, 300, 3, 2 }, { -40, 300, 3, 0 },
        { -400, 300, 3, 0 },
        { 0, 0, 5, 0 },    { 1, 0, 5, 4 },       // zero width maps through max(w, 1)
        { 10, 100, 0, -1 },                      // no labels: no segment
    };
    for (const auto& c : cases)
        EXPECT_EQ (segmentIndex (c.x, c.width, c.count), c.index) << c.x << " in " << c.width << " / " << c.count;
}

TEST (Segments, CellsAreInsetFromTheirShareOfTheWell)
{
    const auto well = segmentWell (356.0f, 30.0f);
    EXPECT_EQ (well, juce::Rectangle<float> (0.5f, 0.5f, 355.0f, 29.0f));
    const auto sw = 355.0f / 5.0f;
    for (int i = 0; i < 5; ++i)
    {
        // A share is 355 / 5 = 71 wide. The cell gives up 2 pixels left and right, leaving 67, and
        // 2.5 above and below, so y = 0.5 + 2.5 = 3 and the height is 29 - 5 = 24.
        const auto cell = segmentCell (well, i, 5);
        EXPECT_FLOAT_EQ (cell.getX(), 0.5f + (float) i * sw + 2.0f);
        EXPECT_FLOAT_EQ (cell.getY(), 3.0f);
        EXPECT_FLOAT_EQ (cell.getWidth(), sw - 4.0f);
        EXPECT_FLOAT_EQ (cell.getHeight(), 24.0f);
    }
    EXPECT_EQ (segmentWell (0, 0), juce::Rectangle<float> (0.5f, 0.5f, 0.0f, 0.0f));
    EXPECT_TRUE (segmentCell (segmentWell (6, 4), 0, 3).isEmpty());
}

TEST (Meter, SegmentCountPitchAndBar)
{
    const auto m = meterLayout (112.0f, 18.0f);
    EXPECT_EQ (m.segments, 14);   // 84 / 6
    EXPECT_FLOAT_EQ (m.pitch, 6.0f);
    EXPECT_EQ (m.bar, juce::Rectangle<float> (28.0f, 4.5f, 84.0f, 9.0f));
    EXPECT_EQ (meterSegment (m, 2), juce::Rectangle<float> (28.0f + 12.0f + 0.8f, 5.5f, 4.4f, 7.0f));

    EXPECT_EQ (meterLayout (60.0f, 18.0f).segments, 8);    // never fewer than 8
    // Narrower than the usual 28-pixel offset, the layout holds the bar's start to the width and
    // the bar's own width to 0.
    EXPECT_EQ (meterLayout (20.0f, 6.0f).bar, juce::Rectangle<float> (20.0f, 0.0f, 0.0f, 6.0f));
    EXPECT_TRUE (meterSegment (meterLayout (20.0f, 6.0f), 0).isEmpty());
}

TEST (Meter, SegmentLevelsAndColours)
{
    const juce::Colour red (0xFFFF4B3A), amber (0xFFFFB84D), green (0xFF9BE06A);
    // Eight segments: -55.875 ... +1.875 dB; only the last is red and none is
    // amber, since the seventh stands for -6.375 dB.
    const float levels8[] = { -55.875f, -47.625f, -39.375f, -31.125f, -22.875f, -14.625f, -6.375f, 1.875f };
    // A segment stands for the middle of its share of the 66 dB from -60 to +6: segment 0 of 8 is
    // -60 + 66 * 0.5 / 8 = -55.875.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ (meterSegmentLevel (i, 8), levels8[i]);
        EXPECT_EQ (meterSegmentColour (levels8[i], true), i == 7 ? red : green) << i;
    }

    struct Case { float level; juce::Colour lit; };
    // A boundary belongs to the lower colour: exactly -0.5 is still amber and exactly -6 still
    // green.
    const Case cases[] = { { -0.49f, red }, { -0.5f, amber }, { -5.99f, amber }, { -6.0f, green }, { 5.0f, red } };
    for (const auto& c : cases)
        EXPECT_EQ (meterSegmentColour (c.level, true), c.lit) << c.level;

    // Unlit: each channel a quarter (truncated), alpha 0x8C.
    EXPECT_EQ (meterSegmentColour (-30.0f, false), juce::Colour (0x8C26381A));
    EXPECT_EQ (meterSegmentColour (0.0f, false), juce::Colour (0x8C3F120E));
    EXPECT_EQ (meterSegmentColour (-3.0f, false), juce::Colour (0x8C3F2E13));

    // -60 dB lights nothing, +6 dB everything (the owner's test is level >= t_i).
    for (int n : { 8, 14 })
        for (int i = 0; i < n; ++i)
        {
            EXPECT_FALSE (-60.0f >= meterSegmentLevel (i, n));
            EXPECT_TRUE (6.0f >= meterSegmentLevel (i, n));
        }
}

TEST (SectionTitle, SubtitleShowsOnlyWhenItFitsWhole)
{
    // A 100-pixel section has a 52-pixel title box at (x + 30, y + 12).
    struct Case { float width, titleW, subtitleW; bool shown; float subtitleX; };
    // The title box is the width less 48. Title, gap and subtitle must fit in it: 20 + 12 + 20 =
    // 52 just does, while 20.5 counts as 21 and makes 53. In the 40-pixel row the box would be -8
    // wide, so even a subtitle without width stays hidden.
    const Case cases[] = {
        { 100, 20.0f, 20.0f, true,  30.0f + 20.0f + 12.0f },
        { 100, 20.0f, 20.5f, false, 0 },   // widths round up to whole pixels
        { 100, 19.2f, 20.0f, true,  30.0f + 20.0f + 12.0f },
        { 392, 40.0f, 120.0f, true, 82.0f },
        { 40,  10.0f, 0.0f,  false, 0 },   // no room at all: title box is empty
    };
    for (const auto& c : cases)
    {
        const auto s = sectionTitle ({ 0.0f, 0.0f, c.width, 200.0f }, c.titleW, c.subtitleW);
        SCOPED_TRACE (c.width);
        EXPECT_EQ (s.showSubtitle, c.shown);
        if (c.shown)
        {
            EXPECT_FLOAT_EQ (s.subtitle.getX(), c.subtitleX);
            // A shown subtitle takes the rest of the title box, not just its measured width: in
            // the 392 row it runs from 82 to 374.
            EXPECT_FLOAT_EQ (s.subtitle.getRight(), s.title.getRight());
        }
    }
    const auto s = sectionTitle ({ 56.0f, 76.0f, 100.0f, 464.0f }, 10.0f, 10.0f);
    EXPECT_EQ (s.title, juce::Rectangle<float> (86.0f, 88.0f, 52.0f, 24.0f));
    EXPECT_FLOAT_EQ (s.subtitle.getY(), 88.0f);
}

TEST (NineSlice, CellsAndScaleFactors)
{
    // A corner of 22 image pixels is drawn 11 wide, which leaves 100 - 22 = 78 by 30 - 22 = 8 for
    // the middle. In the image the middle is 200 - 44 = 156 by 64 - 44 = 20.
    const auto s = art::nineSlice (200, 64, { 10.0f, 5.0f, 100.0f, 30.0f }, 22);
    const float dstX[] = { 10, 21, 99, 110 }, dstY[] = { 5, 16, 24, 35 };
    const int srcX[] = { 0, 22, 178, 200 }, srcY[] = { 0, 22, 42, 64 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (s.dstX[i], dstX[i]);
        EXPECT_FLOAT_EQ (s.dstY[i], dstY[i]);
        EXPECT_EQ (s.srcX[i], srcX[i]);
        EXPECT_EQ (s.srcY[i], srcY[i]);
    }
    // Left/top and middle pieces overlap their neighbour by 0.75; right/bottom are exact.
    EXPECT_FLOAT_EQ (s.scaleX[0], 11.75f / 22.0f);
    EXPECT_FLOAT_EQ (s.scaleX[1], 78.75f / 156.0f);
    EXPECT_FLOAT_EQ (s.scaleX[2], 11.0f / 22.0f);
    EXPECT_FLOAT_EQ (s.scaleY[0], 11.75f / 22.0f);
    EXPECT_FLOAT_EQ (s.scaleY[1], 8.75f / 20.0f);
    EXPECT_FLOAT_EQ (s.scaleY[2], 11.0f / 22.0f);
    EXPECT_EQ (s.sourceCell (1, 2), juce::Rectangle<int> (22, 42, 156, 22));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (s.column[i] && s.row[i]);
}

TEST (NineSlice, DegenerateCases)
{
    struct Case { const char* what; int w, h; juce::Rectangle<float> dest; int corner; bool columns[3]; bool rows[3]; };
    // The middle strip exists only while both image and destination have something left between
    // the corners: 15 is less than 11 + 11, and 40 less than 22 + 22. The corner flags follow the
    // corner size instead, and stay true for an empty image or destination.
    const Case cases[] = {
        { "corner 0: only the middle", 40, 40, { 0, 0, 30, 30 }, 0, { false, true, false }, { false, true, false } },
        { "narrower than the corners", 200, 64, { 0, 0, 15, 30 }, 22, { true, false, true }, { true, true, true } },
        { "image too short for a middle row", 200, 40, { 0, 0, 100, 60 }, 22, { true, true, true }, { true, false, true } },
        { "invalid image", 0, 0, { 0, 0, 100, 30 }, 22, { true, false, true }, { true, false, true } },
        { "empty destination", 200, 64, { 5, 5, 0, 0 }, 22, { true, false, true }, { true, false, true } },
    };
    for (const auto& c : cases)
    {
        const auto s = art::nineSlice (c.w, c.h, c.dest, c.corner);
        SCOPED_TRACE (c.what);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (s.column[i], c.columns[i]) << "column " << i;
            EXPECT_EQ (s.row[i], c.rows[i]) << "row " << i;
        }
    }
    const auto whole = art::nineSlice (40, 40, { 0, 0, 30, 20 }, 0);
    EXPECT_FLOAT_EQ (whole.scaleX[1], 30.75f / 40.0f);
    EXPECT_FLOAT_EQ (whole.scaleY[1], 20.75f / 40.0f);
}
