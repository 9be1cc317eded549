#pragma once
// The plug-in object a host talks to: parameters, lifecycle, block processing
// and state. One instance per plug-in slot.
//
// Audio thread (processBlock): reads parameters only through the cached atomic
// raw values, takes no lock and allocates nothing unless a host delivers a block
// longer than the size announced to prepareToPlay. The editor reads the published
// atomics and currentTimeMs(), which are safe from any thread.

#include "AbSlots.h"
#include "EditorZoom.h"
#include "HostView.h"
#include "Parameters.h"
#include "Presets.h"
#include "TailWatch.h"
#include "UndoHistory.h"
#include "dsp/Engine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

class DelayProcessor : public juce::AudioProcessor
{
public:
    DelayProcessor();
    ~DelayProcessor() override = default;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // The largest gain from the engine's output to the plug-in's: the mix, width, gain
    // match and output level the repeats pass.
    float repeatsToOutputGain() const;

    // The effective delay time in milliseconds, synced to the host tempo or free.
    float currentTimeMs() const;
    // The tempo synced times follow: the host's, held to 20 ... 400 BPM.
    float playedTempoBpm() const;

    const juce::String getName() const override { return "KAVRO Delay"; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The plug-in's own bypass, which a host calls while its bypass is on (the VST3 and
    // LV2 entries do too): a 20 ms crossfade to the dry input, which then passes bit for
    // bit; with `trails` on, the repeats in the loop ring out over it. Latency stays 0.
    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // How long the repeats go on after the input stops, from the settings: infinite when
    // they never die away. Cheap and lock-free, for any thread.
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return std::max (1, bank.size()); }
    int getCurrentProgram() override { return std::max (0, bank.current()); }
    void setCurrentProgram (int index) override { hostView.programChange ([this, index] { bank.load (index); }); }
    const juce::String getProgramName (int index) override { return bank.programName (index); }
    void changeProgramName (int, const juce::String&) override {}

    // The host's wrapper listens through HostView, which can keep a program change quiet.
    void addListener (juce::AudioProcessorListener* l) override { AudioProcessor::addListener (hostView.relayFor (l)); }
    void removeListener (juce::AudioProcessorListener* l) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The raw value of a parameter in its own units (an atomic load).
    float raw (ParamIndex p) const { return rawValues[(size_t) p]->load (std::memory_order_relaxed); }

    juce::AudioProcessorValueTreeState apvts;
    presets::Bank bank;
    HostChanges hostChanges { apvts };         // after the parameters, so they go before them
    HostView hostView { *this, hostChanges };
    TailWatch tailWatch { *this };

    // The user's two settings and the editor's undo history; they outlive the editor.
    AbSlots ab { bank };
    UndoHistory history { bank, ab };

    std::atomic<float> inputLevelDb { -100.0f };
    std::atomic<float> outputLevelDb { -100.0f };
    std::atomic<float> wetLevelDb { -100.0f };
    std::atomic<float> matchGainDb { 0.0f };
    std::atomic<float> hostBpm { 120.0f };

    // The editor's size (1 = its 1112 x 560 panel): written by the editor, saved and
    // restored with the state.
    std::atomic<float> editorZoom { zoom::kDefault };

    dly::Engine engine;

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> wetBuffer;

    juce::SmoothedValue<float> mixSmooth { 0.0f };
    juce::SmoothedValue<float> outputSmooth { 0.0f };
    juce::SmoothedValue<float> widthSmooth { 0.0f };
    juce::SmoothedValue<float> compareSmooth { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> matchSmooth { 1.0f };

    double dryPower = 0.0;
    double wetPower = 0.0;
    double powerCoeff = 0.0;
    float duckEnv = 0.0f;
    float duckAttack = 0.0f;
    float duckRelease = 0.0f;
    float duckSmoothing = 0.003f; // per sample: 0.003 at 48 kHz, the same time elsewhere
    float duckGain = 1.0f;

    dly::Params snapshotParams() const;

    // Bypass, as the audio thread keeps it: how far the crossfade to the dry input has come
    // (0 processing, 1 bypassed), how much of the repeats goes on over the dry signal
    // (Trails), and whether the engine rests (bypassed with nothing of it heard).
    float bypassPosition = 0.0f;
    float trailsPosition = 0.0f;
    bool engineResting = false;

private:
    void process (juce::AudioBuffer<float>& buffer, bool bypassed);
    // Fully bypassed with the engine resting: the dry input passes untouched.
    void restingBlock (juce::AudioBuffer<float>& buffer, int n);
    void computeDuckGains (int n);
    void duckWidenAndMix (int n);
    void updateGainMatch (int n, bool gainMatchOn);
    void finishInto (juce::AudioBuffer<float>& buffer, int n);
    // The master stages while the bypass crossfades or the trails ring: the processed
    // signal, the dry input and the repeats, weighed sample by sample.
    void finishBypassing (juce::AudioBuffer<float>& buffer, int n);
    void writeOutput (juce::AudioBuffer<float>& buffer, int n);

    double blockSumDry = 0.0, blockSumWet = 0.0; // the last block's power sums
    std::vector<float> duckGains;                 // per-sample ducking gain of the block
    std::vector<float> bypassWeights;             // per sample: the dry input's share, raised cosine
    std::vector<float> trailsWeights;             // per sample: the repeats' share once bypassed
    juce::AudioBuffer<float> feedBuffer;          // what enters the delay while the trails cut it off
    float bypassStep = 1.0f, trailsStep = 1.0f;   // per sample
    int64_t quietSamples = 0;                     // how long the ringing-out repeats have been silent
    bool feedFollowsBypass = false;               // after a rest the input fades into the delay as the bypass fades out

    std::array<std::atomic<float>*, kNumParams> rawValues {};
    std::atomic<double> preparedRate { 0.0 }; // for the tail, which any thread may ask for
    mutable std::atomic<uint64_t> tailCache { 0 }; // the last tail (float bits) under its settings' fingerprint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
