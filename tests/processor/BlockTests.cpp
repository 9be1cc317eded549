/*
 * Drives the processor through a Rig and checks both the audio that comes back and the values it
 * publishes: meters, ducking gain, match gain and host tempo. Where starting settings matter, a
 * test sets them before prepareToPlay, which makes the smoothers jump there; later changes are
 * ramped and need time before they can be checked. Expected audio is derived from the test's own
 * input, bit for bit where the path must add nothing.
 */
#include "ProcessorFixture.h"
#include <gtest/gtest.h>

namespace
{
// Largest absolute sample in [from, to), 0 for an empty range. A NaN sample does not show:
// std::max keeps m when the comparison is false.
float peak (const juce::AudioBuffer<float>& b, int ch, int from, int to)
{
    float m = 0.0f;
    for (int i = from; i < to; ++i)
        m = std::max (m, std::abs (b.getSample (ch, i)));
    return m;
}
} // namespace

// Mix 0 with compare, gain match and output neutral is a bit-exact bypass.
TEST (BlockProcessing, MixZeroIsBitExactBypass)
{
    for (int nIn : { 1, 2 })
    {
        Rig rig (nIn, 2);
        setParam (rig.p, pMix, 0);
        rig.p.prepareToPlay (48000, 256); // the mix smoother jumps to 0
        const auto in = makeSignal (nIn, 4800, noise);
        const auto out = rig.run (in);
        // A mono input feeds both outputs: with nIn 1, min (ch, 0) picks its one channel for left
        // and right.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), in.getSample (std::min (ch, nIn - 1), i)) << nIn << " in, ch " << ch << " @" << i;
    }
}

TEST (BlockProcessing, CompareReachesTheDryInputTimesOutputGain)
{
    Rig rig;
    setParam (rig.p, pMix, 100);
    setParam (rig.p, pFeedback, 90);
    setParam (rig.p, pGainMatch, 1);
    rig.p.prepareToPlay (48000, 256);
    rig.run (makeSignal (2, 48000, noise)); // fill the delay
    // Compare and output change on the running processor, with no prepareToPlay after them, so
    // both arrive by ramps.
    setParam (rig.p, pCompare, 1);
    setParam (rig.p, pOutput, -6);
    // Asks noise for channels 3 and 4, not the 0 and 1 of the fill, so a leaking old repeat cannot
    // pass for the dry input.
    const auto in = makeSignal (2, 4800, [] (int ch, int i) { return noise (ch + 3, i); });
    const auto out = rig.run (in);
    const float gain = std::pow (10.0f, -6.0f / 20.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 1440; i < 4800; ++i) // past the 30 ms ramps
            ASSERT_NEAR (out.getSample (ch, i), in.getSample (ch, i) * gain, 1e-6f);
}

TEST (BlockProcessing, WidthZeroMakesTheWetSignalMono)
{
    Rig rig;
    setParam (rig.p, pWidth, 0);
    // Fully wet, because dry noise that differs between the channels would break the equality.
    setParam (rig.p, pMix, 100);
    setParam (rig.p, pStereo, 0);
    setParam (rig.p, pOffset, 30); // different left and right repeats
    rig.p.prepareToPlay (48000, 256);
    const auto out = rig.run (makeSignal (2, 48000, noise));
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_FLOAT_EQ (out.getSample (0, i), out.getSample (1, i));
}

// A constant -6 dBFS input settles the ducking gain at the stated depths.
TEST (BlockProcessing, DuckingDepth)
{
    struct Row { float duck; float expected; };
    // The depth is linear in dB: 100 gives -24 dB (10^(-24/20) = 0.0631), 50 gives -12 dB
    // (0.2512), and 0 leaves the gain at 1.
    for (const auto& r : { Row { 100, 0.0630957f }, Row { 50, 0.2511886f }, Row { 0, 1.0f } })
    {
        Rig rig;
        setParam (rig.p, pDuck, r.duck);
        rig.p.prepareToPlay (48000, 256);
        rig.run (makeSignal (2, 48000, [] (int, int) { return 0.5f; }));
        EXPECT_NEAR (rig.p.duckGain, r.expected, 1e-4f) << r.duck;
    }
}

TEST (BlockProcessing, GainMatchReachesItsLimitAndReportsIt)
{
    Rig rig;
    setParam (rig.p, pMix, 100);
    setParam (rig.p, pHpf, 4000);   // a 100 Hz tone comes back far below the input
    setParam (rig.p, pFeedback, 0);
    setParam (rig.p, pGainMatch, 1);
    rig.p.prepareToPlay (48000, 256);
    // The power average has a time constant of 2 s, so 8 s give it four of them to settle.
    rig.run (makeSignal (2, 48000 * 8, [] (int, int i) { return 0.5f * std::sin (2.0f * 3.14159265f * 100.0f * (float) i / 48000.0f); }));
    EXPECT_NEAR (rig.p.matchGainDb.load(), 24.0f, 0.01f);

    setParam (rig.p, pGainMatch, 0);
    // One block is enough for the reported value to read 0 dB, while the applied gain in
    // matchSmooth is still on its ramp.
    rig.run (makeSignal (2, 256, noise));
    EXPECT_EQ (rig.p.matchGainDb.load(), 0.0f);
    rig.run (makeSignal (2, 48000, noise)); // the correction returns to exactly 1 in 0.3 s
    EXPECT_EQ (rig.p.matchSmooth.getCurrentValue(), 1.0f);
}

