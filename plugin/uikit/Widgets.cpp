/*
 * Implements the controls that edit plugin parameters (a knob with a readout, a row of segments, a
 * switch) and a level meter. Pointer, wheel, keyboard, menu and accessibility input ends in a few
 * setters per control, which send the value through a JUCE parameter attachment; the knob and the
 * segments also hear changes back through it. In those two a shared gesture object brackets edits
 * for the host: wheel and key steps hold it open until a pause, while other edits close it first
 * and make a gesture of their own. Losing the focus closes it too.
 */
#include "uikit/UiKit.h"
#include "ParameterText.h"

#include <utility>

namespace ui
{
// ---------------------------------------------------------------- KnobSlider

namespace
{
// JUCE reports Ctrl as Command except on Apple systems, where the two keys differ; testing both
// covers either keyboard.
bool isFineDrag (juce::ModifierKeys mods) { return mods.isShiftDown() || mods.isCtrlDown() || mods.isCommandDown(); }

using Key = juce::KeyPress;
} // namespace

// Typing a value is an edit of its own, so a key or wheel edit ends when the
// readout opens; when typing ends with Enter the keyboard goes back to the knob.
class KnobSlider::Readout : public juce::Label::Listener
{
public:
    explicit Readout (KnobSlider& s) : slider (s) {}

    // The listener interface demands this override; the slider itself takes over the typed value.
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor&) override { slider.endGesture(); }
    void editorHidden (juce::Label*, juce::TextEditor&) override
    {
        // Focus that moved on (a click elsewhere, Tab) stays where it went.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        // No focus at all, or focus still on a child of the slider, means that typing ended
        // without the user going elsewhere. A component that isn't showing can't take the focus,
        // hence the last test.
        if ((focused == nullptr || slider.isParentOf (focused)) && slider.isShowing())
            slider.grabKeyboardFocus();
    }

private:
    KnobSlider& slider;
};

// A screen reader sees the knob's caption, its value in its units, and can set it
// by number or by text, each setting one gesture.
class KnobAccessibility final : public juce::AccessibilityHandler
{
public:
    explicit KnobAccessibility (KnobSlider& s)
        : AccessibilityHandler (s, juce::AccessibilityRole::slider,
                                juce::AccessibilityActions().addAction (juce::AccessibilityActionType::showMenu,
                                                                        [&s] { showControlMenu (s, s.buildMenu()); }),
                                Interfaces { std::make_unique<Value> (s) }),
          slider (s)
    {
    }

    juce::String getHelp() const override { return slider.getTooltip(); }

private:
    class Value final : public juce::AccessibilityValueInterface
    {
    public:
        explicit Value (KnobSlider& s) : slider (s) {}

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return slider.getValue(); }
        void setValue (double v) override { slider.setValueAsGesture (v); }
        juce::String getCurrentValueAsString() const override { return slider.getTextFromValue (slider.getValue()); }
        // Text that can't be read comes back from valueForText as the current value, which
        // setValueAsGesture then drops as no change.
        void setValueAsString (const juce::String& text) override { slider.setValueAsGesture (slider.valueForText (text)); }
        AccessibleValueRange getRange() const override
        {
            return { { slider.getMinimum(), slider.getMaximum() }, slider.stepSize() };
        }

    private:
        KnobSlider& slider;
    };

    KnobSlider& slider;
};

// Opening the gesture creates a ScopedDragNotification and closing it destroys it. JUCE reports
// these as the start and end of a drag, which the attachment in Knob turns into the parameter's
// begin and end gesture. Edits made without a mouse thus reach the host the same way as a drag.
KnobSlider::KnobSlider()
    : FocusRing (static_cast<juce::Component&> (*this)),
      gesture ([this] { drag = std::make_unique<juce::Slider::ScopedDragNotification> (*this); },
               [this] { drag.reset(); }),
      readoutListener (std::make_unique<Readout> (*this))
{
    setWantsKeyboardFocus (true);
}

KnobSlider::~KnobSlider()
{
    // The open notification refers to this slider, so it must end while the slider is whole. The
    // readout belongs to the base class and outlives the listener held here, so both registrations
    // are taken off before the members go.
    gesture.close();
    if (auto* readout = findReadout())
    {
        readout->removeListener (readoutListener.get());
        readout->removeMouseListener (this);
    }
}

