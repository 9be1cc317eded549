// The tail the plug-in reports, against the time its output really takes to fall below
// -120 dBFS once a full-scale input stops: never shorter (a host that stops processing
// or ends a bounce there cuts nothing), and not absurdly longer (at most twice).
// The input is full-scale noise and full-scale tones at four frequencies, each played
// long enough to fill the loop; the longest of their tails is the measured one.
#include "../processor/ProcessorFixture.h"
#include "dsp/Tail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr float kFloor = 1e-6f; // -120 dBFS

using Values = std::vector<std::pair<ParamIndex, float>>;

struct Setting
{
    std::string name;
    int preset = -1;
    Values values;
    double bpm = 120.0;
    Values atStop = {}; // set when the input stops
    double toneHz = 0.0; // one more tone to play: where the setting keeps repeats longest
};

std::ostream& operator<< (std::ostream& os, const Setting& s) { return os << s.name; }

void apply (DelayProcessor& p, const Setting& s)
{
    if (s.preset >= 0)
        p.setCurrentProgram (s.preset);
    for (const auto& [param, value] : s.values)
        setParam (p, param, value);
}

// Full-scale input of one kind, sample i of channel ch: noise, or a tone.
float input (int kind, int ch, int64_t i, double toneHz = 0.0)
{
    if (kind == 0)
    {
        uint64_t x = (uint64_t) i * 0x9E3779B97F4A7C15ull + (uint64_t) ch * 0xD1B54A32D192ED03ull + 1;
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        return (float) (x >> 40) / 8388608.0f - 1.0f;
    }
    const double hz[] = { 0.0, 150.0, 450.0, 1000.0, 3000.0, toneHz };
    return (float) std::sin (2.0 * 3.141592653589793 * hz[kind] * (double) i / kRate);
}

struct Measured
{
    double seconds = 0.0; // after the input ends, until the output stays below -120 dBFS
    bool stillSounding = false; // above the floor at the cap
};

Measured measure (const Setting& s, int kind, double capSeconds)
{
    DelayProcessor p;
    apply (p, s);
    FixedPlayHead head;
    head.bpm = s.bpm;
    p.setPlayHead (&head);
    p.setRateAndBufferSizeDetails (kRate, kBlock);
    p.prepareToPlay (kRate, kBlock);

    // Long enough for the repeats to build up to their steady level.
    const double pass = dly::longestPassSeconds (p.snapshotParams(), kRate);
    const int64_t inputEnd = (int64_t) ((3.0 + 8.0 * pass) * kRate);
    const int64_t quiet = (int64_t) ((pass + 0.5) * kRate);
    const int64_t cap = inputEnd + (int64_t) (capSeconds * kRate);

    juce::AudioBuffer<float> io (2, kBlock);
    juce::MidiBuffer midi;
    int64_t lastLoud = inputEnd;
    for (int64_t pos = 0; pos < cap; pos += kBlock)
    {
        if (pos == inputEnd - inputEnd % kBlock)
            for (const auto& [param, value] : s.atStop)
                setParam (p, param, value);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                io.setSample (ch, i, pos + i < inputEnd ? input (kind, ch, pos + i, s.toneHz) : 0.0f);
        p.processBlock (io, midi);
        if (pos + kBlock <= inputEnd)
            continue;
        for (int i = 0; i < kBlock; ++i)
            if (std::max (std::abs (io.getSample (0, i)), std::abs (io.getSample (1, i))) >= kFloor)
                lastLoud = pos + i + 1;
        if (pos - lastLoud > quiet)
            break;
    }
    p.setPlayHead (nullptr);
    return { (double) (lastLoud - inputEnd) / kRate, cap - lastLoud <= quiet };
}

double reported (const Setting& s)
{
    DelayProcessor p;
    apply (p, s);
    for (const auto& [param, value] : s.atStop)
        setParam (p, param, value);
    FixedPlayHead head;
    head.bpm = s.bpm;
    p.setPlayHead (&head);
    p.setRateAndBufferSizeDetails (kRate, kBlock);
    p.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> io (2, kBlock);
    io.clear();
    juce::MidiBuffer midi;
    p.processBlock (io, midi); // the tempo arrives
    p.setPlayHead (nullptr);
    return p.getTailLengthSeconds();
}

class ReportedTail : public testing::TestWithParam<Setting>
{
};

TEST_P (ReportedTail, CoversTheMeasuredTailAndAtMostTwiceIt)
{
    const Setting& s = GetParam();
    const double tail = reported (s);
    ASSERT_TRUE (std::isfinite (tail)) << s.name;
    double longest = 0.0;
    int worst = 0;
    for (int kind = 0; kind < (s.toneHz > 0.0 ? 6 : 5); ++kind)
    {
        const auto m = measure (s, kind, 2.0 * tail + 5.0);
        EXPECT_FALSE (m.stillSounding) << s.name;
        if (m.seconds > longest)
        {
            longest = m.seconds;
            worst = kind;
        }
    }
    const char* kinds[] = { "noise", "150 Hz", "450 Hz", "1 kHz", "3 kHz", "its tone" };
    std::printf ("tail  %-34s reported %7.2f s  measured %7.2f s (%s)  ratio %.2f\n", s.name.c_str(), tail, longest,
                 kinds[worst], tail / longest);
    EXPECT_GE (tail, longest) << s.name;
    EXPECT_LE (tail, 2.0 * longest) << s.name;
}

