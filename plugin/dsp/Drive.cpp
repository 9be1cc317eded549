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
// The four-times stage fades in or out over this long.
constexpr double kQuadFadeSeconds = 0.005;

// The DC group delay of a half-band (A0(z^2) + z^-1 A1(z^2)) / 2, in samples of its rate:
// the mean of its two branches', each allpass section adding 2 (1 - a) / (1 + a).
template <int N>
double halfBandDelay (const float (&branches)[2][N])
{
    double sum = 1.0; // the z^-1 of branch 1
    for (const auto& branch : branches)
        for (float a : branch)
            sum += 2.0 * (1.0 - (double) a) / (1.0 + (double) a);
    return 0.5 * sum;
}

void load (Stereo& to, const float (&from)[4]) { std::memcpy (&to, from, sizeof (to)); }
void save (float (&to)[4], Stereo from) { std::memcpy (to, &from, sizeof (to)); }
Stereo loadPair (const float (&from)[2]) { return pair (from[0], from[1]); }
void savePair (float (&to)[2], Stereo from)
{
    to[0] = from[0];
    to[1] = from[1];
}

Stereo laneCoefficients (float branch0, float branch1) { return Stereo { branch0, branch0, branch1, branch1 }; }
} // namespace

float driveLatency (double sampleRate)
{
    if (sampleRate >= kTwiceBelow)
        return 0.0f;
    // Up and down each delay by their half-band's delay at the doubled rate; the 2x path's
    // one-sample wait to line up with the four-times stage adds one more.
    const double doubledSamples = halfBandDelay (halfband::kUp) + halfBandDelay (halfband::kDown) + 1.0;
    return (float) (0.5 * doubledSamples);
}

void prepareDrive (Drive& d, double sampleRate)
{
    d = Drive {};
    d.factor = sampleRate >= kTwiceBelow ? 1 : 2;
    d.mayQuadruple = sampleRate < kQuadrupleBelow;
    d.latency = driveLatency (sampleRate);
    d.mixStep = (float) (1.0 / (kQuadFadeSeconds * sampleRate));
}

float quadrupleMixFor (float driveGain)
{
    // Measured (bench/DriveTable.cpp): through the tone chain at 44.1 and 48 kHz, the 2x
    // stage alone keeps every tone's folded harmonics below -85 dB up to a gain of 1.6;
    // the four-times stage is fully in by 2.2.
    constexpr float from = 1.3f, to = 1.9f;
    return std::clamp ((driveGain - from) / (to - from), 0.0f, 1.0f);
}

bool planQuadMix (Drive& d, float target, int len, float* mix)
{
    if (! d.mayQuadruple)
        target = 0.0f;
    if (d.quadMix == 0.0f && target == 0.0f)
        return false;
    if (d.quadMix == 0.0f)
    {
        // As if the signal had been steady at the last up-sampled values: the allpasses'
        // previous inputs and outputs equal, the shaped samples their tanh.
        for (int c = 0; c < 2; ++c)
        {
            const float odd = d.lastUp[2 + c];
            const float shaped = std::tanh (odd);
            d.innerUp[0][c] = d.innerUp[1][c] = odd;
            d.innerDown[0][c] = d.innerDown[1][c] = shaped;
            d.innerOdd[c] = shaped;
            // The down-sampler's odd input before this chunk: the last shaped even sample.
            d.lastMixed[2 + c] = d.lastShaped[c];
        }
    }
    float x = d.quadMix;
    for (int j = 0; j < len; ++j)
    {
        x = x < target ? std::min (target, x + d.mixStep) : std::max (target, x - d.mixStep);
        mix[j] = x;
    }
    d.quadMix = x;
    return true;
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
    load (lastUp, d.lastUp);
    load (lastShaped, d.lastShaped);
    load (lastMixed, d.lastMixed);
    innerUpX = loadPair (d.innerUp[0]);
    innerUpY = loadPair (d.innerUp[1]);
    innerDownX = loadPair (d.innerDown[0]);
    innerDownY = loadPair (d.innerDown[1]);
    innerOdd = loadPair (d.innerOdd);
}

void DriveRun::store (Drive& d) const
{
    for (int i = 0; i <= halfband::kUpSections; ++i)
        save (d.up[i], up[i]);
    for (int i = 0; i <= halfband::kDownSections; ++i)
        save (d.down[i], down[i]);
    save (d.lastUp, lastUp);
    save (d.lastShaped, lastShaped);
    save (d.lastMixed, lastMixed);
    savePair (d.innerUp[0], innerUpX);
    savePair (d.innerUp[1], innerUpY);
    savePair (d.innerDown[0], innerDownX);
    savePair (d.innerDown[1], innerDownY);
    savePair (d.innerOdd, innerOdd);
}
} // namespace dly
