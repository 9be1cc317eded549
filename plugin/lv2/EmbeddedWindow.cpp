// JUCE's Linux message loop needs the X11 declarations of juce_gui_basics.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "lv2/EmbeddedWindow.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace lv2
{
namespace
{
::Display* display() { return juce::XWindowSystem::getInstance()->getDisplay(); }
juce::X11Symbols& x11() { return *juce::X11Symbols::getInstance(); }

::Window windowOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (::Window) (uintptr_t) peer->getNativeHandle() : 0;
}

double scaleOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? peer->getPlatformScaleFactor() : 1.0;
}

bool geometryOf (::Window w, juce::Rectangle<int>& r)
{
    ::Window root;
    int x, y;
    unsigned int width, height, border, depth;
    if (! x11().xGetGeometry (display(), w, &root, &x, &y, &width, &height, &border, &depth))
        return false;
    r = { x, y, (int) width, (int) height };
    return true;
}

// The host's top-level window around w: the window manager's client (it carries
// WM_STATE), or without a window manager the ancestor right below the root.
::Window topLevelAround (::Window w)
{
    const ::Atom wmState = x11().xInternAtom (display(), "WM_STATE", True);
    for (::Window current = w;;)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (! x11().xQueryTree (display(), current, &root, &parent, &children, &count))
            return 0;
        if (children != nullptr)
            x11().xFree (children);
        if (current != w && wmState != 0)
        {
            int count2 = 0;
            if (auto* atoms = x11().xListProperties (display(), current, &count2))
            {
                const bool managed = std::find (atoms, atoms + count2, wmState) != atoms + count2;
                x11().xFree (atoms);
                if (managed)
                    return current;
            }
        }
        if (parent == 0 || parent == root)
            return current == w ? 0 : current;
        current = parent;
    }
}
} // namespace

EmbeddedWindow::EmbeddedWindow (juce::AudioProcessorEditor& c) : content (c)
{
    content.addComponentListener (this);
    givenSize = { juce::roundToInt (content.getWidth() * scaleOf (content)),
                  juce::roundToInt (content.getHeight() * scaleOf (content)) };
    describeSize();
}

EmbeddedWindow::~EmbeddedWindow()
{
    content.removeComponentListener (this);
}

void EmbeddedWindow::idle()
{
    followHost();

    // JUCE handles its X connection's events when it finds the connection's socket
    // readable. But every round trip to the server (the one above; JUCE's own ones in
    // its timers, such as the tooltip's pointer query) reads whatever the server has
    // sent so far into Xlib's queue, where no poll on the socket sees it: input,
    // exposures and resizes would wait there until the next byte arrives, and with a
    // round trip in every idle call, for ever. So between JUCE's own dispatches, what
    // Xlib holds or can read goes to JUCE's handler for the connection, which takes
    // events for as long as Xlib has any; JUCE's poll then finds the socket empty
    // unless a byte arrived in between, and every click passes focusBeforeClick.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    do
        dispatchXEvents();
    while (juce::dispatchNextMessageOnSystemQueue (true));

    if (fitPending)
        askHostWindowToFit();

    // JUCE writes the window's size hints afresh, without the limits, whenever it sets
    // the window's bounds, also on its own (its first repaint after a few idle seconds
    // does). Hosts read them between idle calls, so each call ends with them right:
    // one small property write, no round trip.
    describeSize();
}

// A host that resizes the UI's window is followed by JUCE when it reads the
// window's ConfigureNotify. But a repaint that finds JUCE's back buffer released
// (it is after a few idle seconds) first re-sends the editor's old size, and if
// that repaint is dispatched before the event, the host's size is lost. So the
// window's size on the server is read first and the editor takes it.
void EmbeddedWindow::followHost()
{
    const auto w = windowOf (content);
    if (w == 0 || display() == nullptr)
        return;
    juce::Rectangle<int> r;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        if (! geometryOf (w, r))
            return;
    }
    givenSize = { r.getWidth(), r.getHeight() };
    const double scale = scaleOf (content);
    const int width = juce::roundToInt (r.getWidth() / scale), height = juce::roundToInt (r.getHeight() / scale);
    if (std::abs (width - content.getWidth()) > 1 || std::abs (height - content.getHeight()) > 1) // scaling's rounding
    {
        const juce::ScopedValueSetter<bool> following (followingHost, true);
        content.setSize (width, height);
    }
}

