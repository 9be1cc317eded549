#pragma once
// One stress run: a processor prepared at a rate and announced block size, fed a
// short burst of input in a pattern of block sizes, then silence until its tail
// has died. Shared by the stress tests and the soak run.
#include "HostSim.h"

#include <random>

namespace sim
{
// How the host cuts the stream into blocks.
struct Blocks
{
    std::string name;
    int announced;      // the size given to prepareToPlay
    int fixed = 0;      // every block this long (may exceed `announced`); 0: variable
    int variableMax = 0; // variable: sizes drawn from 0 ... variableMax, zero-length blocks included

    int next (std::mt19937& rng) const
    {
        return fixed > 0 ? fixed : (int) (rng() % (uint32_t) (variableMax + 1));
    }
};

inline constexpr double kRates[] = { 8000, 22050, 44100, 48000, 88200, 96000, 192000, 384000 };

struct Outcome
{
    bool finite = true;
    float peak = 0.0f;            // over the whole run
    float bound = 0.0f;           // the most the settings can justify: +18 dB over the
                                  // output gain, and the gain-match correction's +24 dB
    double silentAfter = -1.0;    // seconds after the input stopped until the output stayed
                                  // below the threshold for a whole window; -1 if it never did
    long samples = 0;
};

struct RunSetup
{
    double rate = 48000.0;
    Blocks blocks { "512", 512, 512 };
    Setting setting;
    Layout layout { "stereo>stereo", 2, 2 };
    Pump::Input input = Pump::Input::noise;
    double inputSeconds = 0.25;
    double maxTailSeconds = 60.0;
    float silence = 1e-5f;        // -100 dBFS, the meters' floor
};

// The longest distance between two repeats the setting can produce: the wide
// layout and a full offset stretch the right side to 2.25 times the set time.
inline double longestRepeatSeconds (const DelayProcessor& p)
{
    return std::min (4.0, p.currentTimeMs() * 0.001) * 2.25;
}

// The processor laid out, set and prepared as the run describes.
inline void prepare (DelayProcessor& p, const RunSetup& setup)
{
    setLayout (p, setup.layout.in, setup.layout.out);
    apply (p, setup.setting);
    p.setRateAndBufferSizeDetails (setup.rate, setup.blocks.announced);
    p.prepareToPlay (setup.rate, setup.blocks.announced);
}

inline int largestBlock (const RunSetup& setup)
{
    return std::max ({ setup.blocks.announced, setup.blocks.fixed, setup.blocks.variableMax, 1 });
}

inline Outcome run (const RunSetup& setup)
{
    DelayProcessor p;
    prepare (p, setup);
    Pump pump (p, largestBlock (setup));
    pump.head.bpm = setup.setting.bpm;

    Outcome out;
    out.bound = 8.0f * dbToGain (p.raw (pOutput)) * (p.raw (pGainMatch) > 0.5f ? dbToGain (24.0f) : 1.0f);
    std::mt19937 rng (1234);
    const long inputEnd = (long) (setup.inputSeconds * setup.rate);

    // The tail must stay below the threshold for longer than any gap between repeats.
    const long window = (long) (setup.rate * std::max (0.5, longestRepeatSeconds (p) + 0.1));
    const long stop = inputEnd + (long) (setup.maxTailSeconds * setup.rate) + window;
    long quietSince = inputEnd;

    // A held loop holds what the burst put in it: hold engages half way through the burst,
    // as a player presses it (held from the first block, the loop would stay empty).
    bool holdPending = setup.setting.holds;
    if (holdPending)
        setParam (p, pHold, 0);

    for (long pos = 0; pos < stop;)
    {
        if (holdPending && pos >= inputEnd / 2)
        {
            setParam (p, pHold, 1);
            holdPending = false;
        }
        const int n = setup.blocks.next (rng);
        const bool inputOn = pos < inputEnd;
        pump.fill (n, inputOn ? setup.input : Pump::Input::silence);
        auto view = pump.view (n);
        p.processBlock (view, pump.midi);
        pump.head.samplePos = pos;

        out.finite = out.finite && allFinite (view);
        for (int ch = 0; ch < view.getNumChannels(); ++ch)
        {
            const float* x = view.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
            {
                const float a = std::abs (x[i]);
                out.peak = std::max (out.peak, a);
                if (pos + i >= inputEnd && a >= setup.silence)
                    quietSince = pos + i + 1;
            }
        }
        pos += n;
        out.samples = pos;
        if (! out.finite)
            break;
        if (pos >= inputEnd && pos - quietSince >= window)
        {
            out.silentAfter = (double) (quietSince - inputEnd) / setup.rate;
            break;
        }
    }
    return out;
}
} // namespace sim

namespace sim
{
// The interleaved stereo output for `seconds` of noise, cut into the run's blocks.
inline std::vector<float> render (const RunSetup& setup, double seconds)
{
    DelayProcessor p;
    prepare (p, setup);
    Pump pump (p, largestBlock (setup));
    pump.head.bpm = setup.setting.bpm;

    const long total = (long) (seconds * setup.rate);
    std::vector<float> out;
    out.reserve ((size_t) total * 2);
    std::mt19937 rng (99);
    for (long pos = 0; pos < total;)
    {
        const int n = (int) std::min<long> (setup.blocks.next (rng), total - pos);
        pump.fill (n, setup.input);
        auto view = pump.view (n);
        p.processBlock (view, pump.midi);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                out.push_back (view.getSample (std::min (ch, view.getNumChannels() - 1), i));
        pos += n;
    }
    return out;
}
} // namespace sim
