#include "uikit/UiKit.h"

namespace ui
{
// ---------------------------------------------------------------- Knob

Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& paramId,
            const juce::String& captionText, juce::Colour accent, bool bipolar)
    : caption (captionText)
{
    auto* param = state.getParameter (paramId);
    if (param != nullptr)
        attachment = std::make_unique<juce::SliderParameterAttachment> (*param, slider, state.undoManager);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi,
                                2.75f * juce::MathConstants<float>::pi, true);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    slider.setVelocityBasedMode (false);
    slider.setMouseDragSensitivity (220);
    slider.getProperties().set ("bipolar", bipolar);

    if (param != nullptr)
        slider.setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()),
                                          juce::ModifierKeys::altModifier);

    addAndMakeVisible (slider);
}

Knob::~Knob()
{
    attachment.reset();   // stop listening before the slider goes
}

void Knob::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto top = std::min (h, 18);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, w, 18);
    slider.setBounds (0, top, w, h - top);
}

void Knob::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> strip (0.0f, 0.0f, (float) getWidth(), (float) std::min (getHeight(), 16));
    const auto colour = isEnabled() ? plateInk().withAlpha ((juce::uint8) 0xE6)
                                    : plateInkDim().withAlpha ((juce::uint8) 0x80);
    plateText (g, caption.toUpperCase(), strip, juce::Justification::centred, engraved (10.0f, true, 0.2f), colour);
}

// ---------------------------------------------------------------- Segmented

Segmented::Segmented (juce::RangedAudioParameter& param, const juce::StringArray& labelTexts, juce::Colour accentColour)
    : labels (labelTexts),
      accent (accentColour),
      attachment (param, [this] (float value)
                  {
                      selected = juce::roundToInt (value);
                      repaint();
                  }, nullptr)
{
    attachment.sendInitialUpdate();
}

void Segmented::mouseMove (const juce::MouseEvent& e)
{
    hover = geom::segmentIndex (e.x, getWidth(), labels.size());
    repaint();
}

void Segmented::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    if (labels.isEmpty())
        return;
    // The lit plate moves when the parameter answers through the attachment.
    const auto index = geom::segmentIndex (e.x, getWidth(), labels.size());
    if (index != selected)
        attachment.setValueAsCompleteGesture ((float) index);
}

void Segmented::paint (juce::Graphics& g)
{
    const auto well = geom::segmentWell ((float) getWidth(), (float) getHeight());
    g.setColour (juce::Colour (0xFF0B0B0C));
    g.fillRoundedRectangle (well, 5.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0D));
    g.drawLine (4.5f, well.getBottom() - 0.5f, well.getRight() - 4.0f, well.getBottom() - 0.5f, 1.0f);

    const auto lampColour = accent.interpolatedWith (colours::lamp, 0.55f);
    const auto n = labels.size();
    if (n == 0)
        return;

    for (int i = 0; i < n; ++i)
    {
        const auto cell = geom::segmentCell (well, i, n);
        const auto cw = cell.getWidth(), ch = cell.getHeight();
        const bool isSelected = i == selected;
        const bool isHovered = ! isSelected && i == hover;

        art::nine (g, art::embedded (isSelected ? "button_down_png" : "button_up_png"), cell.expanded (1.5f), 22);

        if (isHovered)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0A));
            g.fillRoundedRectangle (cell, 3.5f);
        }

        if (isSelected)
        {
            g.setColour (lampColour.withAlpha ((juce::uint8) 0x14));
            g.fillRoundedRectangle ({ cell.getX() + 1.5f, 4.5f, std::max (cw - 3.0f, 0.0f), std::max (ch - 3.0f, 0.0f) }, 3.5f);

            const juce::Rectangle<float> bar (cell.getX() + 0.25f * cw, 6.0f, std::max (0.5f * cw, 0.0f), 2.0f);
            g.setColour (lampColour.withAlpha ((juce::uint8) 0x66));
            g.fillRoundedRectangle ({ bar.getX() - 1.5f, 4.5f, std::max (0.5f * cw + 3.0f, 0.0f), 5.0f }, 1.5f);
            g.setColour (lampColour);
            g.fillRoundedRectangle (bar, 1.0f);
        }

        const auto top = isSelected ? 4.5f : 3.0f;
        const auto colour = isSelected ? lampColour : isHovered ? colours::text : colours::dim;
        g.setFont (engraved (ch < 22.0f ? 9.5f : 10.5f, true, 0.1f));
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
        g.drawText (labels[i], juce::Rectangle<float> (cell.getX(), top + 1.0f, cw, ch), juce::Justification::centred, false);
        g.setColour (colour);
        g.drawText (labels[i], juce::Rectangle<float> (cell.getX(), top, cw, ch), juce::Justification::centred, false);
    }
}

// ---------------------------------------------------------------- LevelMeter

LevelMeter::LevelMeter (const juce::String& labelText) : label (labelText)
{
    setOpaque (true);
}

namespace
{
int litSegments (float db, int segments)
{
    int lit = 0;
    while (lit < segments && db >= geom::meterSegmentLevel (lit, segments))
        ++lit;
    return lit;
}
} // namespace

void LevelMeter::show (float db)
{
    const int segments = geom::meterLayout ((float) getWidth(), (float) getHeight()).segments;
    if (litSegments (db, segments) != litSegments (levelDb, segments))
        repaint();
    levelDb = db;
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto m = geom::meterLayout ((float) getWidth(), (float) getHeight());
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (layer.bounds != getBounds() || layer.scale != scale || layer.label != label)
    {
        layer = { parentBackdrop (*this, scale), getBounds(), scale, label };
        juce::Graphics lg (layer.image);
        lg.addTransform (juce::AffineTransform::scale (scale));
        const auto& bar = m.bar;
        lg.setColour (juce::Colour (0xFF070707));
        lg.fillRoundedRectangle ({ bar.getX() - 1.0f, bar.getY() - 1.0f,
                                   std::max (bar.getWidth() + 2.0f, 0.0f), std::max (bar.getHeight() + 2.0f, 0.0f) }, 2.0f);
        for (int i = 0; i < m.segments; ++i)
        {
            lg.setColour (geom::meterSegmentColour (geom::meterSegmentLevel (i, m.segments), false));
            lg.fillRect (geom::meterSegment (m, i));
        }
        plateText (lg, label, m.label, juce::Justification::centredLeft, engraved (9.5f, true, 0.12f), plateInkDim());
    }

    g.setOpacity (1.0f);
    drawDeviceLayer (g, layer.image, scale);
    for (int i = 0; i < litSegments (levelDb, m.segments); ++i)
    {
        g.setColour (geom::meterSegmentColour (geom::meterSegmentLevel (i, m.segments), true));
        g.fillRect (geom::meterSegment (m, i));
    }
}
} // namespace ui
