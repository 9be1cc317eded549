// The delay line core: buffer sizes, echo timing, glide, Multi-Head taps, Lo-Fi
// reduction, the feedback limiter, and outputs that stay finite and deterministic.
#include "EngineTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dlytest;

struct SizeCase
{
    double sampleRate;
    int line, pitch, reverse, allpass;
    float window;
    int delays[8];
};

TEST (EnginePrepare, BufferSizesAndAllpassDelaysFollowTheRate)
{
    const SizeCase cases[] = {
        { 44100.0, 524288, 4096, 262144, 2048, 2205.0f, { 233, 392, 577, 789, 260, 427, 542, 842 } },
        { 48000.0, 524288, 4096, 262144, 2048, 2400.0f, { 254, 427, 628, 859, 283, 465, 590, 916 } },
        { 96000.0, 1048576, 8192, 524288, 4096, 4800.0f, { 508, 854, 1257, 1718, 566, 931, 1180, 1833 } },
    };
    for (const SizeCase& c : cases)
    {
        dly::Engine e;
        e.prepare (c.sampleRate);
        EXPECT_EQ (e.lineL.buf.size(), (size_t) c.line);
        EXPECT_EQ (e.lineR.mask, c.line - 1);
        EXPECT_EQ (e.pitchL.buf.size(), (size_t) c.pitch);
        EXPECT_EQ (e.pitchR.buf.size(), (size_t) c.pitch);
        EXPECT_EQ (e.pitchL.window, c.window);
        EXPECT_EQ (e.revL.buf.size(), (size_t) c.reverse);
        EXPECT_EQ (e.revR.mask, c.reverse - 1);
        for (int s = 0; s < 8; ++s)
        {
            EXPECT_EQ (e.diff[s].buf.size(), (size_t) c.allpass);
            EXPECT_EQ (e.diff[s].delay, c.delays[s]) << "stage " << s << " at " << c.sampleRate;
        }
        // The longest possible delay (4 s, Wide, full offset) plus full modulation fits.
        EXPECT_GT ((double) e.lineR.mask - 12, c.sampleRate * (4.0 * 2.25 + 0.0072));
    }
}

TEST (EnginePrepare, ReadyToPlayTheDefaultSnapshot)
{
    dly::Engine e;
    e.prepare (48000.0);
    EXPECT_NEAR (e.delayCur[0], 18000.0f, 0.01f); // 375 ms
    EXPECT_EQ (e.delayCur[1], e.delayCur[0]);
    EXPECT_NEAR (e.hpL.g, std::tan (M_PI * 120.0 / 48000.0), 1e-6);
    EXPECT_NEAR (e.lpR.g, std::tan (M_PI * 9000.0 / 48000.0), 1e-6);

    // Re-preparing clears what the audio left behind.
    const Wet out = run (e, noise (20000, 0.5f), noise (20000, 0.5f, 9));
    e.prepare (48000.0);
    EXPECT_EQ (e.fb[0], 0.0f);
    EXPECT_EQ (e.hpL.ic1eq, 0.0f);
    for (float x : e.lineL.buf)
        ASSERT_EQ (x, 0.0f);
}

// The repeat path on its own, as the engine designed it: high-pass, low-pass (with its
// share of high-pass output above 48 kHz), colour and drive for one channel, with fresh
// filter states.
Signal toneChain (const dly::Engine& e, const Signal& in)
{
    dly::Svf hp = e.hpL, lp = e.lpL, colour = e.colorL;
    hp.ic1eq = hp.ic2eq = lp.ic1eq = lp.ic2eq = colour.ic1eq = colour.ic2eq = 0.0f;
    const float driveGain = 3.0f * e.params.drive + (e.params.mode == 0 ? 0.05f : 0.35f);
    auto lowPass = [] (dly::Svf& f, float x)
    {
        const auto o = f.tick (x);
        return o.low + f.highMix * o.high;
    };
    Signal out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        const float v = lowPass (colour, lowPass (lp, hp.tick (in[i]).high));
        out[i] = std::tanh (v * driveGain) / driveGain;
    }
    return out;
}

