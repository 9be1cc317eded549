// On X11 a window keeps every key it is sent: a plug-in's window that has the
// keyboard would swallow the host's transport and shortcuts. So a key nothing in the
// editor used is sent on, as a key press and its release, to the window the host
// embedded the editor in; this is what hosts expect of an embedded X11 UI (hosts
// built on suil pass such keys on from there to their own window). On macOS and
// Windows JUCE's window passes unused keys on to the host by itself.

// X11's declarations from JUCE (its Linux and BSD builds only use them).
#if ! defined (__APPLE__) && ! defined (_WIN32)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "editor/HostKeys.h"

#if JUCE_LINUX || JUCE_BSD
namespace
{
// The X key symbol of a JUCE key. JUCE keeps the low byte of the symbols of X's
// function keys (0xff..): arrows, Page, Home, End, Delete and F-keys carry its
// "extended" flag, Backspace, Tab, Return and Escape do not; characters are their
// own symbol (beyond Latin-1, X's Unicode symbols).
KeySym symbolOf (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const int extended = juce::KeyPress::upKey & ~0xff;
    if ((code & extended) != 0)
        return (KeySym) (0xff00 | (code & 0xff));
    if (code == 0x08 || code == 0x09 || code == 0x0d || code == 0x1b)
        return (KeySym) (0xff00 | code);
    if (code <= 0)
        return NoSymbol;
    return code < 0x100 ? (KeySym) code : (KeySym) (0x01000000 | code);
}

unsigned int stateOf (juce::ModifierKeys mods)
{
    return (mods.isShiftDown() ? ShiftMask : 0u) | (mods.isCtrlDown() ? ControlMask : 0u) | (mods.isAltDown() ? Mod1Mask : 0u);
}
} // namespace

namespace editor
{
bool passKeyToHost (juce::AudioProcessorEditor& editor, const juce::KeyPress& key)
{
    // The Standalone's window is its own, under a window manager's frame.
    if (editor.processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return false;
    auto* peer = editor.getPeer();
    auto* xws = juce::XWindowSystem::getInstance();
    auto* display = xws != nullptr ? xws->getDisplay() : nullptr;
    if (peer == nullptr || display == nullptr)
        return false;
    const KeySym symbol = symbolOf (key);
    if (symbol == NoSymbol)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (x->xQueryTree (display, (::Window) (uintptr_t) peer->getNativeHandle(), &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        x->xFree (children);
    if (parent == 0 || parent == root)
        return false; // a window of its own: no host to pass it to

    XKeyEvent event {};
    event.display = display;
    event.window = parent;
    event.root = root;
    event.subwindow = None;
    event.time = CurrentTime;
    event.same_screen = True;
    event.state = stateOf (key.getModifiers());
    event.keycode = x->xKeysymToKeycode (display, symbol);
    if (event.keycode == 0)
        return false;
    constexpr int keyPressType = 2; // X's KeyPress, a name JUCE takes for its own class
    for (const int type : { keyPressType, KeyRelease })
    {
        event.type = type;
        x->xSendEvent (display, parent, True, type == keyPressType ? KeyPressMask : KeyReleaseMask, (XEvent*) &event);
    }
    x->xFlush (display);
    return true;
}
} // namespace editor
#else
namespace editor
{
bool passKeyToHost (juce::AudioProcessorEditor&, const juce::KeyPress&) { return false; }
} // namespace editor
#endif
