#include "dsp/Engine.h"

#include "dsp/FastMath.h"
#include "dsp/Stereo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dly
{
namespace
{
constexpr float kTwoPi = 6.2831855f;
constexpr float kButterworthDamping = 1.4142271f; // 1 / 0.7071
constexpr float kColourDamping = 1.6666666f;      // 1 / 0.6

// The control values that do not depend on the audio are worked out for this many
// samples at a time, in loops the compiler can vectorise, before the audio loop runs.
constexpr int kChunk = 128;

// The per-chunk passes stay separate functions: inlined into one, the compiler runs out of
// registers for the audio loop.
#define KAVRO_NOINLINE __attribute__ ((noinline))

int64_t pow2AtLeast (int64_t x)
{
    int64_t size = 1;
    while (size < x)
        size *= 2;
    return size;
}

void allocate (std::vector<float>& buf, int& mask, int& write, int64_t minSize)
{
    const int64_t size = pow2AtLeast (minSize);
    buf.assign ((size_t) size, 0.0f);
    mask = (int) (size - 1);
    write = 0;
}

void designPair (Svf& left, Svf& right, float cutoffHz, float damping, float sampleRate)
{
    left.design (cutoffHz, damping, sampleRate);
    right.g = left.g;
    right.k = left.k;
    right.a1 = left.a1;
    right.a2 = left.a2;
    right.a3 = left.a3;
}

// A left/right pair of filters with coefficients and states in lanes, copied in at the
// start of a chunk and its states copied back at the end.
struct StereoSvf
{
    Stereo a1, a2, a3, k, ic1eq, ic2eq;

    StereoSvf (const Svf& l, const Svf& r)
        : a1 (pair (l.a1, r.a1)), a2 (pair (l.a2, r.a2)), a3 (pair (l.a3, r.a3)), k (pair (l.k, r.k)),
          ic1eq (pair (l.ic1eq, r.ic1eq)), ic2eq (pair (l.ic2eq, r.ic2eq))
    {
    }

    SvfOutput<Stereo> tick (Stereo x) { return svfTick (x, a1, a2, a3, k, ic1eq, ic2eq); }

    void storeStates (Svf& l, Svf& r) const
    {
        l.ic1eq = ic1eq[0];
        r.ic1eq = ic1eq[1];
        l.ic2eq = ic2eq[0];
        r.ic2eq = ic2eq[1];
    }
};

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
inline Stereo read (const float* bufL, const float* bufR, int mask, const ReadPlan& plan, int j)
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

// Sample and hold every third sample, quantised to steps of 1/512.
float lofiStage (float v, float& count, float& held)
{
    count += 1.0f;
    if (count >= 3.0f)
    {
        count -= 3.0f;
        held = std::round (v * 512.0f) * (1.0f / 512.0f);
    }
    return held;
}

// Transparent below 0.8, approaching 1.2 for large inputs.
inline Stereo limit (Stereo v)
{
    const Stereo a = absOf (v);
    if (! anyLane (a >= 0.8f)) // the usual case
        return v;
    // The polynomial tanh can round a hair above 1; the ceiling must hold exactly.
    const Stereo limited = copySign (0.8f + 0.4f * minOf (fastTanh ((a - 0.8f) / 0.4f), splat (1.0f)), v);
    return a < 0.8f ? v : limited;
}
} // namespace

void Svf::design (float cutoffHz, float damping, float sampleRate)
{
    const float f = std::min (0.45f * sampleRate, cutoffHz);
    g = std::tan (f * 3.1415927f / sampleRate);
    k = damping;
    a1 = 1.0f / ((g + k) * g + 1.0f);
    a2 = a1 * g;
    a3 = a2 * g;
}

float limitFeedback (float v) { return limit (splat (v))[0]; }

void Engine::prepare (double sr)
{
    sampleRate = sr;

    // Room for 9 s (4 s x Wide's 1.5 x a full offset's 1.5) plus modulation and the
    // interpolation margin.
    const int64_t lineSize = (int64_t) (sr * (double) 9.6f) + 72;
    allocate (lineL.buf, lineL.mask, lineL.write, lineSize);
    allocate (lineR.buf, lineR.mask, lineR.write, lineSize);

    const float leftDelays[4] = { 0.0053f, 0.0089f, 0.0131f, 0.0179f };
    const float rightDelays[4] = { 0.0059f, 0.0097f, 0.0123f, 0.0191f };
    auto prepareSide = [sr] (PitchLine& pitch, ReverseLine& rev, Allpass* stages, const float* delays)
    {
        pitch.window = (float) (sr * 0.05);
        allocate (pitch.buf, pitch.mask, pitch.write, (int64_t) pitch.window + 24);
        pitch.phase = 0.0f;
        allocate (rev.buf, rev.mask, rev.write, (int64_t) (sr * 4.5) + 8);
        rev.phase = 0.0f;
        for (int s = 0; s < 4; ++s)
        {
            allocate (stages[s].buf, stages[s].mask, stages[s].write, (int64_t) (0.03 * sr) + 8);
            stages[s].delay = (int) ((double) delays[s] * sr);
        }
    };
    prepareSide (pitchL, revL, diff, leftDelays);
    prepareSide (pitchR, revR, diff + 4, rightDelays);

    for (Svf* f : { &hpL, &hpR, &lpL, &lpR, &colorL, &colorR })
        f->ic1eq = f->ic2eq = 0.0f;
    fb[0] = fb[1] = 0.0f;
    lofiCount[0] = lofiCount[1] = 0.0f;
    lfoPhase[0] = lfoPhase[1] = 0.0f;
    sinePhase = 0.0f;
    drift[0] = drift[1] = 0.0f;
    driftTarget[0] = driftTarget[1] = 0.0f;
    driftCountdown = 0;

    set (Params {}, true);
}

void Engine::set (const Params& p, bool snap)
{
    params = p;
    const float sr = (float) sampleRate;

    float t = p.timeMs * 0.001f * sr;
    t = t < 4.0f ? 4.0f : std::min (4.0f * sr, t);
    delayTarget = t;
    if (snap)
        delayCur[0] = delayCur[1] = t;

    designPair (hpL, hpR, std::clamp (p.hpfHz, 20.0f, 4000.0f), kButterworthDamping, sr);
    designPair (lpL, lpR, std::clamp (p.lpfHz, 500.0f, 20000.0f), kButterworthDamping, sr);
    static constexpr float colorHz[5] = { 20000.0f, 8500.0f, 4200.0f, 6500.0f, 4000.0f };
    designPair (colorL, colorR, colorHz[std::clamp (p.mode, 0, 4)], kColourDamping, sr);

    // Digital and Lo-Fi follow time changes quickly; the others slide like a tape transport.
    const float rate = (p.mode == 0 || p.mode == 4) ? 0.0015f : 0.00025f;
    glide = (float) (48000.0 / sampleRate) * rate;

    const float allpassG = p.diffuse < 0.0f ? 0.0f : std::min (p.diffuse, 1.0f) * 0.68f;
    for (Allpass& ap : diff)
        ap.g = allpassG;

    pitchRatio = p.pitchSt < -12.0f ? 0.5f : std::exp2 (std::min (p.pitchSt, 12.0f) / 12.0f);
}


namespace
{
// Everything process() derives from the snapshot once per call.
struct BlockSetup
{
    int mode;
    float depth;      // modulation depth in samples
    float wowStep;    // LFO phase increments per sample
    float flutterStep;
    int driftPeriod;  // samples between random drift targets
    bool pingPong;
    float desiredL;   // glide targets in samples
    float desiredR;
    float panL, panR;
    float holdTarget;
    float fbAmt;
    bool multiHead;
    float mh;         // Multi-Head's extra loop gain
    float maxRead;    // longest read delay the lines allow
    bool reverse;
    float reverseMaxWindow;
    bool lofi;
    float driveGain;
    bool diffuse;
    float diffuseAmount;
    bool pitchActive;
    bool pitchUp;
    float pitchStep;
};

// The per-sample control values of one chunk, worked out ahead of the audio because
// none of them depends on it: the audio loop only reads them.
struct ChunkControls
{
    bool holding;                       // false: the hold amount is 0 throughout
    float hold[kChunk];                 // smoothed hold amount
    float curL[kChunk], curR[kChunk];   // glided delays
    float inputL[kChunk], inputR[kChunk]; // what each line takes from the input
    ReadPlan tap;                       // the main read of each line
    ReadPlan midTap, shortTap;          // Multi-Head's heads at 2/3 and 1/3 of the delay
    ReadPlan reverseHead[2];            // the reverse stage's two heads
    float reverseWeight[2][2][kChunk];  // and their sin^2 windows: head, side, sample
    ReadPlan pitchHead[2];
    float pitchWeight[2][2][kChunk];
};

// x <- x + (target - x) * coeff for each sample, storing every value. Once a step leaves
// x unchanged (settled, or stalled at float resolution) every later step would too, so
// the rest is filled in without the arithmetic.
void smoothInto (float& state, float target, float coeff, float* out, int len)
{
    float x = state;
    int j = 0;
    for (; j < len; ++j)
    {
        const float next = x + (target - x) * coeff;
        if (next == x)
            break;
        x = next;
        out[j] = x;
    }
    for (; j < len; ++j)
        out[j] = x;
    state = x;
}

// The characters' modulation shapes.
enum class Shape
{
    slowSines,  // Digital
    fastSines,  // Analog
    wowFlutter, // Tape, Multi-Head
    driftOnly   // Lo-Fi
};

// One chunk of the modulation waveform, advancing the LFO phases and the random drift.
template <Shape shape>
KAVRO_NOINLINE void modulate (Engine& e, const BlockSetup& b, int len, float* modL, float* modR)
{
    // The phases sit in the lanes as wow, flutter, wow, flutter, so one sine evaluation
    // serves all four of Tape's sines.
    Stereo phase = Stereo { e.lfoPhase[0], e.lfoPhase[1], e.lfoPhase[0], e.lfoPhase[1] };
    const Stereo step = Stereo { b.wowStep, b.flutterStep, b.wowStep, b.flutterStep };
    Stereo drift = pair (e.drift[0], e.drift[1]);
    Stereo target = pair (e.driftTarget[0], e.driftTarget[1]);
    int countdown = e.driftCountdown;
    uint32_t rng = e.rng;
    // Digital and Analog run a sine at 0.5 and 1.6 times the wow rate from a phase of
    // their own, so it never restarts mid-cycle: a restart would jump the read head
    // by up to twice the depth and click on sustained sound.
    float sinePhase = e.sinePhase;
    const float sineStep = b.wowStep * (shape == Shape::fastSines ? 1.6f : 0.5f);
    for (int j = 0; j < len;)
    {
        // New random targets are drawn when the countdown runs out; the samples up to
        // then only count down, so they run as one stretch.
        int run;
        if (countdown >= 2)
        {
            run = std::min (len - j, countdown - 1);
            countdown -= run;
        }
        else
        {
            // Two steps of a 32-bit linear congruential generator; the top 23 bits of
            // each become a target in -1 ... 1.
            const uint32_t x1 = 1664525u * rng + 1013904223u;
            const uint32_t x2 = 1664525u * x1 + 1013904223u;
            rng = x2;
            target = pair ((float) (x1 >> 9), (float) (x2 >> 9)) / 8388607.0f * 2.0f - 1.0f;
            countdown = b.driftPeriod;
            run = 1;
        }

        for (const int end = j + run; j < end; ++j)
        {
            phase = wrapPhase (phase + step);
            drift += (target - drift) * 0.0008f;

            Stereo mod;
            if (shape == Shape::wowFlutter)
            {
                // The right side leads by 0.4 rad in wow and 1.1 rad in flutter.
                const Stereo s = fastSin (kTwoPi * phase + Stereo { 0.0f, 0.0f, 0.4f, 1.1f });
                const Stereo w = s * Stereo { 0.8f, 0.2f, 0.8f, 0.2f };
                const Stereo sums = w + __builtin_shufflevector (w, w, 1, 0, 3, 2); // w0 + w1, w2 + w3
                mod = __builtin_shufflevector (sums, sums, 0, 2, 2, 2) + 0.3f * drift;
            }
            else if (shape == Shape::driftOnly)
                mod = 1.5f * drift;
            else
            {
                // The right side leads by 1.57 rad.
                sinePhase += sineStep;
                sinePhase -= sinePhase >= 1.0f ? 1.0f : 0.0f;
                const float a = sinePhase * kTwoPi;
                mod = fastSin (pair (a, a + 1.57f));
            }
            modL[j] = mod[0];
            modR[j] = mod[1];
        }
    }
    e.lfoPhase[0] = phase[0];
    e.lfoPhase[1] = phase[1];
    e.sinePhase = sinePhase;
    e.drift[0] = drift[0];
    e.drift[1] = drift[1];
    e.driftTarget[0] = target[0];
    e.driftTarget[1] = target[1];
    e.driftCountdown = countdown;
    e.rng = rng;
}

// Chunk loops over four samples at a time run up to here; the arrays they read are
// padded with copies of their last valid value so the spare lanes stay finite.
inline int roundUp4 (int len) { return (len + 3) & ~3; }
inline void padTail (float* a, int len)
{
    for (int j = len; j < roundUp4 (len); ++j)
        a[j] = a[len - 1];
}

// The window shape of both heads of a two-head stage.
inline void planWeights (float (*weight)[2][kChunk], int side, int j, Vec4 p1, Vec4 p2)
{
    const Vec4 s1 = sinHalfTurn (p1);
    const Vec4 s2 = sinHalfTurn (p2);
    store4 (&weight[0][side][j], s1 * s1);
    store4 (&weight[1][side][j], s2 * s2);
}

// The reverse stage's heads for one side. Each head's read delay grows by two samples per
// sample while the write position moves on by one, so it plays the audio before its
// window backwards at normal speed; the window follows the side's delay.
void planReverse (ReverseLine& rev, int side, const float* cur, float maxWindow, int len, ChunkControls& c)
{
    float phases[kChunk], windows[kChunk];
    float phase = rev.phase;
    for (int j = 0; j < len; ++j)
    {
        windows[j] = std::max (64.0f, std::min (maxWindow, cur[j]));
        phase += 1.0f / windows[j];
        if (phase >= 1.0f)
            phase -= 1.0f;
        phases[j] = phase;
    }
    rev.phase = phase;
    padTail (phases, len);
    padTail (windows, len);

    const int firstWrite = rev.write + 1;
    for (int j = 0; j < len; j += 4)
    {
        const Vec4 p1 = load4 (&phases[j]);
        const Vec4 p2 = wrapPhase (p1 + 0.5f);
        const Vec4 window = load4 (&windows[j]);
        c.reverseHead[0].set4 (side, j, firstWrite, rev.mask, 2.0f * p1 * window + 2.0f);
        c.reverseHead[1].set4 (side, j, firstWrite, rev.mask, 2.0f * p2 * window + 2.0f);
        planWeights (c.reverseWeight, side, j, p1, p2);
    }
}

// The pitch shifter's heads for one side: two heads sweep their delay across the window
// at the ratio's speed, half a window apart.
void planPitch (PitchLine& pl, int side, const BlockSetup& b, int len, ChunkControls& c)
{
    float phases[kChunk];
    float phase = pl.phase;
    for (int j = 0; j < len; ++j)
    {
        phase += b.pitchStep;
        if (phase >= 1.0f)
            phase -= 1.0f;
        phases[j] = phase;
    }
    pl.phase = phase;
    padTail (phases, len);

    const int firstWrite = pl.write + 1;
    for (int j = 0; j < len; j += 4)
    {
        const Vec4 p1 = load4 (&phases[j]);
        const Vec4 p2 = wrapPhase (p1 + 0.5f);
        // Shifting up, the delay shrinks as the phase grows; shifting down, it grows.
        const Vec4 q1 = b.pitchUp ? 1.0f - p1 : p1;
        const Vec4 q2 = b.pitchUp ? 1.0f - p2 : p2;
        c.pitchHead[0].set4 (side, j, firstWrite, pl.mask, q1 * pl.window + 2.0f);
        c.pitchHead[1].set4 (side, j, firstWrite, pl.mask, q2 * pl.window + 2.0f);
        planWeights (c.pitchWeight, side, j, p1, p2);
    }
}

KAVRO_NOINLINE void advanceControls (Engine& e, const BlockSetup& b, const float* inL, const float* inR, int len, ChunkControls& c)
{
    // Hold smoothing and glide.
    c.holding = e.holdMix != 0.0f || b.holdTarget != 0.0f;
    if (c.holding)
        smoothInto (e.holdMix, b.holdTarget, 0.002f, c.hold, len);
    smoothInto (e.delayCur[0], b.desiredL, e.glide, c.curL, len);
    smoothInto (e.delayCur[1], b.desiredR, e.glide, c.curR, len);

    // While holding, new input fades out. Ping-Pong feeds the input to the left line
    // only, as a mono sum.
    const float* xL = inL;
    const float* xR = inR;
    float heldL[kChunk], heldR[kChunk];
    if (c.holding)
    {
        for (int j = 0; j < len; ++j)
        {
            heldL[j] = inL[j] * (1.0f - c.hold[j]);
            heldR[j] = inR[j] * (1.0f - c.hold[j]);
        }
        xL = heldL;
        xR = heldR;
    }
    if (b.pingPong)
        for (int j = 0; j < len; ++j)
            c.inputL[j] = (xL[j] + xR[j]) * 0.5f;
    else
        for (int j = 0; j < len; ++j)
        {
            c.inputL[j] = xL[j];
            c.inputR[j] = xR[j];
        }

    float modL[kChunk], modR[kChunk];
    switch (b.mode)
    {
        case 1:
        case 3: modulate<Shape::wowFlutter> (e, b, len, modL, modR); break;
        case 2: modulate<Shape::fastSines> (e, b, len, modL, modR); break;
        case 4: modulate<Shape::driftOnly> (e, b, len, modL, modR); break;
        default: modulate<Shape::slowSines> (e, b, len, modL, modR); break;
    }

    // The read head trails the write head by at least two samples so the Hermite window
    // is always written, and never reaches the oldest samples of the line. Both lines have
    // the same size and advance together; sample j reads once its own write is done.
    const int mask = e.lineL.mask;
    const int firstWrite = e.lineL.write + 1;
    padTail (modL, len);
    padTail (modR, len);
    padTail (c.curL, len);
    padTail (c.curR, len);
    const Vec4 lowest = splat (2.0f), highest = splat (b.maxRead);
    for (int side = 0; side < 2; ++side)
    {
        const float* mod = side == 0 ? modL : modR;
        const float* cur = side == 0 ? c.curL : c.curR;
        for (int j = 0; j < len; j += 4)
        {
            const Vec4 d = minOf (highest, maxOf (lowest, (load4 (&mod[j]) + 1.0f) * b.depth + load4 (&cur[j]) + 2.0f));
            c.tap.set4 (side, j, firstWrite, mask, d);
            if (b.multiHead)
            {
                c.midTap.set4 (side, j, firstWrite, mask, maxOf (lowest, d * 2.0f / 3.0f));
                c.shortTap.set4 (side, j, firstWrite, mask, maxOf (lowest, d / 3.0f));
            }
        }
    }

    if (b.reverse)
    {
        planReverse (e.revL, 0, c.curL, b.reverseMaxWindow, len, c);
        planReverse (e.revR, 1, c.curR, b.reverseMaxWindow, len, c);
    }
    if (b.pitchActive)
    {
        planPitch (e.pitchL, 0, b, len, c);
        planPitch (e.pitchR, 1, b, len, c);
    }
}

// A ring buffer pair that advances together (the two sides of a stage), held in locals
// for a chunk.
struct RingPair
{
    float* left;
    float* right;
    int mask;
    int write;

    template <typename LineType>
    RingPair (LineType& l, LineType& r) : left (l.buf.data()), right (r.buf.data()), mask (l.mask), write (l.write)
    {
    }

    void push (Stereo x)
    {
        left[write] = x[0];
        right[write] = x[1];
        write = (write + 1) & mask;
    }

    Stereo read (const ReadPlan& plan, int j) const { return dly::read (left, right, mask, plan, j); }
};

// The diffusion stages in locals for a chunk: four Schroeder all-passes in series per
// side (stages 0 ... 3 left, 4 ... 7 right). All eight have the same size and advance
// together, so one write position serves them all.
struct Diffuser
{
    float* left[4];
    float* right[4];
    int delayL[4], delayR[4];
    int mask;
    int write;
    Stereo g[4];

    explicit Diffuser (Allpass* stages) : mask (stages[0].mask), write (stages[0].write)
    {
        for (int s = 0; s < 4; ++s)
        {
            left[s] = stages[s].buf.data();
            right[s] = stages[s + 4].buf.data();
            delayL[s] = stages[s].delay;
            delayR[s] = stages[s + 4].delay;
            g[s] = pair (stages[s].g, stages[s + 4].g);
        }
    }

    Stereo process (Stereo x)
    {
        for (int s = 0; s < 4; ++s)
        {
            const Stereo delayed = pair (left[s][(write - delayL[s]) & mask], right[s][(write - delayR[s]) & mask]);
            const Stereo u = x - g[s] * delayed;
            left[s][write] = u[0];
            right[s][write] = u[1];
            x = u * g[s] + delayed;
        }
        write = (write + 1) & mask;
        return x;
    }

    void storeWrite (Allpass* stages) const
    {
        for (int s = 0; s < 8; ++s)
            stages[s].write = write;
    }
};

// Appends a chunk's samples to a ring buffer, in at most two runs.
void append (std::vector<float>& buf, int mask, int& write, const float* from, int len)
{
    for (int j = 0; j < len;)
    {
        const int run = std::min (len - j, mask + 1 - write);
        std::copy (from + j, from + j + run, buf.data() + write);
        j += run;
        write = (write + run) & mask;
    }
}

// The audio of one chunk, sample by sample: the feedback of one sample enters the next.
// Plain settings (one head, no reverse, Lo-Fi, diffusion or pitch shift) run a copy of
// the loop compiled without those stages, and chunks without any hold one without the
// hold arithmetic (which would multiply by 1 and add 0); Ping-Pong's crossed routing is
// compiled in too.
template <bool withStages, bool holding, bool pingPong>
KAVRO_NOINLINE void runAudio (Engine& e, const BlockSetup& b, const ChunkControls& c, float* outL, float* outR, int len)
{
    const Stereo driveGain = splat (b.driveGain);
    const float fbAmt = b.fbAmt;
    const Stereo mh = splat (b.mh);
    const Stereo diffuseAmount = splat (b.diffuseAmount);
    // Multi-Head: the shortest head dominates on the left, the longest on the right.
    const Stereo weightLong = pair (0.35f, 0.85f);
    const Stereo weightMid = splat (0.6f);
    const Stereo weightShort = pair (0.85f, 0.35f);

    StereoSvf hp (e.hpL, e.hpR), lp (e.lpL, e.lpR), colour (e.colorL, e.colorR);
    float* bufL = e.lineL.buf.data();
    float* bufR = e.lineR.buf.data();
    const int mask = e.lineL.mask;
    int write = e.lineL.write;
    RingPair reverse (e.revL, e.revR);
    RingPair pitch (e.pitchL, e.pitchR);
    Diffuser diffuser (e.diff);
    Stereo feedback = pair (e.fb[0], e.fb[1]);
    float yL[kChunk], yR[kChunk];

    for (int j = 0; j < len; ++j)
    {
        if (pingPong)
        {
            // Every repeat crosses sides.
            bufL[write] = c.inputL[j] + feedback[1];
            bufR[write] = feedback[0];
        }
        else
        {
            bufL[write] = c.inputL[j] + feedback[0];
            bufR[write] = c.inputR[j] + feedback[1];
        }
        write = (write + 1) & mask;

        Stereo r = read (bufL, bufR, mask, c.tap, j);
        if (withStages && b.multiHead)
            r = 0.62f * (weightLong * r + weightMid * read (bufL, bufR, mask, c.midTap, j)
                         + weightShort * read (bufL, bufR, mask, c.shortTap, j));

        if (withStages && b.reverse)
        {
            // Two heads half a window apart whose sin^2 windows sum to one.
            reverse.push (r);
            r = reverse.read (c.reverseHead[0], j) * pair (c.reverseWeight[0][0][j], c.reverseWeight[0][1][j])
                + reverse.read (c.reverseHead[1], j) * pair (c.reverseWeight[1][0][j], c.reverseWeight[1][1][j]);
        }

        Stereo v = hp.tick (r).high;
        v = lp.tick (v).low;
        v = colour.tick (v).low;
        if (withStages && b.lofi)
            v = pair (lofiStage (v[0], e.lofiCount[0], e.lofiHeld[0]), lofiStage (v[1], e.lofiCount[1], e.lofiHeld[1]));
        v = fastTanh (v * driveGain) / driveGain;

        // Held, the loop bypasses the tone chain so the frozen content neither darkens
        // nor distorts from pass to pass, and the loop gain rises to one.
        Stereo y = v;
        float fbEff = fbAmt;
        if (holding)
        {
            const float holdNow = c.hold[j];
            y = v + (r - v) * holdNow;
            fbEff = fbAmt + (1.0f - fbAmt) * holdNow;
        }

        if (withStages)
        {
            if (b.diffuse)
                y = y + (diffuser.process (y) - y) * diffuseAmount;
            // The pitch buffers are written even at unity ratio, so switching the shift on
            // finds the recent repeats.
            pitch.push (y);
            if (b.pitchActive)
                y = pitch.read (c.pitchHead[0], j) * pair (c.pitchWeight[0][0][j], c.pitchWeight[0][1][j])
                    + pitch.read (c.pitchHead[1], j) * pair (c.pitchWeight[1][0][j], c.pitchWeight[1][1][j]);
        }

        feedback = limit (withStages ? y * fbEff * mh : y * fbEff); // mh is 1 without stages
        yL[j] = y[0];
        yR[j] = y[1];
    }

    e.lineL.write = e.lineR.write = write;
    e.fb[0] = feedback[0];
    e.fb[1] = feedback[1];
    hp.storeStates (e.hpL, e.hpR);
    lp.storeStates (e.lpL, e.lpR);
    colour.storeStates (e.colorL, e.colorR);

    // The outputs, balanced by the pan gains; the feedback was taken before.
    for (int j = 0; j < len; ++j)
        outL[j] = yL[j] * b.panL;
    for (int j = 0; j < len; ++j)
        outR[j] = yR[j] * b.panR;

    if (withStages)
    {
        if (b.reverse)
            e.revL.write = e.revR.write = reverse.write;
        if (b.diffuse)
            diffuser.storeWrite (e.diff);
        e.pitchL.write = e.pitchR.write = pitch.write;
    }
    else
    {
        append (e.pitchL.buf, e.pitchL.mask, e.pitchL.write, yL, len);
        append (e.pitchR.buf, e.pitchR.mask, e.pitchR.write, yR, len);
    }
}

// Picks the copy of the audio loop compiled for the chunk's settings.
void runChunk (Engine& e, const BlockSetup& b, bool withStages, const ChunkControls& c, float* outL, float* outR, int len)
{
    using Loop = void (*) (Engine&, const BlockSetup&, const ChunkControls&, float*, float*, int);
    static constexpr Loop loops[2][2][2] = {
        { { runAudio<false, false, false>, runAudio<false, false, true> },
          { runAudio<false, true, false>, runAudio<false, true, true> } },
        { { runAudio<true, false, false>, runAudio<true, false, true> },
          { runAudio<true, true, false>, runAudio<true, true, true> } },
    };
    loops[withStages][c.holding][b.pingPong](e, b, c, outL, outR, len);
}
} // namespace

void Engine::process (const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (n <= 0)
        return;
    if (lineL.buf.empty()) // not prepared: nothing to play
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        return;
    }

    const Params& p = params;
    const float sr = (float) sampleRate;
    BlockSetup b;
    b.mode = p.mode;

    // Modulation. Modes outside the table take its nearest end.
    static constexpr float baseDepthMs[5] = { 0.0f, 0.35f, 0.6f, 0.45f, 0.25f };
    b.depth = (baseDepthMs[std::clamp (b.mode, 0, 4)] + 3.0f * p.mod) * (0.001f * sr);
    b.wowStep = 0.55f / sr;
    b.flutterStep = 6.3f / sr;
    b.driftPeriod = (int) (sampleRate * 0.05);

    // Stereo layout: a positive offset lengthens only the right delay, a negative one
    // only the left; Wide plays the right side at 1.5 times the left delay.
    const float off = std::clamp (p.offset, -0.5f, 0.5f);
    const float offsetL = 1.0f + std::max (0.0f, -off);
    const float offsetR = 1.0f + std::max (0.0f, off);
    const float wide = p.stereo == 2 ? 1.5f : 1.0f;
    b.pingPong = p.stereo == 1;
    b.desiredL = delayTarget * offsetL;
    b.desiredR = delayTarget * wide * offsetR;
    // The side the wet signal is panned towards stays at unity; the other fades out.
    const float pan = std::clamp (p.pan, -1.0f, 1.0f);
    b.panL = pan <= 0.0f ? 1.0f : 1.0f - pan;
    b.panR = pan >= 0.0f ? 1.0f : 1.0f + pan;

    // Loop gain: the feedback control alone never takes it above 0.98.
    b.holdTarget = p.hold ? 1.0f : 0.0f;
    b.fbAmt = p.feedback < 0.0f ? 0.0f : (p.feedback > 1.0f ? 0.98f : p.feedback * 0.98f);
    b.multiHead = b.mode == 3;
    b.mh = b.multiHead ? 0.85f : 1.0f;
    b.maxRead = (float) ((lineL.mask - 4) - 8);

    // The repeat path's stages.
    b.reverse = p.reverse;
    b.reverseMaxWindow = 0.45f * (float) (revL.mask - 4);
    b.lofi = b.mode == 4;
    b.driveGain = 3.0f * p.drive + (b.mode == 0 ? 0.05f : 0.35f);
    b.diffuseAmount = std::clamp (p.diffuse, 0.0f, 1.0f);
    b.diffuse = b.diffuseAmount > 0.001f;
    b.pitchActive = std::fabs (pitchRatio - 1.0f) >= 0.0001f;
    b.pitchUp = pitchRatio > 1.0f;
    b.pitchStep = std::fabs (1.0f - pitchRatio) / pitchL.window;
    const bool withStages = b.multiHead || b.reverse || b.lofi || b.diffuse || b.pitchActive;

    ChunkControls controls;
    for (int start = 0; start < n; start += kChunk)
    {
        const int len = std::min (kChunk, n - start);
        advanceControls (*this, b, inL + start, inR + start, len, controls);
        runChunk (*this, b, withStages, controls, outL + start, outR + start, len);
    }
}
} // namespace dly