// A Digital echo with no modulation and no feedback: the tone chain's response to the
// impulse, once, starting exactly T + 2 samples after the input.
TEST (EngineEcho, ImpulseReturnsOnceTPlusTwoSamplesLater)
{
    struct Case
    {
        double sampleRate;
        float timeMs;
    };
    // At every rate the plug-in runs at (and one below), and at the shortest delay, where
    // the heads read as close to the newest sample as they may.
    const Case cases[] = { { 48000.0, 100.0f }, { 44100.0, 250.0f }, { 88200.0, 30.0f },  { 96000.0, 20.0f },
                           { 176400.0, 25.0f }, { 192000.0, 10.0f }, { 22050.0, 100.0f }, { 48000.0, 0.05f },
                           { 192000.0, 0.01f } };
    for (const Case& c : cases)
    {
        dly::Engine e;
        start (e, cleanParams (c.timeMs), c.sampleRate);
        const int t = (int) e.delayTarget;
        const int n = 4 * t + 2000;
        const Wet out = run (e, impulseAt (n, 100), impulseAt (n, 100));
        const Signal expected = toneChain (e, impulseAt (n, 100 + t + 2));
        for (int i = 0; i < n; ++i)
        {
            // A set time rarely lands on a whole number of samples in float: the read
            // position may sit up to 1e-4 samples off.
            ASSERT_NEAR (out.l[(size_t) i], expected[(size_t) i], 1e-4) << c.timeMs << " ms at " << c.sampleRate << ", sample " << i;
            ASSERT_NEAR (out.r[(size_t) i], expected[(size_t) i], 1e-4) << c.timeMs << " ms at " << c.sampleRate << ", sample " << i;
        }
        EXPECT_NEAR (out.l[(size_t) (100 + t + 1)], 0.0f, 1e-4);
        EXPECT_GT (out.l[(size_t) (100 + t + 2)], 0.01f);
    }
}

TEST (EngineEcho, DelayTimeGlidesTowardsANewSettingFromAStandstill)
{
    dly::Engine e;
    start (e, cleanParams (375.0f)); // 18000 samples
    e.set (cleanParams (500.0f), false);

    // The glide's target moves over 20 ms, so the delay starts moving from a standstill:
    // no jump in pitch, no tick. An exponential glide straight to the target would move
    // 0.0015 x 6000 = 9 samples in the first sample.
    run (e, silence (1), silence (1));
    EXPECT_GT (e.delayCur[0], 18000.0f);
    EXPECT_LT (e.delayCur[0] - 18000.0f, 0.05f);

    // Then the character's glide: the rest shrinks by 1/e every 1/0.0015 samples.
    run (e, silence (959), silence (959));
    const double rest = 24000.0 - e.delayCur[0];
    run (e, silence (667), silence (667));
    EXPECT_NEAR ((24000.0 - e.delayCur[0]) / rest, std::exp (-667 * 0.0015), 0.01);
    run (e, silence (20000), silence (20000));
    EXPECT_NEAR (e.delayCur[0], 24000.0, 1.0);
    EXPECT_NEAR (e.delayCur[1], 24000.0, 1.0);
}

// A time set while the engine runs lands exactly: after its glide the delay is the set
// time to the last bit, and the echoes are those of an engine of the same age that was
// snapped to it. In single precision the glide stalled short of long targets (up to ~4
// samples with the slow characters at 375 ms), for good.
TEST (EngineEcho, ALiveTimeChangeLandsExactlyOnItsTarget)
{
    struct Case
    {
        int mode, stereo;
        float fromMs, toMs;
        double sampleRate;
    };
    const Case cases[] = {
        { 0, 0, 375.0f, 100.0f, 48000.0 }, { 1, 0, 375.0f, 100.0f, 48000.0 }, { 2, 1, 375.0f, 100.0f, 48000.0 },
        { 3, 0, 100.0f, 375.0f, 48000.0 }, { 4, 0, 375.0f, 100.0f, 48000.0 }, { 1, 2, 250.0f, 1500.0f, 44100.0 },
        { 2, 0, 1000.0f, 3999.0f, 96000.0 },
    };
    for (const Case& c : cases)
    {
        dly::Params from = cleanParams (c.fromMs), to = cleanParams (c.toMs);
        for (auto* p : { &from, &to })
        {
            p->mode = c.mode;
            p->stereo = c.stereo;
            p->feedback = 0.5f;
        }
        const Signal quiet = silence ((int) (4.0 * c.sampleRate));
        dly::Engine live, snapped;
        start (live, from, c.sampleRate);
        start (snapped, from, c.sampleRate);
        live.set (to, false);
        run (live, quiet, quiet);
        run (snapped, quiet, quiet);
        snapped.set (to, true);
        const auto what = testing::Message() << "mode " << c.mode << ", " << c.fromMs << " -> " << c.toMs << " ms at " << c.sampleRate;

        ASSERT_EQ (live.delayCur[0], snapped.delayCur[0]) << what;
        ASSERT_EQ (live.delayCur[1], snapped.delayCur[1]) << what;

        const Signal in = impulseAt ((int) (2.5 * c.toMs * 0.001 * c.sampleRate) + 64, 10);
        const Wet a = run (live, in, in), b = run (snapped, in, in);
        EXPECT_EQ (a.l, b.l) << what;
        EXPECT_EQ (a.r, b.r) << what;
    }
}

