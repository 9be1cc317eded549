// The plug-in's own bypass: the dry input bit for bit once bypassed, Trails letting the
// repeats ring out (and only them), the engine resting and starting again from silence.
#include "ProcessorFixture.h"
#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int kBlock = 256;

// Runs `in` through in blocks, bypassed from sample `from` to sample `to`.
juce::AudioBuffer<float> runBypassed (Rig& rig, const juce::AudioBuffer<float>& in, int from, int to)
{
    const int total = in.getNumSamples();
    const int width = std::max (rig.nIn, rig.nOut);
    juce::AudioBuffer<float> out (rig.nOut, total), io (width, kBlock);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += kBlock)
    {
        const int n = std::min (kBlock, total - start);
        io.setSize (width, n, false, false, true);
        io.clear();
        for (int ch = 0; ch < rig.nIn; ++ch)
            io.copyFrom (ch, 0, in, std::min (ch, in.getNumChannels() - 1), start, n);
        if (start >= from && start < to)
            rig.p.processBlockBypassed (io, midi);
        else
            rig.p.processBlock (io, midi);
        for (int ch = 0; ch < rig.nOut; ++ch)
            out.copyFrom (ch, start, io, ch, 0, n);
    }
    return out;
}

double energy (const juce::AudioBuffer<float>& b, int from, int to)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return sum;
}

// The level of a tone at `hz` in x[from, to), by correlation (amplitude).
double toneLevel (const float* x, int from, int to, double hz)
{
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double a = 2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0;
        re += x[i] * std::cos (a);
        im += x[i] * std::sin (a);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (to - from);
}
} // namespace

// Once the crossfade is over, every output sample is its input sample, whatever the
// layout, the settings and the samples (non-finite ones too): latency 0, nothing added.
TEST (Bypass, PassesTheDryInputBitForBit)
{
    for (auto [nIn, nOut] : { std::pair { 2, 2 }, { 1, 2 }, { 1, 1 } })
    {
        SCOPED_TRACE (std::to_string (nIn) + " in, " + std::to_string (nOut) + " out");
        Rig rig (nIn, nOut, 48000, kBlock);
        setParam (rig.p, pMix, 80);
        setParam (rig.p, pOutput, -6);
        setParam (rig.p, pGainMatch, 1);
        auto in = makeSignal (nIn, 48000, noise);
        in.setSample (0, 40000, std::numeric_limits<float>::quiet_NaN());
        in.setSample (0, 40001, std::numeric_limits<float>::infinity());
        in.setSample (nIn - 1, 40002, 1e-41f);
        const auto out = runBypassed (rig, in, 12 * kBlock, 48000);

        const int settled = 12 * kBlock + 960 + kBlock; // 20 ms after the bypass, to a block
        for (int ch = 0; ch < nOut; ++ch)
            for (int i = settled; i < 48000; ++i)
            {
                const float x = in.getSample (std::min (ch, nIn - 1), i), y = out.getSample (ch, i);
                ASSERT_TRUE (std::memcmp (&x, &y, sizeof x) == 0) << "sample " << i << " channel " << ch;
            }
    }
}

// With Trails on, bypassing as the input falls silent leaves the repeats as they would
// have been: the same energy, second by second, as without the bypass.
TEST (Bypass, TrailsRingOutAsTheUnbypassedRepeats)
{
    const int burst = 48000, total = 4 * 48000;
    const auto in = makeSignal (2, total, [&] (int ch, int i) { return i < burst ? noise (ch, i) : 0.0f; });
    for (auto preset : { 0, 14, 15 }) // defaults, Dub Spiral, Reverse Swell
    {
        SCOPED_TRACE (preset);
        Rig plain, bypassed;
        for (auto* r : { &plain, &bypassed })
        {
            r->p.setCurrentProgram (preset);
            setParam (r->p, pTrails, 1);
        }
        const auto a = plain.run (in);
        const auto b = runBypassed (bypassed, in, burst, total);
        for (int second = 1; second < 3; ++second)
        {
            const double ea = energy (a, second * 48000, (second + 1) * 48000);
            const double eb = energy (b, second * 48000, (second + 1) * 48000);
            ASSERT_GT (ea, 1e-3);
            EXPECT_NEAR (10.0 * std::log10 (eb / ea), 0.0, 0.01) << "second " << second;
        }
    }
}

// Bypassed with Trails, what comes in no longer enters the delay once its 20 ms fade is
// over: a tone that starts then has no echo, while the repeats of what came before ring
// on over it.
TEST (Bypass, TrailsTakeNothingNewIn)
{
    const int bypassAt = 188 * kBlock, toneAt = bypassAt + 4 * kBlock, total = 3 * 48000;
    const auto in = makeSignal (2, total, [&] (int, int i) {
        const double t = i / 48000.0;
        return (float) (i < bypassAt ? 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)
                        : i < toneAt ? 0.0
                                     : 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 * t));
    });
    Rig plain, bypassed;
    for (auto* r : { &plain, &bypassed })
    {
        setParam (r->p, pTrails, 1);
        setParam (r->p, pFeedback, 60);
    }
    const auto a = plain.run (in);
    const auto b = runBypassed (bypassed, in, bypassAt, total);

    // The repeats alone: what the output holds beyond the dry input.
    std::vector<float> repeatsA ((size_t) total), repeatsB ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        repeatsB[(size_t) i] = b.getSample (0, i) - in.getSample (0, i);
        repeatsA[(size_t) i] = a.getSample (0, i);
    }
    const int from = bypassAt + 24000, to = total; // half a second on: the 375 ms echo is due
    const double newEcho = toneLevel (repeatsB.data(), from, to, 1500.0);
    const double oldEcho = toneLevel (repeatsB.data(), from, to, 440.0);
    const double unbypassedNewEcho = toneLevel (repeatsA.data(), from, to, 1500.0);
    EXPECT_GT (oldEcho, 1e-3);
    EXPECT_GT (unbypassedNewEcho, 1e-2);
    EXPECT_LT (newEcho, unbypassedNewEcho * 1e-4); // 80 dB down: the older repeats leak that much into the measure
}

// Released after a rest, long or too short to have cleared everything, the delay starts
// from silence: nothing from before the bypass comes back. With Trails, the engine rests
// once the repeats have died away.
TEST (Bypass, NothingFromBeforeTheBypassComesBack)
{
    for (int restBlocks : { 2, 10, 400 })
    {
        SCOPED_TRACE (restBlocks);
        Rig rig;
        setParam (rig.p, pFeedback, 90);
        const int bypassAt = 188 * kBlock, releaseAt = bypassAt + 4 * kBlock + restBlocks * kBlock;
        const int total = releaseAt + 4 * 48000;
        const auto in = makeSignal (2, total, [&] (int ch, int i) { return i < bypassAt ? noise (ch, i) : 0.0f; });
        const auto out = runBypassed (rig, in, bypassAt, releaseAt);
        EXPECT_EQ (energy (out, bypassAt + 4 * kBlock, total), 0.0);
    }

    Rig rig;
    setParam (rig.p, pTrails, 1);
    setParam (rig.p, pFeedback, 30);
    const auto in = makeSignal (2, 10 * 48000, [] (int ch, int i) { return i < 48000 ? noise (ch, i) : 0.0f; });
    runBypassed (rig, in, 48000, 10 * 48000);
    EXPECT_TRUE (rig.p.engineResting);
}
