// The stages inside the loop: hold, reverse, diffusion and pitch shift.
#include "EngineTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dlytest;

// Loads 20 ms of noise into a 10 ms loop with no feedback, engages hold and lets it
// settle; returns the engine ready to keep playing.
void holdNoise (dly::Engine& e, int mode, double rate = 48000.0, float drive = 0.0f)
{
    dly::Params p = cleanParams (10.0f);
    p.mode = mode;
    p.drive = drive;
    start (e, p, rate);
    const int loaded = (int) (0.02 * rate);
    run (e, noise (loaded, 0.3f, 1), noise (loaded, 0.3f, 2));
    p.hold = true;
    e.set (p, false);
    run (e, silence ((int) (0.125 * rate)), silence ((int) (0.125 * rate)));
}

// Fully held, the loop plays what it holds unchanged, once every T + 3 samples (the read
// delay T + 2 and the sample the feedback takes to reach the line), whatever the drive and
// rate: the hold blend takes the taps as late as the drive delays the repeats.
TEST (EngineHold, HeldContentCirculatesWithoutDecayAndIgnoresNewInput)
{
    for (const auto& [rate, drive] : { std::pair { 48000.0, 0.0f }, { 48000.0, 1.0f }, { 44100.0, 0.5f }, { 96000.0, 1.0f } })
    {
        dly::Engine e;
        holdNoise (e, 0, rate, drive);
        EXPECT_GT (e.holdMix, 0.9999f);
        const int period = (int) e.delayTarget + 3, n = period * 40;
        const Wet out = run (e, noise (n, 0.5f, 5), noise (n, 0.5f, 6)); // loud new input, muted
        const double early = rms (out.l, 0, period * 4);
        const double late = rms (out.l, n - period * 4, n);
        EXPECT_GT (early, 0.02);
        EXPECT_NEAR (late / early, 1.0, 0.002) << rate << ", drive " << drive;
        EXPECT_NEAR (rms (out.r, n - period * 4, n) / rms (out.r, 0, period * 4), 1.0, 0.002);
        double worst = 0.0;
        for (int i = n - period * 4; i < n; ++i)
            worst = std::max (worst, (double) std::fabs (out.l[(size_t) i] - out.l[(size_t) (i - period)]));
        EXPECT_LT (worst, 1e-4) << rate << ", drive " << drive;
    }
}

TEST (EngineHold, MultiHeadStillDecaysWhenHeld)
{
    dly::Engine e;
    holdNoise (e, 3);
    const int n = 48000;
    const Wet out = run (e, silence (n), silence (n));
    EXPECT_LT (rms (out.l, n - 2000, n), 0.01 * rms (out.l, 0, 2000));
}

TEST (EngineHold, ReleasingHoldLetsTheInputBackIn)
{
    dly::Engine e;
    holdNoise (e, 0);
    dly::Params p = e.params;
    p.hold = false;
    e.set (p, false);
    run (e, silence (6000), silence (6000)); // the held loop drains, the input gain returns
    EXPECT_LT (e.holdMix, 1e-4f);
    const Wet out = run (e, impulseAt (2000, 0), silence (2000));
    EXPECT_NEAR (peakIndex (out.l, 0, 2000), 482, 1);
}

// The loudest point of a 1 kHz tone around a sample: its envelope.
double envelope (const Signal& s, int at) { return peak (s, at - 24, at + 24); }

// A 1 kHz tone whose level ramps up comes back ramping down: each head plays the audio
// before its window backwards at normal speed. (A tone, because the 20 Hz high-pass
// would bend a bare ramp.)
TEST (EngineReverse, PlaysARampBackwards)
{
    // Placed so the repeat sits in the middle of one head's 4800-sample window, where its
    // sin^2 weight is near 1 and the other head is near silent.
    const int n = 30000, ramp = 960, rampStart = 1915;
    Signal input = sine (n, 1000.0, 48000.0, 0.5f);
    for (int i = 0; i < n; ++i)
        input[(size_t) i] *= (i >= rampStart && i < rampStart + ramp) ? (float) (i - rampStart) / ramp : 0.0f;

    for (bool reverse : { false, true })
    {
        dly::Params p = cleanParams (100.0f); // 4800 samples, also the reverse window
        p.reverse = reverse;
        dly::Engine e;
        start (e, p);
        const Wet out = run (e, input, input);
        const int top = peakIndex (out.l, 0, n);
        const double level = envelope (out.l, top);
        EXPECT_GT (level, 0.4) << reverse;
        const int direction = reverse ? 1 : -1; // where the ramp's foot lies from its top
        EXPECT_NEAR (envelope (out.l, top + direction * ramp / 4) / level, 0.75, 0.1) << reverse;
        EXPECT_NEAR (envelope (out.l, top + direction * ramp / 2) / level, 0.5, 0.1) << reverse;
        EXPECT_LT (envelope (out.l, top + direction * (ramp + 48)), 0.05 * level) << reverse;
        EXPECT_LT (envelope (out.l, top - direction * 72), 0.1 * level) << reverse; // cut off at the top
        if (reverse)
        {
            EXPECT_GT (top, rampStart + 4800 + ramp); // the window plays what preceded it
        }
    }
}