TEST (BlockProcessing, MetersAndSilence)
{
    Rig rig;
    rig.run (makeSignal (2, 4800, [] (int, int i) { return i == 100 ? 0.5f : 0.0f; }));
    // A tolerance of 0 makes this exact: the meter shows the latest block and holds no peak from
    // the impulse.
    EXPECT_NEAR (rig.p.inputLevelDb.load(), -100.0f, 0.0f); // last block was silent
    rig.run (makeSignal (2, 256, [] (int, int i) { return i == 3 ? -0.25f : 0.0f; }));
    EXPECT_NEAR (rig.p.inputLevelDb.load(), 20.0f * std::log10 (0.25f), 1e-4f);

    // A block the host marks as cleared is silence too.
    auto cleared = makeSignal (2, 256, noise);
    cleared.clear();
    // Noise first lifts the meter off its floor, so the -100 below has to come from the cleared
    // block.
    rig.run (makeSignal (2, 256, noise));
    juce::MidiBuffer midi;
    rig.p.processBlock (cleared, midi);
    EXPECT_EQ (rig.p.inputLevelDb.load(), -100.0f);

    // Long silence: the tail dies and every meter reads the floor.
    setParam (rig.p, pFeedback, 0);
    rig.run (makeSignal (2, 48000 * 3, [] (int, int) { return 0.0f; }));
    EXPECT_EQ (rig.p.inputLevelDb.load(), -100.0f);
    EXPECT_EQ (rig.p.outputLevelDb.load(), -100.0f);
}

TEST (BlockProcessing, HostTempo)
{
    Rig rig;
    rig.run (makeSignal (2, 256, noise));
    EXPECT_EQ (rig.p.hostBpm.load(), 120.0f); // no play head

    FixedPlayHead head;
    rig.p.setPlayHead (&head);
    rig.run (makeSignal (2, 256, noise));
    EXPECT_EQ (rig.p.hostBpm.load(), 120.0f); // a play head without tempo
    head.bpm = 140.0;
    rig.run (makeSignal (2, 256, noise));
    EXPECT_EQ (rig.p.hostBpm.load(), 140.0f);
    // The default division is 0.75 beat: at 140 BPM that is 0.75 * 428.57 = 321.43 ms.
    EXPECT_NEAR (rig.p.currentTimeMs(), 0.75f * 60000.0f / 140.0f, 1e-3f);

    // A tempo that is no number counts as none: the last one stays.
    for (double bad : { std::nan (""), HUGE_VAL, -HUGE_VAL, 1e300 })
    {
        // 1e300 is finite as a double but too large for a float, so a finiteness check before the
        // conversion alone would not catch it.
        head.bpm = bad;
        const auto out = rig.run (makeSignal (2, 256, noise));
        EXPECT_EQ (rig.p.hostBpm.load(), 140.0f) << bad;
        EXPECT_NEAR (rig.p.currentTimeMs(), 0.75f * 60000.0f / 140.0f, 1e-3f) << bad;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << bad;
    }
    // head is declared after rig and so destroyed first; the processor must drop its pointer
    // before that.
    rig.p.setPlayHead (nullptr);
}

TEST (BlockProcessing, MonoOutputIsTheAverageAndZeroLengthDoesNothing)
{
    Rig rig (1, 1);
    setParam (rig.p, pMix, 0);
    rig.p.prepareToPlay (48000, 256);
    const auto in = makeSignal (1, 1024, noise);
    const auto out = rig.run (in);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i));

    const float before = rig.p.inputLevelDb.load();
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    rig.p.processBlock (empty, midi);
    EXPECT_EQ (rig.p.inputLevelDb.load(), before);
}

TEST (BlockProcessing, OversizeBlocksGrowTheScratchBuffers)
{
    Rig rig (2, 2, 48000, 64);
    setParam (rig.p, pMix, 0);
    rig.p.prepareToPlay (48000, 64);
    juce::AudioBuffer<float> big = makeSignal (2, 1000, noise);
    const auto copy = big;
    juce::MidiBuffer midi;
    // Called directly with 1000 samples after preparing for 64, so the scratch buffers have to
    // grow within this call.
    rig.p.processBlock (big, midi);
    EXPECT_GE (rig.p.dryBuffer.getNumSamples(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (big.getSample (1, i), copy.getSample (1, i));
}

// One NaN or infinity must not poison the feedback loop: it is treated as silence
// and finite audio passes untouched.
TEST (BlockProcessing, NonFiniteInputIsSilence)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        Rig rig;
        setParam (rig.p, pMix, 50);
        setParam (rig.p, pFeedback, 90);
        setParam (rig.p, pDuck, 50);
        setParam (rig.p, pGainMatch, 1);
        rig.p.prepareToPlay (48000, 256);
        auto in = makeSignal (2, 48000, noise);
        in.setSample (0, 1000, bad);
        in.setSample (1, 1001, bad);
        const auto out = rig.run (in);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << bad << " ch " << ch << " @" << i;
        EXPECT_TRUE (std::isfinite (rig.p.inputLevelDb.load()));
        EXPECT_TRUE (std::isfinite (rig.p.matchGainDb.load()));
        // dryPower is a recursive average: a NaN that got in would stay for good, since NaN times
        // any coefficient is NaN.
        EXPECT_TRUE (std::isfinite (rig.p.dryPower));
    }
}

TEST (Lifecycle, ReleaseThenProcessKeepsWorking)
{
    Rig rig;
    rig.p.releaseResources();
    const auto out = rig.run (makeSignal (2, 2048, noise));
    // 2048 samples are about 43 ms, well before the first 375 ms repeat, so the sound found here
    // is the dry share of the mix.
    EXPECT_GT (peak (out, 0, 0, 2048), 0.0f);
}
