// The tail as the loop's decay. Each repeat comes back scaled by at most the loop's gain
// and late by what its stages add, so the loop's sound dies at least as fast as
// e^(-a t), where a is the rate at which one round, its gain and its delays weighed
// together, leaves nothing over:
//
//     gain x sum over the ways round the loop of (weight x e^(a x delay)) = 1.
//
// The heads of one line add up in phase (at the frequencies where Multi-Head's three
// taps line up they do), so their weights count as they are. The reverse and pitch
// stages' two heads read through windows that sum to one while their delays sweep a
// window: the worst instant counts. The diffusion keeps the energy and spreads it in
// time, so its weights are energies (its echoes are noise-like). The tone chain counts
// with its largest gain, and its own ringing bounds the rate (so does the diffusion's).
//
// What is in the loop when the input stops is at most the level a full-scale input
// builds up (the limiter and the drive cap it); it has all come round once after the
// longest pass, and from then on it falls by the loop's gain per pass. A pitch shift
// moves each repeat's frequency along the tone chain's response, pass by pass; Lo-Fi's
// steps take a little off every pass and silence what falls below one step.
#include "dsp/Tail.h"

#include "dsp/Chunk.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace dly
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kLimiterCeiling = 1.2;   // the feedback limiter's largest output
constexpr double kLevelMargin = 2.0;      // overshoot of the filters, the interpolation, the diffusion
constexpr double kDriveMargin = 1.05;     // the drive's half-band filters' ripple
constexpr double kSettleSeconds = 0.01;   // the filters' and the interpolation's transients
constexpr double kLoFiStep = 1.0 / 512.0; // Lo-Fi's step: below it, what reaches the steps becomes 0
// What the steps take off a repeat's level each pass, in steps: the truncation error has
// the signal's sign and a mean of half a step, which takes 0.45 (noise) to 0.64 (a tone)
// steps off its level.
constexpr double kLoFiLossPerPass = 0.35;

// The tone chain's response is read on a grid of two points a semitone, so a pitch
// shift of whole semitones moves a repeat a whole number of points.
constexpr double kGridLowHz = 10.0;
constexpr int kGridPerSemitone = 2;
constexpr int kGridSize = 12 * kGridPerSemitone * 15; // 15 octaves: past half of any rate

double gridHz (int i) { return kGridLowHz * std::exp2 ((double) i / (12.0 * kGridPerSemitone)); }

// The response of a state-variable filter design at an angle w (radians a sample).
std::complex<double> response (const SvfDesign& d, bool highPass, double w)
{
    const std::complex<double> s (0.0, std::tan (0.5 * w) / (double) d.g);
    const auto den = s * s + (double) d.k * s + 1.0;
    return (highPass ? s * s : 1.0 + (double) d.highMix * s * s) / den;
}

// The decay per sample (nepers) of a design's slower pole: its impulse response dies
// no faster.
double ringRate (const SvfDesign& d)
{
    // Analog poles p of s^2 + k s + 1, each mapped to z = (1 + g p) / (1 - g p).
    const double k = d.k, g = d.g;
    if (k < 2.0)
    {
        const double re = -0.5 * k, im = std::sqrt (1.0 - 0.25 * k * k);
        const double nr = 1.0 + g * re, ni = g * im, dr = 1.0 - g * re, di = -g * im;
        return -0.5 * std::log ((nr * nr + ni * ni) / (dr * dr + di * di));
    }
    double slowest = kInfinity;
    for (double p : { 0.5 * (-k + std::sqrt (k * k - 4.0)), 0.5 * (-k - std::sqrt (k * k - 4.0)) })
        slowest = std::min (slowest, -std::log (std::fabs ((1.0 + g * p) / (1.0 - g * p))));
    return slowest;
}

// One side's way round the loop.
struct Pass
{
    int heads = 1;
    double weight[3] = { 1.0, 0.0, 0.0 }; // the heads' weights (Multi-Head's scale included)
    double delay[3] = { 0.0, 0.0, 0.0 };  // their read delays in samples, modulation at its longest
    double reverseSpan = 0.0;             // reverse: its heads' delays sweep 2 ... 2 + span
    double pitchSpan = 0.0;               // pitch shift: likewise
    bool diffuse = false;
    double diffuseAmount = 0.0, allpassG = 0.0;
    double allpassDelay[4] = {};

    double headSum() const { return weight[0] + weight[1] + weight[2]; }

    // The longest a repeat takes round this way, in samples.
    double longest() const
    {
        double d = *std::max_element (delay, delay + heads);
        if (reverseSpan > 0.0)
            d += reverseSpan + 2.0;
        if (pitchSpan > 0.0)
            d += pitchSpan + 2.0;
        if (diffuse)
            for (double ap : allpassDelay)
                d += 4.0 * ap; // most of an all-pass's energy leaves within a few rounds
        return d;
    }

