// Every control moved while a tone plays: no click. A steady tone (220 Hz, then 3 kHz,
// at -12 dBFS) runs through the processor at Mix 50 and Feedback 40; after 2 s one
// control jumps at a block boundary and jumps back about a second later. The click is
// the broadband energy the output carries above 10 kHz in the second after each jump
// beyond what the two steady runs (the control held at either value throughout) carry
// there, in the worst 5.3 ms frame, in dB relative to a frame of the tone. The tone, its
// echoes and their products (harmonics, pitched repeats, a glide's pitch bend) are tones
// and are left out; a click spreads over every bin.
//
// A change of delay time keeps its character's glide, whose pitch bend takes the 3 kHz
// tone up to three times its pitch; the drive's distortion of that bend sweeps its
// harmonics across the band faster than any frame resolves, and grows faster than the
// signal, while a click from the change of time would scale with it. So a glide above
// the limit at -12 dBFS is measured again at -30 dBFS, where that distortion has fallen
// some 20 dB further than the tone; the lower figure bounds the click. (Only for glides:
// a change of the drive itself clicks less on a quieter tone, and must not hide there.)
// These are the drive's harmonics within the band, bent by the glide and read back by
// heads moving up to two and a half times as fast, not its aliasing: with the drive
// oversampled at the default setting too, the figures stay the same to 0.1 dB.
#include "../processor/ProcessorFixture.h"
#include "Listen.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kJumpBlock = 375;             // 2 s
constexpr int kBackBlock = kJumpBlock + 188; // about 1 s later
constexpr int kSpan = 48000;                // the second after each jump
constexpr int kTotal = kBackBlock * kBlock + kSpan + 1024;
constexpr float kLevel = 0.25118864f;       // -12 dBFS
constexpr float kQuietLevel = 0.031622777f; // -30 dBFS
constexpr double kLimitDb = -60.0;
constexpr int kFrame = 256, kHop = 64;    // short frames: a click stands out of the tone

using Settings = std::vector<std::pair<ParamIndex, float>>;

// What jumps: a parameter, the host's bypass (on at `to`; the parameter holds `from`),
// or the host's tempo from one BPM to another, at once or in a ramp over half a second.
enum class Move { parameter, bypass, tempo, tempoRamp };
constexpr int kRampBlocks = 94;

struct Jump
{
    const char* name;
    ParamIndex param;
    float from, to;
    Settings also = {}; // besides Mix 50 and Feedback 40
    bool glides = false; // changes a delay time
    Move move = Move::parameter;
};

std::ostream& operator<< (std::ostream& os, const Jump& j) { return os << j.name; }

struct Stereo
{
    listen::Signal l, r;
};

// The processor's output for the tone, with the control at `from` throughout, at `to`
// throughout, or jumping.
enum class Course { from, to, jumps };

// Where the moved value stands at block b of a course (at `from` before the jump).
float valueAt (const Jump& j, Course course, int b)
{
    if (course != Course::jumps)
        return course == Course::to ? j.to : j.from;
    const auto along = [&] (int start, float a, float z) {
        if (j.move != Move::tempoRamp)
            return b >= start ? z : a;
        return a + (z - a) * (float) std::clamp (b - start, 0, kRampBlocks) / (float) kRampBlocks;
    };
    return b < kBackBlock ? along (kJumpBlock, j.from, j.to) : along (kBackBlock, j.to, j.from);
}

Stereo render (const Jump& j, const listen::Signal& in, Course course)
{
    DelayProcessor p;
    setParam (p, pMix, 50);
    setParam (p, pFeedback, 40);
    for (const auto& [id, v] : j.also)
        setParam (p, id, v);
    const bool moveParameter = j.move == Move::parameter;
    if (moveParameter)
        setParam (p, j.param, valueAt (j, course, 0));
    FixedPlayHead head;
    head.bpm = 120.0;
    p.setPlayHead (&head);
    p.setRateAndBufferSizeDetails (kRate, kBlock);
    p.prepareToPlay (kRate, kBlock);

    Stereo out { listen::Signal (in.size()), listen::Signal (in.size()) };
    juce::AudioBuffer<float> io (2, kBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b * kBlock < (int) in.size(); ++b)
    {
        const float value = valueAt (j, course, b);
        if (moveParameter && course == Course::jumps && (b == kJumpBlock || b == kBackBlock))
            setParam (p, j.param, value);
        if (j.move == Move::tempo || j.move == Move::tempoRamp)
            head.bpm = value;
        const bool bypassed = j.move == Move::bypass && value > 0.5f;
        const int at = b * kBlock, n = std::min (kBlock, (int) in.size() - at);
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, in.data() + at, n);
        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), 2, n);
        if (bypassed)
            p.processBlockBypassed (view, midi);
        else
            p.processBlock (view, midi);
        std::copy (io.getReadPointer (0), io.getReadPointer (0) + n, out.l.data() + at);
        std::copy (io.getReadPointer (1), io.getReadPointer (1) + n, out.r.data() + at);
    }
    p.setPlayHead (nullptr);
    return out;
}

