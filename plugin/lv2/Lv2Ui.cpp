// The LV2 UI: the plug-in's own editor inside the host's X11 window.
//
// While a UI is open, the host's UI thread is JUCE's message thread: the host drives
// it through the idle interface, which also carries the values between host and
// plug-in: what run() took from the host goes to the editor's controls, and what the
// plug-in changed itself (editor, preset bar, a restored state) goes to the host.

// JUCE's Linux message loop needs the X11 declarations of juce_gui_basics.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "lv2/Lv2Instance.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace
{
using lv2::findFeature;

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

class Ui : private juce::AudioProcessorListener,
           private juce::ComponentListener
{
public:
    Ui (lv2::Instance& i, void* parentWindow, LV2UI_Write_Function writeFn, LV2UI_Controller c,
        const LV2UI_Touch* touchFeature, const LV2UI_Resize* resizeFeature)
        : instance (i), write (writeFn), controller (c), touch (touchFeature), resize (resizeFeature)
    {
        hostValues.fill (std::numeric_limits<float>::quiet_NaN());
        editor.reset (instance.processor().createEditorIfNeeded());
        editor->addToDesktop (0, parentWindow);
        editor->setVisible (true);
        editor->addComponentListener (this);
        tellHostTheSize();
        instance.processor().addListener (this);
    }

    ~Ui() override
    {
        instance.processor().removeListener (this);
        editor->removeComponentListener (this);
        editor.reset();
    }

    LV2UI_Widget widget() const { return (LV2UI_Widget) editor->getWindowHandle(); }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (const int p = lv2::portParam (port); p >= 0 && format == 0 && size == sizeof (float))
            std::memcpy (&hostValues[(size_t) p], buffer, sizeof (float));
    }

    int idle()
    {
        followHostWindow();
        dispatchEvents();
        for (int p = 0; p < kNumParams; ++p)
        {
            instance.processor().hostChanges.notify (p);
            if (instance.takeChangeForHost (p))
                tellHost (p);
        }
        return 0;
    }

private:
    // The editor can be resized from inside (its corner, its size menu, a restored
    // state); the host's window has to follow. The resize feature is deprecated, so the
    // Turtle does not ask for it, but hosts that still offer it size their frame by it;
    // the others follow the embedded window itself.
    void tellHostTheSize()
    {
        if (resize != nullptr)
            resize->ui_resize (resize->handle, editor->getWidth(), editor->getHeight());
    }

    // A host that resizes the UI's window is followed by JUCE when it reads the
    // window's ConfigureNotify. But a repaint that finds JUCE's back buffer released
    // (it is after a few idle seconds) first re-sends the editor's old size, and if
    // that repaint is dispatched before the event, the host's size is lost. So the
    // window's size on the server is read first and the editor takes it.
    void followHostWindow()
    {
        auto* peer = editor->getPeer();
        if (peer == nullptr)
            return;
        auto* xws = juce::XWindowSystem::getInstance();
        ::Window root;
        int x, y;
        unsigned int w, h, border, depth;
        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            if (! juce::X11Symbols::getInstance()->xGetGeometry (xws->getDisplay(), (::Drawable) (uintptr_t) peer->getNativeHandle(),
                                                                 &root, &x, &y, &w, &h, &border, &depth))
                return;
        }
        const double scale = peer->getPlatformScaleFactor();
        const int width = juce::roundToInt (w / scale), height = juce::roundToInt (h / scale);
        if (std::abs (width - editor->getWidth()) > 1 || std::abs (height - editor->getHeight()) > 1) // scaling's rounding
            editor->setSize (width, height);
    }

    // JUCE handles its X connection's events when it finds the connection's socket
    // readable. But every round trip to the server (ours above; JUCE's own ones in
    // its timers, such as the tooltip's pointer query) reads whatever the server has
    // sent so far into Xlib's queue, where no poll on the socket sees it: input,
    // exposures and resizes would wait there until the next byte arrives, and with a
    // round trip in every idle call, for ever. So between JUCE's own dispatches, what
    // Xlib holds or can read goes to JUCE's handler for the connection, which takes
    // events for as long as Xlib has any; JUCE's poll then finds the socket empty
    // unless a byte arrived in between, and every click passes focusBeforeClick.
    void dispatchEvents()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        do
            dispatchXEvents();
        while (juce::dispatchNextMessageOnSystemQueue (true));
    }

    void dispatchXEvents()
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        if (display == nullptr)
            return;
        int fd;
        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            if (juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAfterReading) == 0)
                return;
            fd = juce::X11Symbols::getInstance()->xConnectionNumber (display);
        }
        focusBeforeClick();
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    }

    // The host's window holds the keyboard focus; the editor's window takes it when
    // clicked. A top-level window learns that it has the focus before it sees the
    // click (the window manager focuses it first), and JUCE relies on that order: on
    // gaining the focus it gives it back to the control that had it when the window
    // last lost it, which after the click would take it from the readout the click
    // just opened for typing. And the host may hand the focus to its own window for
    // the same click (GTK answers the window manager's WM_TAKE_FOCUS with the click's
    // time) before or after the editor takes it.
    // So when a click on the editor waits in the queue, the editor's window takes
    // the focus now, as of now (later than the click, so a request for the click's
    // time that comes after it changes nothing), and JUCE hears of that first.
    void focusBeforeClick()
    {
        auto* peer = editor->getPeer();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        if (peer == nullptr || display == nullptr)
            return;
        const auto window = (::Window) (uintptr_t) peer->getNativeHandle();
        auto& x = *juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock xLock;

        struct Search { ::Window window; bool found; } search { window, false };
        XEvent event;
        XCheckIfEvent (display, &event, [] (::Display*, XEvent* e, XPointer arg) -> Bool
        {
            auto& s = *reinterpret_cast<Search*> (arg);
            s.found = s.found || (e->type == ButtonPress && e->xbutton.window == s.window);
            return False; // only looking: every event stays queued
        }, reinterpret_cast<XPointer> (&search));
        if (! search.found)
            return;

        x.xSetInputFocus (display, window, RevertToParent, CurrentTime);
        x.xSync (display, False);
        if (x.xCheckTypedWindowEvent (display, window, FocusIn, &event))
            XPutBackEvent (display, &event); // ahead of the click
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            tellHostTheSize();
    }

    // Writes the plug-in's value to the host's port unless the host holds it already.
    void tellHost (int p)
    {
        float v = instance.plainValue (p);
        if (sameBits (v, hostValues[(size_t) p]))
            return;
        hostValues[(size_t) p] = v;
        write (controller, lv2::paramPort (p), sizeof (float), 0, &v);
    }

    // The editor's own changes reach the host at once, inside their gestures, so a
    // host that records automation on touch sees them in order. Changes made on any
    // other thread wait for the next idle call.
    static bool fromEditor (int index)
    {
        return juce::isPositiveAndBelow (index, kNumParams) && ! HostChanges::isNotifying()
            && juce::MessageManager::existsAndIsCurrentThread();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (fromEditor (index))
            tellHost (index);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (fromEditor (index) && touch != nullptr)
            touch->touch (touch->handle, lv2::paramPort (index), true);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (fromEditor (index) && touch != nullptr)
            touch->touch (touch->handle, lv2::paramPort (index), false);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Makes this thread (the host's UI thread) JUCE's message thread while the UI lives.
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
    lv2::Instance& instance;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Touch* const touch;
    const LV2UI_Resize* const resize;
    std::array<float, kNumParams> hostValues {}; // what the host last told or was told
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* plugin = static_cast<lv2::Instance*> (const_cast<void*> (findFeature (features, LV2_INSTANCE_ACCESS_URI)));
    void* parent = const_cast<void*> (findFeature (features, LV2_UI__parent));
    if (plugin == nullptr || parent == nullptr || std::strcmp (pluginUri, lv2::kPluginUri) != 0)
        return nullptr;

    auto* ui = new Ui (*plugin, parent, write, controller, static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch)),
                       static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize)));
    *widget = ui->widget();
    return ui;
}

void cleanup (LV2UI_Handle ui) { delete static_cast<Ui*> (ui); }

void portEvent (LV2UI_Handle ui, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    static_cast<Ui*> (ui)->portEvent (port, size, format, buffer);
}

int idle (LV2UI_Handle ui) { return static_cast<Ui*> (ui)->idle(); }

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface { idle };
    return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}

const LV2UI_Descriptor descriptor { lv2::kUiUri, instantiate, cleanup, portEvent, extensionData };
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