TEST (EngineReverse, WindowFollowsTheDelayAndStaysWithinTheBuffer)
{
    // A 1 ms delay gives the 64-sample minimum window; 2.5 s (and 5.6 s on the right)
    // the ceiling of 45 % of the buffer.
    for (float timeMs : { 1.0f, 2500.0f })
    {
        dly::Params p = cleanParams (timeMs);
        p.reverse = true;
        p.feedback = 0.9f;
        p.stereo = 2;
        p.offset = 0.5f;
        dly::Engine e;
        start (e, p);
        const int n = 200000; // long enough for a head window to start after the first repeat
        const Wet out = run (e, noise (n, 0.5f), noise (n, 0.5f, 3));
        EXPECT_TRUE (allFinite (out.l) && allFinite (out.r));
        EXPECT_GT (rms (out.l, n - 20000, n), 0.01) << timeMs;
    }
}

// Diffusion smears an echo in time without changing its energy; at 0.0005 it is off and
// its buffers stay untouched.
TEST (EngineDiffusion, SmearsAnEchoAndKeepsItsEnergy)
{
    const int n = 8000;
    auto echo = [n] (float diffuse)
    {
        dly::Params p = cleanParams (20.0f);
        p.diffuse = diffuse;
        dly::Engine e;
        start (e, p);
        Wet out = run (e, impulseAt (n, 0, 0.5f), impulseAt (n, 0, 0.5f));
        bool untouched = true;
        for (const dly::Allpass& ap : e.diff)
            for (float x : ap.buf)
                untouched = untouched && x == 0.0f;
        return std::make_pair (out, untouched);
    };
    const auto [dry, dryUntouched] = echo (0.0005f);
    const auto [wet, wetUntouched] = echo (1.0f);
    EXPECT_TRUE (dryUntouched);
    EXPECT_FALSE (wetUntouched);
    EXPECT_LT (peak (wet.l, 0, n), 0.4 * peak (dry.l, 0, n));
    EXPECT_NEAR (energy (wet.l, 0, n) / energy (dry.l, 0, n), 1.0, 0.05);
    EXPECT_NEAR (energy (wet.r, 0, n) / energy (dry.r, 0, n), 1.0, 0.05);
    // The left and right chains differ, so the wash decorrelates the sides.
    double cross = 0.0;
    for (int i = 0; i < n; ++i)
        cross += (double) wet.l[(size_t) i] * wet.r[(size_t) i];
    EXPECT_LT (std::fabs (cross) / energy (wet.l, 0, n), 0.5);
}

// Every repeat is transposed once more: at +12 semitones the n-th repeat sounds n octaves
// up; at -12 the first sounds an octave down. The tones are chosen so that the two heads,
// half a 50 ms window apart, meet in phase; at other frequencies they partly cancel and
// the strongest lines sit one crossfade rate either side.
TEST (EnginePitch, EachRepeatIsShiftedOnceMore)
{
    struct Case
    {
        float semitones;
        int repeats;
        double hz;
    };
    for (const Case& c : { Case { 12.0f, 3, 200.0 }, Case { -12.0f, 1, 200.0 }, Case { 7.0f, 2, 240.0 } })
    {
        dly::Params p = cleanParams (500.0f); // 24000 samples
        p.feedback = 1.0f;
        p.pitchSt = c.semitones;
        dly::Engine e;
        start (e, p);
        const int burst = 12000, n = 24003 * (c.repeats + 1) + 8000;
        Signal input = sine (n, c.hz, 48000.0, 0.4f);
        for (int i = burst; i < n; ++i)
            input[(size_t) i] = 0.0f;
        const Wet out = run (e, input, input);
        for (int k = 1; k <= c.repeats; ++k)
        {
            // Each pass adds up to one 50 ms window of delay: look past it.
            const int from = k * 24003 + k * 2402 + 500;
            const int to = k * 24003 + burst - 500;
            const double expected = c.hz * std::pow (2.0, k * c.semitones / 12.0);
            const double measured = dominantFrequency (out.l, from, to, 48000.0, 0.8 * expected, 1.2 * expected);
            EXPECT_NEAR (measured / expected, 1.0, 0.01) << c.semitones << " st, repeat " << k;
        }
    }
}

TEST (EnginePitch, UnityRatioPassesTheRepeatsUnchangedAndKeepsTheBufferCurrent)
{
    const int n = 5000;
    dly::Params p = cleanParams (20.0f);
    p.feedback = 0.5f;
    dly::Engine plain;
    start (plain, p);
    const Wet reference = run (plain, noise (n, 0.3f), noise (n, 0.3f, 2));

    p.pitchSt = 0.00001f; // rounds to a ratio within 1e-4 of unity: bypassed
    dly::Engine e;
    start (e, p);
    const Wet out = run (e, noise (n, 0.3f), noise (n, 0.3f, 2));
    EXPECT_EQ (out.l, reference.l);
    EXPECT_EQ (out.r, reference.r);
    // The shifter's buffer holds the latest repeat even while bypassed.
    const int newest = (e.pitchL.write - 1) & e.pitchL.mask;
    EXPECT_EQ (e.pitchL.buf[(size_t) newest], out.l.back());
}
} // namespace