// Three heads at d/3, 2d/3 and d, the short head loudest on the left, the long one on
// the right.
TEST (EngineEcho, MultiHeadPlaysThreeTapsWithMirroredWeights)
{
    dly::Params p = cleanParams (898.0f / 48.0f); // a read delay of 900 samples plus modulation
    p.mode = 3;
    const int n = 3000;

    // Where: the heads wobble with the character's base modulation (0.45 ms = 21.6
    // samples) but keep their 1 : 2 : 3 ratio.
    dly::Engine e;
    start (e, p);
    const Wet clicks = run (e, impulseAt (n, 0, 0.1f), impulseAt (n, 0, 0.1f));
    const int taps[3] = { peakIndex (clicks.l, 150, 450), peakIndex (clicks.l, 450, 750), peakIndex (clicks.l, 750, 1100) };
    EXPECT_NEAR ((double) taps[1] / taps[0], 2.0, 0.02);
    EXPECT_NEAR ((double) taps[2] / taps[0], 3.0, 0.03);
    EXPECT_GE (taps[2], 900);
    EXPECT_LE (taps[2], 900 + 2 * 22 + 2);
    EXPECT_LT (peak (clicks.l, 1200, n), 1e-3); // no feedback: nothing more

    // How loud: a 1 kHz burst, where the tone chain is flat, through each head.
    Signal burst = sine (n, 1000.0, 48000.0, 0.1f);
    for (int i = 0; i < n; ++i)
        burst[(size_t) i] *= i < 200 ? (float) std::pow (std::sin (M_PI * i / 200.0), 2.0) : 0.0f;
    dly::Engine b;
    start (b, p);
    const Wet out = run (b, burst, burst);
    const double inputPeak = peak (burst, 0, 200);
    const double colourGain = 0.99; // the 6500 Hz colour filter at 1 kHz
    const double weightsL[3] = { 0.85, 0.6, 0.35 };
    for (int k = 0; k < 3; ++k)
    {
        const int centre = taps[k] + 100;
        EXPECT_NEAR (peak (out.l, centre - 60, centre + 60) / inputPeak, 0.62 * weightsL[k] * colourGain, 0.005) << "left head " << k;
        EXPECT_NEAR (peak (out.r, centre - 60, centre + 60) / inputPeak, 0.62 * weightsL[2 - k] * colourGain, 0.005) << "right head " << k;
    }
}

// Lo-Fi holds each value for three samples on a grid of 1/512 (seen through the drive).
TEST (EngineEcho, LoFiHoldsForThreeSamplesOnStepsOf1Over512)
{
    dly::Engine e;
    dly::Params p = cleanParams (10.0f);
    p.mode = 4;
    start (e, p);
    const float driveGain = 0.35f; // drive 0 outside Digital
    const int n = 4000;
    const Wet out = run (e, sine (n, 220.0, 48000.0, 0.3f), sine (n, 220.0, 48000.0, 0.3f));
    int changes = 0, firstChange = -1;
    for (int i = 1000; i < n; ++i)
    {
        const double level = std::atanh ((double) out.l[(size_t) i] * driveGain) / driveGain * 512.0;
        ASSERT_NEAR (level, std::round (level), 2e-3) << i;
        if (out.l[(size_t) i] != out.l[(size_t) i - 1])
        {
            if (firstChange < 0)
                firstChange = i;
            ASSERT_EQ ((i - firstChange) % 3, 0) << i;
            ++changes;
        }
    }
    EXPECT_GT (changes, (n - 1000) / 4); // a 220 Hz sine moves at most holds
}

