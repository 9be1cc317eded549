#pragma once
// Keeps what a VST3 host shows for each parameter equal to the value the plug-in
// holds. JUCE's VST3 wrapper leaves the host with its own number when the plug-in
// snaps it (a switch set to 0.78, a choice between two steps), says nothing of the
// changes a state restore makes, and queues the changes a program change makes off
// the message thread for the host's next audio callback, where they arrive after a
// state the host restored meanwhile and put the old values back.
//
// So a change from the host only marks the parameter (any thread may make one, the
// audio thread too), and a program change off the message thread is kept from the
// host's wrapper and marks every parameter. A timer on the message thread then sends
// the plug-in's value of each marked parameter to the host, after the host's own
// call has returned. The same timer tells the listeners about the values and the
// program the host set on its audio thread (HostChanges), which the host's wrapper
// does not hear back.

#include "HostChanges.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class HostView : private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    // Watches the processor's parameters; only a VST3 instance runs the timer.
    HostView (juce::AudioProcessor& processor, HostChanges& hostChanges);
    ~HostView() override;

    // The processor registers the listeners of the host's wrapper through these: each
    // gets a relay that HostView can keep quiet.
    juce::AudioProcessorListener* relayFor (juce::AudioProcessorListener* hostListener);
    // Returns the relay to unregister; the caller unregisters it before HostView deletes it.
    juce::AudioProcessorListener* findRelay (juce::AudioProcessorListener* hostListener);
    void deleteRelay (juce::AudioProcessorListener* relay);

    // Runs a program change. Off the message thread of a VST3 instance the host's
    // wrapper does not hear it; the host gets every value from the message thread.
    template <typename Load>
    void programChange (Load&& load)
    {
        if (! timerRunning || juce::MessageManager::existsAndIsCurrentThread())
        {
            load();
            return;
        }
        ++quietDepth;
        load();
        --quietDepth;
        markAll();
    }

    // Every parameter's normalised value, in processor order.
    std::vector<float> values() const;

    // After a state restore (`before` from values()): puts every switch exactly on 0
    // or 1 at once, since the host reads the values as soon as the restore returns,
    // and marks what the restore changed, which the host was not told about.
    void restored (const std::vector<float>& before);

    // Sends the plug-in's value of every marked parameter to the host, each as one
    // gesture. Message thread; the timer calls it.
    void sendMarked();

    // Tells the listeners about what the host set on its audio thread and loads the
    // program it chose there. Message thread; the timer calls it.
    void takeHostChanges();

    bool anyMarked() const { return marked.load() != 0; }

    // The value the plug-in keeps for a normalised value: on its step for switches,
    // choices and other parameters of a few steps; other values as they are.
    float canonical (int index, float normalised) const;

private:
    struct Relay;

    void parameterValueChanged (int index, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override
    {
        takeHostChanges();
        sendMarked();
    }

    void mark (int index) { marked.fetch_or (std::uint64_t (1) << index); }
    void markAll();

    // Set while this thread runs a program change the host's wrapper must not hear.
    static thread_local int quietDepth;

    juce::AudioProcessor& processor;
    HostChanges& hostChanges;
    const bool timerRunning;
    std::vector<juce::RangedAudioParameter*> params; // null where a parameter takes any value
    std::atomic<std::uint64_t> marked { 0 };          // one bit per parameter index
    std::mutex relaysLock;
    std::vector<std::unique_ptr<Relay>> relays;
};
