// The listening helpers on signals whose answers are known.
#include "Listen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<float> tones (int n, double rate, std::initializer_list<std::pair<double, double>> hzAndDb)
{
    std::vector<float> s ((size_t) n, 0.0f);
    for (auto [hz, db] : hzAndDb)
        for (int i = 0; i < n; ++i)
            s[(size_t) i] += (float) (std::pow (10.0, db / 20.0) * std::sin (2.0 * M_PI * hz * i / rate + 0.3));
    return s;
}
} // namespace

// A tone with a strong third harmonic and a faint inharmonic component: the harmonic is
// skipped, the faint one found at its level and frequency, even 90 dB down.
TEST (Measure, FindsAFaintInharmonicComponentBesideHarmonics)
{
    const double rate = 48000.0;
    const auto s = tones (65536, rate, { { 1000.0, -3.0 }, { 3000.0, -20.0 }, { 13370.0, -93.0 } });
    const auto spectrum = listen::spectrum (s, 0, 65536, rate);
    const auto c = listen::strongestInharmonic (spectrum, 1000.0, 20.0, 20000.0);
    EXPECT_NEAR (c.db, -90.0, 0.5);
    EXPECT_NEAR (c.hz, 13370.0, 2.0);
    EXPECT_NEAR (listen::harmonicDb (spectrum, 1000.0, 3), -17.0, 0.05);
    EXPECT_NEAR (spectrum.levelDb (1000.0), -3.0, 0.05);
}

TEST (Measure, ThirdOctaveBandsHoldTheirTonesPower)
{
    const double rate = 48000.0;
    const auto s = tones (65536, rate, { { 1000.0, 0.0 }, { 4000.0, -20.0 } });
    const auto bands = listen::thirdOctaveBands (listen::spectrum (s, 0, 65536, rate), 100.0, 10000.0);
    for (const auto& b : bands)
    {
        if (std::fabs (b.centreHz - 1000.0) < 1.0)
            EXPECT_NEAR (b.db, -3.01, 0.05); // a sine's power is half its peak squared
        else if (std::fabs (b.centreHz - 4000.0) < 1.0)
            EXPECT_NEAR (b.db, -23.01, 0.05);
        else
            EXPECT_LT (b.db, -100.0) << b.centreHz;
    }
}

// A 1 kHz tone whose pitch swings +-10 cents at 5 Hz, clean and sample-and-held every third
// sample (as Lo-Fi does): the reading follows the swing in both.
TEST (Measure, PitchFollowsAVibratoThroughSampleAndHold)
{
    const double rate = 48000.0;
    const int n = 96000;
    std::vector<float> clean ((size_t) n), held ((size_t) n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double cents = 10.0 * std::sin (2.0 * M_PI * 5.0 * i / rate);
        phase += 2.0 * M_PI * 1000.0 * std::pow (2.0, cents / 1200.0) / rate;
        clean[(size_t) i] = 0.5f * (float) std::sin (phase);
        held[(size_t) i] = i % 3 == 0 ? clean[(size_t) i] : held[(size_t) (i - i % 3)];
    }
    for (const auto* s : { &clean, &held })
    {
        const auto w = listen::wobbleOf (listen::pitchCents (*s, 4800, (size_t) n - 4800, 1000.0, rate));
        EXPECT_NEAR (w.rmsCents, 10.0 / std::sqrt (2.0), 0.3);
        EXPECT_NEAR (w.peakCents, 10.0, 0.5);
        EXPECT_NEAR (w.meanCents, 0.0, 0.2);
    }
}