// Keeps both pointers without owning them, so they must outlive the slider's use of them. The
// attachment installs its own text function on the slider, so bind has to come after it, as in
// Knob's constructor.
void KnobSlider::bind (juce::RangedAudioParameter& p, const ParamInfo* i)
{
    parameter = &p;
    info = i;
    // Without info the function is left alone. valueForText then falls back to getValueFromText,
    // which would call itself endlessly if the lambda were installed in that case too.
    if (info != nullptr)
        valueFromTextFunction = [this] (const juce::String& text) { return valueForText (text); };
}

// JUCE keeps the readout private, so it is looked up among the children each time. The result is
// null while the slider has no text box, and a stored pointer would dangle once lookAndFeelChanged
// replaces the label.
juce::Label* KnobSlider::findReadout() const
{
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

void KnobSlider::lookAndFeelChanged()
{
    // Must run first: listeners and focus settings put on the old label are lost with it, so they
    // are set up again on the new one. A change of text box style, as in Knob::resized, comes
    // through here as well.
    juce::Slider::lookAndFeelChanged(); // makes a new readout
    if (auto* readout = findReadout())
    {
        readout->addListener (readoutListener.get());
        readout->addMouseListener (this, false); // for its right-click
        readout->setWantsKeyboardFocus (false);  // the knob is the stop for Tab, not its readout
    }
}

void KnobSlider::enablementChanged()
{
    // The base call updates whether the readout can be edited, and making a label editable also
    // makes it want the keyboard focus. So that is switched off again afterwards.
    juce::Slider::enablementChanged();
    if (auto* readout = findReadout())
        readout->setWantsKeyboardFocus (false);
}

// Used by the readout and by accessibility, so both accept the same text. A number beyond the
// range is clamped to it, and unreadable text leaves the value as it is.
double KnobSlider::valueForText (const juce::String& text)
{
    if (info == nullptr)
        return getValueFromText (text);
    const auto value = valueFromText (*info, text.toStdString());
    return value ? juce::jlimit (getMinimum(), getMaximum(), *value) : getValue();
}

double KnobSlider::onGrid (double value) const
{
    // Where setValue would put it: within range, on the parameter's grid.
    value = juce::jlimit (getMinimum(), getMaximum(), value);
    // Rounds to the nearest step counted from the minimum: for 0 to 1 in steps of 0.25, 0.6 is 2.4
    // steps and becomes 0.5. The second clamp is for a range that isn't a whole number of steps:
    // with steps of 0.4, 1.0 rounds to 3 steps, or 1.2, and is brought back to 1.0.
    if (const double interval = getInterval(); interval > 0.0)
        value = juce::jlimit (getMinimum(), getMaximum(), getMinimum() + interval * std::round ((value - getMinimum()) / interval));
    return value;
}

// The step reported to accessibility is the distance to the next value, which may depend on where
// the knob stands.
double KnobSlider::stepSize() const
{
    const double v = getValue();
    if (info == nullptr)
        return getInterval();
    const double up = steppedValue (*info, (float) v, 1, false) - v;
    // Where a step up gains nothing, as at the top of the range, the distance of a step down is
    // used instead.
    return up > 0.0 ? up : v - steppedValue (*info, (float) v, -1, false);
}

bool KnobSlider::isAt (double value) const
{
    // Grid values computed two ways differ in their last bits (the grid's 0.1 is a
    // float's): closer than a thousandth of a step is the same place.
    const double tolerance = 1e-3 * (getInterval() > 0.0 ? getInterval() : getMaximum() - getMinimum());
    return std::abs (onGrid (value) - getValue()) <= tolerance;
}

void KnobSlider::setValueAsGesture (double value)
{
    // Ends a wheel or key edit still waiting for its pause, so this change doesn't become part of
    // it. A value that is already set then returns without opening an empty gesture.
    gesture.close();
    if (isAt (value))
        return;
    gesture.open();
    // Sent synchronously, so the attachment passes the value on between open and close. An
    // asynchronous message would arrive after the gesture had ended.
    setValue (value, juce::sendNotificationSync);
    gesture.close();
}

void KnobSlider::resetToDefault()
{
    // The value to return to is set in Knob's constructor together with the parameter; without one
    // there is nothing to reset to.
    if (parameter != nullptr)
        setValueAsGesture (getDoubleClickReturnValue());
}

void KnobSlider::typeValue()
{
    gesture.close();
    // A text editor can only open on a readout that exists, accepts edits and is on screen;
    // otherwise the call does nothing but end the gesture.
    if (auto* readout = findReadout(); readout != nullptr && readout->isEditable() && isShowing())
        showTextBox();
}

void KnobSlider::step (int steps, bool fine)
{
    if (parameter == nullptr || steps == 0)
        return;
    const double v = getValue();
    // With info, steppedValue decides the target and knows about fine steps. Without it a step is
    // one interval, or 1% of the range for a continuous knob: 10 steps on a range of 0 to 50 add
    // 5. The target may lie beyond the range here, since isAt and setValue both limit it.
    const double target = info != nullptr ? (double) steppedValue (*info, (float) v, steps, fine)
                                          : v + steps * (getInterval() > 0.0 ? getInterval() : 0.01 * (getMaximum() - getMinimum()));
    stepTo (target);
}

void KnobSlider::stepTo (double target)
{
    if (isAt (target))
        return; // at the end already: no edit
    // Further steps before the pause join the same gesture, so a run of wheel or key steps reaches
    // the host as one edit.
    gesture.openUntilPause();
    setValue (target, juce::sendNotificationSync);
}

juce::PopupMenu KnobSlider::buildMenu()
{
    // The menu's actions may run after the knob has gone, for example when the editor closes under
    // an open menu. The safe pointer is null by then and the action does nothing.
    juce::Component::SafePointer<KnobSlider> safe (this);
    return controlMenu (*this, parameter,
                        parameter != nullptr ? std::function<void()> ([safe] { if (safe != nullptr) safe->resetToDefault(); })
                                             : nullptr,
                        [safe] { if (safe != nullptr) safe->typeValue(); });
}

void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this) // the readout: only its right-click is the knob's
    {
        if (e.mods.isPopupMenu() && parameter != nullptr && isEnabled())
            showControlMenu (*this, buildMenu());
        return;
    }
    // From here on there are two behaviours: without a parameter the press, drag, release and
    // double-click go to the stock slider, with one they are handled entirely here. The handlers
    // have to agree on this, or a press begun in one would end in the other.
    usedByPointer();
    if (parameter == nullptr)
        return juce::Slider::mouseDown (e);
    if (! isEnabled())
        return;
    if (e.mods.isPopupMenu())
    {
        gesture.close();
        showControlMenu (*this, buildMenu());
        return;
    }

    gesture.open(); // one gesture from press to release, moved or not (a host's touch)
    press = {};
    press.active = true;
    press.anchor = e.position;
    // The drag works on the proportion of travel, 0 to 1, not on the value, so a skewed range
    // still moves evenly with the mouse.
    press.anchorProportion = press.proportion = valueToProportionOfLength (getValue());
    press.fine = isFineDrag (e.mods);
    // The second press of a double-click, or a press with Alt, resets at once. resetDone then
    // makes mouseDrag ignore the rest of the press, so a shaky hand doesn't move the value off its
    // default.
    if (e.getNumberOfClicks() >= 2 || e.mods.isAltDown())
    {
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
        press.resetDone = true;
    }
    else
    {
        // Command also means a fine drag, so it can't be known yet which is meant. The reset waits
        // for mouseUp and happens there if the mouse hasn't moved.
        press.resetOnRelease = e.mods.isCommandDown();
    }
}

void KnobSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (parameter == nullptr)
        return juce::Slider::mouseDrag (e);
    if (e.eventComponent != this || ! press.active || press.resetDone || ! e.mouseWasDraggedSinceMouseDown())
        return;

    press.moved = true;
    // A modifier pressed or let go mid-drag changes the rate from here on, without a jump.
    const bool fine = isFineDrag (e.mods);
    if (fine != press.fine)
    {
        // Measuring starts afresh from the present point and proportion. Applying the new rate to
        // the whole travel since the press would make the value jump.
        press.fine = fine;
        press.anchor = e.position;
        press.anchorProportion = press.proportion;
    }
    // Right and up both raise the value, and y grows downwards, hence the swapped order in the
    // second term.
    const double travel = (e.position.x - press.anchor.x) + (press.anchor.y - e.position.y);
    // With Knob's sensitivity of 220, a travel of 22 pixels moves the proportion by 0.1, or by
    // 0.01 in a fine drag. The lower limit of 1 prevents a division by zero.
    const double wanted = press.anchorProportion + travel * (fine ? 0.1 : 1.0) / std::max (1, getMouseDragSensitivity());
    press.proportion = juce::jlimit (0.0, 1.0, wanted);
    if (wanted != press.proportion) // past an end: turning back moves it at once
    {
        press.anchor = e.position;
        press.anchorProportion = press.proportion;
    }
    // setValue may snap to the grid, but press.proportion keeps the exact position. Small
    // movements therefore add up until they reach the next step instead of being rounded away one
    // by one.
    setValue (proportionOfLengthToValue (press.proportion), juce::sendNotificationSync);
}

void KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    if (parameter == nullptr)
        return juce::Slider::mouseUp (e);
    if (e.eventComponent != this || ! press.active)
        return;
    // Comes before the gesture closes, so the reset belongs to the same gesture as the press.
    if (press.resetOnRelease && ! press.moved)
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
    press.active = false;
    gesture.close();
}

void KnobSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The second press of a double-click has reset the value already, in its own gesture.
    if (parameter == nullptr)
        juce::Slider::mouseDoubleClick (e);
}

void KnobSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The stock handler also takes over when the knob is disabled or its wheel is switched off.
    if (parameter == nullptr || ! isEnabled() || ! isScrollWheelEnabled())
        return juce::Slider::mouseWheelMove (e, wheel);
    // The readout passes its wheel on to the knob, which also listens to it: once is enough.
    if (e.eventComponent != this || e.eventTime == lastWheelTime || e.mods.isAnyMouseButtonDown())
        return;
    lastWheelTime = e.eventTime;
    // A small wheel movement may give no whole step; step() returns on zero without opening a
    // gesture.
    step (wheelSteps (wheel, wheelTravel), e.mods.isShiftDown());
}

bool KnobSlider::keyPressed (const juce::KeyPress& key)
{
    if (parameter == nullptr)
        return juce::Slider::keyPressed (key);
    // False lets the key travel on to the parent components and the host, which a disabled knob
    // must not prevent.
    if (isHostShortcut (key) || ! isEnabled())
        return false;

    const bool fine = key.getModifiers().isShiftDown();
    const int code = key.getKeyCode();
    // Arrows move one step and the page keys ten, and repeats merge into one gesture. Home, End,
    // Delete and Backspace each make a complete gesture. Space moves a choice parameter on by one
    // and from the last back to the first: with values 0 to 3, 2 goes to 3 and 3 to 0.
    if (code == Key::upKey || code == Key::rightKey)
        step (1, fine);
    else if (code == Key::downKey || code == Key::leftKey)
        step (-1, fine);
    else if (code == Key::pageUpKey)
        step (10, fine);
    else if (code == Key::pageDownKey)
        step (-10, fine);
    else if (code == Key::homeKey)
        setValueAsGesture (getMinimum());
    else if (code == Key::endKey)
        setValueAsGesture (getMaximum());
    else if (code == Key::deleteKey || code == Key::backspaceKey)
        resetToDefault();
    else if (code == Key::returnKey)
        typeValue();
    else if (code == Key::spaceKey && info != nullptr && info->kind == ParamKind::choice)
        setValueAsGesture (getValue() >= getMaximum() ? getMinimum() : getValue() + 1.0);
    else
        return false; // the host's, Space on a knob included (transport)

    // Reached only for keys that were used, so a key left to the host doesn't count as keyboard
    // use.
    usedByKeyboard();
    return true;
}

void KnobSlider::focusGained (FocusChangeType cause)
{
    // A window that gets the keyboard back gives it to what had it when it lost it,
    // which is the knob when its readout was opened while a menu or the host had the
    // keyboard: the open readout takes it, so what is typed goes into it.
    if (cause == focusChangedDirectly)
        if (auto* readout = findReadout(); readout != nullptr && readout->isBeingEdited())
            if (auto* field = readout->getCurrentTextEditor(); field != nullptr && field->isShowing())
            {
                field->grabKeyboardFocus();
                return;
            }
    focusArrived (cause);
}

