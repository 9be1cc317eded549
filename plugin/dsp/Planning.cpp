// The control pass of each chunk: everything per sample that does not depend on the
// audio (hold, glide, modulation, every read position and window, ramps and fades) is
// worked out here, mostly four samples per vector, before the audio loop reads it.
#include "dsp/Chunk.h"

#include <algorithm>
#include <cmath>

namespace dly
{
namespace
{
constexpr float kTwoPi = 6.2831855f;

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

// The delay's glide, x <- x + (target - x) * coeff per sample, storing every value as
// a read delay. The state is a double: in single precision each step falls below the
// resolution of a long delay a few samples short of the target (up to ~4 samples at
// 375 ms with the slow glide) and the glide would stall there for good, so an echo set
// live would never land where the same setting lands from a fresh start. Within a
// ten-thousandth of a sample of a still target it lands on it exactly.
void glideInto (double& state, float target, float coeff, float* out, int len)
{
    constexpr double kLanded = 1.0e-4;
    const double t = target, c = coeff;
    double x = state;
    int j = 0;
    for (; j < len && x != t; ++j)
    {
        x += (t - x) * c;
        if (std::abs (t - x) < kLanded)
            x = t;
        out[j] = (float) x;
    }
    for (; j < len; ++j)
        out[j] = target;
    state = x;
}

// The same towards a target that moves sample by sample.
void glideInto (double& state, const float* target, float coeff, float* out, int len)
{
    const double c = coeff;
    double x = state;
    for (int j = 0; j < len; ++j)
    {
        x += ((double) target[j] - x) * c;
        out[j] = (float) x;
    }
    state = x;
}

// The state of the wow and flutter LFOs and the random drift.
struct Modulator
{
    Stereo phase;       // wow, flutter, wow, flutter
    Stereo drift, target;
    int countdown;
    uint32_t rng;
    float sinePhase;

    explicit Modulator (const Engine& e)
        : phase (Stereo { e.lfoPhase[0], e.lfoPhase[1], e.lfoPhase[0], e.lfoPhase[1] }),
          drift (pair (e.drift[0], e.drift[1])), target (pair (e.driftTarget[0], e.driftTarget[1])),
          countdown (e.driftCountdown), rng (e.rng), sinePhase (e.sinePhase)
    {
    }

    void store (Engine& e) const
    {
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
};

// One chunk of a character's modulation waveform, advancing the LFO phases and the drift.
template <Shape shape>
KAVRO_NOINLINE void modulate (Modulator& m, const ChunkSetup& s, int len, float* modL, float* modR)
{
    // The phases sit in the lanes as wow, flutter, wow, flutter, so one sine evaluation
    // serves all four of Tape's sines.
    Stereo phase = m.phase;
    const Stereo step = Stereo { s.wowStep, s.flutterStep, s.wowStep, s.flutterStep };
    Stereo drift = m.drift;
    Stereo target = m.target;
    int countdown = m.countdown;
    uint32_t rng = m.rng;
    // Digital and Analog run a sine at 0.5 and 1.6 times the wow rate from a phase of
    // their own, so it never restarts mid-cycle: a restart would jump the read head
    // by up to twice the depth and click on sustained sound.
    float sinePhase = m.sinePhase;
    const float sineStep = s.wowStep * (shape == Shape::fastSines ? 1.6f : 0.5f);
    const float smoothing = s.driftSmoothing; // in a register: the stores below might alias s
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
            countdown = s.driftPeriod;
            run = 1;
        }

