// What set() turns a snapshot into: delay target, filter designs, glide rate, all-pass
// coefficient and pitch ratio, with their clamps; and the filter's response.
#include "EngineTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using dlytest::cleanParams;

// Bilinear-transform prewarping: the value a filter's g must hold for its cutoff to land at hz. It
// grows without bound as hz nears sr / 2, so the checks below scale their tolerance by 1 + g.
float tanPrewarp (double hz, double sr) { return (float) std::tan (M_PI * hz / sr); }

struct TimeCase
{
    float timeMs;
    double sampleRate;
    float expectedSamples;
};

TEST (EngineSet, DelayTargetIsConfinedToFourSamplesAndFourSeconds)
{
    // At 48 kHz a millisecond is 48 samples: 375 ms gives 18000, while 0.05 ms would be 2.4 and is
    // raised to 4. 12000 ms is cut to 4 s, which is 192000 samples; 4000 ms at 44.1 kHz sits right
    // on that limit.
    const TimeCase cases[] = {
        { 375.0f, 48000.0, 18000.0f },  { 0.05f, 48000.0, 4.0f },   { 12000.0f, 48000.0, 192000.0f },
        { 4000.0f, 44100.0, 176400.0f }, { 18.75f, 96000.0, 1800.0f }, { -10.0f, 48000.0, 4.0f },
    };
    for (const TimeCase& c : cases)
    {
        dly::Engine e;
        e.prepare (c.sampleRate);
        dly::Params p;
        p.timeMs = c.timeMs;
        e.set (p, false);
        // The tolerance is relative because float spacing grows with the value: at 192000 samples
        // neighbouring floats are already 1/64 apart.
        EXPECT_NEAR (e.delayTarget, c.expectedSamples, c.expectedSamples * 1e-6f) << c.timeMs << " ms at " << c.sampleRate;
        // The first snapshot after preparation snaps; without snap, later ones leave the
        // current delays where they are, to glide.
        EXPECT_EQ (e.delayCur[0], e.delayTarget);
        const float first = e.delayTarget;
        p.timeMs = 375.0f;
        e.set (p, false);
        EXPECT_EQ (e.delayCur[0], first);
        e.set (p, true);
        EXPECT_EQ (e.delayCur[0], e.delayTarget);
        EXPECT_EQ (e.delayCur[1], e.delayTarget);
    }
}

struct FilterCase
{
    float hpfHz, lpfHz;
    double sampleRate;
    double expectedHp, expectedLp;
};

TEST (EngineSet, FilterCutoffsAreClampedAndKeptBelowTheCeiling)
{
    // The low-pass ceiling is the lower of 20 kHz and 0.45 times the rate. At 48 kHz the latter is
    // 21600, so 20 kHz wins. The fourth row shows each cutoff held to its own range, even when
    // that leaves the high-pass (4000) above the low-pass (500).
    const FilterCase cases[] = {
        { 120.0f, 9000.0f, 48000.0, 120.0, 9000.0 },
        { 10.0f, 25000.0f, 48000.0, 20.0, 20000.0 },
        { 10.0f, 25000.0f, 44100.0, 20.0, 19845.0 },   // 0.45 x 44100
        { 9000.0f, 100.0f, 48000.0, 4000.0, 500.0 },
        { 120.0f, 25000.0f, 96000.0, 120.0, 20000.0 },
    };
    for (const FilterCase& c : cases)
    {
        dly::Engine e;
        e.prepare (c.sampleRate);
        dly::Params p;
        p.hpfHz = c.hpfHz;
        p.lpfHz = c.lpfHz;
        e.set (p, false);
        for (const dly::Svf* hp : { &e.hpL, &e.hpR })
        {
            EXPECT_NEAR (hp->g, tanPrewarp (c.expectedHp, c.sampleRate), 2e-6 * (1 + hp->g));
            // EXPECT_FLOAT_EQ allows four units in the last place, so a damping of exactly
            // sqrt(2), 1.4142136, would fail here.
            EXPECT_FLOAT_EQ (hp->k, 1.4142271f);
            EXPECT_FLOAT_EQ (hp->a1, 1.0f / ((hp->g + hp->k) * hp->g + 1.0f));
            EXPECT_FLOAT_EQ (hp->a3, hp->a1 * hp->g * hp->g);
        }
        for (const dly::Svf* lp : { &e.lpL, &e.lpR })
            EXPECT_NEAR (lp->g, tanPrewarp (c.expectedLp, c.sampleRate), 2e-6 * (1 + lp->g));
    }
}

TEST (EngineSet, ColourFilterFollowsTheCharacter)
{
    // Indexed by mode; modes outside 0 to 4 take the nearest end, so -2 expects 20000 Hz and 6
    // expects 4000 Hz. At 44.1 kHz the first entry drops to 19845.
    const double colourHz[] = { 20000, 8500, 4200, 6500, 4000 };
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (int mode = -2; mode <= 6; ++mode)
        {
            dly::Engine e;
            e.prepare (sr);
            dly::Params p;
            p.mode = mode;
            e.set (p, false);
            const double hz = std::min (0.45 * sr, colourHz[std::clamp (mode, 0, 4)]);
            EXPECT_NEAR (e.colorL.g, tanPrewarp (hz, sr), 2e-6 * (1 + e.colorL.g)) << mode << " at " << sr;
            EXPECT_EQ (e.colorR.g, e.colorL.g);
            EXPECT_FLOAT_EQ (e.colorL.k, 1.6666666f);
        }
}