void KnobSlider::focusLost (FocusChangeType)
{
    // A key or wheel edit may still be waiting for its pause; it ends here so the host isn't left
    // with an open gesture.
    gesture.close();
    repaint();
}

void KnobSlider::paintOverChildren (juce::Graphics& g)
{
    if (! showsFocusRing())
        return;
    // Round the knob's ring and its readout, however tall the knob's area.
    auto area = getLocalBounds().toFloat();
    // Asks the look and feel for the layout, so the ring found is the one drawn, then frames it
    // from 4 pixels above its top to 3 below the readout. The limits keep the frame inside the
    // component when there is little room.
    const auto ring = geom::knobRing (getLookAndFeel().getSliderLayout (*this).sliderBounds.toFloat(), 0.0f, false);
    area.setTop (juce::jlimit (0.0f, area.getBottom(), ring.centre.y - ring.radius - 4.0f));
    if (auto* readout = findReadout(); readout != nullptr && readout->isVisible())
        area.setBottom (juce::jlimit (area.getY(), area.getBottom(), (float) readout->getBottom() + 3.0f));
    drawFocusRing (g, *this, area, 6.0f);
}

std::unique_ptr<juce::AccessibilityHandler> KnobSlider::createAccessibilityHandler()
{
    return std::make_unique<KnobAccessibility> (*this);
}

// ---------------------------------------------------------------- Knob

Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& paramId,
            const juce::String& captionText, juce::Colour accent, bool bipolar)
    : caption (captionText)
{
    // An unknown id gives null. The knob is then built without attachment or binding and behaves
    // as a stock slider.
    auto* param = state.getParameter (paramId);
    if (param != nullptr)
    {
        // The attachment also gives the slider the parameter's range, which the default value and
        // the steps rely on, and its own text functions. That is why it comes before bind.
        attachment = std::make_unique<juce::SliderParameterAttachment> (*param, slider, state.undoManager);
        slider.bind (*param, findParamInfo (paramId.toStdString()));
    }

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Angles run clockwise from the top: 225 to 495 degrees, a sweep of 270 with its middle at the
    // top and the gap at the bottom. The last argument stops the stock drag at the ends instead of
    // letting it wrap round.
    slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi,
                                2.75f * juce::MathConstants<float>::pi, true);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    slider.setVelocityBasedMode (false);
    // The pixels of travel for the whole range, read back by KnobSlider::mouseDrag.
    slider.setMouseDragSensitivity (220);
    // A slider has no such setting of its own, so it travels as a property for
    // VantorLook::drawRotarySlider to read.
    slider.getProperties().set ("bipolar", bipolar);
    slider.setTitle (captionText);

    // The default is stored as 0 to 1 and must be converted to the parameter's units. Every reset
    // of the knob reads this value back, whether from the menu, a key or a click.
    if (param != nullptr)
        slider.setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()),
                                          juce::ModifierKeys::altModifier);

    addAndMakeVisible (slider);
}

Knob::~Knob()
{
    slider.endGesture(); // a key or wheel edit ends while the parameter still hears it
    attachment.reset();  // stop listening before the slider goes
}

void Knob::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The caption gets up to 18 pixels and the slider the rest: a height of 90 leaves it 72, and a
    // height below 18 leaves it zero rather than a negative size.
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

namespace
{
// A selector reads as a list to pick from: its caption, its choice by name, settable
// by name.
class SegmentedAccessibility final : public juce::AccessibilityHandler
{
public:
    explicit SegmentedAccessibility (Segmented& s)
        : AccessibilityHandler (s, juce::AccessibilityRole::comboBox,
                                juce::AccessibilityActions().addAction (juce::AccessibilityActionType::showMenu,
                                                                        [&s] { showControlMenu (s, s.buildMenu()); }),
                                Interfaces { std::make_unique<Value> (s) }),
          selector (s)
    {
    }

