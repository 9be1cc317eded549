#include "HostChanges.h"

namespace
{
thread_local bool notifying = false;
}

HostChanges::HostChanges (juce::AudioProcessorValueTreeState& tree)
{
    for (size_t i = 0; i < (size_t) kNumParams; ++i)
    {
        params[i] = tree.getParameter (kParams[i].id);
        rawValues[i] = tree.getRawParameterValue (kParams[i].id);
        jassert (params[i] != nullptr && rawValues[i] != nullptr);
    }
}

bool HostChanges::apply (int param, float normalised)
{
    auto& p = *params[(size_t) param];
    if (normalised == p.getValue())
        return false;
    // What the parameter tree's own listener would do, minus its locks.
    p.setValue (normalised);
    rawValues[(size_t) param]->store (p.convertFrom0to1 (p.getValue()));
    hostValues[(size_t) param].store (normalised);
    pending[(size_t) param].store (true);
    return true;
}

bool HostChanges::notify (int param)
{
    if (! pending[(size_t) param].exchange (false))
        return false;
    const juce::ScopedValueSetter<bool> fromHost (notifying, true);
    // The host's own number, as setValueNotifyingHost would pass it: a parameter with
    // steps keeps the step, and HostView answers the host with it.
    params[(size_t) param]->sendValueChangedMessageToListeners (hostValues[(size_t) param].load());
    return true;
}

void HostChanges::notifyAll()
{
    for (int i = 0; i < kNumParams; ++i)
        notify (i);
}

bool HostChanges::isNotifying()
{
    return notifying;
}
