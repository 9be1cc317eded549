#include "dsp/RateMatch.h"

#include "dsp/Engine.h"

#include <algorithm>
#include <cmath>

namespace dly
{
float smoothingAt (float coeffAt48k, double sampleRate)
{
    // (1 - c)^(48000 / rate) per sample keeps the decay per second; at 48 kHz the
    // exponent is 1 and the float comes back unchanged.
    const double perSample = std::log1p (-(double) coeffAt48k) * (kReferenceRate / sampleRate);
    return (float) -std::expm1 (perSample);
}

float samplesAt (float samplesAt48k, double sampleRate) { return (float) ((double) samplesAt48k * sampleRate / kReferenceRate); }

RateConstants rateConstants (double sampleRate)
{
    RateConstants c;
    c.lofiHold = samplesAt (3.0f, sampleRate);
    c.driftSmoothing = smoothingAt (0.0008f, sampleRate);
    c.holdFade = smoothingAt (0.002f, sampleRate);
    c.reverseMinWindow = samplesAt (64.0f, sampleRate);
    c.duckSmoothing = smoothingAt (0.003f, sampleRate);
    return c;
}

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kMatchTopHz = 10000.0;

// The engine's own design at a rate, in float exactly as Svf::design computes it.
SvfDesign prewarped (float cutoffHz, float damping, float sampleRate)
{
    const float f = std::min (0.45f * sampleRate, cutoffHz);
    return { std::tan (f * 3.1415927f / sampleRate), damping, 0.0f };
}

// 1 / |H|^2 - 1 of a state-variable low-pass (or, with `highPass`, high-pass) of tangent g
// and damping k at an angle whose tangent is u: with W = u / g, the low-pass has
// 1 / |H|^2 = 1 + (k^2 - 2) W^2 + W^4 and the high-pass the same in 1 / W.
double inverseSquaredMinusOne (double u, double g, double k, bool highPass)
{
    const double w2 = highPass ? (g * g) / (u * u) : (u * u) / (g * g);
    return (k * k - 2.0) * w2 + w2 * w2;
}

// The largest |H|^2 of (1 - c W^2)^2 / (1 + m W^2 + W^4) over all W: at W = 0 (1), at
// W -> infinity (c^2), or where its derivative in s = W^2 vanishes, s = -(2c + m) / (2 + cm).
// A low-pass with highMix c, or (c = 0, W inverted) a high-pass, with m = k^2 - 2.
double peakGainSquared (double m, double c)
{
    double peak = std::max (1.0, c * c);
    const double s = -(2.0 * c + m) / (2.0 + c * m);
    if (s > 0.0)
        peak = std::max (peak, (1.0 - c * s) * (1.0 - c * s) / (1.0 + m * s + s * s));
    return peak;
}

// Matches the 48 kHz response at two frequencies. With the zero pair at tangent
// 1 / sqrt(zeroWeight) (none if it is 0; a negative weight lifts instead),
// N(u) = (1 - zeroWeight u^2)^2 and the design must satisfy, at each frequency,
// N / |H48|^2 - 1 = X u^4 + Y u^2 (low-pass; X = 1 / g^4, Y = (k^2 - 2) / g^2), or
// 1 / |H48|^2 - 1 = X / u^4 + Y / u^2 (high-pass; X = g^4, Y = (k^2 - 2) g^2): linear in
// X and Y. Returns false when the solution is no usable filter.
bool matchTwoPoints (const SvfDesign& at48k, bool highPass, double f1, double f2, double sampleRate, double zeroWeight, SvfDesign& out)
{
    const double u1 = std::tan (kPi * f1 / sampleRate), u2 = std::tan (kPi * f2 / sampleRate);
    const double r1 = std::tan (kPi * f1 / kReferenceRate), r2 = std::tan (kPi * f2 / kReferenceRate);
    const double g48 = at48k.g, k48 = at48k.k;
    auto numerator = [zeroWeight] (double u) { return (1.0 - zeroWeight * u * u) * (1.0 - zeroWeight * u * u); };
    const double t1 = numerator (u1) * (1.0 + inverseSquaredMinusOne (r1, g48, k48, highPass)) - 1.0;
    const double t2 = numerator (u2) * (1.0 + inverseSquaredMinusOne (r2, g48, k48, highPass)) - 1.0;
    const double p1 = highPass ? 1.0 / (u1 * u1) : u1 * u1, p2 = highPass ? 1.0 / (u2 * u2) : u2 * u2;
    const double det = p1 * p1 * p2 - p2 * p2 * p1;
    if (std::fabs (det) < 1e-300)
        return false;
    const double x = (t1 * p2 - t2 * p1) / det;
    const double y = (p1 * p1 * t2 - p2 * p2 * t1) / det;
    if (! (x > 0.0))
        return false;
    const double g = highPass ? std::pow (x, 0.25) : 1.0 / std::pow (x, 0.25);
    const double m = highPass ? y / (g * g) : y * g * g;
    const double highMix = zeroWeight * g * g;
    // The filters sit in the feedback loop: no more than 0.1 dB above unity anywhere. A
    // tangent beyond 0.49 of the rate would sit on Nyquist.
    if (! (m > -2.0) || peakGainSquared (m, highMix) > 1.0233 || ! (g > 0.0) || g > std::tan (0.49 * kPi))
        return false;
    out.g = (float) g;
    out.k = (float) std::sqrt (m + 2.0);
    out.highMix = (float) highMix;
    return true;
}

SvfDesign matched (float cutoffHz, float damping, double sampleRate, bool highPass)
{
    const float sr = (float) sampleRate;
    if (sampleRate == kReferenceRate || sampleRate < 44100.0)
        return prewarped (cutoffHz, damping, sr);
    const SvfDesign at48k = prewarped (cutoffHz, damping, (float) kReferenceRate);
    const double fc = std::min ((double) cutoffHz, 0.45 * kReferenceRate);

    // Where the responses must agree: a high-pass at its cutoff and an octave below; a
    // low-pass at its cutoff (at most 7 kHz) and at 10 kHz, where the warping of the two
    // rates differs most.
    const double f1 = highPass ? fc : std::min (fc, 7000.0);
    const double f2 = highPass ? 0.5 * fc : kMatchTopHz;

    SvfDesign out;
    if (! highPass && sampleRate > kReferenceRate)
    {
        // The 48 kHz low-pass has a double zero at 24 kHz that steepens its slope towards
        // 10 kHz. In this rate's tangent u, the 48 kHz frequency axis tan(r atan u) (r the
        // ratio of the rates) is r u (1 + (r^2 - 1) u^2 / 3 + ...), as if divided by
        // 1 - b u^2 with b = (r^2 - 1) / 3: that gives the 48 kHz response a numerator
        // (1 - b u^2)^2, which one zero pair of weight 2 b follows below 10 kHz. For
        // cutoffs near the pair it moves up with the cutoff, keeping highMix below about
        // 0.4, so the response stays well under unity above. (Below 48 kHz a negative
        // weight would lift the top the lower rate pulls down, but the match is within
        // 0.6 dB without it, and the extra output costs the engine some 14 instructions
        // a sample.)
        const double r = sampleRate / kReferenceRate;
        const double uc = 1.6 * std::tan (kPi * fc / sampleRate);
        const double weight = std::min (2.0 * (r * r - 1.0) / 3.0, 1.0 / (uc * uc));
        if (matchTwoPoints (at48k, false, f1, f2, sampleRate, weight, out))
            return out;
    }
    if (matchTwoPoints (at48k, highPass, f1, f2, sampleRate, 0.0, out))
        return out;
    return prewarped (cutoffHz, damping, sr);
}
} // namespace

SvfDesign lowPassAt (float cutoffHz, float damping, double sampleRate) { return matched (cutoffHz, damping, sampleRate, false); }
SvfDesign highPassAt (float cutoffHz, float damping, double sampleRate) { return matched (cutoffHz, damping, sampleRate, true); }

void applyDesign (Svf& f, const SvfDesign& d)
{
    f.g = d.g;
    f.k = d.k;
    f.a1 = 1.0f / ((d.g + d.k) * d.g + 1.0f);
    f.a2 = f.a1 * d.g;
    f.a3 = f.a2 * d.g;
    f.highMix = d.highMix;
}
} // namespace dly
