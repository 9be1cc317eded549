// What the panel's controls share: gestures, wheel steps, the right-click menu and
// the focus ring.
#include "uikit/UiKit.h"

namespace ui
{
GestureSpan::GestureSpan (std::function<void()> beginFn, std::function<void()> endFn)
    : begin (std::move (beginFn)), end (std::move (endFn))
{
}

// Destroying the span ends a gesture still open, so whatever the end callback captures has to
// outlive this object.
GestureSpan::~GestureSpan() { close(); }

void GestureSpan::open()
{
    // The timer runs only for a key or wheel edit, so a running timer tells that kind of span from
    // a press. A second open() within a press finds opened set and no timer, and does nothing.
    if (isTimerRunning())
        close(); // a key or wheel edit still running is an edit of its own
    if (! opened)
    {
        // The flag is set before the callback, so a call that comes back in from begin() finds the
        // span open and cannot begin it twice.
        opened = true;
        begin();
    }
}

void GestureSpan::openUntilPause()
{
    if (opened && ! isTimerRunning())
        return; // inside a press, which closes it
    if (! opened)
    {
        opened = true;
        begin();
    }
    // Restarting the timer on each event pushes the close back: events at 0, 300 and 600 ms give
    // one gesture that ends at about 1100 ms.
    startTimer (kPauseMs);
}

void GestureSpan::close()
{
    // The timer stops even when nothing is open, so no late callback can cut short a press that
    // starts next.
    stopTimer();
    if (opened)
    {
        opened = false;
        end();
    }
}

int wheelSteps (const juce::MouseWheelDetails& wheel, double& travel)
{
    constexpr double detent = 50.0 / 256.0; // one notch of a wheel, as JUCE reports it on Linux
    // The axis with the larger travel counts, a tie going to the vertical one. Horizontal travel
    // changes sign, and a reversed wheel changes it once more.
    const double delta = (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY)
                       * (wheel.isReversed ? -1.0 : 1.0);
    if (delta == 0.0)
        return 0;
    if (! wheel.isSmooth)
    {
        // Travel left over from a smooth device is dropped, so it cannot add to a later smooth
        // event.
        travel = 0.0;
        // A delta of 0.39 is two notches; one of 0.02 rounds to none but still counts as one.
        const int notches = std::max (1, juce::roundToInt (std::abs (delta) / detent));
        return delta > 0.0 ? notches : -notches;
    }
    // With 0.6 held over, a delta of 0.1 adds 0.512: one step is returned and 0.112 stays in
    // travel.
    travel += delta / detent;
    const int steps = (int) travel; // towards zero: the rest waits for more travel
    travel -= steps;
    return steps;
}

bool isHostShortcut (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
}

juce::PopupMenu controlMenu (juce::Component& control, const juce::AudioProcessorParameter* param,
                             std::function<void()> reset, std::function<void()> typeValue)
{
    juce::PopupMenu menu;
    // Without a parameter to compare with, the item stays enabled as long as there is a reset
    // callback.
    const bool canReset = reset != nullptr && ! (param != nullptr && param->getValue() == param->getDefaultValue());
    menu.addItem ("Reset to default", canReset, false, std::move (reset));
    if (typeValue != nullptr)
        menu.addItem (juce::String::fromUTF8 ("Type a value\xe2\x80\xa6"), true, false, std::move (typeValue));

    if (param == nullptr)
        return menu;
    auto* editor = control.findParentComponentOfClass<juce::AudioProcessorEditor>();
    auto* host = editor != nullptr ? editor->getHostContext() : nullptr;
    if (host == nullptr)
        return menu;
    if (const auto hostMenu = host->getContextMenuForParameter (param))
    {
        const auto items = hostMenu->getEquivalentPopupMenu();
        if (items.getNumItems() > 0)
        {
            menu.addSeparator();
            for (juce::PopupMenu::MenuItemIterator it (items); it.next();)
                menu.addItem (it.getItem());
        }
    }
    return menu;
}

void showControlMenu (juce::Component& control, juce::PopupMenu menu)
{
    menu.setLookAndFeel (&control.getLookAndFeel());
    auto options = juce::PopupMenu::Options().withTargetComponent (&control);
    // A menu opened while the pointer is elsewhere, as from the keyboard, is placed by the control
    // instead.
    if (control.isMouseOver (true))
        options = options.withMousePosition();
    menu.showMenuAsync (options);
}

void FocusRing::focusArrived (juce::Component::FocusChangeType cause)
{
    // Other causes, such as focus set by code, leave the flag as it was.
    if (cause == juce::Component::focusChangedByTabKey)
        byKeyboard = true;
    else if (cause == juce::Component::focusChangedByMouseClick)
        byKeyboard = false;
    control.repaint();
}

void FocusRing::usedByKeyboard()
{
    byKeyboard = true;
    control.repaint();
}

void drawFocusRing (juce::Graphics& g, juce::Component& control, juce::Rectangle<float> area, float cornerSize)
{
    if (auto* look = dynamic_cast<VantorLook*> (&control.getLookAndFeel()))
    {
        look->drawFocusRing (g, area, cornerSize);
        return;
    }
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.drawRoundedRectangle (area.reduced (1.0f), cornerSize, 1.5f);
}
} // namespace ui
