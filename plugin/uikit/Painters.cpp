/*
 * Paints the panel's surfaces as stacked coats, where a later coat covers most of an earlier one
 * and the strip left showing reads as an edge, groove or shadow. The order of the calls within
 * each painter is therefore part of the picture. The LED display takes two painters: the window
 * lays an opaque ground, and the glass adds translucent coats that let what was drawn in between
 * show through. The last two functions go together as well, one rendering a parent's painting into
 * an image at device scale and the other drawing such an image back.
 */
#include "uikit/UiKit.h"

namespace ui
{
namespace
{
const juce::Colour engravingShadow = juce::Colours::black.withAlpha ((juce::uint8) 0x8C);

// Alpha here is a byte from 0 to 255; the uint8 type selects JUCE's byte overload of withAlpha
// over the one that takes 0 to 1.
juce::Colour white (juce::uint8 alpha) { return juce::Colours::white.withAlpha (alpha); }
juce::Colour black (juce::uint8 alpha) { return juce::Colours::black.withAlpha (alpha); }

// Insets can exceed a very small area, and the clamp turns the negative size into an empty one.
juce::Rectangle<float> clampedRect (float x, float y, float w, float h)
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}
} // namespace

void plateText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                juce::Justification justification, juce::Font font, juce::Colour colour)
{
    // The shadow goes first, one unit lower, so the text covers all but its lower edge. The final
    // false turns the ellipsis off, so callers have to fit the text beforehand.
    g.setFont (font);
    g.setColour (engravingShadow);
    g.drawText (text, area.translated (0.0f, 1.0f), justification, false);
    g.setColour (colour);
    g.drawText (text, area, justification, false);
}

void rackSlot (juce::Graphics& g, juce::Point<float> centre)
{
    const juce::Rectangle<float> slot (centre.x - 7.5f, centre.y - 12.0f, 15.0f, 24.0f);

    g.setColour (black (0x80));
    // The opaque slot drawn next hides this coat except for a thin dark rim along the top.
    g.fillRoundedRectangle (slot.translated (0.0f, -1.0f), 7.5f);
    g.setColour (juce::Colour (0xFF060607));
    g.fillRoundedRectangle (slot, 7.5f);
    g.setColour (white (0x1F));
    g.drawLine (slot.getX() + 3.0f, slot.getBottom() + 0.5f, slot.getRight() - 3.0f, slot.getBottom() + 0.5f, 1.0f);

    // The screw head is 0.33 of the image width: this square gives it radius 6.
    // An image takes its opacity from the current colour, so reset it first.
    const auto side = 6.0f / 0.33f;
    g.setOpacity (1.0f);
    g.drawImage (art::embedded ("screw_png"),
                 juce::Rectangle<float> (side, side).withCentre ({ centre.x, centre.y + 2.0f }));
}

void paintSection (juce::Graphics& g, juce::Rectangle<int> areaInt, const juce::String& title,
                   const juce::String& subtitle, juce::Colour accent)
{
    const auto area = areaInt.toFloat();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // A dark outline over a lit one a pixel lower reads as a groove.
    g.setColour (white (0x1A));
    g.drawRoundedRectangle (clampedRect (x + 0.5f, y + 1.5f, w - 1.0f, h - 1.0f), 6.0f, 1.0f);
    g.setColour (black (0x8C));
    g.drawRoundedRectangle (clampedRect (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f), 6.0f, 1.0f);

    if (title.isEmpty())
        return;

    g.setColour (accent.interpolatedWith (plateInk(), 0.15f));
    g.fillRoundedRectangle ({ x + 18.0f, y + 17.5f, 4.0f, 13.0f }, 1.5f);

    // The capitals are what gets measured and drawn; measuring the text as passed in would place
    // the subtitle wrongly.
    const auto titleText = title.toUpperCase();
    const auto titleFont = engraved (14.0f, true, 0.3f);
    const auto subtitleText = subtitle.toUpperCase();
    const auto subtitleFont = engraved (9.0f, true, 0.22f);
    const auto band = geom::sectionTitle (area, compat::stringWidth (titleFont, titleText),
                                          subtitle.isEmpty() ? 0.0f : compat::stringWidth (subtitleFont, subtitleText));

    plateText (g, titleText, band.title, juce::Justification::centredLeft, titleFont, plateInk());
    // An empty subtitle measures zero and can count as fitting, so emptiness is tested here too.
    if (subtitle.isNotEmpty() && band.showSubtitle)
        plateText (g, subtitleText, band.subtitle, juce::Justification::centredLeft, subtitleFont, plateInkDim());
}

