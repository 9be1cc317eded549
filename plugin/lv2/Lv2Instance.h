#pragma once
// One LV2 plug-in instance: the processor behind the LV2 ports.
//
// Two writers share every parameter. The host owns the control input ports; the
// plug-in's editor, its preset bar and state restores change parameters too. So
// run() applies a port only when the host has changed it since the last block, and
// every change the plug-in makes itself is flagged for the UI, which writes it to
// the host (the only way an LV2 plug-in can move a host's control).
//
// Audio thread (run): atomic loads and stores only; no lock, no allocation. The
// listeners of a value the host set (the editor's attachments) are told later, by
// the UI on its own thread (HostChanges).

#include "PluginProcessor.h"
#include "lv2/Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>

namespace lv2
{
// The data of the host's feature with this URI, or null.
const void* findFeature (const LV2_Feature* const* features, const char* uri);

// What the processor's play head reports: the tempo of the host's last time:Position
// (the processor reads nothing else from it).
class HostTime : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    double bpm = 0.0; // 0 until the host reports a tempo
};

class Instance : private juce::AudioProcessorListener
{
public:
    // Returns null when the host lacks a feature the instance needs (urid:map).
    static std::unique_ptr<Instance> create (double sampleRate, const LV2_Feature* const* features);
    ~Instance() override;

    void connect (uint32_t port, void* data);
    void activate();
    void run (uint32_t frames);
    void deactivate();

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    DelayProcessor& processor() { return *delay; }

    // The parameter's value in its own units, as the audio thread uses it.
    float plainValue (int param) const;

    // Whether the plug-in changed the parameter since the host was last told; clears it.
    bool takeChangeForHost (int param) { return changedForHost[(size_t) param].exchange (false); }

private:
    Instance (double sampleRate, const LV2_URID_Map& map, int maxBlock);

    void readEvents();
    void applyHostValues();
    void markAllChangedForHost();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    struct MessageThreadHolder;
    std::unique_ptr<MessageThreadHolder> messageThread;
    std::unique_ptr<DelayProcessor> delay;
    std::array<juce::RangedAudioParameter*, kNumParams> params {};
    std::array<std::atomic<float>*, kNumParams> rawValues {};

    const double sampleRate;
    const int maxBlock;
    HostTime hostTime;
    juce::AudioBuffer<float> scratch;
    juce::AudioBuffer<float> blockView; // refers to scratch, as long as the block is
    juce::MidiBuffer midi;

    // Connected port buffers.
    std::array<const float*, 2> audioIn {};
    std::array<float*, 2> audioOut {};
    const LV2_Atom_Sequence* eventsIn = nullptr;
    float* latencyOut = nullptr;
    const float* enabledIn = nullptr;
    std::array<const float*, kNumParams> paramIn {};

    // Audio thread: the port values last seen, so only the host's changes apply.
    std::array<uint32_t, kNumParams> seenPortBits {};
    // Set by restore(): the ports as they were when the state came, which the next block
    // takes as seen, so only what the host changes afterwards undoes the restored values.
    std::atomic<bool> adoptPorts { false };
    std::array<std::atomic<uint32_t>, kNumParams> portsAtRestore {};

    std::array<std::atomic<bool>, kNumParams> changedForHost {};

    struct Urids
    {
        LV2_URID atomFloat, atomDouble, atomInt, atomLong, atomString, atomObject, atomBlank;
        LV2_URID timePosition, timeBpm;
        LV2_URID state, program;
    } urid {};
};
} // namespace lv2
