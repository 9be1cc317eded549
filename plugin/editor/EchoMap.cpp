/*
 * Draws the echo pattern from a fresh reading of the parameters and repaints as little of it as it
 * can. The editor's tick enters at update(), which compares settings and glow with those last
 * shown and invalidates either the bars or the whole display. paint() then reads the settings
 * again and lays bars and caption between cached images from layersFor(). Both take their bars
 * from barsFor(), so the areas invalidated and the areas drawn follow one calculation.
 */
#include "editor/EchoMap.h"
#include "editor/EditorModel.h"
#include "PluginProcessor.h"
#include "uikit/UiKit.h"

EchoMap::EchoMap (DelayProcessor& p) : delayProcessor (p)
{
    setInterceptsMouseClicks (false, false);
    setOpaque (true); // its window layer carries the panel beneath it
}

namespace
{
// Where things go in a display w x h pixels.
struct Geometry
{
    // P is the plot's height, hh the half each channel gets and cy the centre line between them;
    // the plot's top left corner is at (17, 31).
    float plotW, P, hh, cy;
    juce::Rectangle<float> window, captionRow;
};

Geometry geometryOf (float w, float h)
{
    Geometry geo;
    // The margins are 17 px on each side, 31 above and 15 below: a display of 300 x 146 gives
    // plotW 266, P 100, hh 50 and cy 81. The clamps keep a display smaller than its margins from
    // getting negative sizes.
    geo.plotW = std::max (w - 34.0f, 0.0f);
    geo.P = std::max (h - 46.0f, 0.0f);
    geo.hh = geo.P / 2.0f;
    geo.cy = 31.0f + geo.hh;
    geo.window = { 3.0f, 3.0f, std::max (w - 6.0f, 0.0f), std::max (h - 6.0f, 0.0f) };
    geo.captionRow = { 17.0f, 11.0f, geo.plotW, std::min (std::max (h - 22.0f, 0.0f), 14.0f) };
    return geo;
}

// The window and what never moves on it: grid, centre line, channel labels, dry marker.
void paintStillPlot (juce::Graphics& g, const Geometry& geo, juce::Colour ink)
{
    ui::paintLedWindow (g, geo.window);

    g.setColour (ink.withAlpha ((juce::uint8) 0x1a));
    if (geo.P > 0.0f)
        for (int k = 1; k <= 9; ++k)
            g.drawVerticalLine ((int) (17.0f + geo.plotW * (float) k / 10.0f), 31.0f, 31.0f + geo.P);

    g.setColour (ink.withAlpha ((juce::uint8) 0x40));
    g.drawHorizontalLine ((int) geo.cy, 17.0f, 17.0f + geo.plotW);

    g.setColour (ink.withAlpha ((juce::uint8) 0x99));
    g.setFont (ui::uiFont (9.5f, true));
    g.drawText ("L", juce::Rectangle<float> (5.0f, 31.0f, 10.0f, geo.hh - 3.0f), juce::Justification::centred, false);
    g.drawText ("R", juce::Rectangle<float> (5.0f, geo.cy + 3.0f, 10.0f, geo.hh - 3.0f), juce::Justification::centred, false);

    g.setColour (ink.interpolatedWith (juce::Colours::white, 0.5f).withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (16.0f, geo.cy - 0.9f * geo.hh, 3.0f, 1.8f * geo.hh, 1.5f);
}
} // namespace

const EchoMap::Layers& EchoMap::layersFor (float scale)
{
    const auto led = ui::skin().led;
    // The whole bounds are compared, not just the size, because the plain layer holds the part of
    // the parent beneath the display, which differs after a move.
    if (layers.bounds == getBounds() && layers.scale == scale && layers.led == led)
        return layers;

    const auto geo = geometryOf ((float) getWidth(), (float) getHeight());
    layers = { ui::parentBackdrop (*this, scale), {}, {}, getBounds(), scale, led };
    layers.glass = juce::Image (juce::Image::ARGB, layers.plain.getWidth(), layers.plain.getHeight(), true);
    {
        juce::Graphics lg (layers.plain);
        // The images are in device pixels while the drawing code works in component units; this
        // transform joins the two.
        lg.addTransform (juce::AffineTransform::scale (scale));
        paintStillPlot (lg, geo, led.withAlpha ((juce::uint8) 0xff));
    }
    {
        juce::Graphics lg (layers.glass);
        lg.addTransform (juce::AffineTransform::scale (scale));
        ui::paintLedGlass (lg, geo.window);
    }
    // A juce::Image shares its pixels when assigned, so without a real copy the glass would be
    // drawn into the plain layer as well.
    layers.glazed = layers.plain.createCopy();
    {
        juce::Graphics lg (layers.glazed);
        lg.drawImageAt (layers.glass, 0, 0);
    }
    // Over an opaque panel both are opaque: copied, not blended.
    if (getParentComponent() != nullptr)
    {
        layers.plain = layers.plain.convertedToFormat (juce::Image::RGB);
        layers.glazed = layers.glazed.convertedToFormat (juce::Image::RGB);
    }
    return layers;
}

std::vector<EchoMap::Bar> EchoMap::barsFor (const editor::EchoInputs& in, float glow) const
{
    const auto geo = geometryOf ((float) getWidth(), (float) getHeight());
    const auto ink = ui::skin().led.withAlpha ((juce::uint8) 0xff);
    const auto pic = editor::echoPicture (in);
    const float bw = editor::echoBarWidth ((int) pic.echoes.size(), geo.plotW);

    std::vector<Bar> bars;
    bars.reserve (pic.echoes.size());
    for (const auto& e : pic.echoes)
    {
        // echoPicture() may cut the span short of its last echoes; those are dropped here, as
        // clamping alone would pile them up at the right edge. It also leaves spanMs above zero,
        // which the division below needs.
        if (e.timeMs > pic.spanMs || e.level < 0.01f)
            continue;
        const float x = 17.0f + juce::jlimit (0.0f, 1.0f, e.timeMs / pic.spanMs) * geo.plotW;
        const float v = std::min (e.level, 1.0f);
        const float bh = v * geo.hh;
        // Glow changes the colour but never the shape: a full-level bar goes from alpha 0.78 at
        // glow 0 to 1.0 at glow 1.
        Bar bar { {}, ink.withAlpha (juce::jlimit (0.0f, 1.0f, 0.45f + v * 0.55f * (0.6f + 0.4f * glow))), {} };
        if (! in.reverse)
        {
            const float y = e.channel == 0 ? geo.cy - bh - 1.0f : geo.cy + 1.0f;
            bar.shape.addRoundedRectangle (x - bw / 2.0f, y, bw, bh, 2.0f);
        }
        else
        {
            const float sign = e.channel == 0 ? -1.0f : 1.0f;
            // A reversed echo is a ramp that starts three bar widths early and reaches its full
            // height at the echo's time.
            bar.shape.addTriangle (x - 3.0f * bw, geo.cy + sign, x, geo.cy + sign * bh, x, geo.cy + sign);
        }
        // Used as the area to invalidate and as the clip when painting, so it must cover the whole
        // shape, soft edges included.
        bar.area = bar.shape.getBounds().getSmallestIntegerContainer().expanded (1);
        bars.push_back (std::move (bar));
    }
    return bars;
}

void EchoMap::update (float newActivity)
{
    activity = newActivity;
    const auto in = editor::readEchoInputs (delayProcessor);
    // Rounding to 255 steps lets tiny changes pass without a repaint: 0.600 and 0.601 both give
    // 153.
    const int glow = juce::roundToInt (activity * 255.0f);
    if (in == shown && glow == shownGlow)
        return;
    // shownGlow is -1 until the first call, which therefore repaints everything. Changed settings
    // do so too, since old bars and caption have to be cleared.
    if (in == shown && shownGlow >= 0) // only the glow moved: only the bars change
        for (const auto& bar : barsFor (in, activity))
            repaint (bar.area);
    else
        repaint();
    shown = in;
    shownGlow = glow;
}

EchoMap::CaptionLayout EchoMap::captionLayout (juce::Rectangle<float> row, const juce::Font& font,
                                               const juce::String& timeText)
{
    CaptionLayout layout;
    // The order matters, as each cut shortens the row: from 266 px, a time 60 px wide and a gap of
    // 6 leave 200 for the caption. In a row narrower than the time text the caption gets nothing.
    layout.time = row.removeFromRight (std::min (row.getWidth(), std::ceil (compat::stringWidth (font, timeText))));
    row.removeFromRight (compat::stringWidth (font, "  ")); // as wide as the caption's own separators
    layout.caption = row;
    return layout;
}

void EchoMap::paint (juce::Graphics& g)
{
    const auto geo = geometryOf ((float) getWidth(), (float) getHeight());
    const auto ink = ui::skin().led.withAlpha ((juce::uint8) 0xff);
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& cached = layersFor (scale);

    const auto in = editor::readEchoInputs (delayProcessor);
    const auto bars = barsFor (in, activity);
    juce::RectangleList<int> live (geo.captionRow.getSmallestIntegerContainer().expanded (1));
    for (const auto& bar : bars)
        live.add (bar.area);

    // The glass lies over everything, but only the bars and the caption row change:
    // elsewhere the window with its glass is one copied layer, and the glass is
    // blended afresh only where something is drawn under it.
    g.setOpacity (1.0f);
    {
        // The exclusion has to end with this block; if it stayed in force, reducing the clip to
        // the live areas below would leave nothing to draw on.
        const juce::Graphics::ScopedSaveState state (g);
        for (const auto& r : live)
            g.excludeClipRegion (r);
        ui::drawDeviceLayer (g, cached.glazed, scale);
    }
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (live);
    ui::drawDeviceLayer (g, cached.plain, scale);

    for (const auto& bar : bars)
    {
        g.setColour (bar.colour);
        g.fillPath (bar.shape);
    }

    // The caption gives way to the time text: it shrinks a little, then ellipsises.
    const auto font = ui::uiFont (11.0f, true);
    const auto caption = editor::echoCaption (in);
    const auto timeText = editor::echoTimeText (in);
    const auto layout = captionLayout (geo.captionRow, font, timeText);
    g.setFont (ui::fittedFont (font, caption, layout.caption.getWidth(), 9.5f));
    g.setColour (ink);
    g.drawText (caption, layout.caption, juce::Justification::centredLeft, true);
    g.setFont (font);
    g.setColour (ink.withAlpha ((juce::uint8) 0x99));
    g.drawText (timeText, layout.time, juce::Justification::centredRight, true);

    // Images take the opacity of the current colour, which the time text left at 0x99; without
    // this the glass would come out too faint here.
    g.setOpacity (1.0f);
    ui::drawDeviceLayer (g, cached.glass, scale);
}
