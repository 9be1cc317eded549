// The audio pass of each chunk, sample by sample (the feedback of one sample enters the
// next), both channels in the lanes of one register. It only reads the chunk's plan.
#include "dsp/Chunk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <utility>

namespace dly
{
namespace
{
// A left/right pair of filters with coefficients and states in lanes, copied in at the
// start of a chunk and its states copied back at the end.
struct StereoSvf
{
    Stereo a1, a2, a3, k, highMix, ic1eq, ic2eq;

    StereoSvf (const Svf& l, const Svf& r)
        : a1 (pair (l.a1, r.a1)), a2 (pair (l.a2, r.a2)), a3 (pair (l.a3, r.a3)), k (pair (l.k, r.k)),
          highMix (pair (l.highMix, r.highMix)), ic1eq (pair (l.ic1eq, r.ic1eq)), ic2eq (pair (l.ic2eq, r.ic2eq))
    {
    }

    SvfOutput<Stereo> tick (Stereo x) { return svfTick (x, a1, a2, a3, k, ic1eq, ic2eq); }
    // With the coefficients planned for sample j, the same for both sides.
    SvfOutput<Stereo> tick (Stereo x, const float* p1, const float* p2, const float* p3, const float* pk, int j)
    {
        return svfTick (x, splat (p1[j]), splat (p2[j]), splat (p3[j]), splat (pk[j]), ic1eq, ic2eq);
    }
    // The low-pass output, with its share of the high-pass output where the rate calls for it.
    template <bool withHigh>
    Stereo lowPass (Stereo x)
    {
        const auto o = tick (x);
        return withHigh ? o.low + highMix * o.high : o.low;
    }

    void storeStates (Svf& l, Svf& r) const
    {
        l.ic1eq = ic1eq[0];
        r.ic1eq = ic1eq[1];
        l.ic2eq = ic2eq[0];
        r.ic2eq = ic2eq[1];
    }
};

// Sample and hold every `hold` samples (three at 48 kHz; a fraction of one at other rates
// moves the next hold's start), quantised to steps of 1/512 towards zero. Rounded to the
// nearest step, a quiet pattern in the loop could come back a step larger than the loop's
// gain leaves it and circulate at that step for ever (a -58 dBFS whine after the input
// stops); towards zero, the steps never add level and the repeats die away.
float lofiStage (float v, float& count, float& held, float hold)
{
    count += 1.0f;
    if (count >= hold)
    {
        count -= hold;
        held = std::trunc (v * 512.0f) * (1.0f / 512.0f);
    }
    return held;
}

inline Stereo lofi (Stereo v, float* count, float* held, float hold)
{
    return pair (lofiStage (v[0], count[0], held[0], hold), lofiStage (v[1], count[1], held[1], hold));
}

// The drive, in whichever stages its plan chose for the chunk (dsp/Drive.h).
KAVRO_INLINE Stereo driveAs (DriveMode mode, DriveRun& run, int j, Stereo v, Stereo gain, Stereo halfInverse, float twiceMix,
                       float quadMix)
{
    switch (mode)
    {
        case DriveMode::once: return run.process<DriveMode::once> (j, v, gain, halfInverse, twiceMix, quadMix);
        case DriveMode::twice: return run.process<DriveMode::twice> (j, v, gain, halfInverse, twiceMix, quadMix);
        case DriveMode::quadruple: return run.process<DriveMode::quadruple> (j, v, gain, halfInverse, twiceMix, quadMix);
        case DriveMode::blend: break;
    }
    return run.process<DriveMode::blend> (j, v, gain, halfInverse, twiceMix, quadMix);
}

// The hold blend takes the taps as late as the drive delays the repeats. The last
// kDriveLatency taps of a chunk are kept for the next one; `late` holds them and then
// this chunk's. Only the loops that may hold (ramping and fading) keep every tap: after
// the others, the last ones are found again when a hold starts (recoverLateTaps).
struct LateTaps
{
    Stereo late[kChunk + kDriveLatency];

