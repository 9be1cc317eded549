// Runs noise at -12 dBFS through DelayProcessor::processBlock at 48 kHz, block 256,
// at a named setting, for instruction counts under callgrind.
// Usage: kavro_processor_callgrind <setting> <seconds>
//   defaults, heavy, or moving-<id> (the defaults with that one parameter swept to a new
//   value every block: feedback, lpf, hpf, drive, pan, mod, diffuse, time_ms, offset, mix),
//   or switching (the defaults with the character changed every 50 ms), or drive-<percent>
//   (the defaults at that drive), or bypassed (the host's bypass on throughout: after its
//   crossfade the engine rests), bypassed-trails (the same with Trails on: the repeats ring
//   on while the input keeps coming) or bypass-toggling (the bypass switched every 100 ms).
#include "PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
void set (DelayProcessor& p, ParamIndex i, float v)
{
    auto* par = p.apvts.getParameter (paramId (i));
    par->setValueNotifyingHost (par->convertTo0to1 (v));
}

// Pink-ish noise from a fixed generator: the same on every run.
std::vector<float> noise (int n, uint32_t seed)
{
    std::vector<float> out ((size_t) n);
    float b0 = 0, b1 = 0, b2 = 0;
    for (auto& x : out)
    {
        seed = seed * 1664525u + 1013904223u;
        const float white = (float) (seed >> 8) / 8388608.0f - 1.0f;
        b0 = 0.99765f * b0 + white * 0.0990460f;
        b1 = 0.96300f * b1 + white * 0.2965164f;
        b2 = 0.57000f * b2 + white * 1.0526913f;
        x = (b0 + b1 + b2 + white * 0.1848f) * 0.05f; // about -12 dBFS
    }
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string name = argc > 1 ? argv[1] : "defaults";
    const double seconds = argc > 2 ? std::atof (argv[2]) : 1.0;

    juce::ScopedJuceInitialiser_GUI juceInit;
    DelayProcessor p;
    // A parameter moved every block: swept over most of its range, a new value each time.
    int moving = -1;
    if (name.rfind ("moving-", 0) == 0)
    {
        moving = findParam (name.substr (7));
        if (moving < 0)
        {
            std::fprintf (stderr, "unknown parameter in %s\n", name.c_str());
            return 2;
        }
        if (moving == pTimeMs)
            set (p, pSync, 0);
    }
    if (name == "heavy")
    {
        set (p, pMode, 3);
        set (p, pStereo, 1);
        set (p, pReverse, 1);
        set (p, pDiffuse, 100);
        set (p, pPitch, 7);
        set (p, pMod, 100);
        set (p, pDuck, 50);
    }
    else if (name.rfind ("drive-", 0) == 0)
        set (p, pDrive, (float) std::atof (name.c_str() + 6));
    else if (name == "bypassed-trails")
        set (p, pTrails, 1);
    else if (name != "defaults" && name != "switching" && name != "bypassed" && name != "bypass-toggling" && moving < 0)
    {
        std::fprintf (stderr, "unknown setting %s\n", name.c_str());
        return 2;
    }

    const int block = 256;
    const int blocks = (int) (seconds * 48000.0 / block);
    const auto inL = noise (block * 64, 1), inR = noise (block * 64, 2);
    p.setRateAndBufferSizeDetails (48000.0, block);
    p.prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> io (2, block);
    juce::MidiBuffer midi;
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        const size_t at = (size_t) (b % 64) * block;
        if (moving >= 0)
        {
            const auto& info = kParams[(size_t) moving];
            const float x = 0.5f + 0.4f * (float) std::sin (b * 0.05);
            set (p, (ParamIndex) moving, info.start + x * (info.end - info.start));
        }
        if (name == "switching" && b % 10 == 0)
            set (p, pMode, (float) ((b / 10) % 5));
        io.copyFrom (0, 0, inL.data() + at, block);
        io.copyFrom (1, 0, inR.data() + at, block);
        const bool bypassed = name.rfind ("bypassed", 0) == 0 || (name == "bypass-toggling" && (b / 19) % 2 == 1);
        if (bypassed)
            p.processBlockBypassed (io, midi);
        else
            p.processBlock (io, midi);
        sum += io.getSample (0, 0) + io.getSample (1, block - 1);
    }
    std::printf ("%s: %d frames, checksum %.6f\n", name.c_str(), blocks * block, sum);
    return 0;
}
