#pragma once
// What the editor tests share: a host's event loop in small, parameter changes as
// a host makes them, clicks, and the popup menus the editor opens on screen.
#include "editor/PluginEditor.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace editortest
{
// Delivers what is queued on the message thread, as a host's event loop would.
inline void pumpMessages()
{
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
}

inline void setParam (DelayProcessor& p, ParamIndex i, float value)
{
    auto* par = p.apvts.getParameter (paramId (i));
    par->setValueNotifyingHost (par->convertTo0to1 (value));
}

inline void pressAt (juce::Component& c, float x, float y, juce::ModifierKeys mods = {})
{
    const juce::Point<float> pos (x, y);
    const auto now = juce::Time::getCurrentTime();
    c.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0, 0, 0, 0,
                                   &c, &c, now, pos, now, 1, false));
}

// Puts the editor in a window of its own with the keyboard focus: a menu closes
// itself when no window of the process has the focus (as when the user switches to
// another application), and the bare test display gives none by itself.
inline void showOnScreen (DelayEditor& e)
{
    e.addToDesktop (0);
    e.setVisible (true);
    e.setWantsKeyboardFocus (true);
    e.grabKeyboardFocus();
}

// The popup menu window JUCE has put on the desktop, if any.
inline juce::Component* openMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isShowing())
            return c;
    return nullptr;
}
} // namespace editortest