    explicit LateTaps (const Engine& e)
    {
        for (int k = 0; k < kDriveLatency; ++k)
            late[k] = pair (e.lateTaps[k][0], e.lateTaps[k][1]);
    }
    // Keeps sample j's tap and returns the one kDriveLatency samples older.
    Stereo delay (int j, Stereo r)
    {
        late[j + kDriveLatency] = r;
        return late[j];
    }
    void store (Engine& e, int len) const
    {
        e.lateTapsKept = true;
        for (int k = 0; k < kDriveLatency; ++k)
        {
            e.lateTaps[k][0] = late[len + k][0];
            e.lateTaps[k][1] = late[len + k][1];
        }
    }
    // After a chunk that did not store its taps: the last ones again, from `tapAt`.
    template <typename TapAt>
    static void storeAgain (Engine& e, int len, TapAt tapAt)
    {
        e.lateTapsKept = true;
        float kept[kDriveLatency][2];
        for (int k = 0; k < kDriveLatency; ++k)
        {
            const int j = len - kDriveLatency + k;
            const Stereo r = j < 0 ? pair (e.lateTaps[j + kDriveLatency][0], e.lateTaps[j + kDriveLatency][1]) : tapAt (j);
            kept[k][0] = r[0];
            kept[k][1] = r[1];
        }
        std::memcpy (e.lateTaps, kept, sizeof (kept));
    }
};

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

    KAVRO_INLINE Stereo read (const ReadPlan& plan, int j) const { return dly::read (left, right, mask, plan, j); }

    // Two heads half a window apart whose sin^2 windows sum to one.
    KAVRO_INLINE Stereo twoHeads (const ReadPlan* heads, const float (*weight)[2][kChunk], int j) const
    {
        return read (heads[0], j) * pair (weight[0][0][j], weight[0][1][j])
             + read (heads[1], j) * pair (weight[1][0][j], weight[1][1][j]);
    }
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

    Stereo process (Stereo x) { return process (x, g); }
    // With one coefficient for every stage, as planned for a moving amount.
    Stereo process (Stereo x, Stereo coefficient)
    {
        const Stereo all[4] = { coefficient, coefficient, coefficient, coefficient };
        return process (x, all);
    }

