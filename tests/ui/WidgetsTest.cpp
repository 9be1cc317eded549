/*
 * Drives knobs, selectors and switches with hand-made mouse, wheel and key events, then reads the
 * parameter tree to see what arrived; some tests go the other way and change the parameter to see
 * the widget follow. Binding tests use the small TreeOwner, and tests of steps, units and defaults
 * use the plug-in's own layout. Listeners count changes and gestures as a host would see them. The
 * order matters: the start value is set first, the counter attached next, then the event sent, so
 * that only the widget's own edits are counted.
 */
#include "UiTestSupport.h"

using uitest::TreeOwner;

namespace
{
// Counts what reaches a parameter from the widget side.
struct ParameterSpy : juce::AudioProcessorParameter::Listener
{
    // The parameter is held by reference and the listener is removed on destruction, so a spy must
    // go before the tree that owns the parameter.
    explicit ParameterSpy (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~ParameterSpy() override { param.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }

    juce::AudioProcessorParameter& param;
    int changes = 0, gestures = 0;
};

// Moves before pressing, so the hover follows the pointer, and sends no mouse-up: the selector has
// to act on the press. Positions are local to the component, which is both target and originator
// of the event.
void clickAt (juce::Component& c, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p ((float) x, (float) y);
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                              juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                              &c, &c, now, p, now, 1, false);
    c.mouseMove (e);
    c.mouseDown (e);
}
} // namespace

TEST (Knob, BindsItsSliderToTheParameter)
{
    TreeOwner owner;
    ui::Knob knob (owner.state, "pan", "Pan", ui::colours::tone, true);

    EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), -100.0);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 100.0);
    EXPECT_TRUE ((bool) knob.slider.getProperties()["bipolar"]);
    EXPECT_EQ (knob.slider.findColour (juce::Slider::rotarySliderFillColourId), ui::colours::tone);
    EXPECT_EQ (knob.slider.getMouseDragSensitivity(), 220);
    EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (knob.slider.getDoubleClickReturnValue(), 0.0);

    // setValueNotifyingHost takes a normalised value: 0.75 of the range -100 to 100 is -100 + 150
    // = 50.
    owner.state.getParameter ("pan")->setValueNotifyingHost (0.75f);
    EXPECT_NEAR (knob.slider.getValue(), 50.0, 1e-3);   // the attachment answers at once on the message thread
    // Sent synchronously, so the parameter is already written when the next line reads it.
    knob.slider.setValue (-20.0, juce::sendNotificationSync);
    EXPECT_NEAR (owner.state.getRawParameterValue ("pan")->load(), -20.0f, 1e-3f);

    ui::Knob feedback (owner.state, "feedback", "Feedback", ui::colours::echo, false);
    EXPECT_FALSE ((bool) feedback.slider.getProperties()["bipolar"]);
    EXPECT_DOUBLE_EQ (feedback.slider.getDoubleClickReturnValue(), 35.0);
}

TEST (Knob, UnknownParameterLeavesAnUnattachedSlider)
{
    TreeOwner owner;
    // Without an attachment the slider keeps JUCE's own default range of 0 to 10, and there is no
    // parameter default for a double-click to return to.
    ui::Knob knob (owner.state, "no_such_id", "Lost", ui::colours::echo, false);
    EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 10.0);
    EXPECT_FALSE (knob.slider.isDoubleClickReturnEnabled());
}

TEST (Knob, SliderSitsBelowTheCaptionStrip)
{
    TreeOwner owner;
    ui::Knob knob (owner.state, "pan", "Pan", ui::colours::tone, true);
    knob.setBounds (0, 0, 84, 191);
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 18, 84, 173));
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 18);

    knob.setSize (84, 18);   // only the caption shows
    EXPECT_EQ (knob.slider.getHeight(), 0);
    // Shorter than the 18-pixel strip, the knob gives the caption what there is: the slider starts
    // at 10 with height 0 instead of a negative one.
    knob.setSize (84, 10);
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 10, 84, 0));
}