    // The fastest decay the diffusion's own ringing allows.
    double rateCap() const
    {
        if (! diffuse || allpassG <= 0.0)
            return kInfinity;
        return std::log (1.0 / allpassG) / *std::max_element (allpassDelay, allpassDelay + 4);
    }

    // Two heads half a window apart with sin^2 windows summing to one, each reading
    // 2 + span x (its phase): the heaviest instant.
    static double twoHeads (double span, double a)
    {
        double worst = 0.0;
        constexpr int steps = 12;
        for (int i = 0; i < steps; ++i)
        {
            const double p = 0.5 * (double) i / steps, s = std::sin (kPi * p);
            const double w = s * s;
            worst = std::max (worst, w * std::exp (a * (2.0 + span * p)) + (1.0 - w) * std::exp (a * (2.0 + span * (p + 0.5))));
        }
        return worst;
    }

    // The diffusion's energy, each share weighed by e^(b x its delay).
    double diffuseMoments (double b) const
    {
        const double g = allpassG, g2 = g * g;
        double chain = 1.0;
        for (double d : allpassDelay)
        {
            const double e = std::exp (b * d);
            if (g2 * e >= 1.0)
                return kInfinity;
            chain *= g2 + (1.0 - g2) * (1.0 - g2) * e / (1.0 - g2 * e);
        }
        const double m = diffuseAmount, g4 = g2 * g2;
        const double direct = (1.0 - m) + m * g4;
        return direct * direct + m * m * (chain - g4 * g4);
    }

    // The weight of one pass at a decay of a nepers per sample, its gain left out.
    double factor (double a) const
    {
        double f = 0.0;
        for (int h = 0; h < heads; ++h)
            f += weight[h] * std::exp (a * delay[h]);
        if (reverseSpan > 0.0)
            f *= twoHeads (reverseSpan, a);
        if (pitchSpan > 0.0)
            f *= twoHeads (pitchSpan, a);
        if (diffuse)
        {
            // Energy moments of four all-passes in series, crossfaded with the dry path,
            // relative to the energy they pass: a tone where the chain's phase comes round
            // to the dry path's passes whole, so only its lateness counts.
            const double moments = diffuseMoments (2.0 * a);
            if (! std::isfinite (moments))
                return kInfinity;
            f *= std::sqrt (moments / diffuseMoments (0.0));
        }
        return f;
    }
};

struct Loop
{
    double sampleRate = 48000.0;
    Pass side[2];
    bool crossed = false;  // Ping-Pong: a round is one pass of each side
    double feedback = 0.0; // per pass, before the tone chain: the feedback and Multi-Head's factor
    double response[kGridSize] = {}; // the tone chain's gain on the grid (1 while held)
    double lateness[kGridSize] = {}; // and its group delay in samples, at least 0
    int gridTop = 0;       // points below half the rate
    double peak = 1.0;     // the largest gain
    int slowest = 0;       // the point whose repeats take longest to die
    double ringCap = kInfinity; // the fastest decay the tone chain's and diffusion's ringing allow
    bool held = false;
    bool lofi = false;
    int pitchSteps = 0;    // grid points a pass moves a repeat
    double driveGain = 1.0;

    double gain() const { return feedback * peak; } // per pass, at its largest
    double slowGain() const { return feedback * response[slowest]; }
    double heads() const { return crossed ? std::sqrt (side[0].headSum() * side[1].headSum())
                                          : std::max (side[0].headSum(), side[1].headSum()); }
    double longest() const { return std::max (side[0].longest(), side[1].longest()); }
};

