// Wow, flutter and drift: where the echoes land for each character, and the random
// generator's sequence across preparations.
#include "EngineTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dlytest;

uint32_t lcg (uint32_t x) { return 1664525u * x + 1013904223u; }

// The modulation runs kDriveLatency samples ahead of the audio (the heads read that much
// early, and the drive delays by as much): its first sample comes with the first block.
TEST (EngineDrift, FirstDrawFromTheFixedSeed)
{
    dly::Engine e;
    e.prepare (48000.0);
    EXPECT_EQ (e.rng, 12345u);
    float in = 0.0f, outL, outR;
    e.process (&in, &in, &outL, &outR, 1);
    EXPECT_EQ (e.rng, 71072467u);
    EXPECT_NEAR (e.driftTarget[0], -0.959195f, 1e-6);
    EXPECT_NEAR (e.driftTarget[1], -0.966904f, 1e-6);
    EXPECT_EQ (e.driftCountdown, 2400 - dly::kDriveLatency);
}

TEST (EngineDrift, NewTargetsEvery50MsAndTheSequenceSurvivesPreparation)
{
    const uint32_t afterOneDraw = lcg (lcg (12345u));
    const uint32_t afterTwoDraws = lcg (lcg (afterOneDraw));

    dly::Engine e;
    e.prepare (48000.0);
    const int ahead = dly::kDriveLatency;
    run (e, silence (2400 - ahead), silence (2400 - ahead));
    EXPECT_EQ (e.rng, afterOneDraw);     // modulation samples 0 ... 2399: one draw
    run (e, silence (1), silence (1));
    EXPECT_EQ (e.rng, afterTwoDraws);    // sample 2400: the next

    // Re-preparing resets phases, drift and countdown, not the generator.
    dly::Engine again;
    again.prepare (48000.0);
    run (again, silence (10), silence (10));
    again.prepare (44100.0);
    EXPECT_EQ (again.lfoPhase[0], 0.0f);
    EXPECT_EQ (again.drift[0], 0.0f);
    EXPECT_EQ (again.driftCountdown, 0);
    EXPECT_EQ (again.rng, afterOneDraw);
    run (again, silence (1), silence (1));
    EXPECT_EQ (again.rng, afterTwoDraws);
    EXPECT_EQ (again.driftCountdown, 2205 - ahead); // 50 ms at the new rate
}

// Impulses every 50 ms for two wow periods: each echo lands within the character's
// modulation range above the set time, and the landing point moves.
TEST (EngineModulation, EchoesWanderWithinEachCharactersDepth)
{
    struct Case
    {
        int mode;
        float mod;
        double depthMs;      // base + 3 ms x mod
        double lowest, highest; // range of the shape's value
    };
    const Case cases[] = {
        { 0, 0.0f, 0.0, -1.0, 1.0 },  { 0, 1.0f, 3.0, -1.0, 1.0 },  { 1, 0.0f, 0.35, -1.3, 1.3 },
        { 1, 1.0f, 3.35, -1.3, 1.3 }, { 2, 0.5f, 2.1, -1.0, 1.0 },  { 3, 0.2f, 1.05, -1.3, 1.3 },
        { 4, 1.0f, 3.25, -1.5, 1.5 },
    };
    const int t = 4800, spacing = 2400, count = 80;
    const int n = spacing * count + t + 1000;
    Signal clicks = silence (n);
    for (int k = 0; k < count; ++k)
        clicks[(size_t) (k * spacing)] = 1.0f;
    for (const Case& c : cases)
    {
        dly::Params p = cleanParams (100.0f);
        p.mode = c.mode;
        p.mod = c.mod;
        p.lpfHz = 20000.0f;
        dly::Engine e;
        start (e, p);
        const Wet out = run (e, clicks, clicks);
        const double depth = c.depthMs * 48.0;
        for (const Signal* side : { &out.l, &out.r })
        {
            double earliest = 1e9, latest = -1e9;
            for (int k = 0; k < count; ++k)
            {
                const int from = k * spacing + t - 300;
                const double lag = peakIndex (*side, from, from + 900) - k * spacing - (t + 2);
                earliest = std::min (earliest, lag);
                latest = std::max (latest, lag);
            }
            EXPECT_GE (earliest, (c.lowest + 1.0) * depth - 3.0) << "mode " << c.mode << " mod " << c.mod;
            EXPECT_LE (latest, (c.highest + 1.0) * depth + 3.0) << "mode " << c.mode << " mod " << c.mod;
            if (depth == 0.0)
                EXPECT_EQ (latest - earliest, 0.0); // Digital without modulation stands still
            else
                EXPECT_GT (latest - earliest, 0.5 * depth) << "mode " << c.mode << " mod " << c.mod;
        }
    }
}
} // namespace

// Digital's and Analog's sines run on without restarting: between echoes 50 ms
// apart the landing point moves no further than the sine's steepest slope allows,
// so the read head never jumps (a jump clicks on sustained sound).
TEST (EngineModulation, SineShapesNeverJump)
{
    struct Case { int mode; double hz; double depthMs; };
    for (const Case c : { Case { 0, 0.275, 3.0 }, Case { 2, 0.88, 3.6 } })
    {
        const int t = 4800, spacing = 2400, count = 100; // 5 s: several wow periods
        Signal clicks = silence (spacing * count + t + 1000);
        for (int k = 0; k < count; ++k)
            clicks[(size_t) (k * spacing)] = 1.0f;
        dly::Params p = cleanParams (100.0f);
        p.mode = c.mode;
        p.mod = 1.0f;
        p.lpfHz = 20000.0f;
        dly::Engine e;
        start (e, p);
        const Wet out = run (e, clicks, clicks);
        const double depth = c.depthMs * 48.0;
        const double steepest = 6.2831853 * c.hz * depth * 0.05 + 3.0;
        for (const Signal* side : { &out.l, &out.r })
            for (int k = 1; k < count; ++k)
            {
                const auto lag = [&] (int i) {
                    const int from = i * spacing + t - 300;
                    return (double) (peakIndex (*side, from, from + 900) - i * spacing);
                };
                EXPECT_LE (std::abs (lag (k) - lag (k - 1)), steepest) << "mode " << c.mode << " echo " << k;
            }
    }
}