TEST (Segmented, FollowsTheParameterAndSetsItOnClick)
{
    TreeOwner owner;
    auto& mode = *owner.state.getParameter ("mode");
    ui::Segmented selector (mode, { "DIGITAL", "TAPE", "ANALOG", "MULTI", "LO-FI" }, ui::colours::echo);
    selector.setSize (350, 30);
    EXPECT_EQ (selector.getSelected(), 1);   // the parameter's default, on construction

    mode.setValueNotifyingHost (mode.convertTo0to1 (2.0f));   // automation
    EXPECT_EQ (selector.getSelected(), 2);

    // Attached after the automation, so the counters start with the clicks. Segments are 350 / 5 =
    // 70 wide: x = 150 lies in segment 2, already selected, and x = 349 in segment 4.
    ParameterSpy spy (mode);
    clickAt (selector, 150, 15);   // the selected segment: nothing is sent
    EXPECT_EQ (spy.changes, 0);
    EXPECT_EQ (spy.gestures, 0);
    EXPECT_EQ (selector.getHover(), 2);
    selector.mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                          &selector, &selector, {}, {}, {}, 0, false));
    EXPECT_EQ (selector.getHover(), -1);

    clickAt (selector, 349, 15);
    EXPECT_EQ (spy.gestures, 1);
    EXPECT_EQ (selector.getSelected(), 4);
    EXPECT_NEAR (owner.state.getRawParameterValue ("mode")->load(), 4.0f, 1e-6f);
}

// ---- the controls' hands: drags, resets, wheel, keys, typed values, gestures

namespace
{
// The plug-in's own parameters, for the conventions that depend on them.
struct PluginTree : TreeOwner
{
    PluginTree() : TreeOwner (buildParameterLayout()) {}

    juce::RangedAudioParameter& param (const char* id) { return *state.getParameter (id); }
    float raw (const char* id) { return state.getRawParameterValue (id)->load(); }
    // Takes the value in the parameter's own unit and normalises it, as setValueNotifyingHost
    // expects; the id must exist, since param dereferences the lookup.
    void set (const char* id, float value) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (value)); }
};

// Gesture begins and ends as a host counts them.
struct GestureCount : juce::AudioProcessorParameter::Listener
{
    explicit GestureCount (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureCount() override { param.removeListener (this); }
    void parameterValueChanged (int, float) override { changes += open ? 0 : 1000; } // a change outside a gesture shows
    void parameterGestureChanged (int, bool starting) override
    {
        (starting ? begins : ends) += 1;
        open = starting;
    }

    juce::AudioProcessorParameter& param;
    int begins = 0, ends = 0, changes = 0;
    bool open = false;
};

juce::Time later (int ms) { return juce::Time (juce::Time::getCurrentTime().toMilliseconds() + ms); }

// downAt counts only for a dragged event; otherwise the press position is the event's own. The
// default time is worked out afresh at each call.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, int clicks = 1,
                          bool dragged = false, juce::Point<float> downAt = {}, juce::Time when = later (0))
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0, 0, 0, 0, &c, &c, when,
                             dragged ? downAt : p, when, clicks, dragged);
}

const juce::ModifierKeys left = juce::ModifierKeys::leftButtonModifier;
const juce::ModifierKeys shift = juce::ModifierKeys::shiftModifier;
const juce::ModifierKeys ctrl = juce::ModifierKeys::ctrlModifier;
const juce::ModifierKeys alt = juce::ModifierKeys::altModifier;

juce::ModifierKeys operator| (juce::ModifierKeys a, juce::ModifierKeys b) { return a.withFlags (b.getRawFlags()); }

// A press at the knob's centre, moved `up` pixels upwards (and `right` to the right)
// in `steps` moves, then released.
void pressAndDrag (juce::Component& c, float up, juce::ModifierKeys mods = {}, int clicks = 1, float right = 0.0f, int steps = 4)
{
    // Screen y grows downwards, hence -up below. With four steps a drag of 44 goes through 11, 22,
    // 33 and 44; with no distance the loop is skipped and the press is a plain click.
    const juce::Point<float> start (40.0f, 60.0f);
    c.mouseDown (mouseAt (c, start, left | mods, clicks));
    for (int i = 1; i <= steps && (up != 0.0f || right != 0.0f); ++i)
    {
        const float t = (float) i / (float) steps;
        c.mouseDrag (mouseAt (c, start + juce::Point<float> (right * t, -up * t), left | mods, clicks, true, start));
    }
    // The button is up by now, so only the keyboard modifiers remain. The dragged flag uses the
    // same condition as the loop, so a press without movement is reported as a click.
    c.mouseUp (mouseAt (c, start + juce::Point<float> (right, -up), mods, clicks, up != 0.0f || right != 0.0f, start));
}

