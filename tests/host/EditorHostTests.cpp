// The plug-in's editor opened the way a DAW opens it, through JUCE's VST3 hosting,
// in a window on the display: the host can resize it within the plug-in's limits
// and proportions, the size comes back with the plug-in's state in a fresh
// instance, and a host scale factor multiplies on top.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "../editor/BareDisplay.h"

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
    EXPECT_EQ (activeSlot (*plugin), "-");
    input.click (at (28, 8)); // B
    settle();
    EXPECT_EQ (activeSlot (*plugin), "B");
    input.click (at (14, 29)); // undo
    settle();
    EXPECT_EQ (activeSlot (*plugin), "-"); // as if B had never been used
    input.click (at (44, 29)); // redo
    settle();
    EXPECT_EQ (activeSlot (*plugin), "B");
    closeEditor (*plugin, editor);
}
