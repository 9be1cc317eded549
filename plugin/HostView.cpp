#include "HostView.h"
#include "Gestures.h"

namespace
{
// Parameters with at most this many steps are snapped where hosts can see it: a host
// moving a continuous knob is not answered with the value a tenth of a unit away.
constexpr float kMaxSnappedSteps = 100.0f;

bool snapsToSteps (const juce::RangedAudioParameter& p)
{
    const auto& range = p.getNormalisableRange();
    return range.interval > 0.0f && (range.end - range.start) / range.interval <= kMaxSnappedSteps;
}
} // namespace

thread_local int HostView::quietDepth = 0;

// Passes everything on to a listener of the host's wrapper, except on a thread that
// runs a quiet program change or tells listeners about the host's own change.
struct HostView::Relay : juce::AudioProcessorListener
{
    explicit Relay (juce::AudioProcessorListener& l) : host (l) {}

    static bool passesOn() { return quietDepth == 0 && ! HostChanges::isNotifying(); }

    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
    {
        if (passesOn())
            host.audioProcessorParameterChanged (p, index, value);
    }
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (passesOn())
            host.audioProcessorChanged (p, details);
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        if (passesOn())
            host.audioProcessorParameterChangeGestureBegin (p, index);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
    {
        if (passesOn())
            host.audioProcessorParameterChangeGestureEnd (p, index);
    }

    juce::AudioProcessorListener& host;
};

HostView::HostView (juce::AudioProcessor& p, HostChanges& changes)
    : processor (p), hostChanges (changes), timerRunning (p.wrapperType == juce::AudioProcessor::wrapperType_VST3)
{
    const auto& all = processor.getParameters();
    jassert (all.size() <= 64); // one bit each in `marked`
    for (auto* param : all)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        params.push_back (ranged != nullptr && snapsToSteps (*ranged) ? ranged : nullptr);
        param->addListener (this);
    }
    if (timerRunning)
        startTimer (50);
}

HostView::~HostView()
{
    stopTimer();
    for (auto* param : processor.getParameters())
        param->removeListener (this);
}

juce::AudioProcessorListener* HostView::relayFor (juce::AudioProcessorListener* hostListener)
{
    const std::lock_guard<std::mutex> lock (relaysLock);
    for (auto& r : relays)
        if (&r->host == hostListener)
            return r.get();
    relays.push_back (std::make_unique<Relay> (*hostListener));
    return relays.back().get();
}

juce::AudioProcessorListener* HostView::findRelay (juce::AudioProcessorListener* hostListener)
{
    const std::lock_guard<std::mutex> lock (relaysLock);
    for (auto& r : relays)
        if (&r->host == hostListener)
            return r.get();
    return nullptr;
}

void HostView::deleteRelay (juce::AudioProcessorListener* relay)
{
    const std::lock_guard<std::mutex> lock (relaysLock);
    relays.erase (std::remove_if (relays.begin(), relays.end(), [relay] (auto& r) { return r.get() == relay; }),
                  relays.end());
}

std::vector<float> HostView::values() const
{
    std::vector<float> out;
    for (auto* param : processor.getParameters())
        out.push_back (param->getValue());
    return out;
}

float HostView::canonical (int index, float normalised) const
{
    const auto* p = params[(size_t) index];
    return p != nullptr ? p->convertTo0to1 (p->convertFrom0to1 (normalised)) : normalised;
}

void HostView::markAll()
{
    for (int i = 0; i < (int) params.size(); ++i)
        mark (i);
}

void HostView::restored (const std::vector<float>& before)
{
    const auto& all = processor.getParameters();
    for (int i = 0; i < all.size(); ++i)
    {
        const float now = all[i]->getValue();
        const float onStep = canonical (i, now);
        if (onStep != now)
            all[i]->setValueNotifyingHost (onStep);
        if (onStep != before[(size_t) i])
            mark (i);
    }
}

void HostView::sendMarked()
{
    const auto bits = marked.exchange (0);
    const auto& all = processor.getParameters();
    const gestures::PluginMade notTheUsers; // the host hears values back: nothing to undo
    for (int i = 0; i < all.size(); ++i)
    {
        if ((bits & (std::uint64_t (1) << i)) == 0)
            continue;
        auto& p = *all[i];
        const float onStep = canonical (i, p.getValue());
        p.beginChangeGesture();
        if (onStep != p.getValue())
            p.setValueNotifyingHost (onStep); // a switch keeps the host's number until snapped
        else
            p.sendValueChangedMessageToListeners (onStep);
        p.endChangeGesture();
    }
}

void HostView::takeHostChanges()
{
    hostChanges.notifyAll();
    const int program = hostChanges.takeProgram();
    if (program >= 0 && program != processor.getCurrentProgram())
        processor.setCurrentProgram (program);
}

void HostView::parameterValueChanged (int index, float newValue)
{
    // Also runs on the audio thread: no more than a comparison and an atomic or.
    if (juce::isPositiveAndBelow (index, (int) params.size()) && canonical (index, newValue) != newValue)
        mark (index);
}