        for (const int end = j + run; j < end; ++j)
        {
            phase = wrapPhase (phase + step);
            drift += (target - drift) * smoothing;

            Stereo mod;
            if (shape == Shape::wowFlutter)
            {
                // The right side leads by 0.4 rad in wow and 1.1 rad in flutter.
                const Stereo sn = fastSin (kTwoPi * phase + Stereo { 0.0f, 0.0f, 0.4f, 1.1f });
                const Stereo w = sn * Stereo { 0.8f, 0.2f, 0.8f, 0.2f };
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
    m.phase = phase;
    m.sinePhase = sinePhase;
    m.drift = drift;
    m.target = target;
    m.countdown = countdown;
    m.rng = rng;
}

void modulateAs (Shape shape, Modulator& m, const ChunkSetup& s, int len, float* modL, float* modR)
{
    switch (shape)
    {
        case Shape::wowFlutter: modulate<Shape::wowFlutter> (m, s, len, modL, modR); break;
        case Shape::fastSines: modulate<Shape::fastSines> (m, s, len, modL, modR); break;
        case Shape::driftOnly: modulate<Shape::driftOnly> (m, s, len, modL, modR); break;
        case Shape::slowSines: modulate<Shape::slowSines> (m, s, len, modL, modR); break;
    }
}

} // namespace

void advanceModulation (Engine& e, const ChunkSetup& s, int samples)
{
    float modL[kChunk], modR[kChunk];
    Modulator m (e);
    for (int done = 0; done < samples; done += kChunk)
        modulateAs (s.now.shape, m, s, std::min (kChunk, samples - done), modL, modR);
    m.store (e);
}

namespace
{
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
void planReverse (ReverseLine& rev, int side, const float* cur, float minWindow, float maxWindow, int len, ChunkPlan& c)
{
    float phases[kChunk], windows[kChunk];
    float phase = rev.phase;
    for (int j = 0; j < len; ++j)
    {
        windows[j] = std::max (minWindow, std::min (maxWindow, cur[j]));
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

// The pitch shifter's heads for one side at one ratio: two heads sweep their delay
// across the window at the ratio's speed, half a window apart.
void planPitch (const PitchLine& pl, float& phaseState, float ratio, int side, int len, ReadPlan* heads,
                float (*weight)[2][kChunk])
{
    const float step = std::fabs (1.0f - ratio) / pl.window;
    const bool up = ratio > 1.0f;
    float phases[kChunk];
    float phase = phaseState;
    for (int j = 0; j < len; ++j)
    {
        phase += step;
        if (phase >= 1.0f)
            phase -= 1.0f;
        phases[j] = phase;
    }
    phaseState = phase;
    padTail (phases, len);

    const int firstWrite = pl.write + 1;
    for (int j = 0; j < len; j += 4)
    {
        const Vec4 p1 = load4 (&phases[j]);
        const Vec4 p2 = wrapPhase (p1 + 0.5f);
        // Shifting up, the delay shrinks as the phase grows; shifting down, it grows.
        const Vec4 q1 = up ? 1.0f - p1 : p1;
        const Vec4 q2 = up ? 1.0f - p2 : p2;
        heads[0].set4 (side, j, firstWrite, pl.mask, q1 * pl.window + 2.0f);
        heads[1].set4 (side, j, firstWrite, pl.mask, q2 * pl.window + 2.0f);
        planWeights (weight, side, j, p1, p2);
    }
}

// The main heads of one character: the read head trails the write head by at least two
// samples so the Hermite window is always written, and never reaches the oldest samples
// of the line. Each head reads kDriveLatency samples early, since the drive delays by that
// much, unless that would take it closer than two samples. Both lines have the same size
// and advance together; sample j reads once its own write is done. `depth` holds the
// modulation depth per sample, or is null and `fixedDepth` holds it.
void planTaps (const Engine& e, const ChunkSetup& s, const ChunkPlan& c, const Character& ch, const float* modL,
               const float* modR, const float* depth, float fixedDepth, int len, ReadPlan& tap, ReadPlan& midTap,
               ReadPlan& shortTap, float* firstDelay)
{
    const int mask = e.lineL.mask;
    const int firstWrite = e.lineL.write + 1;
    const Vec4 lowest = splat (2.0f), highest = splat (s.maxRead), early = splat ((float) kDriveLatency);
    for (int side = 0; side < 2; ++side)
    {
        const float* mod = side == 0 ? modL : modR;
        const float* cur = side == 0 ? c.curL : c.curR;
        for (int j = 0; j < len; j += 4)
        {
            const Vec4 dep = depth != nullptr ? load4 (&depth[j]) : splat (fixedDepth);
            const Vec4 d = minOf (highest, maxOf (lowest, (load4 (&mod[j]) + 1.0f) * dep + load4 (&cur[j]) + 2.0f));
            if (j == 0)
                firstDelay[side] = d[0];
            tap.set4 (side, j, firstWrite, mask, maxOf (lowest, d - early));
            if (ch.multiHead)
            {
                midTap.set4 (side, j, firstWrite, mask, maxOf (lowest, d * 2.0f / 3.0f - early));
                shortTap.set4 (side, j, firstWrite, mask, maxOf (lowest, d / 3.0f - early));
            }
        }
    }
}

// Reverse only records the taps while it plays. Starting, it takes the taps of the last
// two windows from the main lines, read from where this chunk's first taps read (with
// its heads) on back, so they join the live taps without a seam; only the wow and
// flutter of that stretch differ from what the taps were.
void warmReverse (Engine& e, const ChunkSetup& s, const ChunkPlan& c)
{
    const Line* lines[2] = { &e.lineL, &e.lineR };
    ReverseLine* revs[2] = { &e.revL, &e.revR };
    const float weights[2][3] = { { 0.35f, 0.6f, 0.85f }, { 0.85f, 0.6f, 0.35f } };
    for (int side = 0; side < 2; ++side)
    {
        const Line& line = *lines[side];
        ReverseLine& rev = *revs[side];
        const float window = std::max (s.reverseMinWindow, std::min (s.reverseMaxWindow, (float) e.delayCur[side]));
        const int length = std::min (rev.mask - 8, (int) (2.0f * window) + 8);
        const float d = c.firstDelay[side], early = (float) kDriveLatency;
        const float heads[3] = { std::max (2.0f, d - early), std::max (2.0f, d * 2.0f / 3.0f - early),
                                 std::max (2.0f, d / 3.0f - early) };
        const int count = s.now.multiHead ? 3 : 1;
        // The tap of the sample k before this chunk's first, read the way that one will be.
        auto tapBefore = [&] (int k)
        {
            float sum = 0.0f;
            for (int h = 0; h < count; ++h)
            {
                const int n = (int) heads[h];
                const float t = heads[h] - (float) n;
                const float newer = line.buf[(size_t) ((line.write - k - n) & line.mask)];
                const float older = line.buf[(size_t) ((line.write - k - n - 1) & line.mask)];
                const float v = newer + (older - newer) * t;
                sum += count == 1 ? v : weights[side][h] * v;
            }
            return count == 1 ? sum : 0.62f * sum;
        };
        for (int k = 1; k <= length; ++k)
            rev.buf[(size_t) ((rev.write - k) & rev.mask)] = tapBefore (k);
    }
}

// A ramp's values for the chunk, or its value throughout when it does not move.
void planRamp (Ramp& r, float* out, int len)
{
    if (r.moving())
        r.fill (out, len);
    else
        std::fill (out, out + len, r.value);
}

// The filters' coefficients for each sample from their prewarped cutoff and damping,
// computed as dly::applyDesign does, so a ramp ends on exactly the designed values. Any
// positive tangent and damping make a stable filter, so every step on the way is one.
void planFilter (Ramp& g, Ramp& damping, const Svf& designed, int len, float* a1, float* a2, float* a3, float* k)
{
    planRamp (damping, k, len);
    if (! g.moving() && ! damping.moving())
    {
        std::fill (a1, a1 + len, designed.a1);
        std::fill (a2, a2 + len, designed.a2);
        std::fill (a3, a3 + len, designed.a3);
        return;
    }
    float gs[kChunk];
    planRamp (g, gs, len);
    for (int j = 0; j < len; ++j)
    {
        a1[j] = 1.0f / ((gs[j] + k[j]) * gs[j] + 1.0f);
        a2[j] = a1[j] * gs[j];
        a3[j] = a2[j] * gs[j];
    }
}
} // namespace

void planChunk (Engine& e, const ChunkSetup& s, const float* inL, const float* inR, int len, ChunkPlan& c)
{
    c.setup = s;
    c.len = len;
    const bool fading = s.modeFade || s.routeFade || s.reverseFade || s.pitchFade;

    // Hold smoothing and glide; the glide follows its target's ramp while that moves.
    c.holding = e.holdMix != 0.0f || s.holdTarget != 0.0f;
    if (c.holding)
        smoothInto (e.holdMix, s.holdTarget, e.rates.holdFade, c.hold, len);
    else if (s.ramping || fading)
        std::fill (c.hold, c.hold + len, 0.0f);
    if (e.desiredL.moving() || e.desiredR.moving())
    {
        float targetL[kChunk], targetR[kChunk];
        planRamp (e.desiredL, targetL, len);
        planRamp (e.desiredR, targetR, len);
        glideInto (e.delayCur[0], targetL, e.glide, c.curL, len);
        glideInto (e.delayCur[1], targetR, e.glide, c.curR, len);
    }
    else
    {
        glideInto (e.delayCur[0], e.desiredL.value, e.glide, c.curL, len);
        glideInto (e.delayCur[1], e.desiredR.value, e.glide, c.curR, len);
    }

    // While holding, new input fades out. Ping-Pong feeds the input to the left line
    // only, as a mono sum; a change of routing crosses over from one to the other.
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
    if (s.routeFade)
    {
        e.routeFade.fill (c.cross, len);
        if (! s.pingPong)
            for (int j = 0; j < len; ++j)
                c.cross[j] = 1.0f - c.cross[j];
        for (int j = 0; j < len; ++j)
        {
            c.inputL[j] = xL[j] + ((xL[j] + xR[j]) * 0.5f - xL[j]) * c.cross[j];
            c.inputR[j] = xR[j] * (1.0f - c.cross[j]);
        }
    }
    else if (s.pingPong)
    {
        for (int j = 0; j < len; ++j)
            c.inputL[j] = (xL[j] + xR[j]) * 0.5f;
        if (fading)
        {
            std::fill (c.inputR, c.inputR + len, 0.0f);
            std::fill (c.cross, c.cross + len, 1.0f);
        }
    }
    else
    {
        for (int j = 0; j < len; ++j)
        {
            c.inputL[j] = xL[j];
            c.inputR[j] = xR[j];
        }
        if (fading)
            std::fill (c.cross, c.cross + len, 0.0f);
    }

    // Modulation: the outgoing character's from a copy of the LFO state, so both read
    // the same wow, flutter and drift, with a sine phase of its own.
    float modL[kChunk], modR[kChunk], modFromL[kChunk], modFromR[kChunk];
    Modulator m (e);
    if (s.modeFade)
    {
        Modulator copy = m;
        copy.sinePhase = e.sinePhaseFrom;
        modulateAs (s.from.shape, copy, s, len, modFromL, modFromR);
        e.sinePhaseFrom = copy.sinePhase;
        padTail (modFromL, len);
        padTail (modFromR, len);
    }
    modulateAs (s.now.shape, m, s, len, modL, modR);
    m.store (e);
    padTail (modL, len);
    padTail (modR, len);
    padTail (c.curL, len);
    padTail (c.curR, len);

    // The heads, with the depth moving sample by sample while the mod control moves.
    float depth[kChunk], depthFrom[kChunk];
    const bool depthMoves = e.modRamp.moving();
    if (depthMoves)
    {
        float mod[kChunk];
        e.modRamp.fill (mod, len);
        padTail (mod, len);
        for (int j = 0; j < roundUp4 (len); ++j)
        {
            depth[j] = (s.now.baseDepthMs + 3.0f * mod[j]) * s.depthScale;
            depthFrom[j] = (s.from.baseDepthMs + 3.0f * mod[j]) * s.depthScale;
        }
    }
    const float mod = e.modRamp.value;
    float firstFrom[2];
    planTaps (e, s, c, s.now, modL, modR, depthMoves ? depth : nullptr, (s.now.baseDepthMs + 3.0f * mod) * s.depthScale,
              len, c.tap, c.midTap, c.shortTap, c.firstDelay);
    if (s.modeFade)
        planTaps (e, s, c, s.from, modFromL, modFromR, depthMoves ? depthFrom : nullptr,
                  (s.from.baseDepthMs + 3.0f * mod) * s.depthScale, len, c.tapFrom, c.midTapFrom, c.shortTapFrom,
                  firstFrom);

    if (s.reverse && ! e.reverseLive)
        warmReverse (e, s, c);
    e.reverseLive = s.reverse;
    if (s.reverse)
    {
        planReverse (e.revL, 0, c.curL, s.reverseMinWindow, s.reverseMaxWindow, len, c);
        planReverse (e.revR, 1, c.curR, s.reverseMinWindow, s.reverseMaxWindow, len, c);
    }
    if (s.pitchActive)
    {
        planPitch (e.pitchL, e.pitchL.phase, e.pitchPlaying, 0, len, c.pitchHead, c.pitchWeight);
        planPitch (e.pitchR, e.pitchR.phase, e.pitchPlaying, 1, len, c.pitchHead, c.pitchWeight);
    }
    if (s.pitchFromActive)
    {
        planPitch (e.pitchL, e.pitchL.fromPhase, e.pitchFrom, 0, len, c.pitchHeadFrom, c.pitchWeightFrom);
        planPitch (e.pitchR, e.pitchR.fromPhase, e.pitchFrom, 1, len, c.pitchHeadFrom, c.pitchWeightFrom);
    }

    // The incoming sides' weights.
    if (s.modeFade)
        e.modeFade.fill (c.modeIn, len);
    if (s.reverseFade)
    {
        e.reverseFade.fill (c.reverseIn, len);
        if (! e.reversePlaying)
            for (int j = 0; j < len; ++j)
                c.reverseIn[j] = 1.0f - c.reverseIn[j];
    }
    if (s.pitchFade)
        e.pitchFade.fill (c.pitchIn, len);

    // The values the audio loop reads sample by sample while something moves.
    if (s.ramping || fading)
    {
        planFilter (e.hpG, e.hpK, e.hpL, len, c.hpA1, c.hpA2, c.hpA3, c.hpK);
        planFilter (e.lpG, e.lpK, e.lpL, len, c.lpA1, c.lpA2, c.lpA3, c.lpK);
        planRamp (e.lpMix, c.lpMix, len);

        float drive[kChunk];
        planRamp (e.driveRamp, drive, len);
        for (int j = 0; j < len; ++j)
        {
            c.drive[j] = 3.0f * drive[j] + s.now.driveOffset;
            c.driveHalfInverse[j] = 0.5f / c.drive[j];
        }
        if (s.modeFade)
            for (int j = 0; j < len; ++j)
            {
                c.driveFrom[j] = 3.0f * drive[j] + s.from.driveOffset;
                c.driveFromHalfInverse[j] = 0.5f / c.driveFrom[j];
            }

        // Held, the loop gain rises to one.
        float fbAmt[kChunk];
        planRamp (e.feedbackRamp, fbAmt, len);
        for (int j = 0; j < len; ++j)
            c.fbEff[j] = fbAmt[j] + (1.0f - fbAmt[j]) * c.hold[j];
        if (s.modeFade)
            for (int j = 0; j < len; ++j)
                c.mh[j] = s.from.mh + (s.now.mh - s.from.mh) * c.modeIn[j];
        else if (fading)
            std::fill (c.mh, c.mh + len, s.now.mh);

        if (s.diffuse)
        {
            planRamp (e.diffuseRamp, c.diffuseAmount, len);
            for (int j = 0; j < len; ++j)
                c.diffuseG[j] = c.diffuseAmount[j] * 0.68f;
        }
    }

    if (s.panMoving)
    {
        float pan[kChunk];
        e.panRamp.fill (pan, len);
        for (int j = 0; j < len; ++j)
        {
            c.panL[j] = 1.0f - std::max (0.0f, pan[j]);
            c.panR[j] = 1.0f + std::min (0.0f, pan[j]);
        }
    }
}
} // namespace dly
