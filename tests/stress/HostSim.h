#pragma once
// A host in miniature for the real-time, stress, soak and concurrency tests: a
// play head whose tempo the test moves, bus layouts, the settings that push the
// processor hardest, and a block pump that never allocates once it is built.
#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim
{
// A play head that reports whatever tempo the test last set; no tempo at all when
// `hasTempo` is false. getPosition() builds its answer on the stack, so the audio
// thread may call it freely.
struct TempoHead : juce::AudioPlayHead
{
    std::atomic<double> bpm { 120.0 };
    std::atomic<bool> hasTempo { true };
    std::atomic<int64_t> samplePos { 0 };

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (hasTempo.load())
            info.setBpm (bpm.load());
        info.setTimeInSamples (samplePos.load());
        info.setIsPlaying (true);
        return info;
    }
};

inline void setParam (juce::AudioProcessor& p, ParamIndex i, float value)
{
    auto* par = dynamic_cast<DelayProcessor&> (p).apvts.getParameter (paramId (i));
    par->setValueNotifyingHost (par->convertTo0to1 (value));
}

// One named way of setting the plug-in up: a factory preset (or none), then values.
struct Setting
{
    std::string name;
    int preset = -1;
    std::vector<std::pair<ParamIndex, float>> values;
    double bpm = 120.0;
    bool holds = false; // the loop is frozen: the tail never dies
};

inline void apply (DelayProcessor& p, const Setting& s)
{
    if (s.preset >= 0)
        p.setCurrentProgram (s.preset);
    for (const auto& [param, value] : s.values)
        setParam (p, param, value);
}

inline std::vector<Setting> presetSettings()
{
    DelayProcessor p;
    std::vector<Setting> out;
    for (int i = 0; i < p.getNumPrograms(); ++i)
        out.push_back ({ p.getProgramName (i).toStdString(), i, {} });
    return out;
}

// The corners of the parameter space that stress the loop: full feedback with
// every creative stage, every character and layout, the shortest and longest
// times and the master stages at their limits.
inline std::vector<Setting> extremeSettings()
{
    std::vector<Setting> s {
        { "feedback 100", -1, { { pFeedback, 100 } } },
        { "hold", -1, { { pFeedback, 100 }, { pHold, 1 } }, 120.0, true },
        { "hold multi-head", -1, { { pMode, 3 }, { pHold, 1 }, { pDiffuse, 100 } }, 120.0, true },
        { "reverse", -1, { { pFeedback, 100 }, { pReverse, 1 } } },
        { "pitch +12", -1, { { pFeedback, 100 }, { pPitch, 12 } } },
        { "pitch -12", -1, { { pFeedback, 100 }, { pPitch, -12 } } },
        { "diffuse 100", -1, { { pFeedback, 100 }, { pDiffuse, 100 } } },
        { "shortest time", -1, { { pSync, 0 }, { pTimeMs, 1 }, { pFeedback, 100 }, { pDrive, 100 } } },
        { "longest synced time at 20 bpm", -1, { { pTimeDiv, 14 }, { pFeedback, 50 }, { pOffset, 50 }, { pStereo, 2 } }, 20.0 },
        { "master limits", -1, { { pOutput, 24 }, { pGainMatch, 1 }, { pDuck, 100 }, { pMix, 100 }, { pWidth, 150 } } },
        { "everything at once", -1, { { pMode, 3 }, { pStereo, 1 }, { pFeedback, 100 }, { pOffset, -50 }, { pHpf, 20 },
                                      { pLpf, 20000 }, { pDrive, 100 }, { pPan, -100 }, { pMod, 100 }, { pPitch, 12 },
                                      { pDiffuse, 100 }, { pReverse, 1 }, { pMix, 100 }, { pWidth, 150 }, { pOutput, 24 },
                                      { pGainMatch, 1 } } },
    };
    for (int mode = 0; mode < 5; ++mode)
        s.push_back ({ "mode " + std::to_string (mode), -1,
                       { { pMode, (float) mode }, { pFeedback, 100 }, { pMod, 100 }, { pDrive, 100 }, { pLpf, 20000 }, { pHpf, 20 } } });
    for (int stereo = 0; stereo < 3; ++stereo)
        s.push_back ({ "stereo " + std::to_string (stereo), -1,
                       { { pStereo, (float) stereo }, { pFeedback, 100 }, { pOffset, 50 }, { pWidth, 150 }, { pPan, 100 } } });
    return s;
}

struct Layout
{
    const char* name;
    int in, out;
};

inline const std::vector<Layout>& acceptedLayouts()
{
    static const std::vector<Layout> layouts { { "stereo>stereo", 2, 2 }, { "mono>stereo", 1, 2 }, { "mono>mono", 1, 1 } };
    return layouts;
}

inline bool setLayout (juce::AudioProcessor& p, int in, int out)
{
    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in == 1 ? Set::mono() : Set::stereo());
    layout.outputBuses.add (out == 1 ? Set::mono() : Set::stereo());
    return p.setBusesLayout (layout);
}

// Deterministic white noise in -1 ... 1 (0 dBFS peaks), a function of the channel
// and the sample's position in the stream, so any cut into blocks feeds the same signal.
inline float noiseAt (int channel, int64_t index)
{
    uint64_t x = (uint64_t) index * 0x9E3779B97F4A7C15ull + (uint64_t) channel * 0xD1B54A32D192ED03ull + 1;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return (float) (x >> 40) / 8388608.0f - 1.0f;
}

// Feeds a prepared processor host-sized blocks from one preallocated buffer, so
// the only allocations processBlock could see are its own.
struct Pump
{
    DelayProcessor& p;
    TempoHead head;
    juce::AudioBuffer<float> io;
    juce::MidiBuffer midi;
    int64_t position = 0; // of the next sample to fill

    Pump (DelayProcessor& proc, int maxBlock) : p (proc), io (2, std::max (1, maxBlock))
    {
        midi.ensureSize (64);
        p.setPlayHead (&head);
    }
    ~Pump() { p.setPlayHead (nullptr); }

    enum class Input { silence, cleared, noise, hostile };

    // Writes the next n input samples into the host buffer. `hostile` puts NaN,
    // infinities and denormals between the noise samples.
    void fill (int n, Input what)
    {
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e-41f };
        if (io.getNumSamples() < n)
            io.setSize (2, n, true, true, false);
        for (int ch = 0; ch < io.getNumChannels(); ++ch)
        {
            float* x = io.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
            {
                const int64_t at = position + i;
                x[i] = what == Input::noise || what == Input::hostile ? noiseAt (ch, at) : 0.0f;
                if (what == Input::hostile && (at + ch) % 61 == 0)
                    x[i] = bad[(size_t) (at / 61) % 4];
            }
        }
        position += n;
        if (what == Input::cleared)
            io.clear();
    }

    // A view on the first n samples of the host buffer (filled first) with the processor's channel
    // count, as a host hands it over. Constructing it does not allocate.
    juce::AudioBuffer<float> view (int n)
    {
        const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        juce::AudioBuffer<float> b (io.getArrayOfWritePointers(), channels, n);
        if (io.hasBeenCleared())
            b.clear(); // carries the host's "silent" flag into the view
        return b;
    }
};

inline float peakOf (const juce::AudioBuffer<float>& b)
{
    float m = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            m = std::max (m, std::abs (b.getSample (ch, i)));
    return m;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        const float* x = b.getReadPointer (ch);
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (x[i]))
                return false;
    }
    return true;
}
} // namespace sim
