#pragma once
// Values a host sets from its audio thread, taken without a lock or an allocation:
// the parameter's value and the raw value the audio path reads are both atomics.
// Telling the parameter's listeners (the editor's attachments, HostView, the host's
// wrapper) takes locks, so that waits for the message thread: the format entry's
// message-thread side calls notify() for what apply() took (the LV2 UI's idle call,
// HostView's timer in a VST3 instance). A program the host chooses on its audio
// thread waits there too: loading a preset is no audio-thread work.

#include "Parameters.h"

#include <array>
#include <atomic>

class HostChanges
{
public:
    explicit HostChanges (juce::AudioProcessorValueTreeState& tree);

    // Audio thread: sets the parameter to the host's normalised value. Returns false
    // when it held that value already.
    bool apply (int param, float normalised);

    // Audio thread: the program the host chose, for the message thread to load.
    void requestProgram (int index) { requestedProgram.store (index); }

    // The program asked for since the last call, or -1.
    int takeProgram() { return requestedProgram.exchange (-1); }

    // Tells the parameter's listeners about the value apply() took. Returns false when
    // there was none. Not on the audio thread.
    bool notify (int param);
    void notifyAll();

    // True on the thread that is telling listeners about a host's own change, which
    // must not be echoed back to the host as the plug-in's.
    static bool isNotifying();

private:
    std::array<juce::RangedAudioParameter*, kNumParams> params {};
    std::array<std::atomic<float>*, kNumParams> rawValues {};
    std::array<std::atomic<float>, kNumParams> hostValues {}; // as the host sent them
    std::array<std::atomic<bool>, kNumParams> pending {};
    std::atomic<int> requestedProgram { -1 };
};