// Full feedback, hold engaged so the loop bypasses the drive, and a loud input: the fed
// back signal stays within the limiter's ceiling sample by sample.
TEST (EngineFeedback, LimiterKeepsTheLoopBelowOnePointTwo)
{
    dly::Engine e;
    dly::Params p = cleanParams (5.0f);
    p.feedback = 1.0f;
    start (e, p);
    const Signal loud = noise (6000, 30.0f);
    float worst = 0.0f;
    for (int i = 0; i < 6000; ++i)
    {
        if (i == 3000)
        {
            p.hold = true;
            e.set (p, false);
        }
        float outL, outR;
        e.process (&loud[(size_t) i], &loud[(size_t) i], &outL, &outR, 1);
        worst = std::max ({ worst, std::fabs (e.fb[0]), std::fabs (e.fb[1]) });
        ASSERT_TRUE (std::isfinite (outL) && std::isfinite (outR));
    }
    EXPECT_LE (worst, 1.2f);
    EXPECT_GT (worst, 1.1f); // the input really drove it into the limiter
}

TEST (EngineFeedback, FullFeedbackLosesTwoPercentPerPass)
{
    dly::Engine e;
    dly::Params p = cleanParams (50.0f); // 2400 samples; a pass takes 2401
    p.feedback = 1.0f;
    start (e, p);
    const int n = 2401 * 11;
    Signal burst = sine (n, 1000.0, 48000.0, 0.5f); // 1 kHz, where the tone chain is flat
    for (int i = 0; i < n; ++i)
        burst[(size_t) i] *= i < 1200 ? (float) std::pow (std::sin (M_PI * i / 1200.0), 2.0) : 0.0f;
    const Wet out = run (e, burst, silence (n));
    const double first = rms (out.l, 2402 + 300, 2402 + 900);
    const double tenth = rms (out.l, 2402 + 9 * 2401 + 300, 2402 + 9 * 2401 + 900);
    EXPECT_NEAR (tenth / first, std::pow (0.98, 9), 0.005);
}

dly::Params heavyParams()
{
    dly::Params p;
    p.mode = 3;
    p.stereo = 1;
    p.reverse = true;
    p.diffuse = 1.0f;
    p.pitchSt = 7.0f;
    p.mod = 1.0f;
    p.feedback = 0.7f;
    return p;
}

// The same audio and settings give the same output, whatever the block size.
TEST (EngineProcess, BlockSizeDoesNotChangeTheOutput)
{
    const int n = 9000;
    const Signal inL = noise (n, 0.5f, 3), inR = noise (n, 0.5f, 4);
    for (const dly::Params& p : { dly::Params {}, heavyParams() })
    {
        dly::Params q = p;
        q.timeMs = 30.0f;
        dly::Engine reference;
        start (reference, q);
        const Wet expected = run (reference, inL, inR, n);
        for (int block : { 1, 7, 64, 100, 256 })
        {
            dly::Engine e;
            start (e, q);
            const Wet out = run (e, inL, inR, block);
            ASSERT_EQ (out.l, expected.l) << "block " << block;
            ASSERT_EQ (out.r, expected.r) << "block " << block;
        }
        // In place, the input buffers taking the output.
        dly::Engine e;
        start (e, q);
        Signal l = inL, r = inR;
        for (int at = 0; at < n; at += 300)
        {
            const int len = std::min (300, n - at);
            e.process (l.data() + at, r.data() + at, l.data() + at, r.data() + at, len);
        }
        ASSERT_EQ (l, expected.l);
        ASSERT_EQ (r, expected.r);
    }
}

