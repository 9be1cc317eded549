// The plug-in's editor opened the way a DAW opens it, through JUCE's VST3 hosting,
// in a window on the display: the host can resize it within the plug-in's limits
// and proportions, the size comes back with the plug-in's state in a fresh
// instance, and a host scale factor multiplies on top.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "../editor/BareDisplay.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef KeyPress // X's event type, not used here; juce::KeyPress is

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // The bundle is two levels above the binary (Contents/x86_64-linux).
    const auto bundle = juce::File (KAVRO_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (300); }

// The host's window for the plug-in's editor, on screen.
juce::AudioProcessorEditor* openEditor (juce::AudioPluginInstance& plugin)
{
    auto* editor = plugin.createEditorIfNeeded();
    if (editor != nullptr)
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        settle();
    }
    return editor;
}

// Closes the host's window. JUCE's embedding answers X events with messages that
// must not outlive the window, so the queue is drained before and after.
void closeEditor (juce::AudioPluginInstance& plugin, juce::AudioProcessorEditor* editor)
{
    settle();
    plugin.editorBeingDeleted (editor);
    delete editor;
    settle();
}

juce::Point<int> sizeOf (const juce::Component& c) { return { c.getWidth(), c.getHeight() }; }

// A user's hands on the display: the pointer, its buttons and the keys, through
// XTest, so the events reach the plug-in's window as they would from a mouse.
struct Hands
{
    Hands() : display (XOpenDisplay (nullptr)) {}
    ~Hands()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void moveTo (juce::Point<int> p) { send ([&] { XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime); }); }
    void button (unsigned int b, bool down) { send ([&] { XTestFakeButtonEvent (display, b, down, CurrentTime); }); }
    void key (KeySym sym, bool down) { send ([&] { XTestFakeKeyEvent (display, XKeysymToKeycode (display, sym), down, CurrentTime); }); }
    void tap (KeySym sym) { key (sym, true); key (sym, false); }
    void click (juce::Point<int> p, unsigned int b = 1)
    {
        moveTo (p);
        button (b, true);
        button (b, false);
    }

    // Up from `from` by `up` pixels, in small moves as a hand makes them; after a
    // pause, so that the press does not make a double-click with the one before.
    void drag (juce::Point<int> from, int up)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (juce::MouseEvent::getDoubleClickTimeout() + 100);
        moveTo (from);
        button (1, true);
        for (int moved = 4; moved <= up; moved += 4)
            moveTo (from.translated (0, -moved));
        button (1, false);
    }

    template <typename Fn>
    void send (Fn&& fn)
    {
        fn();
        XFlush (display);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
    }

    Display* display;
};

// Gesture begins and ends per parameter, as a host records them.
struct HostGestures : juce::AudioProcessorParameter::Listener
{
    explicit HostGestures (juce::AudioPluginInstance& p) : plugin (p)
    {
        for (auto* param : plugin.getParameters())
            param->addListener (this);
    }
    ~HostGestures() override
    {
        for (auto* param : plugin.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override { (starting ? begins : ends)[index] += 1; }

    int total() const
    {
        int n = 0;
        for (auto& [index, count] : begins)
            n += count;
        for (auto& [index, count] : ends)
            n += count;
        return n;
    }
    void clear()
    {
        begins.clear();
        ends.clear();
    }

    juce::AudioPluginInstance& plugin;
    std::map<int, int> begins, ends;
};

juce::AudioProcessorParameter& parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return *p;
    throw std::runtime_error ("no parameter " + name.toStdString());
}
} // namespace

TEST (EditorInAHost, ResizesWithinItsLimitsAndKeepsItsSizeInTheState)
{
    createWindowManagerAtoms();
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    juce::VST3PluginFormat format;
    juce::MemoryBlock state;
    {
        auto plugin = loadVst3 (format);
        ASSERT_NE (plugin, nullptr);
        auto* editor = openEditor (*plugin);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (sizeOf (*editor), juce::Point<int> (1112, 560));

        editor->setSize (1668, 840); // the host's window frame dragged to 150 %
        settle();
        EXPECT_EQ (sizeOf (*editor), juce::Point<int> (1668, 840));

        // Asked for more than 200 % or a distorted shape, the plug-in answers with
        // the nearest size it accepts.
        editor->setSize (4000, 4000);
        settle();
        EXPECT_EQ (sizeOf (*editor), juce::Point<int> (2224, 1120));
        editor->setSize (1668, 840);
        settle();
        EXPECT_EQ (sizeOf (*editor), juce::Point<int> (1668, 840));

        plugin->getStateInformation (state);
        closeEditor (*plugin, editor);
    }

    auto plugin = loadVst3 (format);
    ASSERT_NE (plugin, nullptr);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    auto* editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (1668, 840));

    // A host scale factor (a HiDPI screen) multiplies on top of the plug-in's size.
    editor->setScaleFactor (2.0f);
    settle();
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (2 * 1668, 2 * 840));
    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    EXPECT_EQ (again, state); // the plug-in's own size is still 150 %
    closeEditor (*plugin, editor);
}

