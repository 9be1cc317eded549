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
constexpr int kChunk = 64;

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

// Per-call values of the repeat path.
struct PathSetup
{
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

// Hermite reads of two buffers of the same size, d[0] samples behind the left one's
// newest sample and d[1] behind the right one's.
inline Stereo readPair (const float* bufL, int writeL, const float* bufR, int writeR, int mask, Stereo d)
{
    const StereoInt n = __builtin_convertvector (d, StereoInt);
    const Stereo t = d - __builtin_convertvector (n, Stereo);
    // Position of the oldest of the four samples on each side (age n + 2).
    const int l = (writeL - n[0] - 3) & mask;
    const int r = (writeR - n[1] - 3) & mask;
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

inline void writePair (std::vector<float>& bufL, int& writeL, std::vector<float>& bufR, int& writeR, int mask, Stereo x)
{
    bufL[(size_t) writeL] = x[0];
    bufR[(size_t) writeR] = x[1];
    writeL = (writeL + 1) & mask;
    writeR = (writeR + 1) & mask;
}

inline Stereo wrapPhase (Stereo p) { return p >= 1.0f ? p - 1.0f : p; }

// Two heads half a window apart read the buffer backwards at normal speed: each head's
// delay grows by two samples per sample while the write position moves on by one. Their
// sin^2 windows sum to one, so the splice points are silent.
Stereo reverseStage (ReverseLine& revL, ReverseLine& revR, Stereo r, Stereo delayNow, float maxWindow)
{
    writePair (revL.buf, revL.write, revR.buf, revR.write, revL.mask, r);
    const Stereo window = maxOf (splat (64.0f), minOf (splat (maxWindow), delayNow));
    const Stereo p1 = wrapPhase (pair (revL.phase, revR.phase) + 1.0f / window);
    revL.phase = p1[0];
    revR.phase = p1[1];
    const Stereo p2 = wrapPhase (p1 + 0.5f);
    const float* bufL = revL.buf.data();
    const float* bufR = revR.buf.data();
    const Stereo a = readPair (bufL, revL.write, bufR, revR.write, revL.mask, 2.0f * p1 * window + 2.0f);
    const Stereo b = readPair (bufL, revL.write, bufR, revR.write, revL.mask, 2.0f * p2 * window + 2.0f);
    const Stereo s1 = sinHalfTurn (p1);
    const Stereo s2 = sinHalfTurn (p2);
    return a * (s1 * s1) + b * (s2 * s2);
}

// Four Schroeder all-passes in series per side (stages 0 ... 3 left, 4 ... 7 right),
// crossfaded in by the amount.
Stereo diffusionStage (Allpass* stages, Stereo y, float amount)
{
    Stereo x = y;
    for (int s = 0; s < 4; ++s)
    {
        Allpass& l = stages[s];
        Allpass& r = stages[s + 4];
        const Stereo delayed = pair (l.buf[(size_t) ((l.write - l.delay) & l.mask)],
                                     r.buf[(size_t) ((r.write - r.delay) & r.mask)]);
        const Stereo u = x - pair (l.g, r.g) * delayed;
        writePair (l.buf, l.write, r.buf, r.write, l.mask, u);
        x = u * pair (l.g, r.g) + delayed;
    }
    return y + (x - y) * amount;
}

// Two heads sweep their delay across the window at the pitch ratio's speed, crossfaded
// with complementary sin^2 windows. The buffer is written even at unity ratio so it is
// always current when the shift is switched on.
Stereo pitchStage (PitchLine& pl, PitchLine& pr, Stereo y, const PathSetup& setup)
{
    writePair (pl.buf, pl.write, pr.buf, pr.write, pl.mask, y);
    if (! setup.pitchActive)
        return y;
    const Stereo p1 = wrapPhase (pair (pl.phase, pr.phase) + setup.pitchStep);
    pl.phase = p1[0];
    pr.phase = p1[1];
    const Stereo p2 = wrapPhase (p1 + 0.5f);
    // Shifting up, the delay shrinks as the phase grows; shifting down, it grows.
    const Stereo q1 = setup.pitchUp ? 1.0f - p1 : p1;
    const Stereo q2 = setup.pitchUp ? 1.0f - p2 : p2;
    const Stereo window = pair (pl.window, pr.window);
    const float* bufL = pl.buf.data();
    const float* bufR = pr.buf.data();
    const Stereo a = readPair (bufL, pl.write, bufR, pr.write, pl.mask, q1 * window + 2.0f);
    const Stereo b = readPair (bufL, pl.write, bufR, pr.write, pl.mask, q2 * window + 2.0f);
    const Stereo s1 = sinHalfTurn (p1);
    const Stereo s2 = sinHalfTurn (p2);
    return a * (s1 * s1) + b * (s2 * s2);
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
    Stereo panGain;
    float holdTarget;
    float fbAmt;
    bool multiHead;
    float mh;         // Multi-Head's extra loop gain
    float maxRead;    // longest read delay the lines allow
    PathSetup path;
};

// The per-sample control values of one chunk, worked out ahead of the audio because
// none of them depends on it.
struct ChunkControls
{
    float hold[kChunk];                // smoothed hold amount
    float curL[kChunk], curR[kChunk];  // glided delays
    float readL[kChunk], readR[kChunk]; // modulated read delays
};

void advanceControls (Engine& e, const BlockSetup& b, int len, ChunkControls& c)
{
    float wow[kChunk], flutter[kChunk], noiseL[kChunk], noiseR[kChunk], modL[kChunk], modR[kChunk];

    // Hold smoothing, LFO phases, random drift and glide: short recurrences, run on
    // local copies of the engine's state.
    float holdMix = e.holdMix;
    float wowPhase = e.lfoPhase[0], flutterPhase = e.lfoPhase[1];
    float driftL = e.drift[0], driftR = e.drift[1];
    float targetL = e.driftTarget[0], targetR = e.driftTarget[1];
    int countdown = e.driftCountdown;
    uint32_t rng = e.rng;
    float curL = e.delayCur[0], curR = e.delayCur[1];
    const float glide = e.glide;
    for (int j = 0; j < len; ++j)
    {
        holdMix += (b.holdTarget - holdMix) * 0.002f;
        c.hold[j] = holdMix;

        wowPhase += b.wowStep;
        if (wowPhase >= 1.0f)
            wowPhase -= 1.0f;
        flutterPhase += b.flutterStep;
        if (flutterPhase >= 1.0f)
            flutterPhase -= 1.0f;
        wow[j] = wowPhase;
        flutter[j] = flutterPhase;

        if (countdown >= 2)
            --countdown;
        else
        {
            // Two steps of a 32-bit linear congruential generator; the top 23 bits of
            // each become a target in -1 ... 1.
            const uint32_t x1 = 1664525u * rng + 1013904223u;
            const uint32_t x2 = 1664525u * x1 + 1013904223u;
            rng = x2;
            targetL = (float) (x1 >> 9) / 8388607.0f * 2.0f - 1.0f;
            targetR = (float) (x2 >> 9) / 8388607.0f * 2.0f - 1.0f;
            countdown = b.driftPeriod;
        }
        driftL += (targetL - driftL) * 0.0008f;
        driftR += (targetR - driftR) * 0.0008f;
        noiseL[j] = driftL;
        noiseR[j] = driftR;

        curL += (b.desiredL - curL) * glide;
        curR += (b.desiredR - curR) * glide;
        c.curL[j] = curL;
        c.curR[j] = curR;
    }
    e.holdMix = holdMix;
    e.lfoPhase[0] = wowPhase;
    e.lfoPhase[1] = flutterPhase;
    e.drift[0] = driftL;
    e.drift[1] = driftR;
    e.driftTarget[0] = targetL;
    e.driftTarget[1] = targetR;
    e.driftCountdown = countdown;
    e.rng = rng;
    e.delayCur[0] = curL;
    e.delayCur[1] = curR;

    // The character's modulation shape. Digital and Analog scale the wrapped wow phase,
    // so their sines restart whenever it wraps.
    switch (b.mode)
    {
        case 1:
        case 3: // wow + flutter + drift
            for (int j = 0; j < len; ++j)
            {
                const float aw = kTwoPi * wow[j];
                const float af = kTwoPi * flutter[j];
                modL[j] = 0.8f * fastSin (aw) + 0.2f * fastSin (af) + 0.3f * noiseL[j];
                modR[j] = 0.8f * fastSin (aw + 0.4f) + 0.2f * fastSin (af + 1.1f) + 0.3f * noiseR[j];
            }
            break;
        case 2: // faster sine pair
            for (int j = 0; j < len; ++j)
            {
                const float a = wow[j] * kTwoPi * 1.6f;
                modL[j] = fastSin (a);
                modR[j] = fastSin (a + 1.57f);
            }
            break;
        case 4: // drift only
            for (int j = 0; j < len; ++j)
            {
                modL[j] = 1.5f * noiseL[j];
                modR[j] = 1.5f * noiseR[j];
            }
            break;
        default: // slow sine pair
            for (int j = 0; j < len; ++j)
            {
                const float a = wow[j] * kTwoPi * 0.5f;
                modL[j] = fastSin (a);
                modR[j] = fastSin (a + 1.57f);
            }
            break;
    }

    // The read head trails the write head by at least two samples so the Hermite window
    // is always written, and never reaches the oldest samples of the line.
    for (int j = 0; j < len; ++j)
    {
        c.readL[j] = std::min (b.maxRead, std::max (2.0f, (modL[j] + 1.0f) * b.depth + c.curL[j] + 2.0f));
        c.readR[j] = std::min (b.maxRead, std::max (2.0f, (modR[j] + 1.0f) * b.depth + c.curR[j] + 2.0f));
    }
}

// The audio of one chunk, sample by sample: the feedback of one sample enters the next.
// Plain settings (one head, no reverse, Lo-Fi, diffusion or pitch shift) run a copy of
// the loop compiled without those stages.
template <bool withStages>
void runAudio (Engine& e, const BlockSetup& b, const ChunkControls& c,
               const float* inL, const float* inR, float* outL, float* outR, int len)
{
    const PathSetup& path = b.path;
    // Multi-Head: the shortest head dominates on the left, the longest on the right.
    const Stereo weightLong = pair (0.35f, 0.85f);
    const Stereo weightMid = splat (0.6f);
    const Stereo weightShort = pair (0.85f, 0.35f);

    StereoSvf hp (e.hpL, e.hpR), lp (e.lpL, e.lpR), colour (e.colorL, e.colorR);
    float* bufL = e.lineL.buf.data();
    float* bufR = e.lineR.buf.data();
    const int mask = e.lineL.mask;
    int write = e.lineL.write; // both lines have the same size and advance together
    Stereo feedback = pair (e.fb[0], e.fb[1]);

    for (int j = 0; j < len; ++j)
    {
        const float holdNow = c.hold[j];
        const float inGain = 1.0f - holdNow;
        const float xL = inL[j] * inGain;
        const float xR = inR[j] * inGain;
        if (b.pingPong)
        {
            // The input enters the left line as a mono sum; every repeat crosses sides.
            bufL[write] = (xL + xR) * 0.5f + feedback[1];
            bufR[write] = feedback[0];
        }
        else
        {
            bufL[write] = xL + feedback[0];
            bufR[write] = xR + feedback[1];
        }
        write = (write + 1) & mask;

        const Stereo d = pair (c.readL[j], c.readR[j]);
        Stereo r;
        if (withStages && b.multiHead)
        {
            const Stereo dMid = maxOf (splat (2.0f), d * 2.0f / 3.0f);
            const Stereo dShort = maxOf (splat (2.0f), d / 3.0f);
            r = 0.62f * (weightLong * readPair (bufL, write, bufR, write, mask, d)
                         + weightMid * readPair (bufL, write, bufR, write, mask, dMid)
                         + weightShort * readPair (bufL, write, bufR, write, mask, dShort));
        }
        else
            r = readPair (bufL, write, bufR, write, mask, d);

        if (withStages && path.reverse)
            r = reverseStage (e.revL, e.revR, r, pair (c.curL[j], c.curR[j]), path.reverseMaxWindow);

        Stereo v = hp.tick (r).high;
        v = lp.tick (v).low;
        v = colour.tick (v).low;
        if (withStages && path.lofi)
            v = pair (lofiStage (v[0], e.lofiCount[0], e.lofiHeld[0]), lofiStage (v[1], e.lofiCount[1], e.lofiHeld[1]));
        v = fastTanh (v * path.driveGain) / path.driveGain;

        // Held, the loop bypasses the tone chain so the frozen content neither darkens
        // nor distorts from pass to pass.
        Stereo y = v + (r - v) * holdNow;
        if (withStages && path.diffuse)
            y = diffusionStage (e.diff, y, path.diffuseAmount);
        if (withStages)
            y = pitchStage (e.pitchL, e.pitchR, y, path);
        else
        {
            // Kept current so switching the shift on finds the recent repeats.
            writePair (e.pitchL.buf, e.pitchL.write, e.pitchR.buf, e.pitchR.write, e.pitchL.mask, y);
        }

        // Held, the loop gain rises to one.
        const float fbEff = b.fbAmt + (1.0f - b.fbAmt) * holdNow;
        feedback = limit (y * fbEff * b.mh);

        const Stereo out = y * b.panGain;
        outL[j] = out[0];
        outR[j] = out[1];
    }

    e.lineL.write = e.lineR.write = write;
    e.fb[0] = feedback[0];
    e.fb[1] = feedback[1];
    hp.storeStates (e.hpL, e.hpR);
    lp.storeStates (e.lpL, e.lpR);
    colour.storeStates (e.colorL, e.colorR);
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
    b.panGain = pair (pan <= 0.0f ? 1.0f : 1.0f - pan, pan >= 0.0f ? 1.0f : 1.0f + pan);

    // Loop gain: the feedback control alone never takes it above 0.98.
    b.holdTarget = p.hold ? 1.0f : 0.0f;
    b.fbAmt = p.feedback < 0.0f ? 0.0f : (p.feedback > 1.0f ? 0.98f : p.feedback * 0.98f);
    b.multiHead = b.mode == 3;
    b.mh = b.multiHead ? 0.85f : 1.0f;
    b.maxRead = (float) ((lineL.mask - 4) - 8);

    PathSetup& path = b.path;
    path.reverse = p.reverse;
    path.reverseMaxWindow = 0.45f * (float) (revL.mask - 4);
    path.lofi = b.mode == 4;
    path.driveGain = 3.0f * p.drive + (b.mode == 0 ? 0.05f : 0.35f);
    path.diffuseAmount = std::clamp (p.diffuse, 0.0f, 1.0f);
    path.diffuse = path.diffuseAmount > 0.001f;
    path.pitchActive = std::fabs (pitchRatio - 1.0f) >= 0.0001f;
    path.pitchUp = pitchRatio > 1.0f;
    path.pitchStep = std::fabs (1.0f - pitchRatio) / pitchL.window;
    const bool withStages = b.multiHead || path.reverse || path.lofi || path.diffuse || path.pitchActive;

    ChunkControls controls;
    for (int start = 0; start < n; start += kChunk)
    {
        const int len = std::min (kChunk, n - start);
        advanceControls (*this, b, len, controls);
        if (withStages)
            runAudio<true> (*this, b, controls, inL + start, inR + start, outL + start, outR + start, len);
        else
            runAudio<false> (*this, b, controls, inL + start, inR + start, outL + start, outR + start, len);
    }
}
} // namespace dly
