#include "Listen.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace listen
{
void fft (std::vector<Complex>& a)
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

size_t powerOfTwoAtMost (size_t n)
{
    size_t p = 1;
    while (p * 2 <= n)
        p *= 2;
    return p;
}

Signal tone (double hz, double sampleRate, int n, float level, int fadeIn)
{
    Signal s ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double fade = i < fadeIn ? 0.5 - 0.5 * std::cos (M_PI * i / fadeIn) : 1.0;
        s[(size_t) i] = (float) (level * fade * std::sin (2.0 * M_PI * hz * i / sampleRate));
    }
    return s;
}

Spectrogram spectrogram (const Signal& x, int from, int to, int frame, int hop)
{
    Spectrogram s;
    s.frame = frame;
    // Four-term Blackman-Harris: a tone stays within four bins of its frequency and leaks
    // nothing above -92 dB beyond, so strong tones cannot pose as broadband energy.
    std::vector<double> window ((size_t) frame);
    for (int i = 0; i < frame; ++i)
    {
        const double a = 2.0 * M_PI * i / frame;
        window[(size_t) i] = 0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2 * a) - 0.01168 * std::cos (3 * a);
    }
    std::vector<Complex> buf ((size_t) frame);
    for (int start = std::max (0, from); start + frame <= std::min (to, (int) x.size()); start += hop)
    {
        for (int i = 0; i < frame; ++i)
            buf[(size_t) i] = x[(size_t) (start + i)] * window[(size_t) i];
        fft (buf);
        std::vector<double> p ((size_t) frame / 2 + 1);
        for (size_t k = 0; k < p.size(); ++k)
            p[k] = std::norm (buf[k]) * (k == 0 || k == p.size() - 1 ? 1.0 : 2.0);
        s.power.push_back (std::move (p));
    }
    return s;
}

double meanFramePower (const Spectrogram& s)
{
    double sum = 0.0;
    for (const auto& p : s.power)
        for (double v : p)
            sum += v;
    return s.power.empty() ? 0.0 : sum / (double) s.power.size();
}

namespace
{
// The bins of one frame that belong to a tone: within four bins (the window's main lobe)
// of a bin 10 dB above the median of its neighbourhood. Broadband energy, however it
// tilts, has no such peaks.
std::vector<bool> tonalBins (const std::vector<double>& p)
{
    const int bins = (int) p.size(), reach = 8, lobe = 4;
    std::vector<bool> tonal ((size_t) bins, false);
    std::vector<double> around;
    for (int k = 0; k < bins; ++k)
    {
        around.assign (p.begin() + std::max (0, k - reach), p.begin() + std::min (bins, k + reach + 1));
        std::nth_element (around.begin(), around.begin() + (long) around.size() / 2, around.end());
        if (p[(size_t) k] > 10.0 * around[around.size() / 2])
            for (int m = std::max (0, k - lobe); m <= std::min (bins - 1, k + lobe); ++m)
                tonal[(size_t) m] = true;
    }
    return tonal;
}
} // namespace

double excessAbove (const Spectrogram& s, const std::vector<const Spectrogram*>& references, double fromHz,
                    double sampleRate, int slack)
{
    const int bins = s.frame / 2 + 1;
    const int first = (int) std::ceil (fromHz * s.frame / sampleRate);
    std::vector<double> ceiling ((size_t) bins, 0.0);
    for (const Spectrogram* r : references)
        for (const auto& p : r->power)
            for (int k = first; k < bins; ++k)
                for (int m = std::max (0, k - slack); m <= std::min (bins - 1, k + slack); ++m)
                    ceiling[(size_t) k] = std::max (ceiling[(size_t) k], p[(size_t) m]);

    double worst = 0.0;
    for (const auto& p : s.power)
    {
        const auto tonal = tonalBins (p);
        double excess = 0.0;
        for (int k = first; k < bins; ++k)
            if (! tonal[(size_t) k])
                excess += std::max (0.0, p[(size_t) k] - ceiling[(size_t) k]);
        worst = std::max (worst, excess);
    }
    return worst;
}

