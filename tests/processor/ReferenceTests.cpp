// The fused, vectorised master stages against a straightforward, step-by-step
// reading of the block-processing rules, on the same engine output.
#include "ProcessorFixture.h"
#include "FastPow.h"
#include <gtest/gtest.h>

namespace
{
// Levels are floored at -100 dB: a peak of 1e-6 (-120 dB) and a peak of zero both read -100, and
// log10 never sees zero.
float refDb (float peak) { return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f; }
// The inverse with the same floor, where -100 dB and below become exactly 0 instead of 1e-5.
float refGain (float db) { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }

// processBlock as the rules read, pass by pass, with std:: maths.
void referenceBlock (DelayProcessor& p, juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int nIn = p.getTotalNumInputChannels(), nOut = p.getTotalNumOutputChannels();
    auto& dry = p.dryBuffer;
    auto& wet = p.wetBuffer;
    // The input is copied out first because `buffer` is also the output. With one input channel
    // both dry sides read channel 0.
    for (int i = 0; i < n; ++i)
    {
        const float a = buffer.getSample (0, i), b = buffer.getSample (nIn >= 2 ? 1 : 0, i);
        // A NaN or infinity becomes 0 before it can enter recursive state such as dryPower, where
        // it would persist from block to block.
        dry.setSample (0, i, std::isfinite (a) ? a : 0.0f);
        dry.setSample (1, i, std::isfinite (b) ? b : 0.0f);
    }

    // Percentages become fractions, so a pan of -35 turns into -0.35; pitch is rounded to a whole
    // number and the switches flip above 0.5.
    dly::Params s;
    s.mode = (int) p.raw (pMode);
    s.stereo = (int) p.raw (pStereo);
    s.timeMs = p.currentTimeMs();
    s.feedback = p.raw (pFeedback) * 0.01f;
    s.offset = p.raw (pOffset) * 0.01f;
    s.drive = p.raw (pDrive) * 0.01f;
    s.pan = p.raw (pPan) * 0.01f;
    s.mod = p.raw (pMod) * 0.01f;
    s.diffuse = p.raw (pDiffuse) * 0.01f;
    s.hpfHz = p.raw (pHpf);
    s.lpfHz = p.raw (pLpf);
    s.pitchSt = std::round (p.raw (pPitch));
    s.reverse = p.raw (pReverse) > 0.5f;
    s.hold = p.raw (pHold) > 0.5f;
    // The settings go in before the block is processed. The engine writes to `wet` and leaves
    // `dry` intact, which the ducker, the mix, the power measurement and the compare fade below
    // still read.
    p.engine.set (s, false);
    p.engine.process (dry.getReadPointer (0), dry.getReadPointer (1), wet.getWritePointer (0), wet.getWritePointer (1), n);

    const float duck = p.raw (pDuck) * 0.01f;
    p.widthSmooth.setTargetValue (p.raw (pWidth) * 0.01f);
    for (int i = 0; i < n; ++i)
    {
        const float level = std::max (std::abs (dry.getSample (0, i)), std::abs (dry.getSample (1, i)));
        // The coefficient weights the old envelope: near 1 it moves slowly, at 0 it would jump to
        // the level. A rising level takes the attack, a falling or equal one the release.
        const float c = level > p.duckEnv ? p.duckAttack : p.duckRelease;
        p.duckEnv = level + (p.duckEnv - level) * c;
        float amount = 0.0f;
        // Maps -40 dB to 0 and -10 dB to 1, so -25 dB gives 0.5. A zero envelope keeps the amount
        // at 0.
        if (p.duckEnv > 0.0f)
            amount = juce::jlimit (0.0f, 1.0f, (refDb (p.duckEnv) + 40.0f) / 30.0f);
        // Full ducking is -24 dB; an amount of 1 with duck at 50 % gives -12 dB, a gain of about
        // 0.25.
        const float target = refGain (amount * duck * -24.0f);
        p.duckGain = p.duckGain + (target - p.duckGain) * p.duckSmoothing;
        // The smoother advances once per frame, not once per channel, so both sides share one
        // width.
        const float w = p.widthSmooth.getNextValue();
        // Width scales only the side signal. Left 1 and right 0 at width 1.5 give mid 0.5 and side
        // 0.75, hence 1.25 and -0.25; width 0 makes both sides equal.
        const float mid = (wet.getSample (0, i) + wet.getSample (1, i)) * 0.5f;
        const float side = (wet.getSample (0, i) - wet.getSample (1, i)) * 0.5f * w;
        wet.setSample (0, i, p.duckGain * (mid + side));
        wet.setSample (1, i, (mid - side) * p.duckGain);
    }

    p.mixSmooth.setTargetValue (p.raw (pMix) * 0.01f);
    for (int i = 0; i < n; ++i)
    {
        const float m = p.mixSmooth.getNextValue();
        // Both gains are 1 at the halfway point. A mix of 0.3 keeps dry at 1 with wet at 0.6, and
        // 0.8 gives dry 0.4 with wet at 1.
        const float dryGain = std::min (1.0f, 2.0f * (1.0f - m)), wetGain = std::min (1.0f, 2.0f * m);
        for (int ch = 0; ch < 2; ++ch)
            wet.setSample (ch, i, wet.getSample (ch, i) * wetGain + dry.getSample (ch, i) * dryGain);
    }

    // `wet` is measured after ducking, width and mix but before the match gain, so the correction
    // does not feed back into its own measurement.
    double sumDry = 0, sumWet = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            sumDry += (double) dry.getSample (ch, i) * dry.getSample (ch, i);
            sumWet += (double) wet.getSample (ch, i) * wet.getSample (ch, i);
        }
    const double meanDry = sumDry / (2 * n), meanWet = sumWet / (2 * n);
    // A near-silent dry block leaves both powers as they were, which holds the match gain through
    // pauses.
    if (meanDry > 1e-7)
    {
        // Raising the coefficient to n applies n samples' worth of decay in one step, so the
        // smoothing time does not depend on the block size.
        const double a = std::pow (p.powerCoeff, (double) n);
        p.dryPower = meanDry + (p.dryPower - meanDry) * a;
        p.wetPower = meanWet + (p.wetPower - meanWet) * a;
    }
    float target = 1.0f;
    // The root turns a power ratio into a gain: four times the power gives 2. The limits are -24
    // dB and +24 dB, and the wet threshold keeps the division away from zero.
    if (p.raw (pGainMatch) > 0.5f && p.dryPower > 1e-7 && p.wetPower > 1e-9)
        target = juce::jlimit (0.063095726f, 15.848933f, (float) std::sqrt (p.dryPower / p.wetPower));
    p.matchSmooth.setTargetValue (target);
    p.compareSmooth.setTargetValue (p.raw (pCompare) > 0.5f ? 1.0f : 0.0f);
    p.outputSmooth.setTargetValue (refGain (p.raw (pOutput)));