// The loop's ways round; with `withResponse`, the tone chain's response too.
Loop loopOf (const Params& p, double sampleRate, bool withResponse = true)
{
    Loop loop;
    const double sr = sampleRate;
    loop.sampleRate = sr;
    const Character c = characterOf (p.mode);
    loop.held = p.hold;
    loop.lofi = c.lofi;
    loop.crossed = p.stereo == 1;
    loop.driveGain = 3.0 * std::clamp ((double) p.drive, 0.0, 1.0) + c.driveOffset;

    // The delays as the engine reads them: clamped, offset, widened, with the
    // modulation at its longest and the interpolation's two samples.
    double t = (double) p.timeMs * 0.001 * sr;
    t = std::clamp (t, 4.0, (double) kLongestDelaySeconds * sr);
    const double off = std::clamp ((double) p.offset, -0.5, 0.5);
    const double sideDelay[2] = { t * (1.0 + std::max (0.0, -off)),
                                  t * (p.stereo == 2 ? 1.5 : 1.0) * (1.0 + std::max (0.0, off)) };
    const double depth = (c.baseDepthMs + kFullModDepthMs * std::clamp ((double) p.mod, 0.0, 1.0)) * 0.001 * sr;
    int64_t reverseSize = 1;
    while (reverseSize < reverseLineSize (sr))
        reverseSize *= 2;
    const double reverseLongest = 0.45 * (double) (reverseSize - 1 - 4);
    const double pitchSt = std::clamp (std::round ((double) p.pitchSt), -12.0, 12.0);
    loop.pitchSteps = (int) pitchSt * kGridPerSemitone;
    const double diffuse = std::clamp ((double) p.diffuse, 0.0, 1.0);

    for (int s = 0; s < 2; ++s)
    {
        Pass& pass = loop.side[s];
        const double d = sideDelay[s] + (1.0 + modulationReach (c.shape)) * depth + 2.0;
        if (c.multiHead)
        {
            pass.heads = 3;
            const double delays[3] = { d, std::max (2.0, d * 2.0 / 3.0), std::max (2.0, d / 3.0) };
            for (int h = 0; h < 3; ++h)
            {
                pass.weight[h] = kMultiHeadScale * kMultiHeadWeights[s][h];
                pass.delay[h] = delays[h];
            }
        }
        else
            pass.delay[0] = d;
        if (p.reverse)
            pass.reverseSpan = 2.0 * std::max ((double) samplesAt (64.0f, sr), std::min (reverseLongest, sideDelay[s]));
        if (loop.pitchSteps != 0)
            pass.pitchSpan = sr * 0.05;
        if (diffuse > 0.001)
        {
            pass.diffuse = true;
            pass.diffuseAmount = diffuse;
            pass.allpassG = diffuse * kDiffusionCoefficient;
            for (int k = 0; k < 4; ++k)
                pass.allpassDelay[k] = std::max (1.0, std::floor ((double) kDiffusionSeconds[s][k] * sr));
        }
    }
    loop.ringCap = std::min (loop.side[0].rateCap(), loop.side[1].rateCap());

    while (loop.gridTop < kGridSize && gridHz (loop.gridTop) < 0.5 * sr)
        ++loop.gridTop;
    if (! withResponse)
        return loop;
    if (loop.held)
    {
        // Held, the loop bypasses the tone chain and its gain rises to one.
        loop.feedback = c.mh;
        std::fill (loop.response, loop.response + kGridSize, 1.0);
        return loop;
    }

    const SvfDesign hp = highPassAt (std::clamp (p.hpfHz, 20.0f, 4000.0f), kButterworthDamping, sr);
    const SvfDesign lp = lowPassAt (std::clamp (p.lpfHz, 500.0f, 20000.0f), kButterworthDamping, sr);
    const SvfDesign colour = lowPassAt (kColourHz[std::clamp (p.mode, 0, 4)], kColourDamping, sr);
    const auto chain = [&] (double w) { return response (hp, true, w) * response (lp, false, w) * response (colour, false, w); };
    loop.feedback = feedbackGain (p.feedback) * c.mh;
    loop.peak = 0.0;
    const double longestHead = std::max (*std::max_element (loop.side[0].delay, loop.side[0].delay + loop.side[0].heads),
                                         *std::max_element (loop.side[1].delay, loop.side[1].delay + loop.side[1].heads));
    double slowestRate = kInfinity;
    for (int i = 0; i < loop.gridTop; ++i)
    {
        const double w = 2.0 * kPi * std::min (gridHz (i), 0.4999 * sr) / sr, dw = 1e-4 * w;
        loop.response[i] = std::abs (chain (w));
        loop.lateness[i] = std::max (0.0, -std::arg (chain (w + dw) / chain (w - dw)) / (2.0 * dw));
        loop.peak = std::max (loop.peak, loop.response[i]);
        // Where a repeat keeps the most of its level for the time a pass takes.
        const double rate = -std::log (loop.feedback * loop.heads() * loop.response[i]) / (longestHead + loop.lateness[i]);
        if (rate < slowestRate)
        {
            slowestRate = rate;
            loop.slowest = i;
        }
    }
    loop.ringCap = std::min ({ loop.ringCap, ringRate (hp), ringRate (lp), ringRate (colour) });
    return loop;
}

// The weight of one round of the loop at decay a, for the repeats that die slowest.
double roundFactor (const Loop& loop, int side, double a)
{
    const double pass = loop.slowGain() * std::exp (a * loop.lateness[loop.slowest]);
    if (loop.crossed)
        return pass * pass * loop.side[0].factor (a) * loop.side[1].factor (a);
    return pass * loop.side[side].factor (a);
}

