// The rate-matched constants and filter designs: exactly the engine's own at 48 kHz, the
// same in time at other rates, and filter responses, computed from the coefficients,
// within 1 dB of the 48 kHz ones up to 10 kHz.
#include "dsp/Engine.h"
#include "dsp/RateMatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using Complex = std::complex<double>;

const double kRates[] = { 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 };
const double kLowRates[] = { 8000.0, 11025.0, 22050.0, 32000.0 };

// The response at f of a filter with the engine's coefficients, from its state-space
// form: one tick maps the states (ic1, ic2) and the input x linearly to the next states
// and to the band and low outputs, so at z = e^(jw) the states solve (z I - A) s = B x.
// Low-passes read low + highMix x high, high-passes high.
Complex response (const dly::Svf& f, float highMix, bool highPass, double hz, double sampleRate)
{
    const double a1 = f.a1, a2 = f.a2, a3 = f.a3, k = f.k;
    // band = a1 ic1 - a2 ic2 + a2 x; low = a2 ic1 + (1 - a3) ic2 + a3 x;
    // ic1' = 2 band - ic1; ic2' = 2 low - ic2.
    const double A[2][2] = { { 2 * a1 - 1, -2 * a2 }, { 2 * a2, 1 - 2 * a3 } };
    const double B[2] = { 2 * a2, 2 * a3 };
    const Complex z = std::polar (1.0, 2.0 * M_PI * hz / sampleRate);
    const Complex m00 = z - A[0][0], m01 = -A[0][1], m10 = -A[1][0], m11 = z - A[1][1];
    const Complex det = m00 * m11 - m01 * m10;
    const Complex s1 = (m11 * B[0] - m01 * B[1]) / det, s2 = (m00 * B[1] - m10 * B[0]) / det;
    const Complex band = a1 * s1 - a2 * s2 + a2, low = a2 * s1 + (1 - a3) * s2 + a3;
    const Complex high = 1.0 - k * band - low;
    return highPass ? high : low + (double) highMix * high;
}

double db (Complex h) { return 20.0 * std::log10 (std::max (std::abs (h), 1e-300)); }

// Both eigenvalues of the tick's state matrix inside the unit circle.
bool stable (const dly::Svf& f)
{
    const double a = 2 * f.a1 - 1, b = -2 * f.a2, c = 2 * f.a2, d = 1 - 2 * f.a3;
    const Complex disc = std::sqrt (Complex ((a - d) * (a - d) + 4 * b * c, 0.0));
    return std::abs ((a + d + disc) / 2.0) < 1.0 && std::abs ((a + d - disc) / 2.0) < 1.0;
}

struct Filter
{
    const char* kind;
    bool highPass;
    float damping;
    std::vector<float> cutoffs;
};

std::vector<float> logGrid (float from, float to, int n)
{
    std::vector<float> v;
    for (int i = 0; i < n; ++i)
        v.push_back (from * std::pow (to / from, (float) i / (float) (n - 1)));
    return v;
}

// Every cutoff the controls allow, and the characters' colour filters.
const std::vector<Filter>& filters()
{
    static const std::vector<Filter> list = {
        { "high-pass", true, 1.4142271f, logGrid (20.0f, 4000.0f, 40) },
        { "low-pass", false, 1.4142271f, logGrid (500.0f, 20000.0f, 60) },
        { "colour", false, 1.6666666f, { 20000.0f, 8500.0f, 4200.0f, 6500.0f, 4000.0f } },
    };
    return list;
}

dly::Svf designed (const Filter& f, float cutoff, double rate, float& highMix)
{
    const dly::SvfDesign d = f.highPass ? dly::highPassAt (cutoff, f.damping, rate) : dly::lowPassAt (cutoff, f.damping, rate);
    dly::Svf svf;
    dly::applyDesign (svf, d);
    highMix = d.highMix;
    return svf;
}
} // namespace

