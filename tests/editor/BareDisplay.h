#pragma once
// For tests that open real windows on a bare display: the editor tests, and the
// host test that opens the plug-in's editor.
#include <X11/Xlib.h>

// A bare test display (Xvfb) has no window manager, so atoms a window manager would
// have created do not exist, and JUCE sets WM_PROTOCOLS on every new window without
// checking: X then ends the process. Creating the atoms first gives the display what
// any desktop has. The connection stays open so the server keeps them.
inline void createWindowManagerAtoms()
{
    static Display* const display = XOpenDisplay (nullptr);
    if (display != nullptr)
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_STATE",
                                  "WM_CHANGE_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_MOTIF_WM_HINTS",
                                  "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA" })
            XInternAtom (display, name, False);
}