// A user's hands on the editor in a host: each drag, wheel run, key run and reset
// reaches the host as exactly one gesture on that parameter (one automation edit,
// one undo step), Shift drags ten times finer, and a right-click changes nothing.
TEST (EditorInAHost, EveryUserActionIsOneHostGesture)
{
    // Other tests' windows on a shared display would come under its pointer.
    if (std::getenv ("KAVRO_OWN_DISPLAY") == nullptr)
        GTEST_SKIP() << "moves the pointer: ctest runs it on a display of its own as EditorInAHost.UserHandsOnItsOwnDisplay";
    createWindowManagerAtoms();
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    Hands hands;
    ASSERT_NE (hands.display, nullptr);

    juce::VST3PluginFormat format;
    auto plugin = loadVst3 (format);
    ASSERT_NE (plugin, nullptr);
    auto* editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);

    auto& feedback = parameterNamed (*plugin, "Feedback"); // 0 to 100 %, linear
    const auto percent = [&] { return 100.0f * feedback.getValue(); };
    const int index = feedback.getParameterIndex();
    // The Feedback knob's centre on screen: the panel at 100 %, the knob at
    // (194, 330, 114, 192) with its caption above and its readout below.
    const auto knob = editor->getScreenPosition() + juce::Point<int> (251, 430);
    HostGestures gestures (*plugin);
    const auto afterAPause = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (800); };

    // The plug-in's window takes input once it is mapped and drawn: wheel notches until
    // one lands, then one back.
    for (int i = 0; i < 50 && percent() == 40.0f; ++i)
    {
        hands.click (knob, 4);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    ASSERT_NEAR (percent(), 41.0f, 0.06f) << "the editor never took the wheel";
    hands.click (knob, 5);
    afterAPause();
    ASSERT_NEAR (percent(), 40.0f, 0.06f);

    struct Step { const char* what; std::function<void()> act; float moved; };
    const Step steps[] = {
        { "drag up 44 px", [&] { hands.drag (knob, 44); }, 20.0f },
        { "Shift-drag up 44 px", [&] { hands.key (XK_Shift_L, true); hands.drag (knob, 44); hands.key (XK_Shift_L, false); }, 2.0f },
        { "3 wheel notches", [&] { for (int i = 0; i < 3; ++i) hands.click (knob, 4); afterAPause(); }, 3.0f },
        { "Up, Up", [&] { hands.tap (XK_Up); hands.tap (XK_Up); afterAPause(); }, 2.0f },
        { "Shift+Down", [&] { hands.key (XK_Shift_L, true); hands.tap (XK_Down); hands.key (XK_Shift_L, false); afterAPause(); }, -0.1f },
    };
    for (const auto& step : steps)
    {
        gestures.clear();
        const float before = percent();
        step.act();
        // The plug-in hears the last of it (the release) a moment later.
        for (int i = 0; i < 40 && gestures.begins[index] != gestures.ends[index]; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_NEAR (percent() - before, step.moved, 0.06f) << step.what;
        EXPECT_EQ (gestures.begins[index], 1) << step.what;
        EXPECT_EQ (gestures.ends[index], 1) << step.what;
        EXPECT_EQ (gestures.total(), 2) << step.what << ": no other parameter moved";
    }

    // A right-click opens a menu and changes nothing; Escape closes it.
    gestures.clear();
    const float before = percent();
    hands.click (knob, 3);
    hands.tap (XK_Escape);
    EXPECT_EQ (percent(), before);
    EXPECT_EQ (gestures.total(), 0);

    // Space is the host's transport: the knob leaves it (the plug-in sends it on to
    // the host's window, which JUCE's hosting keeps for itself).
    hands.tap (XK_space);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (percent(), before);
    EXPECT_EQ (gestures.total(), 0);

    // A double-click resets in the second press's gesture (the first is a touch).
    hands.click (knob);
    hands.click (knob);
    for (int i = 0; i < 40 && gestures.ends[index] < 2; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_NEAR (percent(), 40.0f, 0.06f);
    EXPECT_EQ (gestures.begins[index], 2);
    EXPECT_EQ (gestures.ends[index], 2);

    closeEditor (*plugin, editor);
}

namespace
{
// Clicks delivered to whichever window lies under a point of the screen, as the X
// server delivers them: here the plug-in's own window inside the host's. (Keys cannot
// be sent this way: JUCE reads the modifier keys from the server's keyboard state.)
struct XInput
{
    Display* display = XOpenDisplay (nullptr);
    ~XInput()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // The deepest mapped window under the point, and the point in its coordinates.
    Window windowAt (int x, int y, int& localX, int& localY) const
    {
        Window w = DefaultRootWindow (display), child = 0;
        for (;;)
        {
            if (! XTranslateCoordinates (display, DefaultRootWindow (display), w, x, y, &localX, &localY, &child) || child == 0)
                return w;
            w = child;
        }
    }

    void click (juce::Point<int> screen)
    {
        int lx = 0, ly = 0;
        const auto w = windowAt (screen.x, screen.y, lx, ly);
        XEvent move {};
        move.xmotion = { MotionNotify, 0, True, display, w, DefaultRootWindow (display), 0, CurrentTime, lx, ly,
                         screen.x, screen.y, 0, NotifyNormal, True };
        XSendEvent (display, w, True, PointerMotionMask, &move);
        for (const int type : { ButtonPress, ButtonRelease })
        {
            XEvent e {};
            e.xbutton = { type, 0, True, display, w, DefaultRootWindow (display), 0, CurrentTime, lx, ly, screen.x, screen.y,
                          type == ButtonPress ? 0u : (unsigned) Button1Mask, Button1, True };
            XSendEvent (display, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        XFlush (display);
    }
};

juce::String activeSlot (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    // JUCE's VST3 host keeps the component's state base64-encoded in its own XML; the
    // plug-in's block ("VC2!", then its XML) lies inside.
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* c = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (c->getAllSubText());
    const auto text = component.getSize() > 8 ? juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + 8,
                                                                         (int) component.getSize() - 8)
                                              : juce::String();
    const auto ab = text.fromFirstOccurrenceOf ("<AB active=\"", false, false);
    return ab.isEmpty() ? juce::String ("-") : ab.substring (0, 1);
}
} // namespace

// The A/B and undo plates clicked in the plug-in's window reach the plug-in through a
// host: the state shows B in use, then (undone) not, then (redone) again.
TEST (EditorInAHost, SlotAndUndoPlatesWork)
{
    // Clicks go to the window under a point: another test's window there would take them.
    if (std::getenv ("KAVRO_OWN_DISPLAY") == nullptr)
        GTEST_SKIP() << "clicks on the screen: ctest runs it on a display of its own as EditorInAHost.UserHandsOnItsOwnDisplay";
    createWindowManagerAtoms();
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    juce::VST3PluginFormat format;
    auto plugin = loadVst3 (format);
    ASSERT_NE (plugin, nullptr);
    auto* editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    const auto origin = editor->getScreenPosition();
    XInput input;
    ASSERT_NE (input.display, nullptr);

    // The cluster beside the preset bar, 58 x 38 at (672, 19): A B copy over undo redo.
    const auto at = [origin] (int x, int y) { return origin + juce::Point<int> (672 + x, 19 + y); };
    // The plug-in's window takes input once it is mapped and drawn at its size, and a
    // plate answers once the cluster has caught up with the history: each plate is
    // clicked until the state shows its effect (a repeated click finds nothing more to
    // do: B again, or nothing left to undo or redo).
    const auto clickUntil = [&] (juce::Point<int> plate, const char* slot)
    {
        for (int i = 0; i < 20 && activeSlot (*plugin) != slot; ++i)
        {
            input.click (plate);
            settle();
        }
        return activeSlot (*plugin);
    };
    EXPECT_EQ (activeSlot (*plugin), "-");
    ASSERT_EQ (clickUntil (at (28, 8), "B"), "B");   // B
    EXPECT_EQ (clickUntil (at (14, 29), "-"), "-");  // undo: as if B had never been used
    EXPECT_EQ (clickUntil (at (44, 29), "B"), "B");  // redo
    closeEditor (*plugin, editor);
}
