// The embedded images: the generated lookup table, and the proportions and
// content the drawing code relies on.

#include "UiTestSupport.h"

#include "KavroArt.h"

#include <cmath>

namespace
{
// Decodes an embedded image by its resource name. An unknown name yields an invalid Image instead
// of a crash, so a misspelt name shows up as failed size or pixel checks. The cache can hand back
// the same decoded pixels for repeated loads, so treat the result as read-only.
juce::Image load (const char* name)
{
    int size = 0;
    const auto* data = KavroArt::getNamedResource (name, size);
    return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}

// Plain mean of the three channels on a 0 to 255 scale, with no weighting for the eye. Alpha is
// ignored, so transparency needs its own check.
float brightness (juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f; }

// The pixel at distance r from the image centre, straight up (negative) or down.
juce::Colour alongVertical (const juce::Image& im, float r)
{
    // With an even height the centre lies between two rows, so r = 0 reads the row just below it
    // and each sampled pixel's middle sits at r + 0.5. In a 48-pixel image r = -12.5 gives 11.5,
    // hence row 11.
    return im.getPixelAt (im.getWidth() / 2, (int) std::floor ((float) im.getHeight() / 2.0f + r));
}
} // namespace

TEST (ArtTable, LookupByName)
{
    // A non-zero start value proves that a failed lookup itself writes 0 to the size.
    int size = 123;
    EXPECT_EQ (KavroArt::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    // Set again because the previous call left 0, which would let the next check pass without a
    // write.
    size = 123;
    EXPECT_EQ (KavroArt::getNamedResource ("no_such_png", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (KavroArt::getNamedResource ("screw.png", size), nullptr);   // names, not files

    EXPECT_STREQ (KavroArt::getNamedResourceOriginalFilename ("screw_png"), "screw.png");
    EXPECT_EQ (KavroArt::getNamedResourceOriginalFilename ("screw.png"), nullptr);
    EXPECT_EQ (KavroArt::getNamedResourceOriginalFilename ("nope"), nullptr);
}

TEST (ArtTable, NineImagesWithTheirSizesAndFormats)
{
    struct Case { const char* name; const char* file; int w, h; bool alpha; };
    const Case cases[] = {
        { "button_up_png", "button_up.png", 200, 64, true },
        { "button_down_png", "button_down.png", 200, 64, true },
        { "lamp_off_png", "lamp_off.png", 48, 48, true },
        { "lamp_glow_png", "lamp_glow.png", 48, 48, true },
        { "rack_knob_png", "rack_knob.png", 320, 320, true },
        { "rack_plate_png", "rack_plate.png", 1024, 512, false },
        { "screw_png", "screw.png", 56, 56, true },
        { "glass_png", "glass.png", 512, 320, true },
        { "recess2_png", "recess2.png", 320, 320, true },
    };
    // Each row ties together the lookup name, file name, dimensions and pixel format, so replacing
    // an image with one of another size or without its alpha channel fails here.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int size = 0;
        // A missing resource ends the whole test, so the rows after it go unchecked in that run.
        ASSERT_NE (KavroArt::getNamedResource (c.name, size), nullptr);
        EXPECT_GT (size, 0);
        EXPECT_STREQ (KavroArt::getNamedResourceOriginalFilename (c.name), c.file);
        const auto im = load (c.name);
        EXPECT_EQ (im.getWidth(), c.w);
        EXPECT_EQ (im.getHeight(), c.h);
        EXPECT_EQ (im.getFormat(), c.alpha ? juce::Image::ARGB : juce::Image::RGB);
        EXPECT_TRUE (art::embedded (c.name).isValid());
    }
    // Adding an image means changing this count as well as adding a row above.
    EXPECT_EQ (KavroArt::namedResourceListSize, 9);
    EXPECT_FALSE (art::embedded ("nope").isValid());
}

TEST (ArtContent, LampLensAndGlow)
{
    const auto off = load ("lamp_off_png");
    // 0.234 * 48 is about 11.2 pixels: the dark sample below reads row 33, inside the lens, and
    // the rim sample row 11, just outside it.
    const auto lens = 0.234f * 48.0f;   // the toggle scales the image by this radius
    EXPECT_EQ (alongVertical (off, 0).getAlpha(), 255);
    EXPECT_LT (brightness (alongVertical (off, lens - 2)), 40.0f);        // dark glass
    EXPECT_GT (brightness (alongVertical (off, -12.5f)), 100.0f);         // bright rim above
    EXPECT_LT (alongVertical (off, -19.0f).getAlpha(), 40);               // shadow fading
    EXPECT_EQ (off.getPixelAt (0, 0).getAlpha(), 0);

    const auto glow = load ("lamp_glow_png");
    EXPECT_NEAR (alongVertical (glow, 0).getAlpha(), 246, 4);
    // The glow fades linearly to nothing at radius 21. The pixel read at r = 10 has its middle at
    // 10.5, half way out, so about 123 is expected.
    EXPECT_NEAR (alongVertical (glow, 10.0f).getAlpha(), 246 * (1 - 10.5 / 21.0), 8);
    EXPECT_EQ (alongVertical (glow, 21.0f).getAlpha(), 0);
    EXPECT_GE (alongVertical (glow, 0).getRed(), 250);   // white, up to unpremultiplying
}

TEST (ArtContent, KnobRingsAroundAHundredPixelCap)
{
    const auto knob = load ("rack_knob_png");
    EXPECT_GT (brightness (alongVertical (knob, -50)), 110.0f);   // silver cap
    EXPECT_GT (brightness (alongVertical (knob, 50)), 90.0f);
    EXPECT_LT (brightness (alongVertical (knob, -95)), 50.0f);    // dark ring
    EXPECT_GT (brightness (alongVertical (knob, -111)), 120.0f);  // bright rim
    EXPECT_LT (brightness (alongVertical (knob, -119)), 60.0f);   // dark outer ring
    EXPECT_EQ (alongVertical (knob, -124).getAlpha(), 255);
    EXPECT_LT (alongVertical (knob, -150).getAlpha(), 30);        // shadow fading out
    EXPECT_EQ (knob.getPixelAt (0, 0).getAlpha(), 0);
    // The shadow has to end before the bottom row, or the image edge would cut it off in a visible
    // line.
    EXPECT_EQ (knob.getPixelAt (160, 319).getAlpha(), 0);
}

TEST (ArtContent, ScrewHeadAndShadow)
{
    const auto screw = load ("screw_png");
    // 0.33 * 56 is 18.48, cut to 18, so the two opaque samples fall at x = 12 and x = 44, two
    // pixels inside the head, and the shadow sample at y = 49.
    const auto head = 0.33f * 56.0f;
    EXPECT_EQ (screw.getPixelAt (28 - (int) head + 2, 28).getAlpha(), 255);
    EXPECT_EQ (screw.getPixelAt (28 + (int) head - 2, 28).getAlpha(), 255);
    EXPECT_GT (screw.getPixelAt (28, 28 + (int) head + 3).getAlpha(), 20);   // shadow below
    EXPECT_EQ (screw.getPixelAt (1, 1).getAlpha(), 0);
}

TEST (ArtContent, GlassOnlyInTheUpperHalfAndFaint)
{
    const auto glass = load ("glass_png");
    int maxAlpha = 0, lowerAlpha = 0;
    for (int y = 0; y < glass.getHeight(); ++y)
        for (int x = 0; x < glass.getWidth(); ++x)
        {
            const auto a = glass.getPixelAt (x, y).getAlpha();
            maxAlpha = std::max (maxAlpha, (int) a);
            // 320 * 2 / 3 is 213 in integer arithmetic, so rows 213 to 319 must be fully
            // transparent.
            if (y >= glass.getHeight() * 2 / 3)
                lowerAlpha = std::max (lowerAlpha, (int) a);
        }
    EXPECT_LE (maxAlpha, 76);
    // The lower limit keeps a blank image from passing.
    EXPECT_GT (maxAlpha, 40);
    EXPECT_EQ (lowerAlpha, 0);
    EXPECT_GT (glass.getPixelAt (40, 20).getAlpha(), 10);
}

TEST (ArtContent, PlatesAndRecess)
{
    const auto up = load ("button_up_png"), down = load ("button_down_png");
    EXPECT_NEAR (brightness (up.getPixelAt (100, 32)), 45.0f, 6.0f);
    // The tolerance bands of the two faces overlap (39 to 51 and 33 to 45), so the bevel
    // comparison further down is what tells the plates apart.
    EXPECT_NEAR (brightness (down.getPixelAt (100, 32)), 39.0f, 6.0f);
    EXPECT_LT (up.getPixelAt (100, 0).getAlpha(), 40);     // soft edge outside the 3-pixel inset
    EXPECT_EQ (up.getPixelAt (100, 4).getAlpha(), 255);
    EXPECT_EQ (up.getPixelAt (2, 2).getAlpha(), 0);          // rounded corner
    EXPECT_GT (brightness (up.getPixelAt (100, 5)), 90.0f);  // bevel line under the top edge
    EXPECT_GT (brightness (up.getPixelAt (100, 5)), brightness (down.getPixelAt (100, 5)) + 30.0f);

    const auto recess = load ("recess2_png");
    EXPECT_EQ (recess.getPixelAt (4, 160).getAlpha(), 255);            // dark border
    EXPECT_LT (brightness (recess.getPixelAt (4, 160)), 30.0f);
    // The shadow weakens inwards from the top border: row 12 must be more opaque than row 24.
    EXPECT_GT (recess.getPixelAt (160, 12).getAlpha(), recess.getPixelAt (160, 24).getAlpha());
    EXPECT_EQ (recess.getPixelAt (160, 160).getAlpha(), 0);
    EXPECT_EQ (recess.getPixelAt (160, 28).getAlpha(), 0);             // shadow ends inside the 28-pixel border cells
}

TEST (ArtContent, RackPlateIsDarkGreenAndTilesSeamlessly)
{
    const auto plate = load ("rack_plate_png");
    const int w = plate.getWidth(), h = plate.getHeight();
    double sum[3] {};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto c = plate.getPixelAt (x, y);
            sum[0] += c.getRed(); sum[1] += c.getGreen(); sum[2] += c.getBlue();
        }
    // Channel means over all 1024 x 512 pixels; they fix the overall tint, not any single pixel.
    EXPECT_NEAR (sum[0] / (w * h), 17.0, 1.5);
    EXPECT_NEAR (sum[1] / (w * h), 35.0, 1.5);
    EXPECT_NEAR (sum[2] / (w * h), 27.0, 1.5);

    // Across the wrap the step is no larger than between any two neighbours.
    auto columnStep = [&] (int a, int b)
    {
        // Absolute differences, so lighter and darker pixels along the seam cannot cancel out.
        double d = 0;
        for (int y = 0; y < h; ++y)
            d += std::abs (brightness (plate.getPixelAt (a, y)) - brightness (plate.getPixelAt (b, y)));
        return d / h;
    };
    auto rowStep = [&] (int a, int b)
    {
        double d = 0;
        for (int x = 0; x < w; ++x)
            d += std::abs (brightness (plate.getPixelAt (x, a)) - brightness (plate.getPixelAt (x, b)));
        return d / w;
    };
    // The last column against the first, judged by the step between two columns in the middle. A
    // middle step of 2.0 allows up to 3.2; the added 0.2 keeps the limit usable where the plate is
    // nearly flat.
    EXPECT_LT (columnStep (w - 1, 0), 1.5 * columnStep (w / 2, w / 2 + 1) + 0.2);
    EXPECT_LT (rowStep (h - 1, 0), 1.5 * rowStep (h / 2, h / 2 + 1) + 0.2);
}
