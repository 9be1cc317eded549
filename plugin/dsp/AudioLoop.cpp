// The audio pass of each chunk, sample by sample (the feedback of one sample enters the
// next), both channels in the lanes of one register. It only reads the chunk's plan.
#include "dsp/Chunk.h"

#include <algorithm>
#include <cmath>

namespace dly
{
namespace
{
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
    // With the coefficients planned for sample j, the same for both sides.
    SvfOutput<Stereo> tick (Stereo x, const float* p1, const float* p2, const float* p3, int j)
    {
        return svfTick (x, splat (p1[j]), splat (p2[j]), splat (p3[j]), k, ic1eq, ic2eq);
    }

    void storeStates (Svf& l, Svf& r) const
    {
        l.ic1eq = ic1eq[0];
        r.ic1eq = ic1eq[1];
        l.ic2eq = ic2eq[0];
        r.ic2eq = ic2eq[1];
    }
};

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

inline Stereo lofi (Stereo v, float* count, float* held)
{
    return pair (lofiStage (v[0], count[0], held[0]), lofiStage (v[1], count[1], held[1]));
}

// The drive: a tanh saturation that leaves small signals at unity gain.
inline Stereo drive (Stereo v, Stereo gain) { return fastTanh (v * gain) / gain; }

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

    Stereo read (const ReadPlan& plan, int j) const { return dly::read (left, right, mask, plan, j); }

    // Two heads half a window apart whose sin^2 windows sum to one.
    Stereo twoHeads (const ReadPlan* heads, const float (*weight)[2][kChunk], int j) const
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

    Stereo process (Stereo x, const Stereo* gs)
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
inline Stereo readHeads (const float* bufL, const float* bufR, int mask, bool multiHead, const ReadPlan& tap,
                         const ReadPlan& midTap, const ReadPlan& shortTap, int j)
{
    const Stereo r = read (bufL, bufR, mask, tap, j);
    if (! multiHead)
        return r;
    return 0.62f * (pair (0.35f, 0.85f) * r + splat (0.6f) * read (bufL, bufR, mask, midTap, j)
                    + pair (0.85f, 0.35f) * read (bufL, bufR, mask, shortTap, j));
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
// multiply by 1 and add 0); Ping-Pong's crossed routing is compiled in too.
template <bool withStages, bool ramping, bool pingPong>
KAVRO_NOINLINE void runAudio (Engine& e, const ChunkSetup& s, const ChunkPlan& c, float* outL, float* outR, int len)
{
    const Stereo driveGain = splat (s.driveGain);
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

        Stereo r = withStages ? readHeads (bufL, bufR, mask, s.now.multiHead, c.tap, c.midTap, c.shortTap, j)
                              : read (bufL, bufR, mask, c.tap, j);

        if (withStages && s.reverse)
        {
            reverse.push (r);
            r = reverse.twoHeads (c.reverseHead, c.reverseWeight, j);
        }

        Stereo v = ramping ? hp.tick (r, c.hpA1, c.hpA2, c.hpA3, j).high : hp.tick (r).high;
        v = ramping ? lp.tick (v, c.lpA1, c.lpA2, c.lpA3, j).low : lp.tick (v).low;
        v = colour.tick (v).low;
        if (withStages && s.now.lofi)
            v = lofi (v, e.lofiCount, e.lofiHeld);
        v = drive (v, ramping ? splat (c.drive[j]) : driveGain);

        // Held, the loop bypasses the tone chain so the frozen content neither darkens
        // nor distorts from pass to pass, and the loop gain rises to one.
        Stereo y = v;
        float fbEff = fbAmt;
        if (ramping)
        {
            y = v + (r - v) * c.hold[j];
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

        Stereo v = hp.tick (r, c.hpA1, c.hpA2, c.hpA3, j).high;
        v = lp.tick (v, c.lpA1, c.lpA2, c.lpA3, j).low;
        Stereo vNow = colour.tick (v).low;
        if (s.now.lofi)
            vNow = lofi (vNow, e.lofiCount, e.lofiHeld);
        vNow = drive (vNow, splat (c.drive[j]));
        if (s.modeFade)
        {
            Stereo vFrom = colourFrom.tick (v).low;
            if (s.from.lofi)
                vFrom = lofi (vFrom, e.lofiFromCount, e.lofiFromHeld);
            vFrom = drive (vFrom, splat (c.driveFrom[j]));
            vNow = vFrom + (vNow - vFrom) * splat (c.modeIn[j]);
        }

        Stereo y = vNow + (r - vNow) * c.hold[j];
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
    writeOutputs (s, c, yL, yR, outL, outR, len);
    if (s.reverse)
        e.revL.write = e.revR.write = reverse.write;
    if (s.diffuse)
        diffuser.storeWrite (e.diff);
    e.pitchL.write = e.pitchR.write = pitch.write;
}
} // namespace

float limitFeedback (float v) { return limit (splat (v))[0]; }

void runChunk (Engine& e, const ChunkSetup& s, const ChunkPlan& c, float* outL, float* outR, int len)
{
    if (s.modeFade || s.routeFade || s.reverseFade || s.pitchFade)
    {
        runFading (e, s, c, outL, outR, len);
        return;
    }
    using Loop = void (*) (Engine&, const ChunkSetup&, const ChunkPlan&, float*, float*, int);
    static constexpr Loop loops[2][2][2] = {
        { { runAudio<false, false, false>, runAudio<false, false, true> },
          { runAudio<false, true, false>, runAudio<false, true, true> } },
        { { runAudio<true, false, false>, runAudio<true, false, true> },
          { runAudio<true, true, false>, runAudio<true, true, true> } },
    };
    loops[s.withStages][s.ramping][s.pingPong](e, s, c, outL, outR, len);
}
} // namespace dly