    KAVRO_INLINE Stereo process (Stereo x, const Stereo* gs)
    {
        for (int s = 0; s < 4; ++s)
        {
            const Stereo delayed = pair (left[s][(write - delayL[s]) & mask], right[s][(write - delayR[s]) & mask]);
            const Stereo u = x - gs[s] * delayed;
            left[s][write] = u[0];
            right[s][write] = u[1];
            x = u * gs[s] + delayed;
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

// What one character's heads read from the lines for sample j: Multi-Head mixes three,
// the shortest head loudest on the left, the longest on the right.
KAVRO_INLINE Stereo readHeads (const float* bufL, const float* bufR, int mask, bool multiHead, const ReadPlan& tap,
                         const ReadPlan& midTap, const ReadPlan& shortTap, int j)
{
    const Stereo r = read (bufL, bufR, mask, tap, j);
    if (! multiHead)
        return r;
    constexpr auto& w = kMultiHeadWeights;
    return kMultiHeadScale * (pair (w[0][0], w[1][0]) * r + pair (w[0][1], w[1][1]) * read (bufL, bufR, mask, midTap, j)
                              + pair (w[0][2], w[1][2]) * read (bufL, bufR, mask, shortTap, j));
}

// The outputs, balanced by the pan gains; the feedback was taken before.
void writeOutputs (const ChunkSetup& s, const ChunkPlan& c, const float* yL, const float* yR, float* outL, float* outR,
                   int len)
{
    if (s.panMoving)
    {
        for (int j = 0; j < len; ++j)
            outL[j] = yL[j] * c.panL[j];
        for (int j = 0; j < len; ++j)
            outR[j] = yR[j] * c.panR[j];
        return;
    }
    for (int j = 0; j < len; ++j)
        outL[j] = yL[j] * s.panL;
    for (int j = 0; j < len; ++j)
        outR[j] = yR[j] * s.panR;
}

// The audio of one chunk. Plain settings (one head, no reverse, Lo-Fi, diffusion or
// pitch shift) run a copy of the loop compiled without those stages, and chunks where
// nothing moves one that takes its control values as constants (held values would
// multiply by 1 and add 0); Ping-Pong's crossed routing, the drive's stages and the
// low-passes' high-pass share (above 48 kHz) are compiled in too.
template <bool withStages, bool ramping, bool pingPong, DriveMode driveMode, bool highMix>
KAVRO_NOINLINE void runAudio (Engine& e, const ChunkSetup& s, const ChunkPlan& c, float* outL, float* outR, int len)
{
    const Stereo driveGain = splat (s.driveGain);
    const Stereo driveHalfInverse = splat (0.5f / s.driveGain);
    const float fbAmt = s.fbAmt;
    const Stereo mh = splat (s.now.mh);
    const Stereo diffuseAmount = splat (s.diffuseAmount);

    StereoSvf hp (e.hpL, e.hpR), lp (e.lpL, e.lpR), colour (e.colorL, e.colorR);
    float* bufL = e.lineL.buf.data();
    float* bufR = e.lineR.buf.data();
    const int mask = e.lineL.mask;
    int write = e.lineL.write;
    RingPair reverse (e.revL, e.revR);
    RingPair pitch (e.pitchL, e.pitchR);
    Diffuser diffuser (e.diff);
    DriveRun drive (e.drive);
    Stereo feedback = pair (e.fb[0], e.fb[1]);
    float yL[kChunk], yR[kChunk];

    struct NoTaps
    {
        explicit NoTaps (const Engine&) {}
    };
    std::conditional_t<ramping, LateTaps, NoTaps> taps (e);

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

        Stereo r = withStages ? readHeads (bufL, bufR, mask, s.now.multiHead, c.tap, c.midTap, c.shortTap, j)
                              : read (bufL, bufR, mask, c.tap, j);
        if (withStages && s.reverse)
        {
            reverse.push (r);
            r = reverse.twoHeads (c.reverseHead, c.reverseWeight, j);
        }

        Stereo v;
        if (ramping)
        {
            v = hp.tick (r, c.hpA1, c.hpA2, c.hpA3, c.hpK, j).high;
            const auto o = lp.tick (v, c.lpA1, c.lpA2, c.lpA3, c.lpK, j);
            v = highMix ? o.low + splat (c.lpMix[j]) * o.high : o.low;
        }
        else
            v = lp.lowPass<highMix> (hp.tick (r).high);
        v = colour.lowPass<highMix> (v);
        if (withStages && s.now.lofi)
            v = lofi (v, e.lofiCount, e.lofiHeld, s.lofiHold);
        v = drive.process<driveMode> (j, v, ramping ? splat (c.drive[j]) : driveGain,
                                      ramping ? splat (c.driveHalfInverse[j]) : driveHalfInverse, c.twiceMix[j], c.quadMix[j]);

        // Held, the loop bypasses the tone chain so the frozen content neither darkens
        // nor distorts from pass to pass, and the loop gain rises to one.
        Stereo y = v;
        float fbEff = fbAmt;
        if constexpr (ramping)
        {
            y = v + (taps.delay (j, r) - v) * c.hold[j];
            fbEff = c.fbEff[j];
        }

        if (withStages)
        {
            if (s.diffuse)
            {
                if (ramping)
                    y = y + (diffuser.process (y, splat (c.diffuseG[j])) - y) * splat (c.diffuseAmount[j]);
                else
                    y = y + (diffuser.process (y) - y) * diffuseAmount;
            }
            // The pitch buffers are written even at unity ratio, so switching the shift on
            // finds the recent repeats.
            pitch.push (y);
            if (s.pitchActive)
                y = pitch.twoHeads (c.pitchHead, c.pitchWeight, j);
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
    drive.store (e.drive, len);
    if constexpr (ramping)
        taps.store (e, len);
    else if (len < kDriveLatency) // the taps of the chunk before would be needed too
        recoverLateTaps (e, c);
    else
        e.lateTapsKept = false;
    writeOutputs (s, c, yL, yR, outL, outR, len);

    if (withStages)
    {
        if (s.reverse)
            e.revL.write = e.revR.write = reverse.write;
        if (s.diffuse)
            diffuser.storeWrite (e.diff);
        e.pitchL.write = e.pitchR.write = pitch.write;
    }
    else
    {
        append (e.pitchL.buf, e.pitchL.mask, e.pitchL.write, yL, len);
        append (e.pitchR.buf, e.pitchR.mask, e.pitchR.write, yR, len);
    }
}

// The audio of a chunk in which a switch crossfades: the outgoing and the incoming
// configuration run side by side, each with its own heads, and for a change of
// character its own colour filter, Lo-Fi reduction and drive; everything else runs once
// on the mix. Every control value is read per sample.
KAVRO_NOINLINE void runFading (Engine& e, const ChunkSetup& s, const ChunkPlan& c, float* outL, float* outR, int len)
{
    StereoSvf hp (e.hpL, e.hpR), lp (e.lpL, e.lpR), colour (e.colorL, e.colorR);
    StereoSvf colourFrom (e.colorFromL, e.colorFromR);
    float* bufL = e.lineL.buf.data();
    float* bufR = e.lineR.buf.data();
    const int mask = e.lineL.mask;
    int write = e.lineL.write;
    RingPair reverse (e.revL, e.revR);
    RingPair pitch (e.pitchL, e.pitchR);
    Diffuser diffuser (e.diff);
    DriveRun drive (e.drive);
    DriveRun driveFrom (e.driveFrom);
    LateTaps taps (e);
    Stereo feedback = pair (e.fb[0], e.fb[1]);
    float yL[kChunk], yR[kChunk];

    for (int j = 0; j < len; ++j)
    {
        // Each line takes the input and its own side's feedback, the other side's, or,
        // while the routing changes, a crossfade of the two.
        const Stereo crossed = __builtin_shufflevector (feedback, feedback, 1, 0, 2, 3);
        const Stereo cross = splat (c.cross[j]);
        const Stereo written = pair (c.inputL[j], c.inputR[j]) + feedback + (crossed - feedback) * cross;
        bufL[write] = written[0];
        bufR[write] = written[1];
        write = (write + 1) & mask;

        Stereo r = readHeads (bufL, bufR, mask, s.now.multiHead, c.tap, c.midTap, c.shortTap, j);
        if (s.modeFade)
        {
            const Stereo rFrom = readHeads (bufL, bufR, mask, s.from.multiHead, c.tapFrom, c.midTapFrom, c.shortTapFrom, j);
            r = rFrom + (r - rFrom) * splat (c.modeIn[j]);
        }

        if (s.reverse)
        {
            reverse.push (r);
            const Stereo reversed = reverse.twoHeads (c.reverseHead, c.reverseWeight, j);
            r = s.reverseFade ? r + (reversed - r) * splat (c.reverseIn[j]) : reversed;
        }

        Stereo v = hp.tick (r, c.hpA1, c.hpA2, c.hpA3, c.hpK, j).high;
        const auto low = lp.tick (v, c.lpA1, c.lpA2, c.lpA3, c.lpK, j);
        v = s.highMix ? low.low + splat (c.lpMix[j]) * low.high : low.low;
        Stereo vNow = s.highMix ? colour.lowPass<true> (v) : colour.lowPass<false> (v);
        if (s.now.lofi)
            vNow = lofi (vNow, e.lofiCount, e.lofiHeld, s.lofiHold);
        vNow = driveAs (s.driveMode, drive, j, vNow, splat (c.drive[j]), splat (c.driveHalfInverse[j]), c.twiceMix[j],
                        c.quadMix[j]);
        if (s.modeFade)
        {
            Stereo vFrom = s.highMix ? colourFrom.lowPass<true> (v) : colourFrom.lowPass<false> (v);
            if (s.from.lofi)
                vFrom = lofi (vFrom, e.lofiFromCount, e.lofiFromHeld, s.lofiHold);
            vFrom = driveAs (s.driveFromMode, driveFrom, j, vFrom, splat (c.driveFrom[j]), splat (c.driveFromHalfInverse[j]),
                             c.twiceMixFrom[j], c.quadMixFrom[j]);
            vNow = vFrom + (vNow - vFrom) * splat (c.modeIn[j]);
        }

        Stereo y = vNow + (taps.delay (j, r) - vNow) * c.hold[j];
        if (s.diffuse)
            y = y + (diffuser.process (y, splat (c.diffuseG[j])) - y) * splat (c.diffuseAmount[j]);

        pitch.push (y);
        Stereo shifted = s.pitchActive ? pitch.twoHeads (c.pitchHead, c.pitchWeight, j) : y;
        if (s.pitchFade)
        {
            const Stereo shiftedFrom = s.pitchFromActive ? pitch.twoHeads (c.pitchHeadFrom, c.pitchWeightFrom, j) : y;
            shifted = shiftedFrom + (shifted - shiftedFrom) * splat (c.pitchIn[j]);
        }
        y = shifted;

        feedback = limit (y * c.fbEff[j] * splat (c.mh[j]));
        yL[j] = y[0];
        yR[j] = y[1];
    }

    e.lineL.write = e.lineR.write = write;
    e.fb[0] = feedback[0];
    e.fb[1] = feedback[1];
    hp.storeStates (e.hpL, e.hpR);
    lp.storeStates (e.lpL, e.lpR);
    colour.storeStates (e.colorL, e.colorR);
    colourFrom.storeStates (e.colorFromL, e.colorFromR);
    drive.store (e.drive, len);
    if (s.modeFade)
        driveFrom.store (e.driveFrom, len);
    taps.store (e, len);
    writeOutputs (s, c, yL, yR, outL, outR, len);
    if (s.reverse)
        e.revL.write = e.revR.write = reverse.write;
    if (s.diffuse)
        diffuser.storeWrite (e.diff);
    e.pitchL.write = e.pitchR.write = pitch.write;
}

using Loop = void (*) (Engine&, const ChunkSetup&, const ChunkPlan&, float*, float*, int);

// The loop for each combination, indexed by its bits (see runChunk).
template <int i>
constexpr Loop loopAt()
{
    return runAudio<(i & 1) != 0, (i & 2) != 0, (i & 4) != 0, (DriveMode) ((i >> 3) & 3), (i & 32) != 0>;
}
template <int... i>
constexpr std::array<Loop, sizeof...(i)> loopTable (std::integer_sequence<int, i...>)
{
    return { loopAt<i>()... };
}
constexpr auto kLoops = loopTable (std::make_integer_sequence<int, 64> {});
} // namespace

float limitFeedback (float v) { return limit (splat (v))[0]; }

void recoverLateTaps (Engine& e, const ChunkPlan& c)
{
    const ChunkSetup& s = c.setup;
    const RingPair reverse (e.revL, e.revR);
    LateTaps::storeAgain (e, c.len, [&] (int j) {
        const Stereo r = s.withStages ? readHeads (e.lineL.buf.data(), e.lineR.buf.data(), e.lineL.mask, s.now.multiHead,
                                                   c.tap, c.midTap, c.shortTap, j)
                                      : read (e.lineL.buf.data(), e.lineR.buf.data(), e.lineL.mask, c.tap, j);
        // The reverse stage's heads read what it has written already.
        return s.withStages && s.reverse ? reverse.twoHeads (c.reverseHead, c.reverseWeight, j) : r;
    });
}

void runChunk (Engine& e, const ChunkSetup& s, const ChunkPlan& c, float* outL, float* outR, int len)
{
    if (s.modeFade || s.routeFade || s.reverseFade || s.pitchFade)
    {
        runFading (e, s, c, outL, outR, len);
        return;
    }
    const int index = (s.withStages ? 1 : 0) | (s.ramping ? 2 : 0) | (s.pingPong ? 4 : 0) | ((int) s.driveMode << 3)
                    | (s.highMix ? 32 : 0);
    kLoops[(size_t) index](e, s, c, outL, outR, len);
}
} // namespace dly
