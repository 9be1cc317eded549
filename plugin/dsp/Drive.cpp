#include "dsp/Drive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dly
{
namespace
{
// Rates from which the base rate leaves the harmonics of a driven tone room enough.
constexpr double kTwiceBelow = 128000.0;
constexpr double kQuadrupleBelow = 64000.0;

// The 2x stage is wanted above the default drive (15 %), with some hysteresis.
constexpr float kTwiceOnAt = 0.18f, kTwiceOffAt = 0.16f;
// The four-times stage by drive gain: below 2.0 the 2x stage alone keeps the folded
// harmonics of a loud high tone (through the repeat path's default filters) under -74 dB at
// 44.1 kHz and -83 dB at 48 kHz, inside the -70 dB limit; above, they would rise to -56 dB
// (bench/DriveTable.cpp --sweep). Starting higher than needed saves the stage's cost over
// most of the drive's range.
constexpr float kQuadOnAt = 2.0f, kQuadOffAt = 1.9f;

constexpr double kTwiceFadeSeconds = 0.01;
constexpr double kQuadFadeSeconds = 0.005;
// The 2x stage runs unheard this long before it fades in, so its filters have settled: the
// slowest pole (0.945 per sample) leaves less than -120 dB of its start by then.
constexpr int kWarmupSamples = 256;

void load (Stereo& to, const float (&from)[4]) { std::memcpy (&to, from, sizeof (to)); }
void save (float (&to)[4], Stereo from) { std::memcpy (to, &from, sizeof (to)); }
Stereo loadPair (const float (&from)[2]) { return pair (from[0], from[1]); }
void savePair (float (&to)[2], Stereo from)
{
    to[0] = from[0];
    to[1] = from[1];
}

Stereo laneCoefficients (float branch0, float branch1) { return Stereo { branch0, branch0, branch1, branch1 }; }

// The 2x stage's states as if its input had been steady at the latest input, so it starts
// near where it will settle. Lanes carry left and right of both branches.
void primeTwice (Drive& d, float gain)
{
    for (int c = 0; c < 2; ++c)
    {
        const float x = d.history[kDriveLatency - 1][c] * gain, t = std::tanh (x);
        for (auto& s : d.up)
            s[c] = s[c + 2] = x;
        for (auto& s : d.down)
            s[c] = s[c + 2] = t;
        d.lastShaped[c] = d.lastShaped[c + 2] = t;
        d.lastMixed[c] = d.lastMixed[c + 2] = t;
    }
}

// The four-times stage's states as if the signal had been steady at the last up-sampled
// values: the allpasses' previous inputs and outputs equal, the shaped samples their tanh.
void primeQuadruple (Drive& d)
{
    for (int c = 0; c < 2; ++c)
    {
        const float odd = d.up[halfband::kUpSections][2 + c], shaped = std::tanh (odd);
        d.innerUp[0][c] = d.innerUp[1][c] = odd;
        d.innerDown[0][c] = d.innerDown[1][c] = shaped;
        d.innerOdd[c] = shaped;
    }
}

float towards (float x, float target, float step) { return x < target ? std::min (target, x + step) : std::max (target, x - step); }
} // namespace

void prepareDrive (Drive& d, double sampleRate)
{
    d = Drive {};
    d.mayTwice = sampleRate < kTwiceBelow;
    d.mayQuadruple = sampleRate < kQuadrupleBelow;
    d.fadeStep = (float) (1.0 / (kTwiceFadeSeconds * sampleRate));
    d.warmupLength = kWarmupSamples;
}

DriveMode planDrive (Drive& d, float drive, float driveGain, int len, float* twiceMix, float* quadMix)
{
    const bool wasTwice = d.twiceOn, wasQuad = d.quadOn;
    d.twiceOn = d.mayTwice && drive >= (wasTwice ? kTwiceOffAt : kTwiceOnAt);
    d.quadOn = d.mayQuadruple && d.twiceOn && driveGain >= (wasQuad ? kQuadOffAt : kQuadOnAt);
    if (d.twiceOn && ! wasTwice && d.twiceMix == 0.0f)
    {
        primeTwice (d, driveGain);
        d.warmup = d.warmupLength;
    }
    if (d.quadOn && ! wasQuad && d.quadMix == 0.0f)
        primeQuadruple (d);

    const float twiceAtStart = d.twiceMix, quadAtStart = d.quadMix;
    if (! d.twiceOn && d.twiceMix == 0.0f)
    {
        d.quadMix = 0.0f;
        return DriveMode::once;
    }
    const float twiceTarget = d.twiceOn ? 1.0f : 0.0f, quadTarget = d.quadOn ? 1.0f : 0.0f;
    const float quadStep = d.fadeStep * (float) (kTwiceFadeSeconds / kQuadFadeSeconds);
    // Sample by sample while something warms up or fades, then the settled mixes.
    int j = 0;
    for (; j < len && (d.warmup > 0 || d.twiceMix != twiceTarget || d.quadMix != quadTarget); ++j)
    {
        if (d.warmup > 0)
            --d.warmup;
        else
            d.twiceMix = towards (d.twiceMix, twiceTarget, d.fadeStep);
        d.quadMix = towards (d.quadMix, quadTarget, quadStep);
        twiceMix[j] = d.twiceMix;
        quadMix[j] = d.quadMix;
    }
    // The settled rest, only where the mode reads it.
    DriveMode mode = DriveMode::blend;
    if (twiceAtStart == 1.0f && d.twiceMix == 1.0f)
        mode = quadAtStart > 0.0f || d.quadOn || d.quadMix > 0.0f ? DriveMode::quadruple : DriveMode::twice;
    if (mode == DriveMode::blend)
        std::fill (twiceMix + j, twiceMix + len, d.twiceMix);
    if (mode != DriveMode::twice)
        std::fill (quadMix + j, quadMix + len, d.quadMix);
    return mode;
}

DriveRun::DriveRun (const Drive& d)
{
    for (int i = 0; i <= halfband::kUpSections; ++i)
        load (up[i], d.up[i]);
    for (int i = 0; i <= halfband::kDownSections; ++i)
        load (down[i], d.down[i]);
    for (int i = 0; i < halfband::kUpSections; ++i)
        upA[i] = laneCoefficients (halfband::kUp[0][i], halfband::kUp[1][i]);
    for (int i = 0; i < halfband::kDownSections; ++i)
        downA[i] = laneCoefficients (halfband::kDown[0][i], halfband::kDown[1][i]);
    load (lastShaped, d.lastShaped);
    load (lastMixed, d.lastMixed);
    innerUpX = loadPair (d.innerUp[0]);
    innerUpY = loadPair (d.innerUp[1]);
    innerDownX = loadPair (d.innerDown[0]);
    innerDownY = loadPair (d.innerDown[1]);
    innerOdd = loadPair (d.innerOdd);
    for (int i = 0; i < kDriveLatency; ++i)
        history[i] = loadPair (d.history[i]);
}

void DriveRun::store (Drive& d, int len) const
{
    for (int i = 0; i <= halfband::kUpSections; ++i)
        save (d.up[i], up[i]);
    for (int i = 0; i <= halfband::kDownSections; ++i)
        save (d.down[i], down[i]);
    save (d.lastShaped, lastShaped);
    save (d.lastMixed, lastMixed);
    savePair (d.innerUp[0], innerUpX);
    savePair (d.innerUp[1], innerUpY);
    savePair (d.innerDown[0], innerDownX);
    savePair (d.innerDown[1], innerDownY);
    savePair (d.innerOdd, innerOdd);
    for (int i = 0; i < kDriveLatency; ++i)
        savePair (d.history[i], history[len + i]);
}
} // namespace dly