    // At c = 1 only the dry signal remains, without the match gain; the output gain applies to
    // both.
    for (int i = 0; i < n; ++i)
    {
        const float g = p.matchSmooth.getNextValue(), c = p.compareSmooth.getNextValue(), o = p.outputSmooth.getNextValue();
        for (int ch = 0; ch < 2; ++ch)
            wet.setSample (ch, i, ((wet.getSample (ch, i) * (1.0f - c)) * g + dry.getSample (ch, i) * c) * o);
    }

    if (nOut >= 2)
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, wet, ch, 0, n);
    else
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, (wet.getSample (0, i) + wet.getSample (1, i)) * 0.5f);
}

struct Case
{
    const char* what;
    std::vector<std::pair<ParamIndex, float>> start, later; // `later` applies half way
    int nOut = 2;
};
} // namespace

TEST (MasterStages, MatchTheStraightforwardReading)
{
    const Case cases[] = {
        { "defaults", {}, {} },
        { "duck 50", { { pDuck, 50 } }, {} },
        { "duck 100, mix 100, width 150", { { pDuck, 100 }, { pMix, 100 }, { pWidth, 150 } }, {} },
        { "ramps mid-stream", {}, { { pWidth, 0 }, { pMix, 80 }, { pOutput, -12 }, { pDuck, 70 } } },
        { "gain match", { { pGainMatch, 1 }, { pMix, 100 }, { pHpf, 2000 } }, { { pGainMatch, 0 } } },
        { "compare", { { pFeedback, 80 } }, { { pCompare, 1 }, { pOutput, 6 } } },
        { "heavy", { { pMode, 3 }, { pReverse, 1 }, { pDiffuse, 100 }, { pPitch, 7 }, { pMod, 100 }, { pDuck, 50 } }, {} },
        { "mono out", { { pDuck, 40 }, { pMix, 60 } }, { { pWidth, 20 } }, 1 },
    };

    for (const auto& c : cases)
    {
        // Each rig owns its engine, smoothers and envelopes, so both must get identical settings
        // and preparation to start from the same state.
        Rig fast (2, c.nOut), ref (2, c.nOut);
        for (auto* rig : { &fast, &ref })
        {
            for (const auto& [id, v] : c.start)
                setParam (rig->p, id, v);
            rig->p.prepareToPlay (48000, 256);
        }

        // Loud bursts and quiet gaps, so the ducking envelope and gain match move.
        const int total = 48000 * 2;
        const auto in = makeSignal (2, total, [] (int ch, int i) {
            const float burst = (i / 12000) % 2 == 0 ? 1.6f : 0.02f;
            return noise (ch, i) * burst;
        });

        float worst = 0.0f;
        juce::AudioBuffer<float> a (2, 256), b (2, 256);
        juce::MidiBuffer midi;
        // 96000 frames are exactly 375 blocks of 256, so the last copy ends where the input does.
        for (int start = 0; start < total; start += 256)
        {
            if (start == total / 2)
                for (auto* rig : { &fast, &ref })
                    for (const auto& [id, v] : c.later)
                        setParam (rig->p, id, v);
            for (int ch = 0; ch < 2; ++ch)
            {
                a.copyFrom (ch, 0, in, ch, start, 256);
                b.copyFrom (ch, 0, in, ch, start, 256);
            }
            fast.p.processBlock (a, midi);
            referenceBlock (ref.p, b);
            // With a mono output only channel 0 carries a result to compare.
            for (int ch = 0; ch < c.nOut; ++ch)
                for (int i = 0; i < 256; ++i)
                    worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        }
        EXPECT_LT (worst, 1e-5f) << c.what;
    }
}

