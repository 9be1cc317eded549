#pragma once
// The drive inside the repeats, v <- tanh(v g) / g, with its aliasing kept out of the
// audio band. A tanh makes odd harmonics far above half the sample rate, which fold back as
// inharmonic tones; how many matter depends on the drive. So the cost follows the need:
//
// - At the default drive and below, the shaper runs at the base rate, as it always has.
// - Above it (below 128 kHz), it runs at twice the rate between two polyphase IIR
//   half-band filters.
// - At high drive (a drive gain from 2, below 64 kHz) a second doubling joins inside that:
//   four times the rate.
//
// Stages join and leave by crossfades with hysteresis, so the drive never sits between two
// of them. All three line up: the 2x stage delays by exactly `kDriveLatency` samples at low
// frequencies, the four-times stage adds nothing on top, and the base-rate shaper is delayed
// by the same whole number of samples. The engine reads its taps that much earlier, so an
// echo still returns T + 2 samples after its input. From 128 kHz up the base rate leaves the
// harmonics room enough and the base-rate shaper runs at every drive.
//
// The record holds plain floats; a DriveRun holds them in registers for one chunk of
// samples and writes them back, as the engine does with its filters.
#include "dsp/FastMath.h"
#include "dsp/Stereo.h"

namespace dly
{
// Polyphase half-band filters: H(z) = (A0(z^2) + z^-1 A1(z^2)) / 2, each branch a cascade
// of first-order allpass sections (a + z^-1) / (1 + a z^-1) run at the lower rate.
// Elliptic designs, coefficients ascending, alternating between the branches.
namespace halfband
{
// Up-sampler, order 13: passband to 0.203 of the doubled rate, -100 dB from 0.297.
constexpr int kUpSections = 3;
constexpr float kUp[2][kUpSections] = { { 0.0409961436f, 0.313102695f, 0.685034552f },
                                        { 0.153578901f, 0.494729521f, 0.887560662f } };
// Down-sampler, order 21: passband to 0.241, -100 dB from 0.259 of the doubled rate, so
// what the shaper makes just above the base rate's half (a 5 kHz tone's fifth harmonic at
// 48 kHz) cannot fold back below it, and nothing folds into the band below 20 kHz even at
// 44.1 kHz. The up-sampler's passband edge was chosen so that up and down together delay
// by exactly 7 samples of the doubled rate at low frequencies.
constexpr int kDownSections = 5;
constexpr float kDown[2][kDownSections] = { { 0.0400931458f, 0.295703013f, 0.592554154f, 0.802155322f, 0.929453988f },
                                            { 0.148329333f, 0.451115151f, 0.709905113f, 0.873321614f, 0.977165303f } };
// The inner doubling: one section in branch 0, a plain delay in branch 1. With a = 1/3 an
// up and down pair delays by exactly one sample of the doubled rate, which the 2x path
// matches with a one-sample delay (bringing it to 8, that is 4 at the base rate).
constexpr float kInner = 1.0f / 3.0f;
} // namespace halfband

// Samples the drive delays by at rates below 128 kHz.
constexpr int kDriveLatency = 4;
// The longest chunk a DriveRun serves (the engine's chunk).
constexpr int kDriveMaxChunk = 128;

struct Drive
{
    bool mayTwice = true;     // below 128 kHz
    bool mayQuadruple = true; // below 64 kHz
    float fadeStep = 0.0f;    // how far a crossfade moves per sample
    int warmupLength = 0;     // samples the 2x stage runs unheard before it fades in

    bool twiceOn = false;     // the stages wanted now (with hysteresis)
    bool quadOn = false;
    float twiceMix = 0.0f;    // how much of each is heard, 0 ... 1
    float quadMix = 0.0f;
    int warmup = 0;           // samples of warm-up left

    // The base-rate path's delay: the last kDriveLatency inputs, oldest first, left and right.
    float history[kDriveLatency][2] = {};

    // The 2x stage's filter states, four lanes each: left and right of branch 0, then of
    // branch 1 (the up-sampler's last state is its last output pair). Then its last shaped
    // and down-sampler input pairs (even L R, odd L R).
    float up[halfband::kUpSections + 1][4] = {};
    float down[halfband::kDownSections + 1][4] = {};
    float lastShaped[4] = {};
    float lastMixed[4] = {};
    // The four-times stage: its up-sampler's allpass (previous input, output), its
    // down-sampler's allpass (previous input, output) and the last odd sample at four times
    // the rate, left and right.
    float innerUp[2][2] = {};
    float innerDown[2][2] = {};
    float innerOdd[2] = {};
};

// What the drive needs at this rate, with a clean state.
void prepareDrive (Drive& d, double sampleRate);

// Which path a chunk runs.
enum class DriveMode
{
    once,      // the base-rate shaper alone
    twice,     // the 2x stage alone
    quadruple, // the 2x stage with the four-times stage (fading or full)
    blend      // base rate and 2x with the four-times stage, crossfading (briefly)
};

// Plans a chunk: which stages the drive (0 ... 1) and its gain call for, and the crossfade
// mixes of each sample into twiceMix and quadMix, as far as the chosen mode reads them.
DriveMode planDrive (Drive& d, float drive, float driveGain, int len, float* twiceMix, float* quadMix);

// The drive's registers for one chunk of at most kDriveMaxChunk samples. Sample j of the
// chunk calls process with its index; `gain` and `halfInverse` hold the drive gain and half
// its inverse (which also halves the down-sampler's branch sum) in lanes 0 and 1.
struct DriveRun
{
    Stereo up[halfband::kUpSections + 1], down[halfband::kDownSections + 1];
    Stereo upA[halfband::kUpSections], downA[halfband::kDownSections];
    Stereo lastShaped, lastMixed;
    Stereo innerUpX, innerUpY, innerDownX, innerDownY, innerOdd; // left, right in lanes 0, 1
    // The chunk's inputs, after the last `kDriveLatency` of the chunk before: sample j's
    // input goes to j + kDriveLatency, and the base-rate path reads j.
    Stereo history[kDriveMaxChunk + kDriveLatency];