    juce::String getHelp() const override
    {
        auto& param = selector.getParameter();
        juce::StringArray choices;
        // Lists the parameter's own names, which may be longer than the labels drawn on the
        // segments. With the tooltip "Mode" and the choices Off and On the help reads "Mode.
        // Choices: Off, On".
        for (int i = 0; i < param.getNumSteps(); ++i)
            choices.add (param.getText (param.convertTo0to1 ((float) i), 0));
        const auto tip = selector.getTooltip();
        return (tip.isEmpty() ? juce::String() : tip + ". ") + "Choices: " + choices.joinIntoString (", ");
    }

private:
    class Value final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit Value (Segmented& s) : selector (s) {}

        bool isReadOnly() const override { return false; }
        juce::String getCurrentValueAsString() const override { return selector.getParameter().getCurrentValueAsText(); }
        void setValueAsString (const juce::String& text) override
        {
            auto& param = selector.getParameter();
            // With a ParamInfo, its parser has the last word: text it can't read changes nothing
            // and doesn't fall through to the parameter's parser. That one returns 0 to 1, so its
            // result is converted to an index below.
            if (const auto* info = findParamInfo (param.paramID.toStdString()))
            {
                if (const auto index = valueFromText (*info, text.toStdString()))
                    selector.choose (juce::roundToInt (*index));
                return;
            }
            selector.choose (juce::roundToInt (param.convertFrom0to1 (param.getValueForText (text))));
        }

    private:
        Segmented& selector;
    };

    Segmented& selector;
};
} // namespace

Segmented::Segmented (juce::RangedAudioParameter& parameter, const juce::StringArray& labelTexts, juce::Colour accentColour)
    : FocusRing (static_cast<juce::Component&> (*this)),
      param (parameter),
      labels (labelTexts),
      accent (accentColour),
      attachment (parameter, [this] (float value)
                  {
                      // selected follows the parameter, whoever changed it: a click, automation or
                      // a preset. The input handlers send a value and leave the drawn selection to
                      // this callback.
                      selected = juce::roundToInt (value);
                      repaint();
                  }, nullptr),
      gesture ([this] { attachment.beginGesture(); }, [this] { attachment.endGesture(); })
{
    // Fetches the parameter's present value through the callback above; without it the selection
    // would be wrong until the first change.
    attachment.sendInitialUpdate();
    setWantsKeyboardFocus (true);
}

void Segmented::mouseMove (const juce::MouseEvent& e)
{
    hover = geom::segmentIndex (e.x, getWidth(), labels.size());
    repaint();
}

void Segmented::mouseExit (const juce::MouseEvent&)
{
    // No segment has index -1, so no cell is drawn as hovered.
    hover = -1;
    repaint();
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    usedByPointer();
    if (labels.isEmpty())
        return;
    if (e.mods.isPopupMenu())
    {
        gesture.close();
        showControlMenu (*this, buildMenu());
        return;
    }
    // The lit plate moves when the parameter answers through the attachment.
    choose (geom::segmentIndex (e.x, getWidth(), labels.size()));
}

void Segmented::choose (int index)
{
    gesture.close();
    // Callers may pass an index out of range: with three segments 5 becomes 2. With no labels the
    // inner max keeps the upper limit at 0 instead of -1.
    index = juce::jlimit (0, std::max (labels.size() - 1, 0), index);
    if (index != selected)
        attachment.setValueAsCompleteGesture ((float) index);
}

void Segmented::step (int steps, bool wrap)
{
    const int n = labels.size();
    if (n == 0 || steps == 0)
        return;
    // Adding n before the second remainder deals with negative results, which C++ keeps negative:
    // with four segments, one step back from 0 gives -1, then 3. Without wrap the same step stays
    // at 0 and no edit is made.
    const int target = wrap ? ((selected + steps) % n + n) % n : juce::jlimit (0, n - 1, selected + steps);
    if (target == selected)
        return;
    gesture.openUntilPause();
    attachment.setValueAsPartOfGesture ((float) target);
}

void Segmented::resetToDefault()
{
    choose (juce::roundToInt (param.convertFrom0to1 (param.getDefaultValue())));
}

juce::PopupMenu Segmented::buildMenu()
{
    juce::Component::SafePointer<Segmented> safe (this);
    // The last action is null because there is no readout to type a value into.
    return controlMenu (*this, &param, [safe] { if (safe != nullptr) safe->resetToDefault(); }, nullptr);
}

