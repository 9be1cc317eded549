/*
 * Generates test tones and measures signals by spectrum and by zero crossings. Audio is cut into
 * windowed frames whose bin powers form a Spectrogram, and the power measures work on that. Bin
 * powers are not normalised for window or frame length, so only spectrograms of equal frame size
 * compare directly, and results mean most as ratios passed to powerDb. The functions share no
 * state.
 */
#include "Listen.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace listen
{
namespace
{
// In-place radix-2 FFT; the size is a power of two.
void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        // Counts j upwards with its bits reversed, carrying from the top bit down: for n = 8, j
        // runs 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j keeps a pair from being swapped back.
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> step = std::polar (1.0, -2.0 * M_PI / (double) len);
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}
} // namespace

Signal tone (double hz, double sampleRate, int n, float level, int fadeIn)
{
    Signal s ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Raised-cosine fade from 0 to 1; a fadeIn of 0 never reaches the division.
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
    std::vector<std::complex<double>> buf ((size_t) frame);
    // Only whole frames count: 4096 samples with frame 1024 and hop 512 give 7, and a range
    // shorter than one frame gives none. The hop must be positive for the loop to end.
    for (int start = std::max (0, from); start + frame <= std::min (to, (int) x.size()); start += hop)
    {
        for (int i = 0; i < frame; ++i)
            buf[(size_t) i] = x[(size_t) (start + i)] * window[(size_t) i];
        fft (buf);
        std::vector<double> p ((size_t) frame / 2 + 1);
        // The inner bins are doubled to stand for their dropped negative-frequency mirrors; DC and
        // Nyquist have none.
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
        // Away from the ends this takes 17 bins, of which a tone's main lobe fills at most eight,
        // so the median still reads the floor beneath it.
        around.assign (p.begin() + std::max (0, k - reach), p.begin() + std::min (bins, k + reach + 1));
        std::nth_element (around.begin(), around.begin() + (long) around.size() / 2, around.end());
        if (p[(size_t) k] > 10.0 * around[around.size() / 2])
            for (int m = std::max (0, k - lobe); m <= std::min (bins - 1, k + lobe); ++m)
                tonal[(size_t) m] = true;
    }
    return tonal;
}
} // namespace

// Returns the largest power by which any single frame of s exceeds the references, tones left out.
// The ceiling of a bin is the loudest value in any reference frame within slack bins. All
// spectrograms must share one frame size.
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
    // Starts at -1 because the first crossing only opens a cycle: crossings at 100, 200 and 300
    // make 2 cycles over 200 samples, 480 Hz at 48 kHz.
    int cycles = -1;
    for (int i = std::max (from, 1); i < to; ++i)
    {
        const float a = x[(size_t) (i - 1)], b = x[(size_t) i];
        if (a < 0.0f && b >= 0.0f)
        {
            // Interpolates between samples: a = -0.25 and b = 0.75 put the crossing a quarter
            // sample after i - 1.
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
} // namespace listen
