#pragma once
// The engine's inner workings, shared by its source files and no one else: what one
// chunk of samples needs to know before its audio runs, the plan of its per-sample
// control values, and the two passes that fill and read that plan.
#include "dsp/Engine.h"
#include "dsp/FastMath.h"
#include "dsp/Stereo.h"

#include <cstring>

namespace dly
{
constexpr float kButterworthDamping = 1.4142271f; // 1 / 0.7071: the high- and low-pass
constexpr float kColourDamping = 1.6666666f;      // 1 / 0.6: each character's colour low-pass
constexpr float kColourHz[5] = { 20000.0f, 8500.0f, 4200.0f, 6500.0f, 4000.0f };
// The diffusion's all-pass delays, left then right.
constexpr float kDiffusionSeconds[2][4] = { { 0.0053f, 0.0089f, 0.0131f, 0.0179f }, { 0.0059f, 0.0097f, 0.0123f, 0.0191f } };
constexpr float kDiffusionCoefficient = 0.68f;    // the all-passes' coefficient at full diffusion
constexpr float kMultiHeadLoopGain = 0.85f;       // Multi-Head's extra loop gain
// Multi-Head's heads at d, 2d/3 and d/3 per side (the shortest loudest on the left, the
// longest on the right), and the scale of their sum.
constexpr float kMultiHeadWeights[2][3] = { { 0.35f, 0.6f, 0.85f }, { 0.85f, 0.6f, 0.35f } };
constexpr float kMultiHeadScale = 0.62f;
constexpr float kLongestFeedback = 0.98f;         // the loop gain at feedback 100 %

// The loop gain of the feedback control: never above 0.98.
inline float feedbackGain (float feedback)
{
    return feedback < 0.0f ? 0.0f : (feedback > 1.0f ? kLongestFeedback : feedback * kLongestFeedback);
}

// The reverse buffer's size at a rate (before rounding up to a power of two): room for
// windows of up to 45 % of it.
inline int64_t reverseLineSize (double sampleRate) { return (int64_t) (sampleRate * 4.5) + 8; }

// The control values that do not depend on the audio are worked out for this many
// samples at a time, in loops the compiler can vectorise, before the audio loop runs.
constexpr int kChunk = 128;

// The per-chunk passes stay separate functions: inlined into one, the compiler runs out of
// registers for the audio loop.
#define KAVRO_NOINLINE __attribute__ ((noinline))
// And the per-sample helpers of the audio loop stay inside it, however many variants of
// the loop the compiler builds (past some number it stops inlining them on its own).
#define KAVRO_INLINE inline __attribute__ ((always_inline))

// p - 1 where p >= 1, else p (subtracting 0 leaves p exact).
inline Stereo wrapPhase (Stereo p) { return p - (Stereo) ((StereoInt) (p >= 1.0f) & (StereoInt) splat (1.0f)); }

// Where one Hermite read per side takes its samples, for every sample of a chunk: the
// position of the oldest of the four samples, and the fraction between the middle two.
struct ReadPlan
{
    int32_t oldest[2][kChunk]; // left, right
    float frac[2][kChunk];

    // Plans one side's reads for four samples from j, each d samples behind the newest
    // sample, with `firstWrite` the write position once sample 0 of the chunk is written.
    void set4 (int side, int j, int firstWrite, int mask, Vec4 d)
    {
        const Vec4i n = __builtin_convertvector (d, Vec4i);
        store4 (&frac[side][j], d - __builtin_convertvector (n, Vec4));
        store4 (&oldest[side][j], (firstWrite + j + Vec4i { 0, 1, 2, 3 } - n - 3) & mask);
    }
};

// Hermite reads of two buffers of the same size, as planned for sample j.
KAVRO_INLINE Stereo read (const float* bufL, const float* bufR, int mask, const ReadPlan& plan, int j)
{
    const int l = plan.oldest[0][j];
    const int r = plan.oldest[1][j];
    const Stereo t = pair (plan.frac[0][j], plan.frac[1][j]);
    if (l <= mask - 3 && r <= mask - 3)
    {
        // Neither window wraps: one load per side, oldest first, then transposed so each
        // lane holds its own side's sample.
        Stereo left, right;
        std::memcpy (&left, bufL + l, sizeof (Stereo));
        std::memcpy (&right, bufR + r, sizeof (Stereo));
        const Stereo older = __builtin_shufflevector (left, right, 0, 4, 1, 5);
        const Stereo newer = __builtin_shufflevector (left, right, 2, 6, 3, 7);
        return hermite (__builtin_shufflevector (newer, newer, 2, 3, 2, 3), newer,
                        __builtin_shufflevector (older, older, 2, 3, 2, 3), older, t);
    }
    return hermite (pair (bufL[(l + 3) & mask], bufR[(r + 3) & mask]),
                    pair (bufL[(l + 2) & mask], bufR[(r + 2) & mask]),
                    pair (bufL[(l + 1) & mask], bufR[(r + 1) & mask]),
                    pair (bufL[l], bufR[r]),
                    t);
}

// The characters' modulation shapes.
enum class Shape
{
    slowSines,  // Digital
    fastSines,  // Analog
    wowFlutter, // Tape, Multi-Head
    driftOnly   // Lo-Fi
};

// The modulation depth the mod control adds at 100 %, on top of a character's own.
constexpr float kFullModDepthMs = 3.0f;

// How much of each waveform the modulation shapes mix (the sines and the drift each
// reach 1 at their peaks).
constexpr float kWowWeight = 0.8f, kFlutterWeight = 0.2f, kTapeDriftWeight = 0.3f; // wow + flutter + drift
constexpr float kLoFiDriftWeight = 1.5f;                                          // drift only

// The largest the modulation waveform of a shape reaches either way: the heads read
// (1 + waveform) x depth later than the delay.
constexpr float modulationReach (Shape shape)
{
    return shape == Shape::wowFlutter ? kWowWeight + kFlutterWeight + kTapeDriftWeight
         : shape == Shape::driftOnly  ? kLoFiDriftWeight
                                      : 1.0f;
}

// What a character decides for one path through the repeat stages.
struct Character
{
    Shape shape;
    float baseDepthMs; // modulation depth before the mod control
    bool multiHead;
    bool lofi;
    float driveOffset; // the drive gain at drive 0
    float mh;          // extra loop gain
};

// The character of a mode; modes outside the table take its nearest end, and any mode
// but the four named ones the Digital shape, drive offset and single head.
Character characterOf (int mode);

// Everything one chunk derives from the engine's settings before its audio runs.
struct ChunkSetup
{
    Character now;     // the incoming (or only) character
    Character from;    // the outgoing one while the character fades
    bool modeFade;
    bool routeFade;
    bool reverseFade;
    bool pitchFade;
    bool ramping;      // some per-sample control value moves: the audio reads the plan's
    bool withStages;   // an optional stage runs

