#include "editor/EchoMap.h"
#include "editor/EditorModel.h"
#include "PluginProcessor.h"
#include "uikit/UiKit.h"

EchoMap::EchoMap (DelayProcessor& p) : delayProcessor (p)
{
    setInterceptsMouseClicks (false, false);
}

const EchoMap::Layers& EchoMap::layersFor (float scale)
{
    const auto led = ui::skin().led;
    if (layers.width == getWidth() && layers.height == getHeight() && layers.scale == scale && layers.led == led)
        return layers;

    layers = { {}, {}, getWidth(), getHeight(), scale, led };
    const int pw = std::max (1, juce::roundToInt ((float) getWidth() * scale));
    const int ph = std::max (1, juce::roundToInt ((float) getHeight() * scale));
    const juce::Rectangle<float> window (3.0f, 3.0f, std::max ((float) getWidth() - 6.0f, 0.0f),
                                         std::max ((float) getHeight() - 6.0f, 0.0f));
    layers.window = juce::Image (juce::Image::ARGB, pw, ph, true);
    layers.glass = juce::Image (juce::Image::ARGB, pw, ph, true);
    {
        juce::Graphics lg (layers.window);
        lg.addTransform (juce::AffineTransform::scale (scale));
        ui::paintLedWindow (lg, window);
    }
    {
        juce::Graphics lg (layers.glass);
        lg.addTransform (juce::AffineTransform::scale (scale));
        ui::paintLedGlass (lg, window);
    }
    return layers;
}

EchoMap::CaptionLayout EchoMap::captionLayout (juce::Rectangle<float> row, const juce::Font& font,
                                               const juce::String& timeText)
{
    CaptionLayout layout;
    layout.time = row.removeFromRight (std::min (row.getWidth(), std::ceil (compat::stringWidth (font, timeText))));
    row.removeFromRight (compat::stringWidth (font, "  ")); // as wide as the caption's own separators
    layout.caption = row;
    return layout;
}

void EchoMap::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float plotW = std::max (w - 34.0f, 0.0f);
    const float P = std::max (h - 46.0f, 0.0f);
    const float hh = P / 2.0f;
    const float cy = 31.0f + hh;
    const juce::Rectangle<float> captionRow (17.0f, 11.0f, plotW, std::min (std::max (h - 22.0f, 0.0f), 14.0f));
    const auto ink = ui::skin().led.withAlpha ((juce::uint8) 0xff);

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& cached = layersFor (scale);
    const auto toLogical = juce::AffineTransform::scale (1.0f / scale);
    g.setOpacity (1.0f);
    g.drawImageTransformed (cached.window, toLogical);

    g.setColour (ink.withAlpha ((juce::uint8) 0x1a));
    if (P > 0.0f)
        for (int k = 1; k <= 9; ++k)
            g.drawVerticalLine ((int) (17.0f + plotW * (float) k / 10.0f), 31.0f, 31.0f + P);

    g.setColour (ink.withAlpha ((juce::uint8) 0x40));
    g.drawHorizontalLine ((int) cy, 17.0f, 17.0f + plotW);

    g.setColour (ink.withAlpha ((juce::uint8) 0x99));
    g.setFont (ui::uiFont (9.5f, true));
    g.drawText ("L", juce::Rectangle<float> (5.0f, 31.0f, 10.0f, hh - 3.0f), juce::Justification::centred, false);
    g.drawText ("R", juce::Rectangle<float> (5.0f, cy + 3.0f, 10.0f, hh - 3.0f), juce::Justification::centred, false);

    const auto in = editor::readEchoInputs (delayProcessor);
    const auto pic = editor::echoPicture (in);

    g.setColour (ink.interpolatedWith (juce::Colours::white, 0.5f).withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (16.0f, cy - 0.9f * hh, 3.0f, 1.8f * hh, 1.5f);

    const float bw = editor::echoBarWidth ((int) pic.echoes.size(), plotW);
    for (const auto& e : pic.echoes)
    {
        if (e.timeMs > pic.spanMs || e.level < 0.01f)
            continue;
        const float x = 17.0f + juce::jlimit (0.0f, 1.0f, e.timeMs / pic.spanMs) * plotW;
        const float v = std::min (e.level, 1.0f);
        const float bh = v * hh;
        g.setColour (ink.withAlpha (juce::jlimit (0.0f, 1.0f, 0.45f + v * 0.55f * (0.6f + 0.4f * activity))));

        if (! in.reverse)
        {
            const float y = e.channel == 0 ? cy - bh - 1.0f : cy + 1.0f;
            g.fillRoundedRectangle (x - bw / 2.0f, y, bw, bh, 2.0f);
        }
        else
        {
            const float sign = e.channel == 0 ? -1.0f : 1.0f;
            juce::Path wedge;
            wedge.addTriangle (x - 3.0f * bw, cy + sign, x, cy + sign * bh, x, cy + sign);
            g.fillPath (wedge);
        }
    }

    // The caption gives way to the time text: it shrinks a little, then ellipsises.
    const auto font = ui::uiFont (11.0f, true);
    const auto caption = editor::echoCaption (in);
    const auto timeText = editor::echoTimeText (in);
    const auto layout = captionLayout (captionRow, font, timeText);
    g.setFont (ui::fittedFont (font, caption, layout.caption.getWidth(), 9.5f));
    g.setColour (ink);
    g.drawText (caption, layout.caption, juce::Justification::centredLeft, true);
    g.setFont (font);
    g.setColour (ink.withAlpha ((juce::uint8) 0x99));
    g.drawText (timeText, layout.time, juce::Justification::centredRight, true);

    g.setOpacity (1.0f);
    g.drawImageTransformed (cached.glass, toLogical);
}