std::vector<Setting> presetsAndTable()
{
    std::vector<Setting> out;
    {
        DelayProcessor p;
        for (int i = 0; i < p.getNumPrograms(); ++i)
            out.push_back ({ p.getProgramName (i).toStdString(), i, {} });
    }
    const std::vector<Setting> table {
        { "feedback 0, 100 ms", -1, { { pSync, 0 }, { pTimeMs, 100 }, { pFeedback, 0 } } },
        { "feedback 0, hpf 20 Hz", -1, { { pFeedback, 0 }, { pHpf, 20 } } },
        { "Digital, feedback 90", -1, { { pMode, 0 }, { pFeedback, 90 } } },
        { "Analog, 2 s, feedback 70", -1, { { pMode, 2 }, { pSync, 0 }, { pTimeMs, 2000 }, { pFeedback, 70 } } },
        { "Multi-Head, feedback 80", -1, { { pMode, 3 }, { pFeedback, 80 } } },
        { "Lo-Fi, feedback 100, open filters", -1, { { pMode, 4 }, { pFeedback, 100 }, { pHpf, 20 }, { pLpf, 20000 } } },
        { "Lo-Fi, feedback 60", -1, { { pMode, 4 }, { pFeedback, 60 } } },
        { "Wide, offset 50, 1/1 at 60 BPM", -1, { { pStereo, 2 }, { pOffset, 50 }, { pTimeDiv, 14 }, { pFeedback, 30 } }, 60.0 },
        { "reverse, feedback 60", -1, { { pReverse, 1 }, { pFeedback, 60 } } },
        { "pitch +12, feedback 70", -1, { { pPitch, 12 }, { pFeedback, 70 } } },
        { "pitch -7, feedback 70", -1, { { pPitch, -7 }, { pFeedback, 70 } } },
        { "diffuse 100, feedback 50", -1, { { pDiffuse, 100 }, { pFeedback, 50 } } },
        { "diffuse 100, feedback 0", -1, { { pDiffuse, 100 }, { pFeedback, 0 } } },
        { "drive 100, feedback 95", -1, { { pDrive, 100 }, { pFeedback, 95 } } },
        { "Multi-Head held when the input stops", -1, { { pMode, 3 }, { pFeedback, 50 } }, 120.0, { { pHold, 1 } } },
        { "output +12 dB, mix 100", -1, { { pOutput, 12 }, { pMix, 100 }, { pFeedback, 60 } } },
        { "Digital, 1 ms, feedback 80", -1, { { pMode, 0 }, { pSync, 0 }, { pTimeMs, 1 }, { pFeedback, 80 }, { pMod, 0 } } },
        { "Tape, 10 ms, feedback 80", -1, { { pSync, 0 }, { pTimeMs, 10 }, { pFeedback, 80 } } },
        // Both sides' diffusers pass this tone whole (their all-passes' phases come round together).
        { "Dreamy Echo, the tone its diffusion keeps", 4, {}, 120.0, {}, 402.75 },
        { "every stage at once", -1, { { pStereo, 1 }, { pFeedback, 70 }, { pOffset, -50 }, { pHpf, 20 }, { pLpf, 20000 },
                                       { pDrive, 60 }, { pMod, 100 }, { pPitch, 5 }, { pDiffuse, 80 }, { pReverse, 1 },
                                       { pMix, 100 }, { pWidth, 150 } } },
    };
    out.insert (out.end(), table.begin(), table.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P (PresetsAndSettings, ReportedTail, testing::ValuesIn (presetsAndTable()), [] (const auto& info) {
    std::string out;
    for (char c : info.param.name)
        out += std::isalnum ((unsigned char) c) ? std::string (1, c) : c == '+' ? "plus" : c == '-' ? "minus" : "_";
    return out;
});
} // namespace

// Held, the repeats never die away: the tail is infinite (VST3 hosts get kInfiniteTail)
// for as long as the hold lasts, and what is held keeps sounding; released, the tail is
// finite again.
TEST (ReportedTail, InfiniteWhileTheLoopHolds)
{
    const Setting held[] = {
        { "Tape", -1, { { pFeedback, 40 } } },
        { "Analog, full diffusion", -1, { { pMode, 2 }, { pDiffuse, 100 } } },
        { "Lo-Fi, reverse", -1, { { pMode, 4 }, { pReverse, 1 } } },
    };
    for (const auto& s : held)
    {
        SCOPED_TRACE (s.name);
        DelayProcessor p;
        apply (p, s);
        p.setRateAndBufferSizeDetails (kRate, kBlock);
        p.prepareToPlay (kRate, kBlock);
        juce::AudioBuffer<float> io (2, kBlock);
        juce::MidiBuffer midi;
        float lastSecond = 0.0f;
        for (int b = 0; b < (int) (25.0 * kRate / kBlock); ++b)
        {
            const bool playing = b * kBlock < (int) kRate;
            if (b * kBlock == (int) kRate - (int) kRate % kBlock)
                setParam (p, pHold, 1);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    io.setSample (ch, i, playing ? 0.5f * input (0, ch, (int64_t) b * kBlock + i) : 0.0f);
            p.processBlock (io, midi);
            if (b * kBlock >= (int) (24.0 * kRate))
                lastSecond = std::max (lastSecond, io.getMagnitude (0, kBlock));
        }
        EXPECT_EQ (p.getTailLengthSeconds(), std::numeric_limits<double>::infinity());
        EXPECT_GT (lastSecond, 0.01f) << lastSecond; // 24 s on, still at the held level
        setParam (p, pHold, 0);
        EXPECT_TRUE (std::isfinite (p.getTailLengthSeconds()));
    }
}
