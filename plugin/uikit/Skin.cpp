/*
 * Supplies the shared skin record, the fonts and lettering fitted to the panel, and the ways of
 * drawing its images. Colours are looked up in the one record at each call, so a change made
 * through skin() reaches later painting. For repeated textures an image goes from embedded()
 * through forDevice(), which resamples it once for a scale, to tileForDevice(), which has to be
 * given that same scale. The nine-piece drawing takes its edges and scales from nineSlice() and
 * only issues the draw calls.
 */
#include "uikit/UiKit.h"

#if KAVRO_HAS_ART
 #include "KavroArt.h"
#endif

namespace ui
{
namespace
{
RackSkin& skinStore()
{
    // Built on the first call, so it is ready however early a caller asks for it.
    static RackSkin store;
    return store;
}
} // namespace

RackSkin& skin() { return skinStore(); }

juce::Font uiFont (float size, bool bold)
{
    return juce::Font (juce::FontOptions (size, bold ? juce::Font::bold : juce::Font::plain));
}

juce::Font engraved (float size, bool bold, float extraKerning)
{
    // The kerning is a fraction of the font height, so the spacing keeps its proportion when the
    // font is resized.
    return uiFont (size, bold).withExtraKerningFactor (extraKerning);
}

juce::Colour plateInk() { return skin().ink; }
juce::Colour plateInkDim() { return skin().inkDim; }

juce::String panelLettering (const juce::String& text)
{
    static const juce::StringArray units { "dB", "ms", "Hz", "kHz" };
    juce::String out;
    juce::String word;
    const auto flush = [&]
    {
        // A unit keeps its case only as a whole word in exactly this spelling: "dB" stays, while
        // "db" becomes "DB". An empty word adds nothing, so separators in a row do no harm.
        out << (units.contains (word) ? word : word.toUpperCase());
        word.clear();
    };
    for (auto c : text)
    {
        if (juce::CharacterFunctions::isLetterOrDigit (c))
        {
            word += c;
            continue;
        }
        flush();
        out += c;
    }
    // The last word has no separator after it and would be lost without this call.
    flush();
    return out;
}

juce::Font fittedFont (juce::Font font, const juce::String& text, float width, float minHeight)
{
    const float natural = compat::stringWidth (font, text);
    // The second test also keeps a text without width out of the division below.
    if (natural <= width || natural <= 0.0f)
        return font;
    // Widths scale with the height (kerning is a fraction of it); hinting can leave
    // a sliver over, taken off in small steps.
    float height = std::max (minHeight, font.getHeight() * width / natural);
    // A 14 high font whose text takes 120 of 100 available drops to about 11.7; with a minimum of
    // 12 it stops at 12 and the text stays too wide.
    font = font.withHeight (height);
    while (height > minHeight && compat::stringWidth (font, text) > width)
    {
        // Each pass takes off 3 percent or lands on the minimum, so the loop is bound to end.
        height = std::max (minHeight, height * 0.97f);
        font = font.withHeight (height);
    }
    return font;
}
} // namespace ui

namespace art
{
void nine (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> dest, int corner)
{
    // Images take their opacity from the current colour; the plates are opaque art.
    g.setOpacity (1.0f);

    const auto s = nineSlice (image.getWidth(), image.getHeight(), dest, corner);
    for (int r = 0; r < 3; ++r)
    {
        if (! s.row[r])
            continue;
        for (int c = 0; c < 3; ++c)
        {
            if (! s.column[c])
                continue;
            // The clipped image refers to the same pixels instead of copying them, so cutting
            // pieces on each paint costs little.
            const auto piece = image.getClippedImage (s.sourceCell (c, r));
            if (! piece.isValid())
                continue;
            // Scaling comes first, so the destination offset is applied unscaled.
            g.drawImageTransformed (piece, juce::AffineTransform::scale (s.scaleX[c], s.scaleY[r])
                                               .translated (s.dstX[c], s.dstY[r]));
        }
    }
}

void tile (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, juce::Point<float> origin)
{
    if (! image.isValid())
        return;
    // At half scale a tile of 256 pixels repeats every 128 logical units, counted from the origin
    // and not from the area's corner.
    g.setFillType (juce::FillType (image, juce::AffineTransform::scale (0.5f).translated (origin)));
    g.fillRect (area);
}

juce::Image forDevice (const juce::Image& image, float scale)
{
    if (! image.isValid())
        return {};
    // Resampled as the repeating pattern it is, so the edges wrap round seamlessly
    // and every pixel is covered.
    const int w = std::max (1, juce::roundToInt ((float) image.getWidth() * 0.5f * scale));
    const int h = std::max (1, juce::roundToInt ((float) image.getHeight() * 0.5f * scale));
    juce::Image out (image.getFormat(), w, h, true);
    juce::Graphics g (out);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The factor comes from the rounded size, not from 0.5 x scale, so exactly one tile fits. An
    // image 101 wide at scale 1.25 gives 63.125, rounded to 63; the plain factor would leave part
    // of the pattern cut off and a seam at each repeat.
    g.setFillType (juce::FillType (image, juce::AffineTransform::scale ((float) w / (float) image.getWidth(),
                                                                        (float) h / (float) image.getHeight())));
    g.fillAll();
    return out;
}

void tileForDevice (juce::Graphics& g, const juce::Image& deviceImage, float scale,
                    juce::Rectangle<float> area, juce::Point<float> origin)
{
    if (! deviceImage.isValid())
        return;
    // Restores the caller's resampling quality and fill afterwards.
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // The corner on a whole device pixel: no resampling, and the same pixels whatever
    // way the scale was reached.
    const juce::Point<float> snapped (std::round (origin.x * scale) / scale, std::round (origin.y * scale) / scale);
    // At scale 1.5 an origin of 10.5 is device position 15.75, which snaps to 16 and so to about
    // 10.67 logical units.
    g.setFillType (juce::FillType (deviceImage, juce::AffineTransform::scale (1.0f / scale).translated (snapped)));
    g.fillRect (area);
}

juce::Image embedded (const char* resourceName)
{
   #if KAVRO_HAS_ART
    int size = 0;
    // The cache finds images by the address of their data, so asking again for the same name can
    // return the image already decoded.
    if (const auto* data = KavroArt::getNamedResource (resourceName, size))
        return juce::ImageCache::getFromMemory (data, size);
   #else
    juce::ignoreUnused (resourceName);
   #endif
    // Reached in a build without art as well as for an unknown name; tile() and forDevice() return
    // early on such an image.
    return {};
}
} // namespace art