// The slider's text box is a juce::Label among its children. Returns null when there is none, so
// callers assert before use; the slider keeps ownership.
juce::Label* readoutOf (juce::Slider& s)
{
    for (auto* c : s.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c))
            return label;
    return nullptr;
}

// One detent is a deltaY of 50 / 256, about 0.195, and fractions stand for a trackpad's small
// movements. The braces zero the other fields, so the wheel is neither reversed nor inertial.
juce::MouseWheelDetails notch (float detents, bool smooth = false)
{
    juce::MouseWheelDetails w {};
    w.deltaY = detents * 50.0f / 256.0f;
    w.isSmooth = smooth;
    return w;
}
} // namespace

// 220 pixels take a knob across its range; with Shift or Ctrl (Cmd on macOS) ten
// times as many. A modifier pressed mid-drag changes the rate from there on.
TEST (Knob, FineDragIsTenTimesFiner)
{
    PluginTree tree;
    ui::Knob knob (tree.state, "feedback", "Feedback", ui::colours::echo, false);
    knob.setBounds (0, 0, 114, 192);

    struct Case { const char* what; juce::ModifierKeys mods; float up, right, moved; };
    // Feedback runs from 0 to 100 here, so 44 of 220 pixels move it by 20 and a fine drag by 2.
    // The tolerance leaves room for rounding to the nearest 0.1.
    const Case cases[] = {
        { "plain", {}, 44, 0, 20.0f },    { "shift", shift, 44, 0, 2.0f },  { "ctrl", ctrl, 44, 0, 2.0f },
        { "rightwards", {}, 0, 22, 10.0f }, { "down", {}, -22, 0, -10.0f }, { "shift, down", shift, -22, 0, -1.0f },
    };
    for (const auto& c : cases)
    {
        tree.set ("feedback", 40.0f);
        pressAndDrag (knob.slider, c.up, c.mods, 1, c.right);
        EXPECT_NEAR (tree.raw ("feedback") - 40.0f, c.moved, 0.051f) << c.what;
    }

    // Shift pressed half-way: the first 22 px move 10 %, the next 22 px 1 %, no jump between.
    tree.set ("feedback", 40.0f);
    auto& s = knob.slider;
    const juce::Point<float> start (40.0f, 60.0f);
    s.mouseDown (mouseAt (s, start, left));
    s.mouseDrag (mouseAt (s, start.translated (0, -22), left, 1, true, start));
    EXPECT_NEAR (tree.raw ("feedback"), 50.0f, 0.051f);
    // Same place, new modifier: the value must hold still. Were the finer rate applied to the
    // whole distance so far, the 22 pixels would count as 1 and the value would drop to 41.
    s.mouseDrag (mouseAt (s, start.translated (0, -22), left | shift, 1, true, start));
    EXPECT_NEAR (tree.raw ("feedback"), 50.0f, 0.051f);
    s.mouseDrag (mouseAt (s, start.translated (0, -44), left | shift, 1, true, start));
    EXPECT_NEAR (tree.raw ("feedback"), 51.0f, 0.051f);
    s.mouseUp (mouseAt (s, start.translated (0, -44), shift, 1, true, start));
}

