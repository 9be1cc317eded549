// kavro_soak [MINUTES] [RATE]: runs MINUTES of audio (default 60) offline through
// each of the worst-case settings: full-scale noise, hostile samples and silence in
// turn, block sizes changing every block, the tempo and the time, offset, pan and
// modulation automated all along; a held setting freezes the loop after each burst. Every block must be finite and bounded; at the
// end the feedback is lowered and the tail must die. Exit status 1 on any failure.
#include "StressRun.h"

#include <chrono>
#include <cstdio>

namespace
{
// Each worst-case setting gets a fresh processor, a long run of changing input with every output
// block checked, then a decay test on silence. One result per setting comes back to main, which
// prints it and turns the number of failures into the exit status. A failing setting does not stop
// the ones after it.
struct Result
{
    bool ok = true;
    std::string why;
    float peak = 0.0f;
};

// Returns at the first bad block, so the decay test is reached only when the whole timed run
// passed. The generator's seed is fixed, and block sizes and automation draw from the same
// sequence, so adding or removing a draw changes everything that follows it.
Result soak (const sim::Setting& setting, double rate, double minutes)
{
    constexpr int kAnnounced = 1024;
    DelayProcessor p;
    sim::apply (p, setting);
    p.setRateAndBufferSizeDetails (rate, kAnnounced);
    p.prepareToPlay (rate, kAnnounced);
    sim::Pump pump (p, kAnnounced);
    std::mt19937 rng (2024);
    // Read once, after the setting is applied; this holds because the automation below never
    // touches output gain or gain match. A setting that uses gain match gets 24 dB more headroom.
    const float bound = 8.0f * dbToGain (p.raw (pOutput)) * (p.raw (pGainMatch) > 0.5f ? dbToGain (24.0f) : 1.0f);

    Result r;
    const auto total = (int64_t) (minutes * 60.0 * rate);
    const auto segment = (int64_t) (35.0 * rate); // 10 s noise, 5 s hostile, 20 s silence
    int64_t nextReport = (int64_t) (600.0 * rate);
    for (int64_t pos = 0; pos < total;)
    {
        const int n = 1 + (int) (rng() % kAnnounced);
        // The phase is taken at the block's start, so a block that straddles a boundary keeps its
        // kind of input to the end. At 48 kHz a segment is 1680000 samples, with noise below
        // 480000 and hostile input below 720000.
        const auto phase = pos % segment;
        const auto input = phase < (int64_t) (10 * rate) ? sim::Pump::Input::noise
                         : phase < (int64_t) (15 * rate) ? sim::Pump::Input::hostile
                                                         : sim::Pump::Input::silence;
        // Hold stays on through the hostile samples as well as the silence, and is released when
        // the next segment starts.
        if (setting.holds) // fill the loop with noise, then freeze it until the next burst
            sim::setParam (p, pHold, phase >= (int64_t) (10 * rate) ? 1.0f : 0.0f);
        // True for about one block in 64. With blocks averaging some 512 samples, that is a new
        // set of values roughly every 0.7 s at 48 kHz.
        if (rng() % 64 == 0)
        {
            sim::setParam (p, pTimeMs, 1.0f + (float) (rng() % 19990) * 0.1f);
            sim::setParam (p, pTimeDiv, (float) (rng() % 15));
            sim::setParam (p, pOffset, (float) (rng() % 101) - 50.0f);
            sim::setParam (p, pPan, (float) (rng() % 201) - 100.0f);
            sim::setParam (p, pMod, (float) (rng() % 101));
            pump.head.bpm = 20.0 + (double) (rng() % 381);
        }
        pump.fill (n, input);
        // The view shares the pump's memory, so processBlock overwrites the input in place and the
        // checks below read the output.
        auto view = pump.view (n);
        p.processBlock (view, pump.midi);
        const float peak = sim::peakOf (view);
        r.peak = std::max (r.peak, peak);
        // Both tests are needed: peakOf skips NaN, because std::max keeps its first argument when
        // the comparison is false.
        if (! sim::allFinite (view) || peak > bound)
        {
            r.ok = false;
            // pos has not advanced yet, so the time given is the start of the failing block.
            r.why = (sim::allFinite (view) ? "peak " + std::to_string (peak) + " over the bound " + std::to_string (bound)
                                           : std::string ("non-finite output"))
                  + " at " + std::to_string ((double) pos / rate) + " s";
            return r;
        }
        pos += n;
        if (pos >= nextReport)
        {
            std::printf ("  %s: %.0f min, peak %.3f\n", setting.name.c_str(), (double) pos / rate / 60.0, r.peak);
            std::fflush (stdout);
            nextReport += (int64_t) (600.0 * rate);
        }
    }

    // Lower the feedback, release hold and let the tail die.
    sim::setParam (p, pFeedback, 50);
    sim::setParam (p, pHold, 0);
    const auto limit = (int64_t) (180.0 * rate);
    int64_t quiet = 0;
    for (int64_t pos = 0; pos < limit && quiet < (int64_t) (10.0 * rate); pos += kAnnounced)
    {
        pump.fill (kAnnounced, sim::Pump::Input::silence);
        auto view = pump.view (kAnnounced);
        p.processBlock (view, pump.midi);
        // Quiet samples must be consecutive: one block reaching 1e-5 (-100 dBFS) starts the count
        // again. At 48 kHz, 10 s takes 469 blocks in a row.
        quiet = sim::peakOf (view) < 1e-5f ? quiet + kAnnounced : 0;
    }
    if (quiet < (int64_t) (10.0 * rate))
    {
        r.ok = false;
        r.why = "the tail did not die within 180 s after the soak";
    }
    return r;
}
} // namespace

