#include "UiTestSupport.h"

using uitest::canvas;
using uitest::countPixels;

namespace
{
const juce::Colour red (0xFFFF0000), green (0xFF00FF00), blue (0xFF0000FF), white (0xFFFFFFFF);

juce::Image solid (int w, int h, juce::Colour c)
{
    auto image = canvas (w, h);
    image.clear (image.getBounds(), c);
    return image;
}

// Four quadrants: red, green / blue, white.
juce::Image quadrants (int side)
{
    auto image = canvas (side, side);
    const auto q = side / 2;
    image.clear ({ 0, 0, q, q }, red);
    image.clear ({ q, 0, q, q }, green);
    image.clear ({ 0, q, q, q }, blue);
    image.clear ({ q, q, q, q }, white);
    return image;
}

::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 8)
{
    const auto d = std::max ({ std::abs (actual.getRed() - expected.getRed()),
                               std::abs (actual.getGreen() - expected.getGreen()),
                               std::abs (actual.getBlue() - expected.getBlue()),
                               std::abs (actual.getAlpha() - expected.getAlpha()) });
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
}
} // namespace

TEST (NineDraw, NoSeamsAtFractionalEdges)
{
    // Piece edges fall at x = 11.3 and 29.4, y = 11.7 and 19.9: without the
    // overlap each would leave a half-covered line of pixels.
    auto out = canvas (48, 40);
    {
        juce::Graphics g (out);
        art::nine (g, solid (60, 60, juce::Colour (0xFF336699)), { 0.3f, 0.7f, 40.4f, 30.2f }, 22);
    }
    for (int y = 1; y <= 29; ++y)
        for (int x = 1; x <= 39; ++x)
            ASSERT_EQ (out.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;
    EXPECT_EQ (out.getPixelAt (42, 20).getAlpha(), 0);   // nothing beyond the right edge
    EXPECT_EQ (out.getPixelAt (20, 32).getAlpha(), 0);
}

TEST (NineDraw, CornerZeroStretchesTheWholeImage)
{
    auto out = canvas (24, 24);
    {
        juce::Graphics g (out);
        art::nine (g, quadrants (40), { 0.0f, 0.0f, 20.0f, 20.0f }, 0);
    }
    EXPECT_TRUE (near (out.getPixelAt (5, 5), red));
    EXPECT_TRUE (near (out.getPixelAt (15, 5), green));
    EXPECT_TRUE (near (out.getPixelAt (5, 15), blue));
    EXPECT_TRUE (near (out.getPixelAt (15, 15), white));
    // The 0.75 overlap reaches into the next pixel on the right and below.
    EXPECT_GT (out.getPixelAt (20, 10).getAlpha(), 100);
    EXPECT_GT (out.getPixelAt (10, 20).getAlpha(), 100);
    EXPECT_EQ (out.getPixelAt (21, 10).getAlpha(), 0);
}

TEST (NineDraw, InvalidImageDrawsNothingAndLeavesFullOpacity)
{
    auto out = canvas (20, 20);
    juce::Graphics g (out);
    g.setColour (red.withAlpha (0.2f));
    art::nine (g, juce::Image(), { 0.0f, 0.0f, 20.0f, 20.0f }, 22);
    EXPECT_EQ (countPixels (out, [] (juce::Colour c) { return c.getAlpha() != 0; }), 0);

    g.fillRect (0, 0, 20, 20);   // with the current colour, now at opacity 1
    EXPECT_EQ (out.getPixelAt (10, 10), red);
}

TEST (TileDraw, HalfScaleWithATileCornerAtTheOrigin)
{
    auto out = canvas (20, 20);
    {
        juce::Graphics g (out);
        art::tile (g, quadrants (8), { 0.0f, 0.0f, 20.0f, 20.0f }, { 3.0f, 5.0f });
    }
    // One 8-pixel tile covers 4 logical pixels, quadrants 2 each.
    EXPECT_TRUE (near (out.getPixelAt (3, 5), red));
    EXPECT_TRUE (near (out.getPixelAt (5, 5), green));
    EXPECT_TRUE (near (out.getPixelAt (3, 7), blue));
    EXPECT_TRUE (near (out.getPixelAt (2, 4), white));   // the tile above-left
    EXPECT_TRUE (near (out.getPixelAt (7, 9), red));     // the next tile down-right
    EXPECT_EQ (countPixels (out, [] (juce::Colour c) { return c.getAlpha() != 255; }), 0);
}

TEST (Fonts, ATypefaceIsFoundAndDrawsGlyphs)
{
    // Without a font package JUCE silently draws no text at all.
    const auto font = ui::uiFont (14.0f, false);
    ASSERT_NE (font.getTypefacePtr(), nullptr);
    EXPECT_GT (font.getTypefacePtr()->getAscent(), 0.0f);
    EXPECT_GT (compat::stringWidth (font, "KAVRO"), 25.0f);
    EXPECT_TRUE (ui::uiFont (14.0f, true).isBold());
    EXPECT_GT (compat::stringWidth (ui::engraved (14.0f, true, 0.3f), "KAVRO"),
               compat::stringWidth (ui::uiFont (14.0f, true), "KAVRO"));

    auto out = canvas (80, 24);
    {
        juce::Graphics g (out);
        ui::plateText (g, "KAVRO", { 0.0f, 0.0f, 80.0f, 22.0f }, juce::Justification::centred, font, white);
    }
    EXPECT_GT (countPixels (out, [] (juce::Colour c) { return c.getAlpha() > 128 && c.getRed() > 200; }), 30);
}

TEST (Lettering, CapitalsWhileUnitsKeepTheirCase)
{
    struct Row { const char* in; const char* out; };
    const Row rows[] = {
        { "Hold", "HOLD" },
        { "MATCH -0.2 dB", "MATCH -0.2 dB" },
        { "match +12.5 dB", "MATCH +12.5 dB" },
        { "9.00 kHz, 120 Hz, 375 ms", "9.00 kHz, 120 Hz, 375 ms" },
        { "ping-pong/dbx", "PING-PONG/DBX" }, // a unit only as a word of its own
        { "", "" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (ui::panelLettering (r.in), r.out);
}

// A text too wide for its box shrinks until it fits, but not below the floor; one
// that fits keeps its font.
TEST (FittedFont, ShrinksToTheWidthDownToTheFloor)
{
    const auto font = ui::engraved (10.5f, true, 0.14f);
    const juce::String text = "MATCH -12.4 dB";
    const float natural = compat::stringWidth (font, text);
    struct Row { float width; bool fits; };
    const Row rows[] = { { natural + 1.0f, true }, { natural * 0.9f, true }, { natural * 0.3f, false } };
    for (const auto& r : rows)
    {
        const auto f = ui::fittedFont (font, text, r.width, 8.0f);
        EXPECT_GE (f.getHeight(), 8.0f) << r.width;
        EXPECT_EQ (compat::stringWidth (f, text) <= r.width, r.fits) << r.width;
        if (r.fits)
            EXPECT_GT (compat::stringWidth (f, text), r.width * 0.95f) << r.width; // no smaller than needed
        else
            EXPECT_FLOAT_EQ (f.getHeight(), 8.0f);
        EXPECT_FLOAT_EQ (f.getExtraKerningFactor(), 0.14f);
    }
    EXPECT_EQ (ui::fittedFont (font, text, natural + 1.0f, 8.0f), font);
}

TEST (PlateText, ShadowStillDrawsWithATransparentColour)
{
    auto out = canvas (80, 24);
    {
        juce::Graphics g (out);
        ui::plateText (g, "KAVRO", { 0.0f, 0.0f, 80.0f, 22.0f }, juce::Justification::centred,
                       ui::uiFont (14.0f, true), juce::Colours::transparentWhite);
        ui::plateText (g, "", { 0.0f, 0.0f, 80.0f, 22.0f }, juce::Justification::centred,
                       ui::uiFont (14.0f, true), white);
    }
    EXPECT_GT (countPixels (out, [] (juce::Colour c) { return c.getAlpha() > 0; }), 30);
    EXPECT_EQ (countPixels (out, [] (juce::Colour c) { return c.getRed() > 0 || c.getAlpha() > 0x8C; }), 0);
}

TEST (Painters, SectionWithoutTitleDrawsOnlyTheGroove)
{
    auto bare = canvas (120, 80), titled = canvas (120, 80);
    {
        juce::Graphics g (bare);
        ui::paintSection (g, { 0, 0, 120, 80 }, {}, "ignored", ui::colours::echo);
    }
    {
        juce::Graphics g (titled);
        ui::paintSection (g, { 0, 0, 120, 80 }, "Time", {}, ui::colours::echo);
    }
    // Inside the groove the untitled section is empty; the titled one has its tab.
    const auto inside = [] (const juce::Image& im, juce::Rectangle<int> r)
    {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += im.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return n;
    };
    EXPECT_EQ (inside (bare, { 3, 3, 114, 74 }), 0);
    EXPECT_GT (inside (titled, { 18, 18, 4, 12 }), 40);   // accent tab
    EXPECT_GT (inside (titled, { 30, 12, 60, 24 }), 40);  // title
}

TEST (Painters, LedWindowOfAnEmptyGlassStillDrawsItsBezel)
{
    auto out = canvas (20, 20);
    {
        juce::Graphics g (out);
        ui::paintLedWindow (g, { 10.0f, 10.0f, 0.0f, 0.0f });
    }
    EXPECT_GT (out.getPixelAt (10, 10).getAlpha(), 200);   // the 6 x 6 bezel
    EXPECT_EQ (out.getPixelAt (10, 15).getAlpha(), 0);
    EXPECT_EQ (out.getPixelAt (4, 10).getAlpha(), 0);
}

TEST (Skin, OneRecordStartingInTheUnskinnedState)
{
    // Until an editor installs its panel, the ink is the plain text colour.
    const ui::RackSkin fresh;
    EXPECT_FALSE (fresh.rackPlate);
    EXPECT_EQ (fresh.ink, juce::Colour (0xFFEEE2C9));
    EXPECT_EQ (fresh.inkDim, juce::Colour (0xFFA69A87));
    EXPECT_EQ (fresh.pointer, juce::Colour (0xFFF2EBDC));
    EXPECT_FALSE (fresh.plate.isValid());

    EXPECT_EQ (&ui::skin(), &ui::skin());
    const auto saved = ui::skin().ink;
    ui::skin().ink = juce::Colour (0xFFDFE8E0);
    ui::skin().inkDim = juce::Colour (0xFF98B2A2);
    EXPECT_EQ (ui::plateInk(), juce::Colour (0xFFDFE8E0));
    EXPECT_EQ (ui::plateInkDim(), juce::Colour (0xFF98B2A2));
    ui::skin().ink = saved;
    ui::skin().inkDim = fresh.inkDim;
}

// Images take their opacity from the current colour; these draw an image right
// after a faint fill, which must not make the image faint too.
TEST (ImageOpacity, LampOfAHoveredToggleAndTheRackScrewDrawOpaque)
{
    ui::VantorLook look;
    juce::ToggleButton button ("Hold");
    button.setBounds (0, 0, 120, 30);
    auto hovered = canvas (120, 30);
    {
        juce::Graphics g (hovered);
        look.drawToggleButton (g, button, true, false);
    }
    const auto lamp = ui::geom::toggleLamp (120.0f, 30.0f);
    const auto rim = hovered.getPixelAt ((int) lamp.centre.x, (int) (lamp.centre.y - lamp.radius - 0.5f));
    EXPECT_GT (rim.getBrightness(), 0.3f);   // the lamp's bright rim shows over the dark plate

    auto slot = canvas (30, 40);
    {
        juce::Graphics g (slot);
        ui::rackSlot (g, { 15.0f, 20.0f });
    }
    EXPECT_GT (slot.getPixelAt (16, 18).getBrightness(), 0.25f);   // screw head beside its slot
}