// Each press is one gesture, moved or not (a host's touch); the resets happen inside
// it. Drags show their value in the readout as they go.
TEST (Knob, EveryPressIsOneGestureAndTheResetsLandInIt)
{
    PluginTree tree;
    ui::Knob knob (tree.state, "feedback", "Feedback", ui::colours::echo, false);
    knob.setBounds (0, 0, 114, 192);
    auto& s = knob.slider;

    struct Case { const char* what; std::function<void()> act; float end; int gestures; };
    // Rows start at 70. A drag of 22 pixels adds 10; a double-click is two presses, hence two
    // gestures, and lands on the default of 40. After a double-click or Alt reset, a 30-pixel drag
    // must not move the value on. Ctrl resets only when nothing moved, because the same press may
    // become a fine drag, where 22 pixels add 1.
    const Case cases[] = {
        { "drag", [&] { pressAndDrag (s, 22); }, 80.0f, 1 },
        { "click", [&] { pressAndDrag (s, 0); }, 70.0f, 1 },
        { "double-click", [&] { pressAndDrag (s, 0); pressAndDrag (s, 0, {}, 2); }, 40.0f, 2 },
        { "double-click, then dragged", [&] { pressAndDrag (s, 0); pressAndDrag (s, 30, {}, 2); }, 40.0f, 2 },
        { "alt-click", [&] { pressAndDrag (s, 0, alt); }, 40.0f, 1 },
        { "alt-drag", [&] { pressAndDrag (s, 30, alt); }, 40.0f, 1 },
        { "ctrl-click", [&] { pressAndDrag (s, 0, ctrl); }, 40.0f, 1 },
        { "ctrl-drag: fine, no reset", [&] { pressAndDrag (s, 22, ctrl); }, 71.0f, 1 },
    };
    for (const auto& c : cases)
    {
        tree.set ("feedback", 70.0f);
        // Created after the start value is set: that change lies outside a gesture and would add
        // 1000 to changes.
        GestureCount count (tree.param ("feedback"));
        c.act();
        EXPECT_NEAR (tree.raw ("feedback"), c.end, 0.051f) << c.what;
        EXPECT_EQ (count.begins, c.gestures) << c.what;
        EXPECT_EQ (count.ends, c.gestures) << c.what;
        EXPECT_EQ (count.changes, 0) << c.what << ": every change inside a gesture";
    }

    // The readout shows the value the drag sets, while it moves.
    tree.set ("feedback", 40.0f);
    const juce::Point<float> start (40.0f, 60.0f);
    s.mouseDown (mouseAt (s, start, left));
    // 33 of 220 pixels are 15 %, from 40 to 55. The text is read before the release, so it has to
    // be current during the drag.
    s.mouseDrag (mouseAt (s, start.translated (0, -33), left, 1, true, start));
    ASSERT_NE (readoutOf (s), nullptr);
    EXPECT_EQ (readoutOf (s)->getText(), "55%");
    s.mouseUp (mouseAt (s, start.translated (0, -33), {}, 1, true, start));
}

// One step per detent, in each parameter's own step; a run of detents is one gesture.
TEST (Knob, WheelStepsPerParameter)
{
    PluginTree tree;
    struct Case { const char* id; float from; float detents; bool fine; float to; };
    // The fine rows hold Shift. Feedback steps by 1 or 0.1 and output by 0.5 or 0.1, while
    // time_div moves by whole choices even when fine. hpf and lpf step by a ratio that fits a
    // semitone, 2^(1/12): 120 * 1.0595 is about 127, and 9000 / 1.0595 about 8495.
    const Case cases[] = {
        { "feedback", 40, 1, false, 41 },  { "feedback", 40, -2, false, 38 },  { "feedback", 40, 1, true, 40.1f },
        { "mix", 40, 3, false, 43 },       { "time_ms", 375, 1, false, 376 },  { "time_ms", 375, 1, true, 375.1f },
        { "time_div", 8, 1, false, 9 },    { "time_div", 8, -1, true, 7 },     { "pitch", 0, 1, false, 1 },
        { "hpf", 120, 1, false, 127 },     { "lpf", 9000, -1, false, 8495 },   { "output", 0, 1, false, 0.5f },
        { "output", 0, -1, true, -0.1f },  { "pan", 0, -1, false, -1 },
    };
    for (const auto& c : cases)
    {
        ui::Knob knob (tree.state, c.id, c.id, ui::colours::echo, false);
        knob.setBounds (0, 0, 114, 192);
        tree.set (c.id, c.from);
        GestureCount count (tree.param (c.id));
        knob.slider.mouseWheelMove (mouseAt (knob.slider, { 40, 60 }, c.fine ? shift : juce::ModifierKeys()), notch (c.detents));
        EXPECT_NEAR (tree.raw (c.id), c.to, 1e-3f) << c.id << " from " << c.from << " by " << c.detents;
        // Closes the wheel's run by hand; it would otherwise stay open until a pause has passed,
        // and ends would still be 0.
        knob.slider.endGesture();
        EXPECT_EQ (count.begins, 1) << c.id;
        EXPECT_EQ (count.ends, 1) << c.id;
    }

    // A trackpad's small movements add up to a step; a run of detents is one edit that
    // ends after a pause.
    ui::Knob knob (tree.state, "feedback", "Feedback", ui::colours::echo, false);
    tree.set ("feedback", 40.0f);
    GestureCount count (tree.param ("feedback"));
    // Four movements of 0.4 make 1.6 detents: one whole step, with 0.6 left short of the next. The
    // rising times keep the events apart.
    for (int i = 0; i < 4; ++i)
        knob.slider.mouseWheelMove (mouseAt (knob.slider, { 40, 60 }, {}, 1, false, {}, later (i)), notch (0.4f, true));
    EXPECT_NEAR (tree.raw ("feedback"), 41.0f, 1e-3f);
    for (int i = 0; i < 3; ++i)
        knob.slider.mouseWheelMove (mouseAt (knob.slider, { 40, 60 }, {}, 1, false, {}, later (10 + i)), notch (1));
    EXPECT_NEAR (tree.raw ("feedback"), 44.0f, 1e-3f);
    EXPECT_EQ (count.begins, 1);
    EXPECT_EQ (count.ends, 0);
    EXPECT_TRUE (knob.slider.isInGesture());
    knob.slider.endGesture();
    EXPECT_EQ (count.ends, 1);
}