TEST (RateMatch, ConstantsAreTodaysAt48kAndTheSameInTimeElsewhere)
{
    const dly::RateConstants at48 = dly::rateConstants (48000.0);
    EXPECT_EQ (at48.lofiHold, 3.0f);
    EXPECT_EQ (at48.driftSmoothing, 0.0008f);
    EXPECT_EQ (at48.holdFade, 0.002f);
    EXPECT_EQ (at48.reverseMinWindow, 64.0f);
    EXPECT_EQ (at48.duckSmoothing, 0.003f);

    // What is left of a step after 10 ms, and the hold time in seconds, at every rate.
    auto leftAfter10ms = [] (float c, double rate) { return std::pow (1.0 - (double) c, 0.01 * rate); };
    for (double rate : { 8000.0, 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        const dly::RateConstants c = dly::rateConstants (rate);
        EXPECT_NEAR (c.lofiHold / rate, 3.0 / 48000.0, 1e-9) << rate;
        EXPECT_NEAR (c.reverseMinWindow / rate, 64.0 / 48000.0, 1e-9) << rate;
        EXPECT_NEAR (leftAfter10ms (c.driftSmoothing, rate), leftAfter10ms (0.0008f, 48000.0), 1e-5) << rate;
        EXPECT_NEAR (leftAfter10ms (c.holdFade, rate), leftAfter10ms (0.002f, 48000.0), 1e-5) << rate;
        EXPECT_NEAR (leftAfter10ms (c.duckSmoothing, rate), leftAfter10ms (0.003f, 48000.0), 1e-5) << rate;
    }
}

TEST (RateMatch, DesignsAt48kAreExactlyTheEngines)
{
    for (const Filter& f : filters())
        for (float cutoff : f.cutoffs)
        {
            float highMix = 1.0f;
            const dly::Svf ours = designed (f, cutoff, 48000.0, highMix);
            dly::Svf engine;
            engine.design (cutoff, f.damping, 48000.0f);
            EXPECT_EQ (highMix, 0.0f);
            EXPECT_EQ (ours.g, engine.g) << f.kind << " " << cutoff;
            EXPECT_EQ (ours.k, engine.k) << f.kind << " " << cutoff;
            EXPECT_EQ (ours.a1, engine.a1) << f.kind << " " << cutoff;
            EXPECT_EQ (ours.a2, engine.a2) << f.kind << " " << cutoff;
            EXPECT_EQ (ours.a3, engine.a3) << f.kind << " " << cutoff;
        }
}

// The largest difference from the 48 kHz response between 20 Hz and 10 kHz, for every
// cutoff at every rate; and today's prewarped design at the same rate for comparison,
// which misses by up to 2.6 dB (the low-pass's slope towards 10 kHz).
TEST (RateMatch, ResponsesMatch48kWithin1dBUpTo10kHz)
{
    const std::vector<float> freqs = logGrid (20.0f, 10000.0f, 200);
    for (double rate : kRates)
    {
        double worst = 0.0, worstToday = 0.0;
        for (const Filter& f : filters())
            for (float cutoff : f.cutoffs)
            {
                float highMix = 0.0f, none = 0.0f;
                const dly::Svf ours = designed (f, cutoff, rate, highMix);
                const dly::Svf reference = designed (f, cutoff, 48000.0, none);
                dly::Svf today;
                today.design (cutoff, f.damping, (float) rate);
                for (float hz : freqs)
                {
                    const double ref = db (response (reference, 0.0f, f.highPass, hz, 48000.0));
                    const double error = std::fabs (db (response (ours, highMix, f.highPass, hz, rate)) - ref);
                    ASSERT_LT (error, 1.0) << f.kind << " at " << cutoff << " Hz, " << rate << " Hz, at " << hz << " Hz";
                    worst = std::max (worst, error);
                    worstToday = std::max (worstToday, std::fabs (db (response (today, 0.0f, f.highPass, hz, rate)) - ref));
                }
            }
        std::printf ("  %6.0f Hz: largest difference from 48 kHz up to 10 kHz %.2f dB (prewarped design: %.2f dB)\n", rate, worst, worstToday);
    }
}

// Stable at every rate down to 8 kHz, never more than 0.1 dB above unity anywhere up to
// Nyquist (the filters sit inside the feedback loop), and finite.
TEST (RateMatch, DesignsAreStableAndBoundedAtEveryRate)
{
    std::vector<double> rates (std::begin (kRates), std::end (kRates));
    rates.insert (rates.end(), std::begin (kLowRates), std::end (kLowRates));
    rates.push_back (48000.0);
    for (double rate : rates)
        for (const Filter& f : filters())
            for (float cutoff : f.cutoffs)
            {
                float highMix = 0.0f;
                const dly::Svf svf = designed (f, cutoff, rate, highMix);
                ASSERT_TRUE (std::isfinite (svf.a1) && std::isfinite (svf.a2) && std::isfinite (svf.a3) && std::isfinite (highMix));
                ASSERT_TRUE (stable (svf)) << f.kind << " at " << cutoff << " Hz, " << rate << " Hz";
                double peak = -300.0;
                for (int i = 1; i < 2000; ++i)
                    peak = std::max (peak, db (response (svf, highMix, f.highPass, 0.5 * rate * i / 2000.0, rate)));
                ASSERT_LT (peak, 0.1) << f.kind << " at " << cutoff << " Hz, " << rate << " Hz";
            }
}
