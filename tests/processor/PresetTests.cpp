/*
 * Checks the built-in presets as a host meets them: as a list of programs that can be named,
 * selected and reloaded. Most tests first move parameters away from where a preset puts them, then
 * load by program number or through the bank, and compare the raw values with the defaults
 * overlaid by the preset's own list. Two listeners record what the load announces: gestures and
 * value changes per parameter, and writes to the state's preset property. Both are attached to a
 * processor declared before them, so they must be removed before the test ends.
 */
#include "ProcessorFixture.h"
#include <gtest/gtest.h>

namespace
{
// Counts complete gestures per parameter as a host would see them.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Keyed by parameter index. Looking up an index that was never notified creates it with a
    // count of 0, which lets the tests compare untouched parameters directly.
    std::map<int, int> begins, ends, changes;
    void parameterValueChanged (int index, float) override { ++changes[index]; }
    // The conditional picks the map itself, not a copy, so the increment lands in `begins` or
    // `ends`.
    void parameterGestureChanged (int index, bool starting) override { ++(starting ? begins : ends)[index]; }
};

// Counts notified changes of the "preset" property. A ValueTree stays silent when a property is
// set to the value it already has, which the repeated load relies on.
struct TreeListener : juce::ValueTree::Listener
{
    int presetChanges = 0;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
    {
        if (id.toString() == "preset") ++presetChanges;
    }
};

float valueOf (DelayProcessor& p, ParamIndex i) { return p.raw (i); }
} // namespace

TEST (Presets, ProgramList)
{
    DelayProcessor p;
    const char* names[] = { "Start: Default", "Vocals: Vocal Slap", "Vocals: Quarter Throw", "Vocals: Dotted Eighth",
                            "Vocals: Dreamy Echo", "BGV: Wide Doubler", "Bass: Dub Bass Echo", "Guitar: Guitar Slap",
                            "Guitar: Ambient Multi-Head", "Guitar: Lead Guitar Echo", "Drums: Snare Echo",
                            "Drums: Lo-Fi Drums", "Keys: Synth Ping-Pong", "Keys: Piano Space", "FX: Dub Spiral",
                            "FX: Reverse Swell", "FX: Octave Up Echo" };
    ASSERT_EQ (p.getNumPrograms(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ (p.getProgramName (i), names[i]);
    EXPECT_EQ (p.getProgramName (17), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Before any load the bank reports -1 for no preset, while the host is still given 0, a valid
    // program number.
    EXPECT_EQ (p.bank.current(), -1);
    p.changeProgramName (3, "Mine");
    EXPECT_EQ (p.getProgramName (3), "Vocals: Dotted Eighth");
}

// Every preset lands over the defaults with one full gesture per parameter,
// never touching compare and gain match.
TEST (Presets, LoadAppliesOverDefaultsWithGestures)
{
    DelayProcessor p;
    GestureCounter counter;
    for (auto* par : p.getParameters())
        par->addListener (&counter);

    for (int index = 0; index < 17; ++index)
    {
        // Leaves pitch and width off their defaults, so a load that skipped parameters the preset
        // does not list would show. The three switches set to 1 below must survive the load.
        setParam (p, pPitch, -5);
        setParam (p, pWidth, 20);
        setParam (p, pCompare, 1);
        setParam (p, pGainMatch, 1);
        setParam (p, pTrails, 1);
        // Clears the counts from the previous round. The object keeps its address, so its
        // registration with the parameters stays valid.
        counter = {};
        p.setCurrentProgram (index);

        const auto& preset = p.bank.presets[(size_t) index];
        std::map<int, float> expected;
        // The defaults go in first and the preset's values on top; the other order would wipe out
        // what the preset lists.
        for (int i = 0; i < kNumParams; ++i)
            expected[i] = kParams[(size_t) i].defaultValue;
        for (const auto& v : preset.values)
            expected[findParam (v.id)] = v.value;

        for (int i = 0; i < kNumParams; ++i)
        {
            SCOPED_TRACE (juce::String (index) + " " + kParams[(size_t) i].id);
            if (i == pCompare || i == pGainMatch || i == pTrails)
            {
                EXPECT_EQ (valueOf (p, (ParamIndex) i), 1.0f);
                EXPECT_EQ (counter.begins[i], 0);
                continue;
            }
            EXPECT_NEAR (valueOf (p, (ParamIndex) i), expected[i], 1e-3f);
            const int listed = (int) std::count_if (preset.values.begin(), preset.values.end(),
                                                    [i] (const presets::Value& v) { return findParam (v.id) == i; });
            // One gesture for the reset to the default, plus one for each time the preset lists
            // the parameter: 1 if it is absent, 2 if it is listed once.
            EXPECT_EQ (counter.begins[i], 1 + listed);
            EXPECT_EQ (counter.ends[i], counter.begins[i]);
        }
        EXPECT_EQ (p.bank.current(), index);
        EXPECT_EQ (p.getCurrentProgram(), index);
        EXPECT_EQ (p.bank.values(), p.bank.loaded().snapshot);
        EXPECT_EQ (p.bank.values().size(), 20u);
    }
    // `counter` is destroyed before `p`, so leaving it registered would give the parameters a
    // dangling pointer.
    for (auto* par : p.getParameters())
        par->removeListener (&counter);
}

TEST (Presets, QuarterThrowKeepsDefaultsItDoesNotList)
{
    DelayProcessor p;
    // Mode and sync start away from the values expected below, so the load itself has to bring
    // them there.
    setParam (p, pMode, 4);
    setParam (p, pSync, 0);
    p.bank.load (2);
    EXPECT_EQ (valueOf (p, pMode), 1.0f);
    EXPECT_EQ (valueOf (p, pStereo), 1.0f);
    EXPECT_EQ (valueOf (p, pSync), 1.0f);
    EXPECT_EQ (valueOf (p, pTimeDiv), 9.0f);
    EXPECT_EQ (valueOf (p, pDuck), 50.0f);
}

TEST (Presets, OutOfRangeAndRepeatedLoads)
{
    DelayProcessor p;
    TreeListener listener;
    p.apvts.state.addListener (&listener);

    p.bank.load (7);
    EXPECT_EQ (listener.presetChanges, 1);
    setParam (p, pFeedback, 99);
    // Reads back the value the parameter really holds, so the comparison after each refused load
    // can be exact.
    const float fb = valueOf (p, pFeedback);

    // Valid programs are 0 to 16, so -1 and 17 are the first ones outside at either end.
    for (int bad : { -1, 17, 1000 })
    {
        p.setCurrentProgram (bad);
        EXPECT_EQ (p.bank.current(), 7);
        EXPECT_EQ (valueOf (p, pFeedback), fb);
    }

    p.bank.load (7); // same preset again: values reset, no property notification
    EXPECT_EQ (listener.presetChanges, 1);
    EXPECT_EQ (valueOf (p, pFeedback), 15.0f);
    p.apvts.state.removeListener (&listener);
}