void paintLedWindow (juce::Graphics& g, juce::Rectangle<float> glass)
{
    const auto x = glass.getX(), y = glass.getY(), w = glass.getWidth(), h = glass.getHeight();

    g.setColour (white (0x1A));
    // This light coat has the size of the dark one that follows but sits one unit lower, leaving a
    // lit line under the bezel. The bezel reaches 3 units beyond the glass on each side.
    g.fillRoundedRectangle (clampedRect (x - 3.0f, y - 2.0f, w + 6.0f, h + 6.0f), 8.0f);
    g.setColour (juce::Colour (0xFF050605));
    g.fillRoundedRectangle (clampedRect (x - 3.0f, y - 3.0f, w + 6.0f, h + 6.0f), 8.0f);

    // The tint is read from the skin at each paint, so a changed LED colour shows at the next
    // repaint.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF0B0807).interpolatedWith (skin().led, 0.05f), x, y,
                                             juce::Colour (0xFF030303), x, y + h, false));
    g.fillRoundedRectangle (glass, 6.0f);

    g.setGradientFill (juce::ColourGradient (black (0xB2), x, y, juce::Colours::transparentBlack, x, y + 12.0f, false));
    g.fillRoundedRectangle ({ x, y, w, 12.0f }, 6.0f);
}

void paintLedGlass (juce::Graphics& g, juce::Rectangle<float> glass)
{
    const auto x = glass.getX(), y = glass.getY(), w = glass.getWidth(), h = glass.getHeight();

    {
        // The saved state confines the rounded clip to the glass image; the sheen and the outline
        // below are drawn without it.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (glass, 6.0f);
        g.reduceClipRegion (rounded);
        g.setOpacity (0.3f);
        g.drawImage (art::embedded ("glass_png"), glass);
        g.setOpacity (1.0f);
    }

    // The sheen fades out along a diagonal from the top left corner, ending a quarter of the way
    // across and just over halfway down.
    g.setGradientFill (juce::ColourGradient (white (0x17), x, y,
                                             white (0x00), x + 0.25f * w, y + 0.55f * h, false));
    g.fillRoundedRectangle (clampedRect (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f), 6.0f);

    g.setColour (white (0x0F));
    g.drawRoundedRectangle (clampedRect (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f), 6.0f, 1.0f);
}

juce::Image parentBackdrop (juce::Component& child, float scale)
{
    // At least one pixel each way keeps the image valid for a child with no size yet. A child of
    // 100 by 20 at scale 1.5 gets 150 by 30 pixels.
    juce::Image image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) child.getWidth() * scale)),
                       std::max (1, juce::roundToInt ((float) child.getHeight() * scale)), true);
    if (auto* parent = child.getParentComponent())
    {
        juce::Graphics g (image);
        // The move comes before the scaling: with the child at (40, 10) and scale 2, the parent's
        // point (50, 10) lands on pixel (20, 0).
        g.addTransform (juce::AffineTransform::translation ((float) -child.getX(), (float) -child.getY()).scaled (scale));
        // Set after the transform, so the child's bounds count in the parent's coordinates, which
        // is what getBounds() returns.
        g.reduceClipRegion (child.getBounds());
        parent->paint (g);
    }
    return image;
}

void drawDeviceLayer (juce::Graphics& g, const juce::Image& layer, float scale)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // The inverse scale cancels the context's own: 300 pixels made at 1.5 cover 200 logical units.
    // The scale has to be the one the image was made at, and never zero.
    g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / scale));
}
} // namespace ui
