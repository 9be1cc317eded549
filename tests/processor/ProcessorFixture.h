/*
 * Shared helpers that put a DelayProcessor through a host's routine and make repeatable test
 * signals. Rig sets the bus layout, rate and block size and prepares the processor in its
 * constructor, so `run` can be called at once. `run` cuts the input into blocks, processes each in
 * place and joins the results; the processor keeps its state from one call to the next.
 */
#pragma once
// Drives a DelayProcessor as a host would: prepared, fixed blocks, optional play head.
#include "PluginProcessor.h"
#include <functional>

struct FixedPlayHead : juce::AudioPlayHead
{
    // Left empty, the play head still reports a position, but one without a tempo.
    std::optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm) info.setBpm (*bpm);
        return info;
    }
};

// Takes the value in the parameter's own units and sends it through the normalised host path, so
// listeners are notified.
inline void setParam (DelayProcessor& p, ParamIndex i, float value)
{
    auto* par = p.apvts.getParameter (paramId (i));
    par->setValueNotifyingHost (par->convertTo0to1 (value));
}

// A processor prepared at `sr` with `block` samples and the given channel counts.
struct Rig
{
    DelayProcessor p;
    int block;
    int nIn, nOut;

    Rig (int inputs = 2, int outputs = 2, double sr = 48000, int blockSize = 256)
        : block (blockSize), nIn (inputs), nOut (outputs)
    {
        using Set = juce::AudioChannelSet;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputs == 1 ? Set::mono() : Set::stereo());
        layout.outputBuses.add (outputs == 1 ? Set::mono() : Set::stereo());
        p.setBusesLayout (layout);
        p.setRateAndBufferSizeDetails (sr, blockSize);
        p.prepareToPlay (sr, blockSize);
    }

    // Runs `in` (channels × samples) through and returns what the host gets back.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& in)
    {
        const int total = in.getNumSamples();
        // Input and output share one buffer, so it must be wide enough for whichever side has more
        // channels.
        const int width = std::max ({ nIn, nOut, p.getTotalNumOutputChannels() });
        juce::AudioBuffer<float> out (std::max (nOut, 1), total);
        juce::AudioBuffer<float> io (width, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += block)
        {
            // The last block may be short: 600 samples in blocks of 256 run as 256, 256 and 88.
            const int n = std::min (block, total - start);
            // The last argument avoids reallocating, so a short block reuses the memory already
            // held.
            io.setSize (width, n, false, false, true);
            io.clear();
            // When the signal has fewer channels than the rig has inputs, its last channel is
            // repeated for the rest.
            for (int ch = 0; ch < nIn; ++ch)
                io.copyFrom (ch, 0, in, std::min (ch, in.getNumChannels() - 1), start, n);
            p.processBlock (io, midi);
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.copyFrom (ch, start, io, ch, 0, n);
        }
        return out;
    }
};

inline juce::AudioBuffer<float> makeSignal (int channels, int samples, const std::function<float (int, int)>& f)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, f (ch, i));
    return b;
}

// Repeatable noise computed from channel and index alone, with no stored state. The low 24 bits
// divided by 2^23 give 0 to just under 2, so the result runs from -0.5 to just under 0.5.
inline float noise (int ch, int i)
{
    uint32_t x = (uint32_t) (i * 2654435761u) ^ (uint32_t) (ch * 40503u + 17u);
    x ^= x >> 13; x *= 0x5bd1e995u; x ^= x >> 15;
    return ((float) (x & 0xffffff) / 8388608.0f - 1.0f) * 0.5f;
}