TEST (EngineSet, GlideIsFastForDigitalAndLoFiAndSlowForTheRest)
{
    struct Case
    {
        int mode;
        double sampleRate;
        float glide;
    };
    // The per-sample glide scales with 48000 / rate to last equally long in seconds: 0.0015 halves
    // to 0.00075 at 96 kHz. Modes -1 and 7 expect the slow glide, although the colour filter
    // treats them as 0 and 4, which are both fast: the glide goes by the unclamped mode.
    const Case cases[] = { { 0, 48000.0, 0.0015f }, { 4, 48000.0, 0.0015f },  { 1, 48000.0, 0.00025f },
                           { 0, 96000.0, 0.00075f }, { 1, 96000.0, 0.000125f }, { 3, 44100.0, 0.00025f * 48000.0f / 44100.0f },
                           { 7, 48000.0, 0.00025f }, { -1, 48000.0, 0.00025f } };
    for (const Case& c : cases)
    {
        dly::Engine e;
        e.prepare (c.sampleRate);
        dly::Params p;
        p.mode = c.mode;
        e.set (p, false);
        EXPECT_FLOAT_EQ (e.glide, c.glide) << "mode " << c.mode << " at " << c.sampleRate;
    }
}

TEST (EngineSet, DiffusionCoefficientAndPitchRatio)
{
    struct Case
    {
        float diffuse, g, pitchSt, ratio;
    };
    // g is 0.68 times diffuse confined to 0..1, so 0.25 gives 0.17 and 1.5 gives 0.68. The ratio
    // is 2^(st / 12) with st confined to +-12: 7 gives 1.4983, 13 gives 2.
    const Case cases[] = { { 0.0f, 0.0f, 0.0f, 1.0f },         { 0.5f, 0.34f, 7.0f, 1.4983071f },
                           { 1.5f, 0.68f, 13.0f, 2.0f },       { -0.2f, 0.0f, -13.0f, 0.5f },
                           { 1.0f, 0.68f, -12.0f, 0.5f },      { 0.25f, 0.17f, 12.0f, 2.0f } };
    // One engine takes all rows in turn, so each set() must fully replace the coefficients of the
    // row before.
    dly::Engine e;
    e.prepare (48000.0);
    for (const Case& c : cases)
    {
        dly::Params p;
        p.diffuse = c.diffuse;
        p.pitchSt = c.pitchSt;
        e.set (p, false);
        for (const dly::Allpass& ap : e.diff)
            EXPECT_FLOAT_EQ (ap.g, c.g);
        EXPECT_FLOAT_EQ (e.pitchRatio, c.ratio) << c.pitchSt;
    }
    // The last row left the ratio at 2; a default snapshot has to bring it back.
    dly::Params p;
    e.set (p, false);
    EXPECT_EQ (e.pitchRatio, 1.0f); // exactly unity, so the shifter is bypassed
}

// The filter as a listener hears it: -3 dB at the cutoff for the Butterworth damping,
// 1/k in general, and a second-order slope beyond.
TEST (Svf, ResponseAtAndAboveTheCutoff)
{
    const double sr = 48000.0;
    // The filter is taken by value, so each call starts from the untouched state of f and the
    // measurements don't affect each other.
    auto steadyAmplitude = [sr] (dly::Svf f, double hz, bool highPass)
    {
        double amp = 0.0;
        for (int i = 0; i < 48000; ++i)
        {
            const auto out = f.tick ((float) std::sin (2.0 * M_PI * hz * i / sr));
            // The first half second is left out so that the onset transient doesn't count towards
            // the peak.
            if (i > 24000)
                amp = std::max (amp, (double) std::fabs (highPass ? out.high : out.low));
        }
        return amp;
    };
    for (float k : { 1.4142271f, 1.6666666f })
    {
        dly::Svf f;
        f.design (1000.0f, k, (float) sr);
        EXPECT_NEAR (steadyAmplitude (f, 1000.0, false), 1.0 / k, 0.002);
        EXPECT_NEAR (steadyAmplitude (f, 1000.0, true), 1.0 / k, 0.002);
        EXPECT_NEAR (steadyAmplitude (f, 50.0, false), 1.0, 0.002);
        // A decade beyond the cutoff a second-order slope leaves about 0.1 squared, or 0.01; the
        // bound adds a little room. The low-pass falls further, to about 0.007, because prewarping
        // stretches the distance from 1 to 10 kHz.
        EXPECT_LT (steadyAmplitude (f, 10000.0, false), 0.012); // about -40 dB a decade up
        EXPECT_LT (steadyAmplitude (f, 100.0, true), 0.012);
    }
}
} // namespace
