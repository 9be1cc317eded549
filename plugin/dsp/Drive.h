#pragma once
// The drive inside the repeats, v <- tanh(v g) / g, without aliasing. A tanh makes odd
// harmonics far above half the sample rate; at the base rate they fold back as inharmonic
// tones. So below 128 kHz the shaper runs at twice the rate between two polyphase IIR
// half-band filters, and below 64 kHz high drive blends in a second doubling (four times
// the rate), whose cost is only paid while the drive needs it. From 128 kHz up the base
// rate already leaves the harmonics room and the shaper runs as it is.
//
// The filters delay the drive's output by `Drive::latency` samples at the base rate (the
// same at every drive, since both stages line up); the engine reads its taps that much
// earlier so an echo still returns T + 2 samples after its input.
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
// Up-sampler: passband to 0.19, stopband from 0.31 of the doubled rate at -76 dB.
constexpr int kUpSections = 2;
constexpr float kUp[2][kUpSections] = { { 0.0707735947f, 0.513195690f }, { 0.257875279f, 0.817332653f } };
// Down-sampler: passband to 0.21, stopband from 0.29 at -95 dB, so harmonics just above
// the audio band (up to 0.71 of the base rate) cannot fold into it.
constexpr int kDownSections = 3;
constexpr float kDown[2][kDownSections] = { { 0.0453621643f, 0.337149688f, 0.708064136f },
                                            { 0.168087481f, 0.522377854f, 0.897445591f } };
// The inner doubling: one section in branch 0, a plain delay in branch 1. With a = 1/3 an
// up and down pair delays by exactly one sample of the doubled rate, which the 2x-only
// path matches with a one-sample delay, so the two blend without comb filtering.
constexpr float kInner = 1.0f / 3.0f;
} // namespace halfband

struct Drive
{
    int factor = 2;          // 1: the shaper runs at the base rate; 2: at twice it
    bool mayQuadruple = true; // whether high drive blends in the four-times stage
    float latency = 0.0f;    // samples at the base rate
    float quadMix = 0.0f;    // how much of the four-times stage is heard, 0 ... 1
    float mixStep = 0.0f;    // the most quadMix moves per sample

    // Filter states, four lanes each: left and right of branch 0, then of branch 1.
    float up[halfband::kUpSections + 1][4] = {};
    float down[halfband::kDownSections + 1][4] = {};
    float lastUp[4] = {};    // the last up-sampled pair before the shaper: even L R, odd L R
    float lastShaped[4] = {}; // the last shaped pair
    float lastMixed[4] = {}; // the last pair handed to the down-sampler's input
    // The four-times stage: its up-sampler's allpass (input, output), its down-sampler's
    // allpass (input, output) and the last odd sample at four times the rate, left and right.
    float innerUp[2][2] = {};
    float innerDown[2][2] = {};
    float innerOdd[2] = {};
};

// What the drive needs at this rate: the factor, whether the four-times stage may join,
// the latency, and a clean state.
void prepareDrive (Drive& d, double sampleRate);

// The latency of the drive at this rate, in samples.
float driveLatency (double sampleRate);

// How much of the four-times stage a drive gain calls for (0 ... 1), where the 2x stage
// alone would let the folded harmonics of a loud high tone come within reach of -80 dB.
float quadrupleMixFor (float driveGain);

// Plans the four-times blend for a chunk: moves quadMix towards the target by at most
// mixStep per sample, writing each sample's value into `mix`. Returns whether the chunk
// needs the blended path (if not, quadMix stays 0 and `mix` is left alone). When the stage
// joins, its states are first primed from the last samples, so it starts without a jump.
bool planQuadMix (Drive& d, float target, int len, float* mix);

// The drive's registers for one chunk.
struct DriveRun
{
    Stereo up[halfband::kUpSections + 1], down[halfband::kDownSections + 1];
    Stereo upA[halfband::kUpSections], downA[halfband::kDownSections];
    Stereo lastUp, lastShaped, lastMixed;
    Stereo innerUpX, innerUpY, innerDownX, innerDownY, innerOdd; // left, right in lanes 0, 1

    explicit DriveRun (const Drive& d);
    void store (Drive& d) const;

    // The shaper at the base rate (factor 1).
    static Stereo once (Stereo v, Stereo gain, Stereo invGain) { return fastTanh (v * gain) * invGain; }

    // At twice the rate, the four-times stage silent. `gain` and `invGain` hold the drive
    // gain and its inverse in lanes 0 and 1.
    Stereo twice (Stereo v, Stereo gain, Stereo invGain)
    {
        const Stereo u = upsample (v * gain);
        lastUp = u;
        // The down-sampler's input this sample: the shaped pair of the previous sample,
        // delayed by one sample of the doubled rate (odd, then even) to line up with the
        // four-times stage.
        const Stereo mixed = __builtin_shufflevector (lastShaped, lastShaped, 2, 3, 0, 1);
        lastShaped = fastTanh (u);
        return downsample (mixed) * (invGain * 0.5f);
    }

    // At twice the rate, with `mix` of the four-times stage blended in.
    Stereo blended (Stereo v, Stereo gain, Stereo invGain, float mix)
    {
        const Stereo u = upsample (v * gain);
        lastUp = u;
        const Stereo shaped = fastTanh (u);
        // The 2x pair delayed by one doubled-rate sample: previous odd, current even.
        const Stereo direct = __builtin_shufflevector (lastShaped, shaped, 2, 3, 4, 5);
        lastShaped = shaped;
        const Stereo mixed = direct + (quadruple (u) - direct) * mix;
        // The half-band's odd branch takes the previous sample's odd value.
        const Stereo input = __builtin_shufflevector (mixed, lastMixed, 0, 1, 6, 7);
        lastMixed = mixed;
        return downsample (input) * (invGain * 0.5f);
    }

private:
    static Stereo splat2 (Stereo lr) { return __builtin_shufflevector (lr, lr, 0, 1, 0, 1); }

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
    // each doubled-rate sample becomes two, both are shaped, and each pair comes back down.
    // Returns the pair one doubled-rate sample late, as the 2x path is.
    Stereo quadruple (Stereo u)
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
