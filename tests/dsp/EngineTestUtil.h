#pragma once
// Helpers for the engine tests: signals, a runner and a few measurements.
#include "dsp/Engine.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace dlytest
{
using Signal = std::vector<float>;

struct Wet
{
    Signal l, r;
};

// A snapshot that keeps the repeat path close to transparent: Digital, Stereo, no
// feedback, the widest filters, the least drive and no modulation.
inline dly::Params cleanParams (float timeMs = 100.0f)
{
    dly::Params p;
    p.mode = 0;
    p.stereo = 0;
    p.timeMs = timeMs;
    p.feedback = 0.0f;
    p.hpfHz = 20.0f;
    p.lpfHz = 20000.0f;
    p.drive = 0.0f;
    p.mod = 0.0f;
    return p;
}

// Prepares at the rate and applies the snapshot with snapping, so the delay sits at its
// set time from the first sample.
inline void start (dly::Engine& e, const dly::Params& p, double sampleRate = 48000.0)
{
    e.prepare (sampleRate);
    e.set (p, true);
}

inline Wet run (dly::Engine& e, const Signal& inL, const Signal& inR, int block = 256)
{
    Wet out { Signal (inL.size()), Signal (inL.size()) };
    const int n = (int) inL.size();
    for (int at = 0; at < n; at += block)
    {
        const int len = std::min (block, n - at);
        e.process (inL.data() + at, inR.data() + at, out.l.data() + at, out.r.data() + at, len);
    }
    return out;
}

inline Signal silence (int n) { return Signal ((size_t) n, 0.0f); }

inline Signal impulseAt (int n, int at, float level = 1.0f)
{
    Signal s = silence (n);
    s[(size_t) at] = level;
    return s;
}

inline Signal noise (int n, float level, uint32_t seed = 7)
{
    Signal s ((size_t) n);
    for (float& x : s)
    {
        seed = 1664525u * seed + 1013904223u;
        x = level * ((float) (seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

inline Signal sine (int n, double hz, double sampleRate, float level)
{
    Signal s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = level * (float) std::sin (2.0 * M_PI * hz * i / sampleRate);
    return s;
}

inline int peakIndex (const Signal& s, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::fabs (s[(size_t) i]) > std::fabs (s[(size_t) best]))
            best = i;
    return best;
}

inline double peak (const Signal& s, int from, int to) { return std::fabs (s[(size_t) peakIndex (s, from, to)]); }

// The area of a short echo: robust to fractional positions and gentle filtering.
inline double areaAround (const Signal& s, int centre, int halfWidth = 24)
{
    double sum = 0.0;
    for (int i = centre - halfWidth; i <= centre + halfWidth; ++i)
        sum += s[(size_t) i];
    return sum;
}

inline double rms (const Signal& s, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) s[(size_t) i] * s[(size_t) i];
    return std::sqrt (sum / (to - from));
}

inline double energy (const Signal& s, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) s[(size_t) i] * s[(size_t) i];
    return sum;
}

// The strongest frequency between lo and hi Hz in s[from, to), by a fine Goertzel scan
// over a Hann window.
inline double dominantFrequency (const Signal& s, int from, int to, double sampleRate, double lo, double hi)
{
    const int n = to - from;
    std::vector<double> w ((size_t) n);
    for (int i = 0; i < n; ++i)
        w[(size_t) i] = s[(size_t) (from + i)] * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / (n - 1)));
    double bestHz = lo, bestPower = -1.0;
    for (double hz = lo; hz <= hi; hz += 0.05 * (hi - lo) / 100.0)
    {
        const double coeff = 2.0 * std::cos (2.0 * M_PI * hz / sampleRate);
        double s1 = 0.0, s2 = 0.0;
        for (double x : w)
        {
            const double s0 = x + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > bestPower)
        {
            bestPower = power;
            bestHz = hz;
        }
    }
    return bestHz;
}

inline bool allFinite (const Signal& s)
{
    for (float x : s)
        if (! std::isfinite (x))
            return false;
    return true;
}
} // namespace dlytest