// The decay rate a round allows, per sample: the a where it weighs 1, at most what the
// stages' own ringing allows. 0 when the loop does not decay.
double decayRate (const Loop& loop, int side)
{
    const double cap = std::min (loop.ringCap, 1.0); // a neper a sample: faster than anything here
    if (roundFactor (loop, side, 0.0) >= 1.0)
        return 0.0;
    if (roundFactor (loop, side, cap) < 1.0)
        return cap;
    double lo = 0.0, hi = cap;
    for (int i = 0; i < 40; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (roundFactor (loop, side, mid) < 1.0 ? lo : hi) = mid;
    }
    return lo;
}

// The grid point a pitch-shifted repeat lands on: above half the rate the shifter's
// reads fold it back below.
int shifted (const Loop& loop, int i, int steps)
{
    i += steps;
    if (i < 0)
        return -1; // below the grid: the high-pass has taken it
    if (i < loop.gridTop)
        return i;
    const double folded = loop.sampleRate - gridHz (i);
    if (folded < kGridLowHz)
        return -1;
    return std::min (loop.gridTop - 1, (int) std::lround (std::log2 (folded / kGridLowHz) * 12.0 * kGridPerSemitone));
}

// How long the loop's content, `level` at most, takes to fall below `floor`, in samples,
// starting on the worst frequency, with `passTime` the time a pass takes beside the tone
// chain's delay. Lo-Fi's steps also silence it once what reaches them is below one step.
double timeToFall (const Loop& loop, double level, double floor, double passTime, double bound)
{
    const double perPass = loop.feedback * loop.heads();
    const bool steps = loop.lofi && ! loop.held;
    double worst = 0.0;
    for (int start = 0; start < loop.gridTop && worst < bound; ++start)
    {
        int at = start;
        double y = level, time = 0.0;
        while (y > floor && time < bound && at >= 0)
        {
            if (perPass * loop.response[at] >= 1.0 || passTime + loop.lateness[at] <= 0.0)
                return bound; // a repeat that does not fall: the bound stands
            double v = y * perPass * loop.response[at];
            // What reaches the steps loses its share of a step, or all of it below one.
            if (steps)
                v = v < kLoFiStep ? 0.0 : v - kLoFiLossPerPass * kLoFiStep;
            y = v;
            time += passTime + loop.lateness[at];
            at = shifted (loop, at, loop.pitchSteps);
        }
        worst = std::max (worst, std::min (time, bound));
    }
    return worst;
}
} // namespace

double longestPassSeconds (const Params& p, double sampleRate)
{
    return loopOf (p, sampleRate, false).longest() / sampleRate;
}

double tailSeconds (const Params& p, double sampleRate, double outputGain)
{
    if (! (outputGain > 0.0) || ! (sampleRate > 0.0))
        return 0.0;
    const Loop loop = loopOf (p, sampleRate);
    const double floor = std::pow (10.0, kTailFloorDb / 20.0) / outputGain;

    double rate = kInfinity;
    for (int side = 0; side < (loop.crossed ? 1 : 2); ++side)
        rate = std::min (rate, decayRate (loop, side));
    if (rate <= 0.0)
        return kInfinity;

    // What a full-scale input leaves in the loop: its steady state, at most what the
    // limiter lets round (the input plus the limiter's ceiling) and, through the drive,
    // at most what the drive puts out.
    const double heads = loop.heads();
    const double perPass = loop.peak * heads; // from the line to the output
    const double roundGain = std::min (0.999999, loop.gain() * heads);
    double level = kLevelMargin * std::min (perPass / (1.0 - roundGain), (1.0 + kLimiterCeiling) * perPass);
    if (! loop.held)
        level = std::min (level, (loop.side[0].diffuse || loop.pitchSteps != 0 ? kLevelMargin : kDriveMargin) / loop.driveGain);
    if (level <= floor)
        return loop.longest() / sampleRate + kSettleSeconds;

    // At the rate found, the slowest repeats fall by the gain of a pass in the time a
    // pass takes. A pitch shift moves repeats to other gains; Lo-Fi's steps end them.
    double samples = std::log (level / floor) / rate;
    const double slowPass = loop.slowGain() * heads;
    const bool steps = loop.lofi && ! loop.held;
    if (rate < std::min (loop.ringCap, 1.0) && slowPass > 0.0 && (loop.pitchSteps != 0 || steps))
    {
        const double passTime = std::log (1.0 / slowPass) / rate - loop.lateness[loop.slowest];
        samples = timeToFall (loop, level, floor, passTime, samples);
        // After the last step, only the diffusion rings on.
        if (steps && loop.side[0].diffuse)
            samples += std::max (0.0, std::log (kLoFiStep / floor)) / loop.ringCap;
    }
    return (loop.longest() + samples) / sampleRate + kSettleSeconds;
}
} // namespace dly