double powerDb (double ratio) { return ratio > 0.0 ? 10.0 * std::log10 (ratio) : -300.0; }

double meanFrequency (const Signal& x, int from, int to, double sampleRate)
{
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int cycles = -1;
    for (int i = std::max (from, 1); i < to; ++i)
    {
        const float a = x[(size_t) (i - 1)], b = x[(size_t) i];
        if (a < 0.0f && b >= 0.0f)
        {
            const double at = (i - 1) + (double) a / ((double) a - (double) b);
            if (firstCrossing < 0.0)
                firstCrossing = at;
            lastCrossing = at;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles * sampleRate / (lastCrossing - firstCrossing) : 0.0;
}

double cents (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

namespace
{
// Modified Bessel function I0, by its power series (converges for any x used here).
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > 1e-18 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}
} // namespace

std::vector<double> kaiserWindow (size_t n, double beta)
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

size_t Spectrum::binOf (double hz) const { return (size_t) std::lround (hz / binHz); }

double Spectrum::lobeDb (size_t k) const
{
    double sum = 0.0;
    for (long j = std::max (0L, (long) k - kMainLobeBins); j <= std::min ((long) power.size() - 1, (long) k + kMainLobeBins); ++j)
        sum += power[(size_t) j];
    return 10.0 * std::log10 (std::max (2.0 * sum, 1e-30));
}

double Spectrum::levelDb (double hz) const
{
    const size_t centre = binOf (hz);
    size_t best = centre;
    for (size_t k = centre > 3 ? centre - 3 : 0; k <= std::min (power.size() - 1, centre + 3); ++k)
        if (power[k] > power[best])
            best = k;
    return lobeDb (best);
}

Spectrum spectrum (const Signal& x, size_t from, size_t n, double sampleRate)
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

namespace
{
// Whether bin k is the peak of its lobe (so a lobe's neighbours do not repeat it).
bool lobePeak (const Spectrum& s, size_t k)
{
    return ! ((k > 0 && s.power[k - 1] > s.power[k]) || (k + 1 < s.power.size() && s.power[k + 1] > s.power[k]));
}
} // namespace

Component strongestInharmonic (const Spectrum& s, double f0, double lowHz, double highHz)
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
        if (std::fabs (hz - nearestHarmonic) <= guard * s.binHz || ! lobePeak (s, k))
            continue;
        const double db = s.lobeDb (k) - fundamental;
        if (db > worst.db)
            worst = { db, hz };
    }
    return worst;
}

Component strongest (const Spectrum& s, double lowHz, double highHz)
{
    Component best;
    const size_t last = std::min (s.power.size() - 1, s.binOf (highHz));
    for (size_t k = s.binOf (lowHz); k <= last; ++k)
        if (lobePeak (s, k) && s.lobeDb (k) > best.db)
            best = { s.lobeDb (k), (double) k * s.binHz };
    return best;
}

double harmonicDb (const Spectrum& s, double f0, int h) { return s.levelDb (f0 * h) - s.levelDb (f0); }

std::vector<Band> thirdOctaveBands (const Spectrum& s, double fromHz, double toHz)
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

double largestBandDifference (const std::vector<Band>& a, const std::vector<Band>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::fabs (a[i].db - b[i].db));
    return worst;
}

std::vector<double> pitchCents (const Signal& x, size_t from, size_t to, double f0, double sampleRate, int hop)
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
    std::vector<double> result;
    for (size_t i = (size_t) hop; i < z.size(); i += (size_t) hop)
    {
        const double turn = std::arg (z[i] * std::conj (z[i - (size_t) hop])) / (2.0 * M_PI);
        const double hz = f0 + turn * sampleRate / hop;
        result.push_back (1200.0 * std::log2 (std::max (hz, 1e-9) / f0));
    }
    return result;
}

Wobble wobbleOf (const std::vector<double>& cents)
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
} // namespace listen
