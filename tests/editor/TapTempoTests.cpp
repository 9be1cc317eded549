// Tap tempo: the intervals a series of taps gives, the time or note value they set, and
// the editor's side: one gesture per series, T from the keyboard.
#include "editor/PluginEditor.h"
#include "editor/TapTempo.h"

#include <gtest/gtest.h>

namespace
{
struct Gestures : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
};
} // namespace

TEST (TapTempo, IntervalsOfATapSeries)
{
    struct Row
    {
        const char* what;
        std::vector<double> taps; // ms
        std::optional<double> interval;
    };
    const Row rows[] = {
        { "one tap sets nothing yet", { 0 }, std::nullopt },
        { "two taps", { 0, 500 }, 500.0 },
        { "steady taps", { 0, 500, 1000, 1500, 2000 }, 500.0 },
        { "the last four intervals", { 0, 400, 900, 1500, 2100, 2600 }, 550.0 },
        { "a pause of two seconds starts over", { 0, 500, 2500 }, std::nullopt },
        { "and the new series counts alone", { 0, 500, 2500, 2800 }, 300.0 },
        { "just under two seconds still counts", { 0, 1999 }, 1999.0 },
    };
    for (const auto& row : rows)
    {
        editor::TapTempo t;
        std::optional<double> last;
        for (double ms : row.taps)
            last = t.tap (1000.0 + ms);
        EXPECT_EQ (last, row.interval) << row.what;
    }
}

TEST (TapTempo, WhatATappedIntervalSets)
{
    struct Row
    {
        double intervalMs;
        bool sync;
        float bpm;
        ParamIndex param;
        float value;
    };
    const Row rows[] = {
        { 500, false, 120, pTimeMs, 500 },
        { 0.4, false, 120, pTimeMs, 1 },      // held to Time (ms)'s range
        { 2600, false, 120, pTimeMs, 2000 },
        { 500, true, 120, pTimeDiv, 9 },      // 1/4
        { 370, true, 120, pTimeDiv, 8 },      // 1/8D, 375 ms
        { 700, true, 120, pTimeDiv, 10 },     // 1/2T (667 ms) is nearer than 1/4D (750 ms) by ear
        { 430, true, 140, pTimeDiv, 9 },      // 1/4 at 140 BPM: 429 ms
        { 5000, true, 20, pTimeDiv, 10 },     // the engine plays 4 s at most: the shortest that does
        { 24, true, 400, pTimeDiv, 1 },       // 1/16T, 25 ms at 400 BPM
    };
    for (const auto& row : rows)
    {
        const auto t = editor::tapTarget (row.intervalMs, row.sync, row.bpm);
        EXPECT_EQ (t.param, row.param) << row.intervalMs;
        EXPECT_FLOAT_EQ (t.value, row.value) << row.intervalMs << " ms at " << row.bpm << " BPM";
    }
}

// A series of taps is one gesture on the time it sets (so undo takes it back in one
// step), from its first tap to two seconds after its last; T taps from the keyboard,
// other keys go on to the host.
TEST (TapTempo, OneGesturePerSeriesAndTheKey)
{
    DelayProcessor p;
    DelayEditor e (p);
    Gestures divGestures, msGestures;
    p.apvts.getParameter (paramId (pTimeDiv))->addListener (&divGestures);
    p.apvts.getParameter (paramId (pTimeMs))->addListener (&msGestures);

    for (double t : { 0.0, 500.0, 1000.0, 1500.0 })
        e.tap (10000.0 + t);
    EXPECT_EQ (p.raw (pTimeDiv), 9.0f); // 1/4 at 120 BPM
    EXPECT_EQ (divGestures.begins, 1);
    EXPECT_EQ (divGestures.ends, 0);
    e.endTapSeriesIfOver (11500.0 + 1999.0);
    EXPECT_EQ (divGestures.ends, 0);
    e.endTapSeriesIfOver (11500.0 + 2000.0);
    EXPECT_EQ (divGestures.ends, 1);

    auto* sync = p.apvts.getParameter (paramId (pSync));
    sync->setValueNotifyingHost (0.0f);
    for (double t : { 0.0, 320.0, 640.0 })
        e.tap (20000.0 + t);
    EXPECT_NEAR (p.raw (pTimeMs), 320.0f, 0.05f);
    EXPECT_EQ (msGestures.begins, 1);
    e.endTapSeriesIfOver (30000.0);
    EXPECT_EQ (msGestures.ends, 1);

    EXPECT_TRUE (e.keyPressed (juce::KeyPress ('t', {}, 't')));
    EXPECT_TRUE (e.keyPressed (juce::KeyPress ('T', juce::ModifierKeys::shiftModifier, 'T')));
    EXPECT_EQ (msGestures.begins, 2); // a new series on the real clock
    EXPECT_FALSE (e.keyPressed (juce::KeyPress ('x', {}, 'x')));
    EXPECT_FALSE (e.keyPressed (juce::KeyPress ('t', juce::ModifierKeys::ctrlModifier, 't')));

    p.apvts.getParameter (paramId (pTimeDiv))->removeListener (&divGestures);
    p.apvts.getParameter (paramId (pTimeMs))->removeListener (&msGestures);
}