    explicit DriveRun (const Drive& d);
    // Writes the states back after a chunk of `len` samples.
    void store (Drive& d, int len) const;

    template <DriveMode mode>
    Stereo process (int j, Stereo v, Stereo gain, Stereo halfInverse, float twiceMix, float quadMix)
    {
        // The base-rate shaper divides, as the engine always has, so its output is today's
        // to the bit.
        if (mode == DriveMode::once)
            return fastTanh (delayed (j, v) * gain) / gain;
        constexpr bool withOnce = mode == DriveMode::blend;
        constexpr bool withQuad = mode != DriveMode::twice;
        const Stereo late = delayed (j, v);
        const Stereo y = twice<withQuad> (v, gain, quadMix) * halfInverse;
        if (! withOnce)
            return y;
        const Stereo base = fastTanh (late * gain) / gain;
        return base + (y - base) * twiceMix;
    }

private:
    static Stereo splat2 (Stereo lr) { return __builtin_shufflevector (lr, lr, 0, 1, 0, 1); }

    // Keeps sample j's input and returns the one `kDriveLatency` samples older.
    Stereo delayed (int j, Stereo v)
    {
        history[j + kDriveLatency] = v;
        return history[j];
    }

    // One sample through the 2x stage, optionally with `quadMix` of the four-times stage;
    // returns twice the output (the down-sampler's branch sum).
    template <bool withQuad>
    Stereo twice (Stereo v, Stereo gain, float quadMix)
    {
        const Stereo u = upsample (v * gain);
        Stereo quad, shaped;
        if (withQuad)
            quad = quadruple (u, shaped); // which shapes this pair on the way
        else
            shaped = fastTanh (u);
        // The 2x pair delayed by one doubled-rate sample (previous odd, this even), to line
        // up with the four-times stage.
        Stereo mixed = __builtin_shufflevector (lastShaped, shaped, 2, 3, 4, 5);
        lastShaped = shaped;
        if (withQuad)
            mixed = mixed + (quad - mixed) * quadMix;
        // The half-band's odd branch takes the previous sample's odd value.
        const Stereo input = __builtin_shufflevector (mixed, lastMixed, 0, 1, 6, 7);
        lastMixed = mixed;
        return downsample (input);
    }

    // The up-sampler: both branches read the same input; branch 0 gives the even output
    // sample, branch 1 the odd one.
    Stereo upsample (Stereo v)
    {
        Stereo x = splat2 (v);
        for (int i = 0; i < halfband::kUpSections; ++i)
        {
            const Stereo y = upA[i] * (x - up[i + 1]) + up[i];
            up[i] = x;
            x = y;
        }
        up[halfband::kUpSections] = x;
        return x;
    }

    // The down-sampler: `input` holds an even sample (lanes 0, 1) and the odd sample before
    // it (lanes 2, 3); the result is the sum of the two branches (twice the output), in
    // lanes 0, 1.
    Stereo downsample (Stereo input)
    {
        Stereo x = input;
        for (int i = 0; i < halfband::kDownSections; ++i)
        {
            const Stereo y = downA[i] * (x - down[i + 1]) + down[i];
            down[i] = x;
            x = y;
        }
        down[halfband::kDownSections] = x;
        return x + __builtin_shufflevector (x, x, 2, 3, 2, 3);
    }

    // The four-times stage for one pair at twice the rate (already scaled by the gain):
    // each doubled-rate sample becomes two, all four are shaped, and each pair comes back
    // down. Returns the pair one doubled-rate sample late, as the 2x path is, and sets
    // `shaped` to the tanh of the pair itself (which the four-times samples include).
    Stereo quadruple (Stereo u, Stereo& shaped)
    {
        const Stereo a = splat (halfband::kInner);
        const Stereo even = __builtin_shufflevector (u, u, 0, 1, 0, 1);
        const Stereo odd = __builtin_shufflevector (u, u, 2, 3, 2, 3);
        // Up: branch 0 is the allpass, branch 1 the sample itself.
        const Stereo evenA = a * (even - innerUpY) + innerUpX;
        const Stereo oddA = a * (odd - evenA) + even;
        innerUpX = odd;
        innerUpY = oddA;
        // Four samples at four times the rate: evenA, even, oddA, odd.
        const Stereo first = fastTanh (__builtin_shufflevector (evenA, even, 0, 1, 4, 5));
        const Stereo second = fastTanh (__builtin_shufflevector (oddA, odd, 0, 1, 4, 5));
        shaped = __builtin_shufflevector (first, second, 2, 3, 6, 7);
        // Down: the allpass takes the first of each pair, the plain branch the sample
        // before it.
        const Stereo firstA = a * (first - innerDownY) + innerDownX;
        const Stereo secondA = a * (second - firstA) + first;
        innerDownX = second;
        innerDownY = secondA;
        const Stereo oddBefore = __builtin_shufflevector (innerOdd, first, 0, 1, 6, 7);
        innerOdd = __builtin_shufflevector (second, second, 2, 3, 2, 3);
        return (__builtin_shufflevector (firstA, secondA, 0, 1, 4, 5) + oddBefore) * 0.5f;
    }
};
} // namespace dly