    float wowStep;     // LFO phase increments per sample
    float flutterStep;
    int driftPeriod;   // samples between random drift targets
    float driftSmoothing;
    float depthScale;  // samples per millisecond of modulation depth
    float lofiHold;    // samples between Lo-Fi's held values
    float reverseMinWindow;
    bool highMix;      // the low-passes add some of their high-pass output (above 48 kHz)
    bool pingPong;     // the incoming routing
    float panL, panR;  // while the pan does not move
    bool panMoving;
    float holdTarget;
    float fbAmt;       // while the feedback does not move
    float maxRead;     // longest read delay the lines allow
    bool reverse;      // the reverse stage plays (on, or fading)
    float reverseMaxWindow;
    float driveGain;   // the incoming character's, while the drive does not move
    DriveMode driveMode;     // the drive stages the incoming character runs
    DriveMode driveFromMode; // and the outgoing one, while the character fades
    bool diffuse;      // the diffusion stage runs
    float diffuseAmount; // while the amount does not move
    bool pitchActive;  // the incoming ratio shifts
    bool pitchFromActive; // the outgoing ratio shifts, while pitch fades
};

// The per-sample control values of one chunk, worked out ahead of the audio because
// none of them depends on it: the audio loop only reads them.
struct ChunkPlan
{
    ChunkSetup setup;                   // the chunk it was made for
    int len;

    bool holding;                       // false: the hold amount is 0 throughout
    float hold[kChunk];                 // smoothed hold amount
    float curL[kChunk], curR[kChunk];   // glided delays
    float inputL[kChunk], inputR[kChunk]; // what each line takes from the input
    ReadPlan tap;                       // the main read of each line
    float firstDelay[2];                // its read delay at the chunk's first sample
    ReadPlan midTap, shortTap;          // Multi-Head's heads at 2/3 and 1/3 of the delay
    ReadPlan reverseHead[2];            // the reverse stage's two heads
    float reverseWeight[2][2][kChunk];  // and their sin^2 windows: head, side, sample
    ReadPlan pitchHead[2];
    float pitchWeight[2][2][kChunk];

    // The drive stages' crossfades (dsp/Drive.h), for the incoming and outgoing character.
    float twiceMix[kChunk], quadMix[kChunk];
    float twiceMixFrom[kChunk], quadMixFrom[kChunk];

    // While ramping: the filters' coefficients, the drive gain, the loop gain and the
    // diffusion, sample by sample.
    float hpA1[kChunk], hpA2[kChunk], hpA3[kChunk], hpK[kChunk];
    float lpA1[kChunk], lpA2[kChunk], lpA3[kChunk], lpK[kChunk], lpMix[kChunk];
    float drive[kChunk], driveHalfInverse[kChunk]; // the gain, and half its inverse (dsp/Drive.h)
    float fbEff[kChunk];
    float diffuseAmount[kChunk], diffuseG[kChunk];
    // While the pan moves: the output gains.
    float panL[kChunk], panR[kChunk];

    // While a fade runs: the incoming side's weights, and the outgoing side's heads.
    float modeIn[kChunk];               // character
    float cross[kChunk];                // how much of each line's feedback comes crossed
    float reverseIn[kChunk];            // reversed against straight
    float pitchIn[kChunk];              // incoming ratio against outgoing
    float mh[kChunk];
    float driveFrom[kChunk], driveFromHalfInverse[kChunk];
    ReadPlan tapFrom, midTapFrom, shortTapFrom;
    ReadPlan pitchHeadFrom[2];
    float pitchWeightFrom[2][2][kChunk];
};

// Moves the LFOs and the drift on by `samples` samples in the incoming character's shape.
void advanceModulation (Engine& e, const ChunkSetup& s, int samples);

// Plans one chunk from the engine's state, advancing its control state (hold, glide,
// LFOs, drift, the stages' phases, ramps and fades) by len samples.
void planChunk (Engine& e, const ChunkSetup& s, const float* inL, const float* inR, int len, ChunkPlan& c);

// Finds the last taps of the chunk `c` was planned for again, for the hold blend (it has
// run, and the next chunk is not planned yet).
void recoverLateTaps (Engine& e, const ChunkPlan& c);

// Runs one chunk of audio as planned, advancing the audio state (lines, filters,
// stage buffers, feedback).
void runChunk (Engine& e, const ChunkSetup& s, const ChunkPlan& c, float* outL, float* outR, int len);
} // namespace dly
