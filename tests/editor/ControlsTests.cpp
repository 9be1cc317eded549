// The panel's controls as a user meets them in the editor's window: the order Tab
// takes, which keys stay with the plug-in and which go on to the host, clicks that
// give and take the keyboard, right-click menus (with a host's entries where the
// host offers some) and what a screen reader reads and sets.
#include "EditorTestSupport.h"
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef KeyPress // X's event type; the tests use juce::KeyPress by its full name
constexpr int KeyPress = 2;

using namespace editortest;

namespace
{
// Input as the window system delivers it, through the editor's window.
struct OnScreen
{
    explicit OnScreen (DelayEditor& e) : editor (e)
    {
        showOnScreen (editor);
        pumpMessages();
    }

    bool key (int code, juce::ModifierKeys mods = {}, juce::juce_wchar character = 0)
    {
        return editor.getPeer()->handleKeyPress (juce::KeyPress (code, mods, character));
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            editor.getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
    }

    void click (juce::Point<float> at, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        auto* peer = editor.getPeer();
        time += 1000; // no double-clicks
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, 1.0f, 0.0f, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, button, 1.0f, 0.0f, time + 1);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, 1.0f, 0.0f, time + 2);
        pumpMessages();
    }

    // The centre of a component, in the window.
    juce::Point<float> centreOf (juce::Component& c)
    {
        return editor.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }

    DelayEditor& editor;
    juce::int64 time = juce::Time::currentTimeMillis();
};

struct GestureCount : juce::AudioProcessorParameter::Listener
{
    explicit GestureCount (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureCount() override { param.removeListener (this); }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends) += 1; }

    juce::AudioProcessorParameter& param;
    int begins = 0, ends = 0;
};

juce::RangedAudioParameter& param (DelayProcessor& p, ParamIndex i) { return *p.apvts.getParameter (paramId (i)); }

// What a host puts in its context menu for a parameter.
struct HostMenu : juce::HostProvidedContextMenu
{
    juce::PopupMenu getEquivalentPopupMenu() const override
    {
        juce::PopupMenu m;
        m.addItem ("Show automation", [] {});
        m.addItem ("Learn MIDI CC", [] {});
        return m;
    }
    void showNativeMenu (juce::Point<int>) const override {}
};

struct Host : juce::AudioProcessorEditorHostContext
{
    std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter* p) const override
    {
        askedFor = p;
        return std::make_unique<HostMenu>();
    }
    mutable const juce::AudioProcessorParameter* askedFor = nullptr;
};

// These tests give windows the keyboard focus and type into them; another test's
// window on a shared display would take the focus in between. ctest runs them on a
// display of their own (Controls.OnADisplayOfTheirOwn).
class Controls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("KAVRO_OWN_DISPLAY") == nullptr)
            GTEST_SKIP() << "runs on a display of its own: ctest Controls.OnADisplayOfTheirOwn";
    }
};

juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? "-" : it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
    return texts;
}
} // namespace

