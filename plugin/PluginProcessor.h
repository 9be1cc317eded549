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

    double getTailLengthSeconds() const override { return 20.0; }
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

private:
    dly::Params snapshotParams() const;
    void duckWidenAndMix (int n);
    void updateGainMatch (int n, bool gainMatchOn);
    void finishInto (juce::AudioBuffer<float>& buffer, int n);

    double blockSumDry = 0.0, blockSumWet = 0.0; // the last block's power sums
    std::vector<float> duckGains;                 // per-sample ducking gain of the block

    std::array<std::atomic<float>*, kNumParams> rawValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