// (key, control, start value) -> end value; keys a control does not use are not
// consumed, so they travel on to the editor and the host.
TEST (Controls, KeysFromAStartValue)
{
    PluginTree tree;
    ui::Knob feedback (tree.state, "feedback", "Feedback", ui::colours::echo, false);
    ui::Knob division (tree.state, "time_div", "Time", ui::colours::echo, false);
    ui::Segmented mode (tree.param ("mode"), { "DIGITAL", "TAPE", "ANALOG", "MULTI", "LO-FI" }, ui::colours::echo);
    ui::Switch sync (tree.param ("sync"), "SYNC");
    ui::Switch reverse (tree.param ("reverse"), "REVERSE");
    for (auto* c : std::initializer_list<juce::Component*> { &feedback, &division })
        c->setBounds (0, 0, 114, 192);
    mode.setBounds (0, 0, 356, 30);

    using K = juce::KeyPress;
    // The text character is 0, so a control has to go by key code and modifiers.
    const auto key = [] (int code, juce::ModifierKeys mods = {}) { return K (code, mods, 0); };
    struct Case { const char* id; juce::Component* control; K key; float from, to; bool used; };
    // Page keys move feedback by ten steps and clamp, so 5 goes to 0. Delete and Backspace restore
    // the default: 40 for feedback, 1 for mode and sync, 0 for reverse. Space moves a choice on
    // and wraps, 14 to 0 and 4 to 0, while an arrow stops at the end. That arrow is still used
    // though nothing changes: the flag tells whether the key is consumed, not whether the value
    // moved.
    const Case cases[] = {
        { "feedback", &feedback.slider, key (K::upKey), 40, 41, true },
        { "feedback", &feedback.slider, key (K::rightKey, shift), 40, 40.1f, true },
        { "feedback", &feedback.slider, key (K::downKey), 40, 39, true },
        { "feedback", &feedback.slider, key (K::leftKey, shift), 40, 39.9f, true },
        { "feedback", &feedback.slider, key (K::pageUpKey), 40, 50, true },
        { "feedback", &feedback.slider, key (K::pageDownKey), 5, 0, true },
        { "feedback", &feedback.slider, key (K::homeKey), 40, 0, true },
        { "feedback", &feedback.slider, key (K::endKey), 40, 100, true },
        { "feedback", &feedback.slider, key (K::deleteKey), 70, 40, true },
        { "feedback", &feedback.slider, key (K::backspaceKey), 70, 40, true },
        { "feedback", &feedback.slider, key (K::spaceKey), 70, 70, false },               // the host's transport
        { "feedback", &feedback.slider, key (K::upKey, ctrl), 70, 70, false },            // a host shortcut
        { "feedback", &feedback.slider, key ('a'), 70, 70, false },
        { "time_div", &division.slider, key (K::upKey), 8, 9, true },
        { "time_div", &division.slider, key (K::spaceKey), 8, 9, true },
        { "time_div", &division.slider, key (K::spaceKey), 14, 0, true },
        { "time_div", &division.slider, key (K::endKey), 8, 14, true },
        { "mode", &mode, key (K::rightKey), 1, 2, true },
        { "mode", &mode, key (K::upKey), 4, 4, true },
        { "mode", &mode, key (K::leftKey), 1, 0, true },
        { "mode", &mode, key (K::endKey), 1, 4, true },
        { "mode", &mode, key (K::homeKey), 3, 0, true },
        { "mode", &mode, key (K::spaceKey), 4, 0, true },
        { "mode", &mode, key (K::deleteKey), 3, 1, true },
        { "mode", &mode, key (K::returnKey), 3, 3, false },
        { "sync", &sync, key (K::spaceKey), 1, 0, true },
        { "sync", &sync, key (K::returnKey), 0, 1, true },
        { "sync", &sync, key (K::deleteKey), 0, 1, true },
        { "reverse", &reverse, key (K::backspaceKey), 1, 0, true },
        { "reverse", &reverse, key (K::spaceKey, alt), 0, 0, false },
        { "reverse", &reverse, key (K::upKey), 0, 0, false },
    };
    for (const auto& c : cases)
    {
        tree.set (c.id, c.from);
        GestureCount count (tree.param (c.id));
        EXPECT_EQ (c.control->keyPressed (c.key), c.used) << c.id << " " << c.key.getTextDescription() << " from " << c.from;
        EXPECT_NEAR (tree.raw (c.id), c.to, 1e-3f) << c.id << " " << c.key.getTextDescription() << " from " << c.from;
        // A key edit may leave its gesture open, as the wheel does. These three are closed
        // whichever control took the key, so the call must do nothing on an idle one. The switches
        // are not closed here and have to end their gestures themselves.
        feedback.slider.endGesture();
        division.slider.endGesture();
        mode.endGesture();
        // A row that leaves the value alone expects no gesture, even when the key is consumed, as
        // with the up key at mode 4.
        EXPECT_EQ (count.begins, c.from == c.to ? 0 : 1) << c.id << " " << c.key.getTextDescription();
        EXPECT_EQ (count.ends, count.begins) << c.id << " " << c.key.getTextDescription();
    }
}

