/*
 * Checks the values and texts the editor shows, by calling its model functions directly without
 * opening a window. Most tests hand plain numbers or an EchoInputs to one function and compare the
 * text, level or echo list that comes back. ShownTimes goes further: it sets up a processor, reads
 * it through readEchoInputs, and compares the shown time with an impulse played through
 * processBlock. The expected numbers and strings are exact, so a change to rounding, clamping or
 * wording in the model has to be matched here.
 */
#include "EditorTestSupport.h"
#include "editor/EditorModel.h"
#include "PluginProcessor.h"
#include <gtest/gtest.h>

using namespace editor;

// Hold wins over everything, and with sync off the division is ignored. A division index need not
// be whole or in range: 14.7 reads as 14 (1/1) and -3 as 0 (1/32).
TEST (StatusText, Rules)
{
    struct Row { bool hold, sync; float div, ms; const char* text; };
    const Row rows[] = {
        { true, true, 8, 375, "HOLD" },
        { false, false, 8, 375, "375 ms" },
        { false, false, 8, 374.5f, "374 ms" },   // ties to even
        { false, false, 8, 375.5f, "376 ms" },
        { false, true, 8, 375, "1/8D 375" },
        { false, true, 8, 0.75f * 60000.0f / 140.0f, "1/8D 321" },
        { false, true, 14.7f, 2000, "1/1 2000" },
        { false, true, -3, 62.5f, "1/32 62" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (statusText (r.hold, r.sync, r.div, r.ms), r.text);
}

namespace
{
using editortest::setParam;

// Where the first echo of an impulse lands, in ms, for the processor's settings:
// Digital, no modulation, only the wet signal, one repeat.
float measuredEchoMs (DelayProcessor& p)
{
    // A mix of 100 matters most: any dry signal would put the impulse itself in the output and
    // could be taken for the echo. These settings stay on the processor afterwards, but sync,
    // division and tempo are left alone, since they decide the time being measured.
    for (auto [param, value] : { std::pair { pMode, 0.0f }, { pStereo, 0.0f }, { pMod, 0.0f }, { pMix, 100.0f },
                                 { pFeedback, 0.0f }, { pDrive, 0.0f }, { pHpf, 20.0f }, { pLpf, 20000.0f } })
        setParam (p, param, value);
    const double rate = 48000.0;
    // The settling time must be a whole number of blocks (94 * 512 = 48128 samples), or no block
    // would start exactly at settle and the impulse would never be sent. The 5 s after it leave
    // room for the longest time, 4 s.
    const int block = 512, settle = 94 * block, length = settle + 5 * 48000; // about a second to settle
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> io (2, block);
    juce::MidiBuffer midi;
    int loudest = -1;
    float peak = 0.0f;
    for (int start = 0; start < length; start += block)
    {
        // processBlock writes its output into the same buffer, so without clearing, each block's
        // echo would be fed back in as input.
        io.clear();
        if (start == settle) // the glide to the new time is long over
            io.setSample (0, 0, 1.0f), io.setSample (1, 0, 1.0f);
        p.processBlock (io, midi);
        // Only the left channel is searched, and the strict comparison keeps the earliest of equal
        // peaks.
        for (int i = 0; i < block && start >= settle; ++i)
            if (std::abs (io.getSample (0, i)) > peak)
                peak = std::abs (io.getSample (0, i)), loudest = start + i;
    }
    // One sample is about 0.02 ms at this rate, well inside the 0.1 ms the caller allows.
    return (float) ((loudest - settle) * 1000.0 / rate);
}
} // namespace

// The editor shows the time and tempo the plug-in plays: the host's tempo held to
// 20..400 BPM, the synced time to the engine's 4 s; the echo lands where shown.
TEST (ShownTimes, AreTheOnesThePlugInPlays)
{
    struct Row { float div, bpm; const char* status; const char* timeText; float ms; };
    // A dotted eighth is 0.75 of a beat, so 120 BPM gives 0.75 * 60000 / 120 = 375 ms. A 1/32 is
    // 0.125 of a beat, 18.75 ms at 400 BPM, which the status rounds to 19 and the longer text to
    // 18.8.
    const Row rows[] = {
        { 8, 120, "1/8D 375", "1/8D  375 ms  @ 120 BPM", 375 },
        { 8, 10, "1/8D 2250", "1/8D  2250 ms  @ 20 BPM", 2250 },    // the tempo clamps to 20
        { 14, 40, "1/1 4000", "1/1  4000 ms  @ 40 BPM", 4000 },     // 6 s asked, 4 s played
        { 0, 500, "1/32 19", "1/32  18.8 ms  @ 400 BPM", 18.75f },  // and to 400
    };
    for (const auto& r : rows)
    {
        DelayProcessor p;
        setParam (p, pTimeDiv, r.div);
        p.hostBpm = r.bpm;
        // Read before measuredEchoMs, which changes mode, stereo, mix and other parameters of the
        // same processor.
        const auto shown = readEchoInputs (p);
        EXPECT_EQ (statusText (shown.hold, shown.sync, shown.timeDiv, shown.timeMs), r.status);
        EXPECT_EQ (echoTimeText (shown), r.timeText);
        EXPECT_FLOAT_EQ (shown.timeMs, r.ms);
        EXPECT_NEAR (measuredEchoMs (p), shown.timeMs, 0.1f) << r.status;
    }
}

// The sign survives rounding: -0.04 keeps its minus as -0.0, while exact zero gets a plus.
TEST (Captions, GainMatch)
{
    EXPECT_EQ (matchCaption (false, 3.0f), "GAIN MATCH");
    EXPECT_EQ (matchCaption (true, -0.04f), "MATCH -0.0 dB");
    EXPECT_EQ (matchCaption (true, 0.0f), "MATCH +0.0 dB");
    EXPECT_EQ (matchCaption (true, 1.5f), "MATCH +1.5 dB");
    EXPECT_EQ (matchCaption (true, -3.2f), "MATCH -3.2 dB");
}

TEST (Ballistics, MetersAndActivity)
{
    EXPECT_EQ (meterStep (-60, 10), 6.0f);            // clamped to +6
    EXPECT_EQ (meterStep (-20, -100), -21.2f);        // falls 1.2 a tick
    EXPECT_FLOAT_EQ (meterStep (-60, -100), -61.2f);  // and keeps falling below -60
    EXPECT_FLOAT_EQ (meterStep (-10, -10), -11.2f);   // a steady level alternates
    EXPECT_FLOAT_EQ (meterStep (-11.2f, -10), -10.0f);

    // A louder level is taken at once: -6 gives full activity, -50 none, and -28, halfway between,
    // 0.5.
    EXPECT_EQ (activityStep (0.2f, -6), 1.0f);
    EXPECT_EQ (activityStep (0.0f, -50), 0.0f);
    EXPECT_FLOAT_EQ (activityStep (0.5f, -100), 0.44f);
    EXPECT_FLOAT_EQ (activityStep (0.1f, -28), 0.5f);
}

TEST (EchoModel, Defaults)
{
    const auto pic = echoPicture (EchoInputs {});
    ASSERT_EQ (pic.echoes.size(), 5u);
    for (int n = 1; n <= 5; ++n)
    {
        EXPECT_FLOAT_EQ (pic.echoes[(size_t) n - 1].timeMs, 375.0f * (float) n);
        EXPECT_EQ (pic.echoes[(size_t) n - 1].channel, (n - 1) % 2);
        EXPECT_NEAR (pic.echoes[(size_t) n - 1].level, std::pow (0.392f, (float) (n - 1)), 1e-6f);
    }
    // The last echo is at 5 * 375 = 1875 ms, and the span runs 6 % past it.
    EXPECT_FLOAT_EQ (pic.spanMs, 1987.5f);
}

TEST (EchoModel, Cases)
{
    struct Row
    {
        const char* what;
        EchoInputs in;
        size_t count;
        float span;
    };
    // Starts from the default inputs, so each row states only what differs from them: Tape,
    // Ping-Pong, 375 ms.
    const auto with = [] (auto f) { EchoInputs in; f (in); return in; };
    // One repeat is one echo in Ping-Pong, two in Stereo (one a side) and six in Multi-Head (three
    // heads on two sides). Hold therefore draws 24 repeats: 48 echoes in Stereo, 144 in
    // Multi-Head. A zero time must still give a usable span.
    const Row rows[] = {
        { "feedback 0, ping-pong", with ([] (EchoInputs& i) { i.feedback = 0; }), 1, 825 },
        { "feedback 0, stereo", with ([] (EchoInputs& i) { i.feedback = 0; i.stereo = 0; }), 2, 825 },
        { "feedback 0, multi-head", with ([] (EchoInputs& i) { i.feedback = 0; i.mode = 3; }), 6, 825 },
        { "hold", with ([] (EchoInputs& i) { i.hold = true; i.stereo = 0; }), 48, 9 * 375 },
        { "hold multi-head", with ([] (EchoInputs& i) { i.hold = true; i.mode = 3; }), 144, 9 * 375 },
        { "zero time", with ([] (EchoInputs& i) { i.timeMs = 0; }), 5, 1000 },
    };
    for (const auto& r : rows)
    {
        const auto pic = echoPicture (r.in);
        EXPECT_EQ (pic.echoes.size(), r.count) << r.what;
        EXPECT_FLOAT_EQ (pic.spanMs, r.span) << r.what;
    }

    // Offset +50 lengthens the right times by half, Wide by half again.
    auto in = with ([] (EchoInputs& i) { i.offset = 50; i.stereo = 0; });
    auto pic = echoPicture (in);
    EXPECT_FLOAT_EQ (pic.echoes[1].timeMs, 1.5f * pic.echoes[0].timeMs);
    in.stereo = 2;
    pic = echoPicture (in);
    EXPECT_FLOAT_EQ (pic.echoes[1].timeMs, 2.25f * pic.echoes[0].timeMs);

    // Pan hard left silences the right echoes, leaves the left ones.
    in = with ([] (EchoInputs& i) { i.pan = -100; i.stereo = 0; });
    // The equality tests both directions at once: each right echo must be silent and each left one
    // must not be.
    for (const auto& e : echoPicture (in).echoes)
        EXPECT_EQ (e.level == 0.0f, e.channel == 1);

    // Multi-head: the third head of repeat n lands at n times the channel time.
    in = with ([] (EchoInputs& i) { i.mode = 3; i.reverse = true; });
    pic = echoPicture (in);
    EXPECT_FLOAT_EQ (pic.echoes[4].timeMs, 375.0f + 375.0f);
    EXPECT_FLOAT_EQ (pic.echoes[4].level, 0.35f);

    // The width is 0.55 of each echo's share of the panel, held between 2.5 and 9: 144 echoes
    // would give 1.2, five would give 35.
    EXPECT_FLOAT_EQ (echoBarWidth (144, 322), 2.5f);
    EXPECT_FLOAT_EQ (echoBarWidth (5, 322), 9.0f);
    EXPECT_FLOAT_EQ (echoBarWidth (40, 322), 322.0f / 40.0f * 0.55f);
}

TEST (EchoModel, CaptionAndTimeTexts)
{
    EchoInputs in;
    EXPECT_EQ (echoCaption (in), "TAPE  /  PING-PONG");
    in.reverse = true;
    in.pitch = 7;
    EXPECT_EQ (echoCaption (in), "TAPE  /  PING-PONG  +  REVERSE  +  PITCH +7");
    in.pitch = -12;
    in.reverse = false;
    in.mode = 3;
    in.stereo = 2;
    EXPECT_EQ (echoCaption (in), "MULTI-HEAD  /  WIDE  +  PITCH -12");
    // Less than half a semitone rounds to no shift, so the pitch part disappears.
    in.pitch = 0.4f;
    EXPECT_EQ (echoCaption (in), "MULTI-HEAD  /  WIDE");
    in.hold = true;
    EXPECT_EQ (echoCaption (in), "HOLD  -  LOOPING");

    EchoInputs t;
    EXPECT_EQ (echoTimeText (t), "1/8D  375 ms  @ 120 BPM");
    t.timeDiv = 4;
    t.timeMs = 1.0f / 3.0f * 500.0f;
    EXPECT_EQ (echoTimeText (t), "1/8T  166.667 ms  @ 120 BPM");
    t.sync = false;
    // The single decimal is kept even when rounding reaches 100, hence 100.0 rather than 100.
    t.timeMs = 99.96f;
    EXPECT_EQ (echoTimeText (t), "100.0 ms");
    t.timeMs = 47.5f;
    EXPECT_EQ (echoTimeText (t), "47.5 ms");
    t.timeMs = 375;
    EXPECT_EQ (echoTimeText (t), "375 ms");
}

TEST (PresetBarModel, ZonesAndWrapAround)
{
    // A target of -1 means the click steps to no preset, while a current of -1 means none is
    // selected; stepping from there goes to the last preset on the left and the first on the
    // right. The step zones are the outer 24 pixels, with x = 24 and x = 226 already outside them.
    struct Row { float x; int current; int target; };
    const int w = 250, n = 17;
    const Row rows[] = {
        { 23, 5, 4 }, { 24, 5, -1 }, { (float) w - 24, 5, -1 }, { (float) w - 23, 5, 6 },
        { 0, -1, 16 }, { 249, -1, 0 }, { 5, 0, 16 }, { 245, 16, 0 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (presetClickTarget (r.x, w, r.current, n), r.target) << r.x << " from " << r.current;
}
