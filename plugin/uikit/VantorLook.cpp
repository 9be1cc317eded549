/*
 * Gives JUCE's stock controls the plugin's look: the constructor fills in default colours, and the
 * overrides draw knobs, toggle buttons, popup menus and the corner resizer. Measurements come from
 * the geom functions and bitmaps from art, so the methods here decide mostly colour, opacity and
 * drawing order. The knob's drawing and its slider layout both start from geom::knobRing, which
 * keeps the readout in step with the ring. No method keeps state between calls: each reads what it
 * needs from the control it is handed.
 */
#include "uikit/UiKit.h"

namespace ui
{
namespace
{
// Goes 55% of the way from the accent to the lamp colour, so lit parts keep a tint of their
// accent.
juce::Colour mixWithLamp (juce::Colour accent) { return accent.interpolatedWith (colours::lamp, 0.55f); }

void fillDot (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
}

juce::Rectangle<float> squareAround (juce::Point<float> centre, float side)
{
    return juce::Rectangle<float> (side, side).withCentre (centre);
}
} // namespace

VantorLook::VantorLook()
{
    // The cast picks the overload of withAlpha that takes 0 to 255; the float overload takes 0 to
    // 1. 0x4C is 76 of 255, about 30%.
    const auto highlight = colours::copper.withAlpha ((juce::uint8) 0x4C);

    // These are defaults: a component that sets one of these colours on itself overrides them, as
    // createSliderTextBox does for the readout's text.
    setColour (juce::Slider::textBoxTextColourId, colours::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, highlight);
    setColour (juce::Label::textColourId, colours::text);
    setColour (juce::TextEditor::textColourId, colours::text);
    setColour (juce::TextEditor::backgroundColourId, colours::well);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::CaretComponent::caretColourId, colours::text);
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFF111112));
    setColour (juce::ComboBox::outlineColourId, juce::Colours::black);
    setColour (juce::ComboBox::textColourId, colours::text);
    setColour (juce::ComboBox::arrowColourId, colours::copper);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF1A1A1B));
    setColour (juce::PopupMenu::textColourId, colours::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, highlight);
    setColour (juce::PopupMenu::highlightedTextColourId, colours::text);
    setColour (juce::PopupMenu::headerTextColourId, colours::copper);
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xFF1A1A1B));
    setColour (juce::TooltipWindow::textColourId, colours::text);
    setColour (juce::TooltipWindow::outlineColourId, colours::copper.withAlpha ((juce::uint8) 0x80));
}

juce::Font VantorLook::getLabelFont (juce::Label&)
{
    return uiFont (12.5f, false);
}

juce::Label* VantorLook::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds the label and gives it the slider's colours, so the changes below must
    // follow this call or they would be overwritten. The slider that asked for the label takes
    // ownership of it.
    auto* box = LookAndFeel_V4::createSliderTextBox (slider);
    box->setFont (engraved (11.5f, false, 0.06f));
    box->setColour (juce::Label::textColourId, plateInk().withAlpha ((juce::uint8) 0xD9));
    box->setJustificationType (juce::Justification::centred);
    return box;
}

void VantorLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                   float position, float startAngle, float endAngle, juce::Slider& slider)
{
    const auto accent = slider.findColour (juce::Slider::rotarySliderFillColourId);
    // Knob's constructor stores this property; a slider without it is drawn as unipolar.
    const bool bipolar = (bool) slider.getProperties().getWithDefault ("bipolar", false);
    const bool enabled = slider.isEnabled();   // false when a parent is disabled too
    const auto ring = geom::knobRing (juce::Rectangle<int> (x, y, width, height).toFloat(), position, bipolar);
    const auto lit = mixWithLamp (accent);

    for (int i = 0; i < ring.ticks; ++i)
    {
        // The dots are spread over the same start and end angles as the pointer below, so both
        // follow whatever setRotaryParameters gave the slider.
        const auto p = geom::onRadius (ring.centre, ring.tickRadius, geom::tickAngle (ring, i, startAngle, endAngle));
        const auto d = geom::tickDiameter (ring, i);
        if (geom::tickLit (ring, i, enabled))
        {
            // The halo goes down first, 2.6 times as wide as the dot and at about 35% alpha, then
            // the solid dot on top. A dot of diameter 2 gets a halo of 5.2.
            g.setColour (lit.withAlpha ((juce::uint8) 0x59));
            fillDot (g, p, 2.6f * d);
            g.setColour (lit);
            fillDot (g, p, d);
        }
        else
        {
            g.setColour (plateInk().withAlpha ((juce::uint8) 0x73));
            fillDot (g, p, d);
        }
    }

    // The knob image shows 100 of its pixels per cap radius k: 320 pixels = 3.2 k.
    const auto k = ring.capRadius;
    // Opacity belongs to the graphics context, so it is put back to 1 after the image; otherwise
    // the dimming for a disabled knob would carry over to later image drawing.
    g.setOpacity (enabled ? 1.0f : 0.6f);
    g.drawImage (art::embedded ("rack_knob_png"), squareAround (ring.centre, 3.2f * k));
    g.setOpacity (1.0f);

    // Linear from start to end: with Knob's angles of 1.25 pi and 2.75 pi, position 0.5 gives 2
    // pi, which is straight up.
    const auto v = startAngle + position * (endAngle - startAngle);
    // The width follows the cap but stops shrinking at 1.8: a cap radius of 20 would give 1.4 and
    // gets 1.8, a radius of 40 gets 2.8.
    const auto stroke = std::max (1.8f, 0.07f * k);
    auto at = [&] (float radius) { return geom::onRadius (ring.centre, radius, v); };
    g.setColour (enabled ? skin().pointer : colours::dim);
    // Both strokes lie on the angle v. The first stays on the cap, from 0.14 to 0.9 of its radius;
    // the second, a little thinner, lies just outside it, from 1.04 to 1.24.
    g.drawLine ({ at (0.14f * k), at (0.9f * k) }, stroke);
    g.drawLine ({ at (1.04f * k), at (1.24f * k) }, 0.85f * stroke);
}

// Moves the readout up under the knob's ring instead of leaving it at the bottom of a tall slider.
// KnobSlider::paintOverChildren asks for this layout too, so a change here also moves the focus
// ring.
juce::Slider::SliderLayout VantorLook::getSliderLayout (juce::Slider& slider)
{
    auto layout = LookAndFeel_V4::getSliderLayout (slider);
    if (! slider.isRotary() || slider.getTextBoxPosition() != juce::Slider::TextBoxBelow)
        return layout;
    // JUCE hands sliderBounds on to drawRotarySlider, so this is the ring that will be drawn. A
    // layout has no value to show, hence position 0 and unipolar.
    const auto ring = geom::knobRing (layout.sliderBounds.toFloat(), 0.0f, false);
    const int top = juce::roundToInt (geom::knobFoot (ring) + geom::kReadoutGap);
    // The stock position is the upper limit, so the readout can move up but not down. With a stock
    // y of 80, a top of 62 is used as it is, while a top of 90 stays at 80.
    layout.textBoxBounds.setY (juce::jlimit (0, layout.textBoxBounds.getY(), top));
    return layout;
}

void VantorLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto accent = button.findColour (juce::ToggleButton::tickColourId);
    const bool on = button.getToggleState();
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // One pixel in from each edge, with the size held at zero for a button less than 2 pixels wide
    // or high.
    const juce::Rectangle<float> inner (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f));

    // The image reaches 1.5 beyond inner, half a pixel past the button: for a width of 100, inner
    // runs from 1 to 99 and the image from -0.5 to 100.5. A button held down shows the pressed
    // plate before its state changes.
    art::nine (g, art::embedded (on || shouldDrawButtonAsDown ? "button_down_png" : "button_up_png"),
               inner.expanded (1.5f), 22);

    if (shouldDrawButtonAsHighlighted && ! on)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0A));
        g.fillRoundedRectangle (inner.reduced (1.5f), 5.0f);
    }

    const auto lamp = geom::toggleLamp (w, h);
    const auto lampColour = mixWithLamp (accent);

    // An image takes its opacity from the current colour (the hover wash above
    // would leave it nearly transparent), so the lamp is drawn at full opacity.
    g.setOpacity (1.0f);
    g.drawImage (art::embedded ("lamp_off_png"), squareAround (lamp.centre, lamp.imageSide));

    if (on)
    {
        // The glow image is only an alpha mask for the lamp colour.
        const auto glow = art::embedded ("lamp_glow_png");
        // The colour must be set before each draw, because with the last argument true drawImage
        // fills the image's alpha with the current colour. The first pass is a wide, faint bloom
        // at 1.7 times the size, the second the lamp itself.
        g.setColour (lampColour.withAlpha ((juce::uint8) 0x73));
        g.drawImage (glow, squareAround (lamp.centre, 1.7f * lamp.imageSide), juce::RectanglePlacement::stretchToFit, true);
        g.setColour (lampColour);
        g.drawImage (glow, squareAround (lamp.centre, lamp.imageSide), juce::RectanglePlacement::stretchToFit, true);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xB2));
        // A small highlight up and to the left of the centre: for a lamp of diameter 10 it is 2.8
        // wide and shifted by (-0.8, -1).
        fillDot (g, lamp.centre + juce::Point<float> (-0.08f, -0.1f) * lamp.diameter, 0.28f * lamp.diameter);
    }

    // A live caption («MATCH -12.4 dB») may be longer than the plate: it shrinks
    // rather than losing glyphs.
    const auto text = panelLettering (button.getButtonText());
    g.setFont (fittedFont (engraved (10.5f, true, 0.14f), text, lamp.text.getWidth(), 8.0f));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
    // A dark copy one pixel lower gives the caption its engraved edge, so it has to be drawn
    // before the coloured one. If the text is still too wide after fitting, the last argument ends
    // it with an ellipsis.
    g.drawText (text, lamp.text.translated (0.0f, 1.0f), juce::Justification::centred, true);
    g.setColour (on ? colours::text : colours::dim);
    g.drawText (text, lamp.text, juce::Justification::centred, true);
}

juce::Font VantorLook::getPopupMenuFont()
{
    return uiFont (14.0f, false);
}

void VantorLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) width, (float) height);
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (colours::copper.withAlpha ((juce::uint8) 0x80));
    g.drawRect (area, 1.0f);
}

void VantorLook::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             const juce::String& sectionName)
{
    g.setFont (engraved (10.0f, true, 0.2f));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // Starts 12 pixels in and leaves 4 free on the right, on one line. The text sits on the bottom
    // of the upper 80% of the row, so a row 20 high has its lower 4 pixels empty.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

void VantorLook::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // Three engraved grooves across the corner, lit while in use.
    const float size = (float) std::min (w, h);
    const auto ink = isMouseOver || isMouseDragging ? colours::copper : plateInkDim().withAlpha ((juce::uint8) 0x99);
    // Runs for 0.3, 0.6 and 0.9; the next value, 1.2, ends it. In a 20 pixel corner the grooves
    // start 6, 12 and 18 pixels from the right edge.
    for (float i = 0.3f; i < 1.0f; i += 0.3f)
    {
        const float a = size * i;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
        // The dark line lies a pixel below the ink line that follows, which reads as the groove's
        // shadow.
        g.drawLine ((float) w - a, (float) h, (float) w, (float) h - a + 1.0f, 1.2f);
        g.setColour (ink);
        g.drawLine ((float) w - a, (float) h - 1.0f, (float) w - 1.0f, (float) h - a, 1.2f);
    }
}
} // namespace ui