void EmbeddedWindow::dispatchXEvents()
{
    if (display() == nullptr)
        return;
    int fd;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        if (x11().xEventsQueued (display(), QueuedAfterReading) == 0)
            return;
        fd = x11().xConnectionNumber (display());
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
void EmbeddedWindow::focusBeforeClick()
{
    const auto window = windowOf (content);
    if (window == 0)
        return;
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    struct Search { ::Window window; bool found; } search { window, false };
    XEvent event;
    XCheckIfEvent (display(), &event, [] (::Display*, XEvent* e, XPointer arg) -> Bool
    {
        auto& s = *reinterpret_cast<Search*> (arg);
        s.found = s.found || (e->type == ButtonPress && e->xbutton.window == s.window);
        return False; // only looking: every event stays queued
    }, reinterpret_cast<XPointer> (&search));
    if (! search.found)
        return;

    x11().xSetInputFocus (display(), window, RevertToParent, CurrentTime);
    x11().xSync (display(), False);
    if (x11().xCheckTypedWindowEvent (display(), window, FocusIn, &event))
        XPutBackEvent (display(), &event); // ahead of the click
}

// Hosts that embed X11 UIs through GTK (jalv, Ardour) size their frame by the
// window's size hints: the smallest size the content accepts is the host's minimum,
// the current one what the host should show.
void EmbeddedWindow::describeSize()
{
    const auto window = windowOf (content);
    if (window == 0 || display() == nullptr)
        return;
    const double scale = scaleOf (content);
    const auto* limits = content.getConstrainer();
    XSizeHints hints {};
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = juce::roundToInt ((limits != nullptr ? limits->getMinimumWidth() : content.getWidth()) * scale);
    hints.min_height = juce::roundToInt ((limits != nullptr ? limits->getMinimumHeight() : content.getHeight()) * scale);
    hints.base_width = juce::roundToInt (content.getWidth() * scale);
    hints.base_height = juce::roundToInt (content.getHeight() * scale);
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    x11().xSetWMNormalHints (display(), window, &hints);
}

// Hosts that size their frame by the size hints only grow it to their minimum and
// never shrink it; the editor's new size would be undone at the host's next layout.
// So the host's top-level window is asked to change by as much as the editor did,
// as a user would drag its frame; the window manager and the host decide, and the
// editor then follows what the host gave. Only a window that is mostly this UI is
// resized, never a host's main window with the UI docked in it.
void EmbeddedWindow::askHostWindowToFit()
{
    const auto window = windowOf (content);
    if (window == 0 || display() == nullptr)
        return;
    // Not before the host's window is on screen (the host sets its first size itself).
    {
        XWindowAttributes attributes {};
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        fitPending = ! x11().xGetWindowAttributes (display(), window, &attributes) || attributes.map_state != IsViewable;
    }
    if (fitPending)
        return;
    const auto change = wantedSize - givenSize;
    if (change.isOrigin())
        return;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto top = topLevelAround (window);
    juce::Rectangle<int> frame;
    if (top == 0 || ! geometryOf (top, frame))
        return;
    const int aroundWidth = frame.getWidth() - givenSize.x, aroundHeight = frame.getHeight() - givenSize.y;
    if (aroundWidth < 0 || aroundHeight < 0 || aroundWidth > givenSize.x / 2 || aroundHeight > givenSize.y / 2)
        return;
    x11().xResizeWindow (display(), top, (unsigned int) std::max (1, frame.getWidth() + change.x),
                         (unsigned int) std::max (1, frame.getHeight() + change.y));
    x11().xFlush (display());
}

void EmbeddedWindow::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized)
        return;
    describeSize();
    if (followingHost)
        return;
    const double scale = scaleOf (content);
    wantedSize = { juce::roundToInt (content.getWidth() * scale), juce::roundToInt (content.getHeight() * scale) };
    askHostWindowToFit();
}
} // namespace lv2