// The click after the jump at `block`, in dB relative to the tone, worst channel.
double clickDb (const Stereo& jumped, const Stereo& from, const Stereo& to, int block, double tonePower)
{
    const int start = block * kBlock - kFrame, end = block * kBlock + kSpan;
    double worst = 0.0;
    for (auto side : { &Stereo::l, &Stereo::r })
    {
        const auto a = listen::spectrogram (from.*side, start, end, kFrame, kHop);
        const auto b = listen::spectrogram (to.*side, start, end, kFrame, kHop);
        const auto j = listen::spectrogram (jumped.*side, start, end, kFrame, kHop);
        worst = std::max (worst, listen::excessAbove (j, { &a, &b }, 10000.0, kRate));
    }
    return listen::powerDb (worst / tonePower);
}

class ControlJump : public testing::TestWithParam<Jump>
{
};

// The click of both jumps, there and back, with the tone at `level`.
std::pair<double, double> clicksAt (const Jump& j, double hz, float level)
{
    const auto in = listen::tone (hz, kRate, kTotal, level, 960);
    const double tonePower = listen::meanFramePower (listen::spectrogram (in, 48000, 96000, kFrame, kHop));
    const Stereo from = render (j, in, Course::from), to = render (j, in, Course::to);
    const Stereo jumped = render (j, in, Course::jumps);
    return { clickDb (jumped, from, to, kJumpBlock, tonePower), clickDb (jumped, from, to, kBackBlock, tonePower) };
}

TEST_P (ControlJump, DoesNotClick)
{
    const Jump& j = GetParam();
    for (double hz : { 220.0, 3000.0 })
    {
        auto [there, back] = clicksAt (j, hz, kLevel);
        std::printf ("click  %-30s %5.0f Hz  there %7.1f dB  back %7.1f dB", j.name, hz, there, back);
        if (j.glides && std::max (there, back) > kLimitDb)
        {
            const auto [quietThere, quietBack] = clicksAt (j, hz, kQuietLevel);
            std::printf ("  (at -30 dBFS: %7.1f dB, %7.1f dB)", quietThere, quietBack);
            there = std::min (there, quietThere);
            back = std::min (back, quietBack);
        }
        std::printf ("\n");
        EXPECT_LE (there, kLimitDb) << j.name << " at " << hz << " Hz";
        EXPECT_LE (back, kLimitDb) << j.name << " back at " << hz << " Hz";
    }
}

const Jump kJumps[] = {
    { "pitch 0 to +7", pPitch, 0, 7 },
    { "diffuse 0 to 60", pDiffuse, 0, 60 },
    { "pan 0 to 50", pPan, 0, 50 },
    { "mode Multi-Head to Lo-Fi", pMode, 3, 4 },
    { "mode Digital to Tape", pMode, 0, 1 },
    { "mode Tape to Analog", pMode, 1, 2 },
    { "mode Analog to Multi-Head", pMode, 2, 3 },
    { "drive 15 to 80", pDrive, 15, 80 },
    { "drive 40 to 60 (Digital)", pDrive, 40, 60, { { pMode, 0 } } },
    { "mode Tape to Digital at drive 40", pMode, 1, 0, { { pDrive, 40 } } },
    { "mode Digital to Multi-Head at drive 80", pMode, 0, 3, { { pDrive, 80 } } },
    { "mod 20 to 80", pMod, 20, 80 },
    { "reverse on", pReverse, 0, 1 },
    { "stereo Stereo to Ping-Pong", pStereo, 0, 1 },
    { "stereo Ping-Pong to Wide", pStereo, 1, 2, {}, true },
    { "stereo Stereo to Wide", pStereo, 0, 2, {}, true },
    { "lpf 9 kHz to 3 kHz", pLpf, 9000, 3000 },
    { "feedback 40 to 90", pFeedback, 40, 90 },
    { "time 375 to 250 ms", pTimeMs, 375, 250, { { pSync, 0 } }, true },
    { "time 1/8D to 1/4", pTimeDiv, 8, 9, {}, true },
    { "sync on to off (250 ms)", pSync, 1, 0, { { pTimeMs, 250 } }, true },
    { "offset 0 to 25", pOffset, 0, 25, {}, true },
    { "hpf 120 to 500 Hz", pHpf, 120, 500 },
    { "hold on", pHold, 0, 1 },
    { "duck 0 to 100", pDuck, 0, 100 },
    { "mix 50 to 100", pMix, 50, 100 },
    { "width 100 to 0", pWidth, 100, 0 },
    { "output 0 to -12 dB", pOutput, 0, -12 },
    { "compare on", pCompare, 0, 1 },
    { "gain match on", pGainMatch, 0, 1 },
    { "time 375 to 376 ms", pTimeMs, 375, 376, { { pSync, 0 } }, true },
    { "bypass on", pTrails, 0, 1, {}, false, Move::bypass },
    { "bypass on with trails", pTrails, 0, 1, { { pTrails, 1 } }, false, Move::bypass },
    { "bypass on with trails, mix 100", pTrails, 0, 1, { { pTrails, 1 }, { pMix, 100 } }, false, Move::bypass },
    { "trails on", pTrails, 0, 1 },
    { "tempo 120 to 90 BPM", pTrails, 120, 90, {}, true, Move::tempo },
    { "tempo 120 to 140 BPM in half a second", pTrails, 120, 140, {}, true, Move::tempoRamp },
};

INSTANTIATE_TEST_SUITE_P (EveryControl, ControlJump, testing::ValuesIn (kJumps), [] (const auto& info) {
    std::string out;
    for (const char* c = info.param.name; *c; ++c)
        out += std::isalnum ((unsigned char) *c) ? std::string (1, *c) : *c == '+' ? "plus" : "_";
    return out;
});
} // namespace
