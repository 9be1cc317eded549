// The first echoes after preparation sound like all the others: the delay starts at the
// first block's time instead of gliding there from a default, and nothing a previous
// run left behind sounds after a re-preparation.
#include "../processor/ProcessorFixture.h"
#include "Listen.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
constexpr double kRate = 48000.0;
const char* const kModes[] = { "Digital", "Tape", "Analog", "Multi-Head", "Lo-Fi" };

// Only the echoes: Mix 100, no feedback, the time free.
listen::Signal echoes (int mode, float timeMs, const listen::Signal& in)
{
    Rig rig (2, 2, kRate, 256);
    setParam (rig.p, pMode, (float) mode);
    setParam (rig.p, pSync, 0);
    setParam (rig.p, pTimeMs, timeMs);
    setParam (rig.p, pFeedback, 0);
    setParam (rig.p, pMix, 100);
    rig.p.prepareToPlay (kRate, 256);
    const auto out = rig.run (makeSignal (2, (int) in.size(), [&] (int, int i) { return in[(size_t) i]; }));
    return listen::Signal (out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples());
}
} // namespace

// A 440 Hz tone from the first sample: the first echo is in tune to within 5 cents
// beyond the character's own wow and flutter, which is measured on the same setting's
// settled echo over windows as long as the first echo's.
TEST (StartUp, FirstEchoIsInTuneInEveryCharacter)
{
    for (const float timeMs : { 100.0f, 1500.0f })
        for (int mode = 0; mode < 5; ++mode)
        {
            const int t = (int) (timeMs * 0.001 * kRate);
            const int from = t + 480, length = t - 720; // the first echo, clear of its edges
            const int settled = 3 * (int) kRate + 2 * t;
            const auto in = listen::tone (440.0, kRate, settled + 2 * (int) kRate + length, 0.25f);
            const auto out = echoes (mode, timeMs, in);

            const double first = listen::cents (listen::meanFrequency (out, from, from + length, kRate), 440.0);
            double own = 0.0;
            for (int at = settled; at + length <= (int) out.size(); at += 2400)
                own = std::max (own, std::abs (listen::cents (listen::meanFrequency (out, at, at + length, kRate), 440.0)));
            std::printf ("start-up  %-10s %6.0f ms  first echo %+8.2f cents, own wobble up to %6.2f cents\n", kModes[mode],
                         timeMs, first, own);
            EXPECT_LE (std::abs (first), own + 5.0) << kModes[mode] << " at " << timeMs << " ms";
        }
}

// A host re-prepares while audio played: nothing of it sounds again, in any character,
// held or not.
TEST (StartUp, NothingSoundsAfterRePreparation)
{
    for (int mode = 0; mode < 5; ++mode)
        for (const bool hold : { false, true })
        {
            Rig rig (2, 2, kRate, 256);
            setParam (rig.p, pMode, (float) mode);
            setParam (rig.p, pFeedback, 90);
            setParam (rig.p, pMix, 100);
            setParam (rig.p, pHold, hold ? 1.0f : 0.0f);
            rig.p.prepareToPlay (kRate, 256);
            rig.run (makeSignal (2, 48000, noise));

            rig.p.prepareToPlay (kRate, 256);
            const auto out = rig.run (makeSignal (2, 48000, [] (int, int) { return 0.0f; }));
            float loudest = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                loudest = std::max (loudest, out.getMagnitude (ch, 0, out.getNumSamples()));
            EXPECT_EQ (loudest, 0.0f) << kModes[mode] << (hold ? ", held" : "");
        }
}
