// The polynomial sine and tanh stand in for std::sin and std::tanh inside the engine;
// they must stay within 1e-6 of them wherever the engine evaluates them, and a Stereo
// pair must give exactly what the float version gives.
#include "dsp/Engine.h"
#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
template <typename Fast, typename Exact>
double worstError (float from, float to, int steps, Fast fast, Exact exact)
{
    double worst = 0.0;
    for (int i = 0; i <= steps; ++i)
    {
        const float x = from + (to - from) * (float) i / (float) steps;
        worst = std::max (worst, std::fabs ((double) fast (x) - (double) exact (x)));
    }
    return worst;
}

TEST (FastMath, SineWithin1e6OfStdOverTheModulationArguments)
{
    // The modulation evaluates sin between 0 and 2 pi x 1.6 + 1.57 (Analog's right side).
    EXPECT_LT (worstError (-1.0f, 12.0f, 4000000, [] (float x) { return dly::fastSin (x); },
                           [] (float x) { return std::sin (x); }),
               1e-6);
}

TEST (FastMath, HalfTurnSineWithin1e6OfStdOverTheCrossfadeWindow)
{
    EXPECT_LT (worstError (0.0f, 1.0f, 1000000, [] (float p) { return dly::sinHalfTurn (p); },
                           [] (float p) { return std::sin (3.1415927f * p); }),
               1e-6);
}

TEST (FastMath, TanhWithin1e6OfStdEverywhere)
{
    auto fast = [] (float x) { return dly::fastTanh (x); };
    auto exact = [] (float x) { return std::tanh (x); };
    EXPECT_LT (worstError (-20.0f, 20.0f, 4000000, fast, exact), 1e-6);
    EXPECT_LT (worstError (-1e-3f, 1e-3f, 100000, fast, exact), 1e-9); // small signals keep their shape
    EXPECT_NEAR (dly::fastTanh (1e30f), 1.0f, 1e-6);
    EXPECT_NEAR (dly::fastTanh (-1e30f), -1.0f, 1e-6);
}

TEST (FastMath, StereoLanesMatchTheFloatVersionExactly)
{
    for (float x = -15.0f; x < 15.0f; x += 0.0137f)
    {
        const dly::Stereo v = dly::pair (x, -0.5f * x);
        const dly::Stereo t = dly::fastTanh (v);
        const dly::Stereo s = dly::fastSin (v);
        EXPECT_EQ (t[0], dly::fastTanh (x));
        EXPECT_EQ (t[1], dly::fastTanh (-0.5f * x));
        EXPECT_EQ (s[0], dly::fastSin (x));
        EXPECT_EQ (s[1], dly::fastSin (-0.5f * x));
    }
}

TEST (FeedbackLimiter, TransparentBelowPointEightAndNeverBeyondOnePointTwo)
{
    for (float v : { 0.0f, 0.3f, -0.5f, 0.79f, -0.7999f })
        EXPECT_EQ (dly::limitFeedback (v), v);

    float previous = 0.8f;
    for (float v = 0.8f; v < 1000.0f; v *= 1.01f)
    {
        const float out = dly::limitFeedback (v);
        EXPECT_GE (out, previous - 1e-6f);              // monotonic, to rounding
        EXPECT_LE (out, 1.2f);
        EXPECT_EQ (dly::limitFeedback (-v), -out);      // symmetric
        previous = out;
    }
    EXPECT_NEAR (dly::limitFeedback (0.8001f), 0.8001f, 1e-6); // no step at the knee
    EXPECT_GT (dly::limitFeedback (1e6f), 1.1999f);
}
} // namespace