void Segmented::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled() || e.eventTime == lastWheelTime || e.mods.isAnyMouseButtonDown())
        return;
    lastWheelTime = e.eventTime;
    step (wheelSteps (wheel, wheelTravel), false);
}

bool Segmented::keyPressed (const juce::KeyPress& key)
{
    // The test for empty labels also protects the Space key below, which divides by their number.
    if (isHostShortcut (key) || ! isEnabled() || labels.isEmpty())
        return false;
    const int code = key.getKeyCode();
    // Arrows stop at the ends and share a gesture, while Space goes round from the last segment to
    // the first, each press a gesture of its own.
    if (code == Key::rightKey || code == Key::upKey)
        step (1, false);
    else if (code == Key::leftKey || code == Key::downKey)
        step (-1, false);
    else if (code == Key::homeKey)
        choose (0);
    else if (code == Key::endKey)
        choose (labels.size() - 1);
    else if (code == Key::spaceKey)
        choose ((selected + 1) % labels.size());
    else if (code == Key::deleteKey || code == Key::backspaceKey)
        resetToDefault();
    else
        return false;

    usedByKeyboard();
    return true;
}

void Segmented::focusGained (FocusChangeType cause) { focusArrived (cause); }

void Segmented::focusLost (FocusChangeType)
{
    gesture.close();
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> Segmented::createAccessibilityHandler()
{
    return std::make_unique<SegmentedAccessibility> (*this);
}

void Segmented::paint (juce::Graphics& g)
{
    const auto well = geom::segmentWell ((float) getWidth(), (float) getHeight());
    g.setColour (juce::Colour (0xFF0B0B0C));
    g.fillRoundedRectangle (well, 5.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0D));
    g.drawLine (4.5f, well.getBottom() - 0.5f, well.getRight() - 4.0f, well.getBottom() - 0.5f, 1.0f);

    // The same mix as in VantorLook.cpp, so a selected segment glows in the same tint as a lit
    // lamp.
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

        // The plate image reaches 1.5 beyond its cell on each side, so neighbouring images overlap
        // when cells lie closer than 3 pixels. The later one is then on top.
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

            // The light bar takes the middle half of the cell, with a fainter glow 1.5 larger on
            // each side. In a cell 60 wide the bar starts 15 in and is 30 by 2, and its glow is 33
            // by 5.
            const juce::Rectangle<float> bar (cell.getX() + 0.25f * cw, 6.0f, std::max (0.5f * cw, 0.0f), 2.0f);
            g.setColour (lampColour.withAlpha ((juce::uint8) 0x66));
            g.fillRoundedRectangle ({ bar.getX() - 1.5f, 4.5f, std::max (0.5f * cw + 3.0f, 0.0f), 5.0f }, 1.5f);
            g.setColour (lampColour);
            g.fillRoundedRectangle (bar, 1.0f);
        }

        // The caption of the selected segment sits 1.5 lower, like its pressed plate.
        const auto top = isSelected ? 4.5f : 3.0f;
        const auto colour = isSelected ? lampColour : isHovered ? colours::text : colours::dim;
        g.setFont (engraved (ch < 22.0f ? 9.5f : 10.5f, true, 0.1f));
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
        g.drawText (labels[i], juce::Rectangle<float> (cell.getX(), top + 1.0f, cw, ch), juce::Justification::centred, false);
        g.setColour (colour);
        g.drawText (labels[i], juce::Rectangle<float> (cell.getX(), top, cw, ch), juce::Justification::centred, false);
    }

    // Drawn last, so the cells don't cover it.
    if (showsFocusRing())
        drawFocusRing (g, *this, getLocalBounds().toFloat(), 5.0f);
}

// ---------------------------------------------------------------- Switch

Switch::Switch (juce::RangedAudioParameter& parameter, const juce::String& caption)
    : juce::ToggleButton (caption), FocusRing (static_cast<juce::Component&> (*this)), param (parameter), attachment (parameter, *this)
{
}

void Switch::resetToDefault()
{
    // The default is in the 0 to 1 form, where 0.5 and above counts as on.
    const bool on = param.getDefaultValue() >= 0.5f;
    if (getToggleState() != on)
        setToggleState (on, juce::sendNotificationSync); // the attachment sends it as one gesture
}

