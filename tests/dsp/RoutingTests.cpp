// Stereo layouts: the left and right delay times, Ping-Pong's crossing repeats and the
// pan law of the wet output.
#include "EngineTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dlytest;

struct TimesCase
{
    int stereo;
    float offset;
    float timeMs;
    double leftMs, rightMs;
};

// Measured as a listener would: where the echo of an impulse lands on each side, once
// the delay has glided from the snapped set time to its side's length.
TEST (EngineRouting, OffsetAndWideSetEachSidesDelay)
{
    const TimesCase cases[] = {
        { 0, 0.2f, 100.0f, 100.0, 120.0 }, { 0, -0.2f, 100.0f, 120.0, 100.0 }, { 0, 0.8f, 100.0f, 100.0, 150.0 },
        { 2, 0.0f, 400.0f, 400.0, 600.0 }, { 2, 0.5f, 100.0f, 100.0, 225.0 },  { 2, -0.5f, 100.0f, 150.0, 150.0 },
        { 3, 0.0f, 100.0f, 100.0, 100.0 },
    };
    for (const TimesCase& c : cases)
    {
        dly::Engine e;
        dly::Params p = cleanParams (c.timeMs);
        p.stereo = c.stereo;
        p.offset = c.offset;
        start (e, p);
        run (e, silence (30000), silence (30000)); // let the glide settle
        const int n = (int) (c.rightMs * 48 * 1.2) + 1000;
        const Wet out = run (e, impulseAt (n, 0), impulseAt (n, 0));
        EXPECT_NEAR (peakIndex (out.l, 0, n), c.leftMs * 48 + 2, 1.0) << "stereo " << c.stereo << " offset " << c.offset;
        EXPECT_NEAR (peakIndex (out.r, 0, n), c.rightMs * 48 + 2, 1.0) << "stereo " << c.stereo << " offset " << c.offset;
    }
}

// Ping-Pong with an impulse on the right input only: the echoes alternate left, right,
// left..., each at half of what the same impulse gives through one side in Stereo.
TEST (EngineRouting, PingPongAlternatesSidesAtHalfTheStereoLevel)
{
    const int n = 483 * 6;
    dly::Params p = cleanParams (10.0f); // 480 samples; a pass takes 483
    p.feedback = 0.5f;

    dly::Engine stereo;
    start (stereo, p);
    const Wet reference = run (stereo, impulseAt (n, 0, 0.2f), silence (n));

    p.stereo = 1;
    dly::Engine pingPong;
    start (pingPong, p);
    const Wet out = run (pingPong, silence (n), impulseAt (n, 0, 0.2f));

    // Each repeat also passes the other side's filters, whose slow high-pass tails differ
    // from the reference's by a fraction of a percent.
    for (int echo = 0; echo < 5; ++echo)
    {
        const int at = 482 + echo * 483;
        const Signal& loud = echo % 2 == 0 ? out.l : out.r;
        const Signal& quiet = echo % 2 == 0 ? out.r : out.l;
        const double expected = 0.5 * peak (reference.l, at - 100, at + 100);
        EXPECT_EQ (peakIndex (loud, at - 100, at + 100), peakIndex (reference.l, at - 100, at + 100)) << "echo " << echo;
        EXPECT_NEAR (peak (loud, at - 100, at + 100), expected, 0.01 * expected) << "echo " << echo;
        EXPECT_LT (peak (quiet, at - 100, at + 100), 0.01 * expected) << "echo " << echo;
    }
    EXPECT_NEAR (peakIndex (out.l, 382, 582), 482, 1);

    // With the same signal on both inputs the left line takes it at unity.
    dly::Engine both;
    start (both, p);
    const Wet sameInput = run (both, impulseAt (n, 0, 0.2f), impulseAt (n, 0, 0.2f));
    EXPECT_NEAR (peak (sameInput.l, 382, 582), peak (reference.l, 382, 582), 1e-6);
}

TEST (EngineRouting, PanFadesTheFarSideAndKeepsTheNearSide)
{
    struct Case
    {
        float pan;
        double left, right;
    };
    const Case cases[] = { { -1.0f, 1.0, 0.0 }, { -0.5f, 1.0, 0.5 }, { 0.0f, 1.0, 1.0 }, { 0.5f, 0.5, 1.0 },
                           { 1.0f, 0.0, 1.0 },  { 2.0f, 0.0, 1.0 },  { -3.0f, 1.0, 0.0 } };
    const int n = 4000;
    dly::Params p = cleanParams (20.0f);
    p.feedback = 0.6f;
    dly::Engine centre;
    start (centre, p);
    const Wet reference = run (centre, noise (n, 0.3f, 1), noise (n, 0.3f, 2));
    for (const Case& c : cases)
    {
        dly::Engine e;
        p.pan = c.pan;
        start (e, p);
        const Wet out = run (e, noise (n, 0.3f, 1), noise (n, 0.3f, 2));
        // The feedback is taken before the balance, so every sample scales alike.
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (out.l[(size_t) i], (float) c.left * reference.l[(size_t) i]) << "pan " << c.pan;
            ASSERT_EQ (out.r[(size_t) i], (float) c.right * reference.r[(size_t) i]) << "pan " << c.pan;
        }
    }
}

TEST (EngineRouting, UnknownLayoutsBehaveAsStereo)
{
    const int n = 6000;
    dly::Params p;
    p.timeMs = 40.0f;
    dly::Engine stereo;
    start (stereo, p);
    const Wet reference = run (stereo, noise (n, 0.3f, 1), noise (n, 0.3f, 2));
    for (int layout : { 3, 7, -1 })
    {
        p.stereo = layout;
        dly::Engine e;
        start (e, p);
        const Wet out = run (e, noise (n, 0.3f, 1), noise (n, 0.3f, 2));
        EXPECT_EQ (out.l, reference.l) << layout;
        EXPECT_EQ (out.r, reference.r) << layout;
    }
}
} // namespace