// Typed into the readout: units and spellings, clamped; text that means nothing
// changes nothing and the readout shows the value again. Each typed value is one gesture.
TEST (Knob, TypedValuesAndNonsense)
{
    PluginTree tree;
    struct Case { const char* id; const char* typed; float from, to; const char* shown; };
    // A bare number is read in the parameter's base unit, so 9000 is milliseconds and is clamped
    // to 2000, shown as 2.00 s. Offsets carry their sign in the letter: L 20 is -20, and R+80 is
    // clamped to 50. 1/3 matches no division and an empty text gives no value, so both rows keep
    // the old one.
    const Case cases[] = {
        { "time_ms", "0.25 s", 375, 250, "250 ms" },    { "time_ms", "9000", 375, 2000, "2.00 s" },
        { "time_ms", "what", 375, 375, "375 ms" },      { "time_div", "1/4 T", 8, 7, "1/4T" },
        { "time_div", "1/3", 8, 8, "1/8D" },            { "offset", "L 20", 0, -20, "L +20%" },
        { "offset", "R+80", 0, 50, "R +50%" },          { "lpf", "9k", 2000, 9000, "9.00 kHz" },
        { "pitch", "-12 st", 0, -12, "-12 st" },        { "output", "-3 dB", 0, -3, "-3.0 dB" },
        { "mix", "", 30, 30, "30%" },
    };
    for (const auto& c : cases)
    {
        ui::Knob knob (tree.state, c.id, c.id, ui::colours::echo, false);
        knob.setBounds (0, 0, 114, 192);
        tree.set (c.id, c.from);
        GestureCount count (tree.param (c.id));
        auto* readout = readoutOf (knob.slider);
        ASSERT_NE (readout, nullptr);
        // Synchronous, so the text is parsed, the parameter written and the readout refreshed
        // before the checks below.
        readout->setText (c.typed, juce::sendNotificationSync); // as the text editor commits it
        EXPECT_NEAR (tree.raw (c.id), c.to, 1e-3f) << c.id << " '" << c.typed << "'";
        EXPECT_EQ (readout->getText(), c.shown) << c.id << " '" << c.typed << "'";
        // Rejected text must not open an empty gesture, which a host would take for a touch.
        EXPECT_EQ (count.begins, c.from == c.to ? 0 : 1) << c.id << " '" << c.typed << "'";
        EXPECT_EQ (count.ends, count.begins);
    }
}