// A host sends every value again before every block: as long as they do not change,
// the output is the same to the bit as when they are sent once, also while the ramps
// and crossfades a change started are still running.
TEST (EngineProcess, ResendingUnchangedSnapshotsChangesNothing)
{
    const int n = 80 * 256, block = 256, changeAt = 40 * block;
    const Signal inL = noise (n, 0.5f, 5), inR = noise (n, 0.5f, 6);
    dly::Params later = heavyParams();
    later.mode = 4;
    later.stereo = 0;
    later.feedback = 0.9f;
    later.lpfHz = 2000.0f;
    later.pan = 0.5f;
    later.timeMs = 40.0f;
    later.pitchSt = -5.0f;
    Wet outs[2] = { { Signal (n), Signal (n) }, { Signal (n), Signal (n) } };
    for (int resend = 0; resend < 2; ++resend)
    {
        dly::Engine e;
        start (e, dly::Params {});
        for (int at = 0; at < n; at += block)
        {
            if (resend == 1 || at == changeAt)
                e.set (at < changeAt ? dly::Params {} : later, false);
            e.process (inL.data() + at, inR.data() + at, outs[resend].l.data() + at, outs[resend].r.data() + at, block);
        }
    }
    EXPECT_EQ (outs[1].l, outs[0].l);
    EXPECT_EQ (outs[1].r, outs[0].r);
}

TEST (EngineProcess, NothingToDoForAnEmptyBlockAndSilenceBeforePreparation)
{
    float in[4] = { 1, 1, 1, 1 }, outL[4] = { 5, 5, 5, 5 }, outR[4] = { 5, 5, 5, 5 };
    dly::Engine unprepared;
    unprepared.process (in, in, outL, outR, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (outL[i] + outR[i], 0.0f);

    dly::Engine e;
    e.prepare (48000.0);
    outL[0] = 7.0f;
    e.process (in, in, outL, outR, 0);
    e.process (in, in, outL, outR, -3);
    EXPECT_EQ (outL[0], 7.0f);
    EXPECT_EQ (e.lineL.write, 0);
}

// Any snapshot, in range or not, with a loud input: the output stays finite and bounded.
TEST (EngineProcess, ExtremeSettingsStayFinite)
{
    std::vector<dly::Params> cases;
    for (int mode : { -1, 0, 1, 2, 3, 4, 9 })
        for (int stereo : { 0, 1, 2, 5 })
        {
            dly::Params p = heavyParams();
            p.mode = mode;
            p.stereo = stereo;
            p.feedback = 1.5f;
            p.hold = mode % 2 == 0;
            p.timeMs = mode > 2 ? 12000.0f : 0.05f;
            p.offset = stereo == 1 ? -0.8f : 0.8f;
            p.pan = stereo == 2 ? -2.0f : 3.0f;
            p.mod = 1.0f;
            p.pitchSt = mode == 2 ? -13.0f : 13.0f;
            p.diffuse = 1.5f;
            p.hpfHz = 1e5f;
            p.lpfHz = 0.0f;
            p.drive = 1.0f;
            cases.push_back (p);
        }
    // At rates from below the plug-in's range up: everything stays defined.
    const double rates[] = { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0 };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const dly::Params& p = cases[i];
        dly::Engine e;
        start (e, p, rates[i % std::size (rates)]);
        const Wet out = run (e, noise (30000, 10.0f, 1), noise (30000, 10.0f, 2));
        ASSERT_TRUE (allFinite (out.l) && allFinite (out.r)) << "mode " << p.mode << " stereo " << p.stereo;
        EXPECT_LT (peak (out.l, 0, 30000), 200.0);
    }

    // The same corners thrown at one engine in turn, a few samples apart: switches change
    // again while their crossfades run, ramps restart half way.
    dly::Engine e;
    start (e, cases[0]);
    const Signal in = noise (100, 10.0f, 3);
    Wet out { silence (100), silence (100) };
    for (int round = 0; round < 300; ++round)
    {
        e.set (cases[(size_t) (round * 7) % cases.size()], false);
        const int n = 1 + (round * 37) % 100;
        e.process (in.data(), in.data(), out.l.data(), out.r.data(), n);
        ASSERT_TRUE (allFinite (out.l) && allFinite (out.r)) << "round " << round;
        EXPECT_LT (peak (out.l, 0, n), 200.0) << "round " << round;
    }
}
} // namespace