juce::PopupMenu Switch::buildMenu()
{
    juce::Component::SafePointer<Switch> safe (this);
    return controlMenu (*this, &param, [safe] { if (safe != nullptr) safe->resetToDefault(); }, nullptr);
}

void Switch::mouseDown (const juce::MouseEvent& e)
{
    usedByPointer();
    // Remembered until the release. The base class hasn't seen this press, so mouseUp must keep
    // the release from it as well.
    menuPress = e.mods.isPopupMenu();
    if (menuPress)
        showControlMenu (*this, buildMenu()); // a button would toggle on any button's release
    else
        juce::ToggleButton::mouseDown (e);
}

void Switch::mouseUp (const juce::MouseEvent& e)
{
    // Reads the flag and clears it in one go, so the next ordinary click is handled as usual.
    if (! std::exchange (menuPress, false))
        juce::ToggleButton::mouseUp (e);
}

bool Switch::keyPressed (const juce::KeyPress& key)
{
    if (isHostShortcut (key) || ! isEnabled())
        return false;
    const int code = key.getKeyCode();
    // The notification makes the attachment hear the change; without it the button would turn
    // while the parameter stayed put.
    if (code == Key::spaceKey || code == Key::returnKey)
        setToggleState (! getToggleState(), juce::sendNotificationSync);
    else if (code == Key::deleteKey || code == Key::backspaceKey)
        resetToDefault();
    else
        return false;

    usedByKeyboard();
    return true;
}

void Switch::focusGained (FocusChangeType cause) { focusArrived (cause); }

// Each change of the switch is a complete gesture, so unlike the knob there is none to close here.
void Switch::focusLost (FocusChangeType) { repaint(); }

void Switch::paintOverChildren (juce::Graphics& g)
{
    if (showsFocusRing())
        drawFocusRing (g, *this, getLocalBounds().toFloat(), 6.0f);
}

// ---------------------------------------------------------------- LevelMeter

LevelMeter::LevelMeter (const juce::String& labelText) : label (labelText)
{
    // Tells JUCE not to paint the parent behind the meter, which saves work on frequent repaints.
    // In return paint() must cover the whole area, and the backdrop in its cached layer is there
    // for that.
    setOpaque (true);
}

namespace
{
int litSegments (float db, int segments)
{
    int lit = 0;
    // Counts up from segment 0 and stops at the first level above db, so levels must rise with the
    // index. With levels of -40, -20 and 0, a db of -20 lights two. NaN compares false and lights
    // none.
    while (lit < segments && db >= geom::meterSegmentLevel (lit, segments))
        ++lit;
    return lit;
}
} // namespace

void LevelMeter::show (float db)
{
    const int segments = geom::meterLayout ((float) getWidth(), (float) getHeight()).segments;
    // Repaints only if the number of lit segments changes, so calls with small movements cost
    // little. The comparison needs the old level, so levelDb is stored after it, and is stored in
    // either case.
    if (litSegments (db, segments) != litSegments (levelDb, segments))
        repaint();
    levelDb = db;
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto m = geom::meterLayout ((float) getWidth(), (float) getHeight());
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The backdrop, the unlit segments and the label are kept in an image and made again when one
    // of these changes. The position counts as well as the size, because the backdrop depends on
    // where the meter lies in its parent. Anything new that the layer's drawing depends on must
    // join this test.
    if (layer.bounds != getBounds() || layer.scale != scale || layer.label != label)
    {
        layer = { parentBackdrop (*this, scale), getBounds(), scale, label };
        juce::Graphics lg (layer.image);
        // The image is in physical pixels; with this scale the code below can use the same
        // component coordinates as the direct drawing.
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

    // The lit segments go over the cached unlit ones, so a change of level redraws just these. The
    // opacity is set first because it applies to images too.
    g.setOpacity (1.0f);
    drawDeviceLayer (g, layer.image, scale);
    for (int i = 0; i < litSegments (levelDb, m.segments); ++i)
    {
        g.setColour (geom::meterSegmentColour (geom::meterSegmentLevel (i, m.segments), true));
        g.fillRect (geom::meterSegment (m, i));
    }
}
} // namespace ui