TEST (MasterStages, FastLog2AndExp2)
{
    float worstLog = 0, worstExp = 0;
    // Multiplying by 1.0007 puts about 990 points in each octave. The error is relative for large
    // logarithms but absolute near x = 1, where log2 passes through zero.
    for (float x = 1e-6f; x < 4.0f; x *= 1.0007f)
        worstLog = std::max (worstLog, std::abs (fastLog2 (x) - std::log2 (x)) / std::max (1.0f, std::abs (std::log2 (x))));
    for (float y = -24.0f; y <= 4.0f; y += 0.00037f)
        worstExp = std::max (worstExp, std::abs (fastExp2 (y) - std::exp2 (y)) / std::exp2 (y));
    EXPECT_LT (worstLog, 1e-6f);
    EXPECT_LT (worstExp, 1e-6f);
    // Zero must give exactly unity in both signs, since a product such as 0 * -24 is -0.0.
    EXPECT_EQ (fastExp2 (0.0f), 1.0f);
    EXPECT_EQ (fastExp2 (-0.0f), 1.0f);
}

TEST (MasterStages, BitIdenticalFromRunToRun)
{
    std::vector<float> first;
    for (int run = 0; run < 2; ++run)
    {
        // A new rig for each run starts with fresh state, and the samples are compared for exact
        // equality, without a tolerance.
        Rig rig;
        setParam (rig.p, pDuck, 60);
        setParam (rig.p, pGainMatch, 1);
        rig.p.prepareToPlay (48000, 256);
        const auto out = rig.run (makeSignal (2, 24000, noise));
        std::vector<float> v (out.getReadPointer (0), out.getReadPointer (0) + 24000);
        if (run == 0)
            first = v;
        else
            EXPECT_EQ (v, first);
    }
}