int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof (argv[1]) : 60.0;
    const double rate = argc > 2 ? std::atof (argv[2]) : 48000.0;
    // atof returns 0 for text that is not a number, so such an argument ends here too. Status 2
    // keeps bad usage apart from a failed soak.
    if (minutes <= 0.0 || rate < 8000.0 || rate > 768000.0)
    {
        std::fprintf (stderr, "usage: kavro_soak [MINUTES > 0] [RATE 8000 ... 768000]\n");
        return 2;
    }
    // Declared before the loop so that it outlives every processor soak creates.
    juce::ScopedJuceInitialiser_GUI juce;

    // Fields are positional: the held loop spells out 120 bpm only to reach the holds flag behind
    // it. Preset -1 loads no program.
    const std::vector<sim::Setting> worst {
        { "everything at once", -1, { { pMode, 3 }, { pStereo, 1 }, { pFeedback, 100 }, { pHpf, 20 }, { pLpf, 20000 },
                                      { pDrive, 100 }, { pMod, 100 }, { pPitch, 12 }, { pDiffuse, 100 }, { pReverse, 1 },
                                      { pMix, 100 }, { pWidth, 150 }, { pOutput, 24 }, { pGainMatch, 1 } } },
        { "full loop, open filters", -1, { { pMode, 1 }, { pFeedback, 100 }, { pHpf, 20 }, { pLpf, 20000 }, { pDrive, 100 },
                                           { pMod, 100 }, { pDiffuse, 100 }, { pReverse, 1 }, { pMix, 100 } } },
        { "pitch down loop", -1, { { pMode, 0 }, { pFeedback, 100 }, { pPitch, -12 }, { pDiffuse, 100 }, { pStereo, 2 },
                                   { pMix, 100 }, { pLpf, 20000 } } },
        { "lo-fi loop", -1, { { pMode, 4 }, { pFeedback, 100 }, { pDrive, 100 }, { pMod, 100 }, { pMix, 100 } } },
        { "held loop", -1, { { pMode, 0 }, { pFeedback, 100 }, { pDiffuse, 100 }, { pMix, 100 } }, 120.0, true },
    };

    int failures = 0;
    for (const auto& setting : worst)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto r = soak (setting, rate, minutes);
        // Elapsed wall time, including input generation and output checks.
        const double cpu = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        std::printf ("soak %-26s %.0f min at %.0f Hz: peak %.3f, %s (%.0f s)\n", setting.name.c_str(), minutes, rate,
                     r.peak, r.ok ? "ok" : ("FAILED: " + r.why).c_str(), cpu);
        std::fflush (stdout);
        failures += r.ok ? 0 : 1;
    }
    std::printf ("%d passed, %d failed\n", (int) worst.size() - failures, failures);
    return failures == 0 ? 0 : 1;
}
