#pragma once
// Listening helpers for the tests: a windowed FFT, the strongest inharmonic component of a
// steady tone, third-octave band levels, and the pitch of a tone over time in cents. All
// in double precision, header-only, no dependencies beyond the standard library.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace measure
{
using Complex = std::complex<double>;

// In-place radix-2 FFT; the size must be a power of two.
inline void fft (std::vector<Complex>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Twiddles computed each from its own angle rather than by recurrence, so rounding does
    // not build up into a noise floor above the -150 dB the tests look for.
    std::vector<Complex> twiddle (n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar (1.0, -2.0 * M_PI * (double) k / (double) n);
    for (size_t len = 2; len <= n; len <<= 1)
        for (size_t start = 0; start < n; start += len)
            for (size_t k = 0; k < len / 2; ++k)
            {
                const Complex u = a[start + k];
                const Complex v = a[start + k + len / 2] * twiddle[k * (n / len)];
                a[start + k] = u + v;
                a[start + k + len / 2] = u - v;
            }
}

// Modified Bessel function I0, by its power series (converges for any x used here).
inline double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > 1e-18 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// A Kaiser window with beta 20: side lobes near -190 dB, so a full-scale tone's own
// leakage stays far below the -110 dB components the drive tests resolve. Its main lobe is
// about 13 bins wide.
inline std::vector<double> kaiserWindow (size_t n, double beta = 20.0)
{
    std::vector<double> w (n);
    const double norm = besselI0 (beta);
    for (size_t i = 0; i < n; ++i)
    {
        const double r = 2.0 * (double) i / (double) (n - 1) - 1.0;
        w[i] = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / norm;
    }
    return w;
}

constexpr int kMainLobeBins = 7; // half width of the Kaiser main lobe, rounded up

// The power spectrum of n samples from `from` (n a power of two), Kaiser-windowed and
// scaled so that the bins of a tone's main lobe add up to its mean square (a sine of
// amplitude A: A^2 / 2). Entry k is frequency k * sampleRate / n. Levels are read as the
// power of a whole main lobe, so a tone reads the same wherever it falls between bins.
struct Spectrum
{
    std::vector<double> power; // per bin, linear
    double binHz = 1.0;

    size_t binOf (double hz) const { return (size_t) std::lround (hz / binHz); }
    // The power of the main lobe centred on bin k, in dB re a full-scale sine.
    double lobeDb (size_t k) const
    {
        double sum = 0.0;
        for (long j = std::max (0L, (long) k - kMainLobeBins); j <= std::min ((long) power.size() - 1, (long) k + kMainLobeBins); ++j)
            sum += power[(size_t) j];
        return 10.0 * std::log10 (std::max (2.0 * sum, 1e-30));
    }
    // The level of a tone near hz (its lobe's peak within a few bins), in dB re full scale.
    double levelDb (double hz) const
    {
        const size_t centre = binOf (hz);
        size_t best = centre;
        for (size_t k = centre > 3 ? centre - 3 : 0; k <= std::min (power.size() - 1, centre + 3); ++k)
            if (power[k] > power[best])
                best = k;
        return lobeDb (best);
    }
};

template <typename Sample>
Spectrum spectrum (const std::vector<Sample>& x, size_t from, size_t n, double sampleRate)
{
    const std::vector<double> w = kaiserWindow (n);
    double energy = 0.0;
    for (double v : w)
        energy += v * v;
    std::vector<Complex> a (n);
    for (size_t i = 0; i < n; ++i)
        a[i] = Complex ((double) x[from + i] * w[i], 0.0);
    fft (a);
    Spectrum s;
    s.binHz = sampleRate / (double) n;
    s.power.resize (n / 2 + 1);
    const double scale = 2.0 / ((double) n * energy);
    for (size_t k = 0; k <= n / 2; ++k)
        s.power[k] = std::norm (a[k]) * scale;
    return s;
}

// The largest power of two not above n.
inline size_t powerOfTwoAtMost (size_t n)
{
    size_t p = 1;
    while (p * 2 <= n)
        p *= 2;
    return p;
}

struct Component
{
    double db = -300.0; // relative to the fundamental
    double hz = 0.0;
};

// The strongest component of a steady tone at f0 that is not one of its harmonics (nor DC),
// between `lowHz` and `highHz`, relative to the fundamental. Everything a waveshaper folds
// back from above half the rate lands here; its own harmonics do not count.
inline Component strongestInharmonic (const Spectrum& s, double f0, double lowHz, double highHz)
{
    const double fundamental = s.levelDb (f0);
    // Lobes centred this far from a harmonic do not reach into its lobe.
    const int guard = 2 * kMainLobeBins + 3;
    Component worst;
    const size_t last = std::min (s.power.size() - 1, s.binOf (highHz));
    for (size_t k = s.binOf (lowHz); k <= last; ++k)
    {
        const double hz = (double) k * s.binHz;
        const double nearestHarmonic = std::max (1.0, std::round (hz / f0)) * f0;
        if (std::fabs (hz - nearestHarmonic) <= guard * s.binHz)
            continue;
        // Only the peak of each lobe, so its neighbours do not repeat it.
        if ((k > 0 && s.power[k - 1] > s.power[k]) || (k + 1 < s.power.size() && s.power[k + 1] > s.power[k]))
            continue;
        const double db = s.lobeDb (k) - fundamental;
        if (db > worst.db)
            worst = { db, hz };
    }
    return worst;
}

// The level of harmonic h of a tone at f0 relative to the fundamental, in dB.
inline double harmonicDb (const Spectrum& s, double f0, int h) { return s.levelDb (f0 * h) - s.levelDb (f0); }

// Third-octave band levels (base-two bands centred on 1 kHz x 2^(k/3)) from `fromHz` to
// `toHz`, as mean-square power in dB (a full-scale sine in one band reads -3 dB). Only
// bands whose upper edge lies below Nyquist count.
struct Band
{
    double centreHz;
    double db;
};

inline std::vector<Band> thirdOctaveBands (const Spectrum& s, double fromHz, double toHz)
{
    std::vector<Band> bands;
    const double nyquist = (double) (s.power.size() - 1) * s.binHz;
    for (int k = -30; k <= 14; ++k)
    {
        const double centre = 1000.0 * std::pow (2.0, k / 3.0);
        const double lo = centre * std::pow (2.0, -1.0 / 6.0), hi = centre * std::pow (2.0, 1.0 / 6.0);
        if (centre < fromHz || centre > toHz || hi >= nyquist)
            continue;
        double sum = 0.0;
        for (size_t b = (size_t) std::ceil (lo / s.binHz); (double) b * s.binHz < hi; ++b)
            sum += s.power[b];
        bands.push_back ({ centre, 10.0 * std::log10 (std::max (sum, 1e-30)) });
    }
    return bands;
}

// The largest difference between two sets of bands with the same centres, in dB.
inline double largestBandDifference (const std::vector<Band>& a, const std::vector<Band>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::fabs (a[i].db - b[i].db));
    return worst;
}

// The pitch of a tone near f0 over time, in cents relative to f0, one value per `hop`
// samples: the signal is shifted down by f0 and low-passed (three moving averages, each
// as long as two periods of f0, which null the image at 2 f0), and the phase of what is
// left advances at the tone's deviation from f0. Stepped or gritty signals (Lo-Fi) keep
// their images far above the averages' passband, so they do not disturb the reading.
inline std::vector<double> pitchCents (const std::vector<float>& x, size_t from, size_t to, double f0, double sampleRate, int hop = 64)
{
    const size_t n = to - from;
    std::vector<Complex> z (n);
    for (size_t i = 0; i < n; ++i)
        z[i] = (double) x[from + i] * std::polar (1.0, -2.0 * M_PI * f0 * (double) i / sampleRate);
    const size_t len = (size_t) std::lround (2.0 * sampleRate / f0);
    for (int pass = 0; pass < 3; ++pass)
    {
        const size_t m = z.size();
        std::vector<Complex> out (m - len + 1);
        Complex sum = 0.0;
        for (size_t i = 0; i < len; ++i)
            sum += z[i];
        for (size_t i = 0; i + len <= m; ++i)
        {
            out[i] = sum / (double) len;
            if (i + len < m)
                sum += z[i + len] - z[i];
        }
        z.swap (out);
    }
    std::vector<double> cents;
    for (size_t i = (size_t) hop; i < z.size(); i += (size_t) hop)
    {
        const double turn = std::arg (z[i] * std::conj (z[i - (size_t) hop])) / (2.0 * M_PI);
        const double hz = f0 + turn * sampleRate / hop;
        cents.push_back (1200.0 * std::log2 (std::max (hz, 1e-9) / f0));
    }
    return cents;
}

struct Wobble
{
    double meanCents = 0.0;
    double rmsCents = 0.0;  // about the mean
    double peakCents = 0.0; // largest distance from the mean
};

inline Wobble wobbleOf (const std::vector<double>& cents)
{
    Wobble w;
    if (cents.empty())
        return w;
    for (double c : cents)
        w.meanCents += c;
    w.meanCents /= (double) cents.size();
    for (double c : cents)
    {
        w.rmsCents += (c - w.meanCents) * (c - w.meanCents);
        w.peakCents = std::max (w.peakCents, std::fabs (c - w.meanCents));
    }
    w.rmsCents = std::sqrt (w.rmsCents / (double) cents.size());
    return w;
}
} // namespace measure
