#pragma once
// A parameter gesture is the user's (a control of the editor being dragged, typed
// into or clicked) or the plug-in's own (a preset load, an A/B switch, an undo, the
// host view answering the host). The undo history records only the user's; the
// plug-in's own changes run inside this scope, on whatever thread makes them.

namespace gestures
{
class PluginMade
{
public:
    PluginMade() { ++depth(); }
    ~PluginMade() { --depth(); }
    PluginMade (const PluginMade&) = delete;
    PluginMade& operator= (const PluginMade&) = delete;

    // True on this thread while the plug-in itself is changing parameters.
    static bool active() { return depth() > 0; }

private:
    static int& depth()
    {
        static thread_local int d = 0;
        return d;
    }
};
} // namespace gestures