// Tab walks the controls in reading order (the header, then TIME, TONE, CREATIVE,
// MASTER), round and round; Shift+Tab walks back. The ring shows where it is.
TEST_F (Controls, TabWalksTheControlsInReadingOrder)
{
    DelayProcessor p;
    DelayEditor e (p);
    OnScreen w (e);

    const std::vector<juce::Component*> order {
        &e.compareButton, &e.matchButton, &e.modeSelector, &e.stereoSelector, &e.syncButton,
        &e.timeDivKnob.slider, &e.feedbackKnob.slider, &e.offsetKnob.slider,
        &e.hpfKnob.slider, &e.lpfKnob.slider, &e.driveKnob.slider, &e.panKnob.slider,
        &e.modKnob.slider, &e.pitchKnob.slider, &e.diffuseKnob.slider, &e.duckKnob.slider, &e.reverseButton, &e.holdButton,
        &e.mixKnob.slider, &e.widthKnob.slider, &e.outputKnob.slider, &e.trailsButton,
    };
    const auto focused = [] { return juce::Component::getCurrentlyFocusedComponent(); };
    const auto titleOf = [] (juce::Component* c) { return c != nullptr ? c->getTitle() : juce::String ("nothing"); };

    ASSERT_EQ (focused(), &e);
    for (size_t i = 0; i <= order.size(); ++i)
    {
        EXPECT_TRUE (w.key (juce::KeyPress::tabKey));
        auto* expected = order[i % order.size()];
        EXPECT_EQ (focused(), expected) << "Tab " << i + 1 << ": " << titleOf (focused()) << " instead of " << titleOf (expected);
        if (auto* ring = dynamic_cast<ui::FocusRing*> (expected))
            EXPECT_TRUE (ring->showsFocusRing()) << titleOf (expected);
    }
    EXPECT_TRUE (w.key (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (focused(), order.back());
    EXPECT_TRUE (w.key (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (focused(), order[order.size() - 2]);

    // With sync off the millisecond knob takes the time knob's place.
    setParam (p, pSync, 0.0f);
    e.timerCallback();
    e.compareButton.grabKeyboardFocus();
    for (int i = 0; i < 5; ++i)
        w.key (juce::KeyPress::tabKey);
    EXPECT_EQ (focused(), &e.timeMsKnob.slider);
}

// The focused control takes the keys it uses; the rest (Space on a knob, the host's
// shortcuts with Ctrl or Alt, letters) are not used, which is what sends a key on
// to the host.
TEST_F (Controls, KeysTheEditorDoesNotUseAreLeftForTheHost)
{
    DelayProcessor p;
    DelayEditor e (p);
    OnScreen w (e);
    using K = juce::KeyPress;

    EXPECT_FALSE (w.key (K::spaceKey, {}, ' ')) << "nothing focused yet";
    EXPECT_FALSE (w.key ('s', juce::ModifierKeys::ctrlModifier));

    e.feedbackKnob.slider.grabKeyboardFocus();
    EXPECT_TRUE (w.key (K::upKey));
    EXPECT_NEAR (p.raw (pFeedback), 41.0f, 1e-3f);
    EXPECT_FALSE (w.key (K::spaceKey, {}, ' '));
    EXPECT_FALSE (w.key ('m', {}, 'm'));
    EXPECT_FALSE (w.key (K::leftKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (w.key (K::escapeKey));
    EXPECT_NEAR (p.raw (pFeedback), 41.0f, 1e-3f);

    e.holdButton.grabKeyboardFocus();
    EXPECT_TRUE (w.key (K::spaceKey, {}, ' ')); // a switch's own key
    EXPECT_GT (p.raw (pHold), 0.5f);
    EXPECT_FALSE (w.key (K::upKey));

    // Enter on a knob opens its readout for typing; Enter again sets the value and
    // gives the keyboard back to the knob. Escape leaves the value as it was.
    e.feedbackKnob.slider.grabKeyboardFocus();
    GestureCount count (param (p, pFeedback));
    EXPECT_TRUE (w.key (K::returnKey));
    ASSERT_NE (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()), nullptr);
    w.key (K::backspaceKey);
    w.key (K::backspaceKey);
    w.key (K::backspaceKey);
    w.type ("55 %");
    w.key (K::returnKey);
    pumpMessages(); // a text editor answers its Return from the message queue
    EXPECT_NEAR (p.raw (pFeedback), 55.0f, 1e-3f);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &e.feedbackKnob.slider);
    EXPECT_EQ (count.begins, 1);
    EXPECT_EQ (count.ends, 1);

    EXPECT_TRUE (w.key (K::returnKey));
    w.type ("9");
    w.key (K::escapeKey);
    pumpMessages();
    EXPECT_NEAR (p.raw (pFeedback), 55.0f, 1e-3f);
}

// A click on a control gives it the keyboard, without a ring; a click on what is no
// control gives the keyboard to the editor, never to a control it would then toggle.
TEST_F (Controls, ClicksGiveAndTakeTheKeyboard)
{
    DelayProcessor p;
    DelayEditor e (p);
    OnScreen w (e);
    const auto focused = [] { return juce::Component::getCurrentlyFocusedComponent(); };

    w.click (w.centreOf (e.feedbackKnob.slider));
    EXPECT_EQ (focused(), &e.feedbackKnob.slider);
    EXPECT_FALSE (e.feedbackKnob.slider.showsFocusRing());
    w.key (juce::KeyPress::upKey);
    EXPECT_TRUE (e.feedbackKnob.slider.showsFocusRing()) << "shown once the keyboard is used";

    for (auto at : { juce::Point<float> (560, 90), w.centreOf (e.echoMap), w.centreOf (e.inMeter) })
    {
        e.feedbackKnob.slider.grabKeyboardFocus();
        w.click (at);
        EXPECT_EQ (focused(), &e) << at.toString();
        EXPECT_FALSE (w.key (juce::KeyPress::spaceKey, {}, ' '));
        EXPECT_LT (p.raw (pCompare), 0.5f);
    }
}

// In a host's window the click itself gives the editor's window the focus, and the
// window hears of it after the click (with a person's click before the release, with a
// quick one after): JUCE then gives the keyboard back to the control that had it when
// the window lost it. The keys still go to what was clicked, never to that control.
TEST_F (Controls, AClickThatBringsTheWindowTheFocusKeepsTheKeyboard)
{
    DelayProcessor p;
    setParam (p, pSync, 0.0f);
    DelayEditor e (p);
    OnScreen w (e);
    auto* peer = e.getPeer();
    const auto readoutOf = [] (juce::Component& knob) -> juce::Component&
    {
        for (auto* c : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                return *label;
        return knob;
    };

    struct Row { const char* what; juce::Component* target; bool focusBeforeRelease; const char* typed; ParamIndex param; float expected; };
    const Row rows[] = {
        { "a person's click on a knob, then Up", &e.feedbackKnob.slider, true, nullptr, pFeedback, 41.0f },
        { "a quick click on a knob, then Up", &e.feedbackKnob.slider, false, nullptr, pFeedback, 42.0f },
        { "a quick click on a readout, then typing", &readoutOf (e.timeMsKnob.slider), false, "250 ms", pTimeMs, 250.0f },
        { "a person's click on a readout, then typing", &readoutOf (e.timeMsKnob.slider), true, "300 ms", pTimeMs, 300.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        e.stereoSelector.grabKeyboardFocus();
        peer->handleFocusLoss(); // the user went to another window

        const auto at = w.centreOf (*row.target);
        w.time += 1000;
        using Source = juce::MouseInputSource::InputSourceType;
        peer->handleMouseEvent (Source::mouse, at, {}, 1.0f, 0.0f, w.time);
        peer->handleMouseEvent (Source::mouse, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, w.time + 1);
        if (row.focusBeforeRelease)
            peer->handleFocusGain();
        peer->handleMouseEvent (Source::mouse, at, {}, 1.0f, 0.0f, w.time + 2);
        if (! row.focusBeforeRelease)
            peer->handleFocusGain();
        pumpMessages();

        if (row.typed == nullptr)
        {
            EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), row.target);
            w.key (juce::KeyPress::upKey);
        }
        else
        {
            ASSERT_NE (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()), nullptr);
            w.key (juce::KeyPress::backspaceKey);
            w.key (juce::KeyPress::backspaceKey);
            w.key (juce::KeyPress::backspaceKey);
            w.key (juce::KeyPress::backspaceKey);
            w.key (juce::KeyPress::backspaceKey);
            w.key (juce::KeyPress::backspaceKey);
            w.type (row.typed);
            w.key (juce::KeyPress::returnKey);
            pumpMessages();
        }
        EXPECT_NEAR (p.raw (row.param), row.expected, 1e-3f);
        EXPECT_NEAR (p.raw (pStereo), 1.0f, 1e-3f) << "the control that had the keyboard before is left alone";
    }
}

// Right-click: ours first, then the host's entries for that parameter when the host
// offers a menu; nothing moves and no gesture starts.
TEST_F (Controls, RightClickMenusPutOursFirstThenTheHosts)
{
    DelayProcessor p;
    DelayEditor e (p);
    OnScreen w (e);

    const auto typeValue = juce::String::fromUTF8 ("Type a value\xe2\x80\xa6");
    EXPECT_EQ (itemTexts (e.feedbackKnob.slider.buildMenu()), juce::StringArray ("Reset to default (off)", typeValue));
    EXPECT_EQ (itemTexts (e.modeSelector.buildMenu()), juce::StringArray ("Reset to default (off)"));
    EXPECT_EQ (itemTexts (e.holdButton.buildMenu()), juce::StringArray ("Reset to default (off)"));

    Host host;
    e.setHostContext (&host);
    setParam (p, pFeedback, 70.0f);
    const auto menu = e.feedbackKnob.slider.buildMenu();
    EXPECT_EQ (itemTexts (menu).joinIntoString ("|"), "Reset to default|" + typeValue + "|-|Show automation|Learn MIDI CC");
    EXPECT_EQ (host.askedFor, &param (p, pFeedback));
    EXPECT_EQ (itemTexts (e.syncButton.buildMenu()).size(), 4);
    EXPECT_EQ (host.askedFor, &param (p, pSync));

    GestureCount count (param (p, pFeedback));
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    it.getItem().action(); // "Reset to default"
    EXPECT_NEAR (p.raw (pFeedback), 40.0f, 1e-3f);
    EXPECT_EQ (count.begins, 1);
    EXPECT_EQ (count.ends, 1);

    // On screen: a right-click on a knob or its readout opens the menu and changes nothing.
    setParam (p, pFeedback, 70.0f);
    for (auto at : { w.centreOf (e.feedbackKnob.slider), e.getLocalPoint (&e.feedbackKnob, juce::Point<float> (57, 181)) })
    {
        w.click (at, juce::ModifierKeys::rightButtonModifier);
        juce::Component::SafePointer<juce::Component> open (openMenuWindow());
        EXPECT_NE (open, nullptr) << at.toString();
        EXPECT_NEAR (p.raw (pFeedback), 70.0f, 1e-3f);
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages();
    }
    EXPECT_EQ (count.begins, 1);
    e.setHostContext (nullptr);
}

// Every control reads out its caption, its role and its value in its units, and a
// screen reader can set it (by number, by text, or by toggling), each as one gesture.
TEST_F (Controls, ScreenReadersReadAndSetEveryControl)
{
    DelayProcessor p;
    DelayEditor e (p);
    OnScreen w (e);
    using Role = juce::AccessibilityRole;

    struct Row { juce::Component* control; const char* title; Role role; const char* value; };
    const Row rows[] = {
        { &e.compareButton, "Compare", Role::toggleButton, "Off" },
        { &e.matchButton, "Gain Match", Role::toggleButton, "Off" },
        { &e.modeSelector, "Mode", Role::comboBox, "Tape" },
        { &e.stereoSelector, "Stereo", Role::comboBox, "Ping-Pong" },
        { &e.syncButton, "Sync", Role::toggleButton, "On" },
        { &e.timeDivKnob.slider, "Time", Role::slider, "1/8D" },
        { &e.feedbackKnob.slider, "Feedback", Role::slider, "40%" },
        { &e.offsetKnob.slider, "Offset", Role::slider, "None" },
        { &e.hpfKnob.slider, "High Pass", Role::slider, "120 Hz" },
        { &e.lpfKnob.slider, "Low Pass", Role::slider, "9.00 kHz" },
        { &e.driveKnob.slider, "Drive", Role::slider, "15%" },
        { &e.panKnob.slider, "Pan", Role::slider, "Center" },
        { &e.modKnob.slider, "Mod", Role::slider, "20%" },
        { &e.pitchKnob.slider, "Pitch", Role::slider, "Off" },
        { &e.diffuseKnob.slider, "Diffuse", Role::slider, "0%" },
        { &e.duckKnob.slider, "Duck", Role::slider, "0%" },
        { &e.reverseButton, "Reverse", Role::toggleButton, "Off" },
        { &e.holdButton, "Hold", Role::toggleButton, "Off" },
        { &e.mixKnob.slider, "Mix", Role::slider, "30%" },
        { &e.widthKnob.slider, "Width", Role::slider, "100%" },
        { &e.outputKnob.slider, "Output", Role::slider, "0.0 dB" },
        { &e.trailsButton, "Trails", Role::toggleButton, "Off" },
    };
    for (const auto& r : rows)
    {
        auto* handler = r.control->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << r.title;
        EXPECT_EQ (handler->getTitle(), r.title);
        EXPECT_EQ (handler->getRole(), r.role) << r.title;
        ASSERT_NE (handler->getValueInterface(), nullptr) << r.title;
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), r.value) << r.title;
    }
    EXPECT_EQ (e.lpfKnob.slider.getAccessibilityHandler()->getHelp(), "Removes highs from the repeats - each echo gets darker");
    EXPECT_TRUE (e.modeSelector.getAccessibilityHandler()->getHelp().contains ("Digital, Tape, Analog, Multi-Head, Lo-Fi"));

    struct Set { ParamIndex param; juce::Component* control; std::function<void (juce::AccessibilityHandler&)> act; float to; };
    const auto text = [] (const char* t) { return [t] (juce::AccessibilityHandler& h) { h.getValueInterface()->setValueAsString (t); }; };
    const Set sets[] = {
        { pFeedback, &e.feedbackKnob.slider, text ("55 %"), 55.0f },
        { pFeedback, &e.feedbackKnob.slider, [] (auto& h) { h.getValueInterface()->setValue (25.0); }, 25.0f },
        { pFeedback, &e.feedbackKnob.slider, text ("loud"), 25.0f },
        { pLpf, &e.lpfKnob.slider, text ("4.5k"), 4500.0f },
        { pTimeDiv, &e.timeDivKnob.slider, text ("1/4"), 9.0f },
        { pMode, &e.modeSelector, text ("analog"), 2.0f },
        { pMode, &e.modeSelector, text ("nothing"), 2.0f },
        { pSync, &e.syncButton, [] (auto& h) { h.getActions().invoke (juce::AccessibilityActionType::toggle); }, 0.0f },
    };
    for (const auto& s : sets)
    {
        const float before = p.raw (s.param);
        GestureCount count (param (p, s.param));
        s.act (*s.control->getAccessibilityHandler());
        pumpMessages();
        EXPECT_NEAR (p.raw (s.param), s.to, 1e-3f) << paramId (s.param);
        const int expected = before == s.to ? 0 : 1;
        EXPECT_EQ (count.begins, expected) << paramId (s.param) << " to " << s.to << " from " << before;
        EXPECT_EQ (count.ends, expected) << paramId (s.param) << " to " << s.to;
    }
    // The step a screen reader's increment takes is the knob's key step.
    EXPECT_NEAR (e.feedbackKnob.slider.getAccessibilityHandler()->getValueInterface()->getRange().getInterval(), 1.0, 1e-9);
}

// Inside a host's X11 window, a key nothing in the editor used (Space, the host's
// transport) is sent on to that window, press and release; keys the editor uses
// (an arrow on a knob, Tab) are not.
TEST_F (Controls, UnusedKeysGoOnToTheHostsWindow)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto hostWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 700, 0, 0, 0);
    XSelectInput (display, hostWindow, KeyPressMask | KeyReleaseMask);
    XMapWindow (display, hostWindow);
    XSync (display, False);

    DelayProcessor p;
    {
        DelayEditor e (p);
        e.addToDesktop (0, (void*) (uintptr_t) hostWindow);
        e.setVisible (true);
        pumpMessages();
        e.feedbackKnob.slider.grabKeyboardFocus();

        const auto keysAtHost = [&]
        {
            XSync (display, False);
            pumpMessages();
            XSync (display, False);
            std::vector<std::pair<int, KeySym>> seen;
            XEvent event;
            while (XCheckWindowEvent (display, hostWindow, KeyPressMask | KeyReleaseMask, &event))
                seen.emplace_back (event.type, XLookupKeysym (&event.xkey, 0));
            return seen;
        };
        using Seen = std::vector<std::pair<int, KeySym>>;
        auto* peer = e.getPeer();

        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
        EXPECT_EQ (keysAtHost(), (Seen { { KeyPress, XK_space }, { KeyRelease, XK_space } }));
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
        EXPECT_EQ (keysAtHost(), (Seen { { KeyPress, XK_s }, { KeyRelease, XK_s } }));
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::F5Key)));
        EXPECT_EQ (keysAtHost(), (Seen { { KeyPress, XK_F5 }, { KeyRelease, XK_F5 } }));

        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::upKey)));
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey)));
        EXPECT_TRUE (keysAtHost().empty());
        EXPECT_NEAR (p.raw (pFeedback), 41.0f, 1e-3f);
    }
    XDestroyWindow (display, hostWindow);
    XCloseDisplay (display);
}
