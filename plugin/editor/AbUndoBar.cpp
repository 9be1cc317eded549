/*
 * Shows which of two settings is playing and lets the user switch, copy, undo or redo. A click
 * first changes the processor's slots or history, then calls refresh, which reads both back and
 * updates the plates. A timer runs the same refresh every 100 ms, so changes made elsewhere appear
 * too. The plates keep only what refresh last wrote; the processor stays the source of truth.
 */
#include "editor/AbUndoBar.h"

namespace
{
// A juce::String made from a plain char literal expects ASCII, so the arrow's bytes are passed
// explicitly as UTF-8.
const juce::String kArrow = juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")); // →

juce::String copyCaption (int active) { return active == 0 ? "A" + kArrow + "B" : "B" + kArrow + "A"; }

// An open circle arrow (as in ↶) in a box: turning back (undo) or on (redo).
juce::Path historyArrow (juce::Rectangle<float> r, bool forward)
{
    const float s = std::min (r.getWidth(), r.getHeight());
    const auto c = r.getCentre();
    const float radius = 0.3f * s;
    const float cy = c.y + 0.06f * s;
    juce::Path arc;
    // Angles run clockwise from twelve o'clock: the arc starts at nine o'clock, passes over the
    // top and ends at 144 degrees. That sweep of 234 degrees leaves the gap at the lower left,
    // under the head.
    arc.addCentredArc (c.x, cy, radius, radius, 0.0f, -juce::MathConstants<float>::halfPi, 0.8f * juce::MathConstants<float>::pi, true);
    juce::Path shape;
    juce::PathStrokeType (std::max (1.3f, 0.11f * s), juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (shape, arc);
    // The head at the arc's start, pointing down.
    const float h = 0.2f * s;
    const float x = c.x - radius;
    shape.addTriangle (x - h, cy - 0.05f * s, x + h, cy - 0.05f * s, x, cy + h);
    // Redo is the same shape mirrored about the box's centre, so a change to the geometry above
    // alters both icons.
    if (forward)
        shape.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, c.x, c.y));
    return shape;
}
} // namespace

AbUndoBar::Plate::Plate (const juce::String& caption, Icon i) : juce::Button (caption), icon (i) {}

void AbUndoBar::Plate::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xff0b0a09));
    g.fillRoundedRectangle (r, 3.5f);
    if (lit)
    {
        g.setColour (ui::colours::echo.withAlpha ((juce::uint8) 0x26));
        g.fillRoundedRectangle (r.reduced (1.0f), 3.0f);
    }
    if (down || highlighted)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (down ? 0x18 : 0x0c)));
        g.fillRoundedRectangle (r.reduced (1.0f), 3.0f);
    }
    g.setColour (lit ? ui::colours::echo.withAlpha ((juce::uint8) 0x99) : juce::Colours::black.withAlpha ((juce::uint8) 0xb0));
    g.drawRoundedRectangle (r, 3.5f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.drawHorizontalLine (getHeight() - 1, 3.0f, (float) getWidth() - 3.0f);

    // Disabled is tested before lit, so a plate that is both draws dim.
    const auto ink = ! isEnabled() ? ui::colours::dim.withAlpha ((juce::uint8) 0x59)
                   : lit           ? ui::colours::echo
                                   : ui::colours::dim;
    g.setColour (ink);
    if (icon != Icon::none)
    {
        g.fillPath (historyArrow (r.reduced (2.0f), icon == Icon::redo));
        return;
    }
    g.setFont (ui::fittedFont (ui::engraved (10.0f, true, 0.08f), getButtonText(), r.getWidth() - 2.0f, 7.0f));
    g.drawText (getButtonText(), r, juce::Justification::centred, false);
}

AbUndoBar::AbUndoBar (DelayProcessor& p) : processor (p)
{
    a.setTooltip ("Settings A. A and B hold two complete settings to compare: click to switch");
    b.setTooltip ("Settings B: a second complete setting to compare with A (it starts as a copy of A)");
    undo.setTooltip ("Undo (Ctrl+Z)");
    redo.setTooltip ("Redo (Ctrl+Shift+Z)");

    a.onClick = [this] { processor.history.perform ([this] { processor.ab.switchTo (0); }); refresh(); };
    b.onClick = [this] { processor.history.perform ([this] { processor.ab.switchTo (1); }); refresh(); };
    copy.onClick = [this]
    {
        // The slot is read before perform runs, so source and target are fixed at the click: with
        // B playing (1), the copy goes from 1 to 0.
        const int active = processor.ab.active();
        processor.history.perform ([this, active] { processor.ab.copy (active, 1 - active); });
        refresh();
    };
    undo.onClick = [this] { processor.history.undo(); refresh(); };
    redo.onClick = [this] { processor.history.redo(); refresh(); };

    for (auto* plate : { &a, &b, &copy, &undo, &redo })
    {
        // Clicking a plate leaves the keyboard focus where it was.
        plate->setWantsKeyboardFocus (false);
        addAndMakeVisible (plate);
    }
    refresh();
    startTimer (100);
}

AbUndoBar::~AbUndoBar() = default;

void AbUndoBar::resized()
{
    // Two rows: A B and the copy over undo and redo.
    auto r = getLocalBounds();
    const int rowHeight = (r.getHeight() - 2) / 2;
    auto top = r.removeFromTop (rowHeight);
    auto bottom = r.removeFromBottom (rowHeight);
    const int w = top.getWidth();
    // The gaps of 1 and 3 pixels come off first, and the copy plate takes the rounding remainder:
    // a width of 102 gives cells of 32 for A and B and 34 for the copy.
    const int cell = (w - 4) / 3;
    a.setBounds (top.removeFromLeft (cell));
    top.removeFromLeft (1);
    b.setBounds (top.removeFromLeft (cell));
    top.removeFromLeft (3);
    copy.setBounds (top);
    undo.setBounds (bottom.removeFromLeft ((w - 2) / 2));
    bottom.removeFromLeft (2);
    redo.setBounds (bottom);
}

void AbUndoBar::refresh()
{
    const int active = processor.ab.active();
    const auto set = [] (Plate& plate, bool lit, bool enabled)
    {
        // This runs ten times a second, so a plate is touched only when its state differs.
        if (plate.lit != lit || plate.isEnabled() != enabled)
        {
            plate.lit = lit;
            plate.setEnabled (enabled);
            plate.repaint();
        }
    };
    set (a, active == 0, true);
    set (b, active == 1, true);
    set (copy, false, true);
    set (undo, false, processor.history.canUndo());
    set (redo, false, processor.history.canRedo());

    const auto caption = copyCaption (active);
    // The header's initial "A>B" differs from either arrow caption, so the constructor's refresh
    // also sets the first tooltip.
    if (copy.getButtonText() != caption)
    {
        copy.setButtonText (caption);
        copy.setTooltip (active == 0 ? "Copy A to B" : "Copy B to A");
    }
}
