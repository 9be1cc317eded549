/*
 * Pins down what a host and its saved sessions rely on: the parameter list with its ranges and
 * texts, the delay time worked out from tempo and division, the bus layouts, and the state
 * prepareToPlay leaves behind. Tests build their own DelayProcessor and process no audio; they set
 * parameters or public fields directly and read the result. Expected values are written out as
 * literals or formulas, so a change to the parameter tables shows up as a failure.
 */
#include "PluginProcessor.h"
#include <gtest/gtest.h>

namespace
{
// Looks the parameter up by its ID string and dereferences the result, so the index must belong to
// a parameter that is registered in apvts.
juce::RangedAudioParameter& param (DelayProcessor& p, ParamIndex i)
{
    return *p.apvts.getParameter (paramId (i));
}

// Takes the value in the parameter's own unit and normalises it for the host call, so feedback 85
// is sent as 0.85. The conversion also snaps to the parameter's interval.
void setRaw (DelayProcessor& p, ParamIndex i, float value)
{
    auto& par = param (p, i);
    par.setValueNotifyingHost (par.convertTo0to1 (value));
}
} // namespace

// The host sees exactly this list, in this order: IDs, names, ranges and defaults
// are what sessions store, so they are checked against a literal copy here.
TEST (Parameters, HostListMatchesTheFixedSet)
{
    struct Row { const char* id; const char* name; float lo, hi, def; const char* defText; };
    const Row rows[] = {
        { "mode", "Mode", 0, 4, 1, "Tape" },
        { "stereo", "Stereo", 0, 2, 1, "Ping-Pong" },
        { "sync", "Sync", 0, 1, 1, "On" },
        { "time_ms", "Time (ms)", 1, 2000, 375, "375 ms" },
        { "time_div", "Time (sync)", 0, 14, 8, "1/8D" },
        { "feedback", "Feedback", 0, 100, 40, "40%" },
        { "offset", "Offset", -50, 50, 0, "None" },
        { "hpf", "High Pass", 20, 4000, 120, "120 Hz" },
        { "lpf", "Low Pass", 500, 20000, 9000, "9.00 kHz" },
        { "drive", "Drive", 0, 100, 15, "15%" },
        { "pan", "Pan", -100, 100, 0, "Center" },
        { "mod", "Mod", 0, 100, 20, "20%" },
        { "pitch", "Pitch", -12, 12, 0, "Off" },
        { "diffuse", "Diffuse", 0, 100, 0, "0%" },
        { "duck", "Duck", 0, 100, 0, "0%" },
        { "reverse", "Reverse", 0, 1, 0, "Off" },
        { "hold", "Hold", 0, 1, 0, "Off" },
        { "mix", "Mix", 0, 100, 30, "30%" },
        { "width", "Width", 0, 150, 100, "100%" },
        { "output", "Output", -24, 24, 0, "0.0 dB" },
        { "gain_match", "Gain Match", 0, 1, 0, "Off" },
        { "compare", "Compare (Dry)", 0, 1, 0, "Off" },
        { "trails", "Trails", 0, 1, 0, "Off" },
    };

    DelayProcessor p;
    const auto& list = p.getParameters();
    // Has to be an ASSERT: the loop uses one index for both lists and would read past rows if the
    // processor had more parameters.
    ASSERT_EQ (list.size(), (int) std::size (rows));
    for (int i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE (rows[i].id);
        auto* par = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (par, nullptr);
        EXPECT_EQ (par->getParameterID(), rows[i].id);
        EXPECT_EQ (par->getVersionHint(), 1);
        EXPECT_EQ (par->getName (100), rows[i].name);
        EXPECT_FLOAT_EQ (par->getNormalisableRange().start, rows[i].lo);
        EXPECT_FLOAT_EQ (par->getNormalisableRange().end, rows[i].hi);
        // getDefaultValue is normalised, 0 to 1, so it is converted back to compare with the plain
        // default in the row.
        EXPECT_FLOAT_EQ (par->convertFrom0to1 (par->getDefaultValue()), rows[i].def);
        // Nothing has been set on this fresh processor, so the current text is also the text of
        // the default.
        EXPECT_EQ (par->getCurrentValueAsText(), rows[i].defText);
    }
}

TEST (Parameters, RangesSkewsAndLabels)
{
    struct Row { ParamIndex p; float interval, skew; const char* label; };
    // The skew is the exponent applied to the linear position. For 375 ms that position is 374 /
    // 1999 = 0.187, and 0.187^0.4 is about 0.51, so the default sits near the middle of the knob.
    // A skew of 1 is linear.
    const Row rows[] = {
        { pTimeMs, 0.1f, 0.4f, "ms" }, { pHpf, 1, 0.3f, "Hz" }, { pLpf, 1, 0.3f, "Hz" },
        { pFeedback, 0.1f, 1, "%" }, { pWidth, 0.1f, 1, "%" }, { pPitch, 1, 1, "st" },
        { pOutput, 0.1f, 1, "dB" }, { pOffset, 0.1f, 1, "" }, { pPan, 0.1f, 1, "" },
    };
    DelayProcessor p;
    for (const auto& r : rows)
    {
        auto& par = param (p, r.p);
        SCOPED_TRACE (par.getParameterID());
        EXPECT_FLOAT_EQ (par.getNormalisableRange().interval, r.interval);
        EXPECT_FLOAT_EQ (par.getNormalisableRange().skew, r.skew);
        // A symmetric skew would bend the travel around the centre instead of from the low end.
        EXPECT_FALSE (par.getNormalisableRange().symmetricSkew);
        EXPECT_EQ (par.getLabel(), r.label);
    }
    // The low end gets more travel: 375 ms sits well past the linear position.
    EXPECT_NEAR (param (p, pTimeMs).convertTo0to1 (375.0f), std::pow ((375.0f - 1.0f) / 1999.0f, 0.4f), 1e-6);
}

TEST (Parameters, ValueTexts)
{
    struct Row { ParamIndex p; float value; const char* text; };
    // The values sit at the edges of the formatting rules. Pan rounds halves to the even
    // neighbour, so 1.5 and 2.5 both read "R 2" and -0.5 reads "Center". Frequencies change to kHz
    // at 1000 and drop to one decimal at 10000; times keep a decimal below 10 ms and change to
    // seconds at 1000.
    const Row rows[] = {
        { pOffset, 0.4f, "None" }, { pOffset, -0.6f, "L +1%" }, { pOffset, 50, "R +50%" }, { pOffset, -12, "L +12%" },
        { pPan, -0.5f, "Center" }, { pPan, 1.5f, "R 2" }, { pPan, -35, "L 35" }, { pPan, 2.5f, "R 2" },
        { pPitch, 0, "Off" }, { pPitch, 12, "+12 st" }, { pPitch, -3, "-3 st" },
        { pHpf, 999, "999 Hz" }, { pHpf, 1000, "1.00 kHz" }, { pLpf, 9000, "9.00 kHz" },
        { pLpf, 10000, "10.0 kHz" }, { pLpf, 20000, "20.0 kHz" },
        { pTimeMs, 1, "1.0 ms" }, { pTimeMs, 2.5f, "2.5 ms" }, { pTimeMs, 10, "10 ms" }, { pTimeMs, 437.5f, "437.5 ms" },
        { pTimeMs, 999.9f, "999.9 ms" }, { pTimeMs, 1000, "1.00 s" }, { pTimeMs, 1250, "1.25 s" }, { pTimeMs, 2000, "2.00 s" },
        { pOutput, 0, "0.0 dB" }, { pOutput, -24, "-24.0 dB" }, { pOutput, 3, "3.0 dB" }, { pOutput, -6.5f, "-6.5 dB" },
        { pWidth, 150, "150%" }, { pFeedback, 12.5f, "12.5%" }, { pMix, 40, "40%" },
    };
    DelayProcessor p;
    for (const auto& r : rows)
    {
        auto& par = param (p, r.p);
        SCOPED_TRACE (juce::String (par.getParameterID()) + " " + juce::String (r.value));
        // Goes through the normalised value, as a host does, so the text must survive the round
        // trip and the snapping; the next check formats the plain number directly.
        EXPECT_EQ (par.getText (par.convertTo0to1 (r.value), 0), r.text);
        EXPECT_EQ (valueToText (kParams[(size_t) r.p].text, r.value), r.text); // unsnapped value
    }
}

TEST (Parameters, ChoiceNamesAndDivisions)
{
    DelayProcessor p;
    auto* div = dynamic_cast<juce::AudioParameterChoice*> (&param (p, pTimeDiv));
    ASSERT_NE (div, nullptr);
    ASSERT_EQ (div->choices.size(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (div->choices[i], kDivs[(size_t) i].name);
    // Beats rise strictly with the index, so a higher choice is a longer delay and no two
    // divisions are equal.
    for (size_t i = 1; i < kDivs.size(); ++i)
        EXPECT_LT (kDivs[i - 1].beats, kDivs[i].beats);

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&param (p, pMode));
    EXPECT_EQ (mode->choices.joinIntoString (","), "Digital,Tape,Analog,Multi-Head,Lo-Fi");
    auto* stereo = dynamic_cast<juce::AudioParameterChoice*> (&param (p, pStereo));
    EXPECT_EQ (stereo->choices.joinIntoString (","), "Stereo,Ping-Pong,Wide");
}

TEST (CurrentTime, SyncedAndFree)
{
    struct Row { bool sync; int div; float bpm; float timeMs; float expected; };
    // Synced time is beats * 60000 / bpm with the tempo held to 20..400. Division 14 is 4 beats,
    // so 20 BPM gives 4 * 3000 = 12000 ms; division 0 is 1/8 beat, so 400 BPM gives 150 / 8 =
    // 18.75 ms. With sync off, tempo and division have no effect.
    const Row rows[] = {
        { true, 8, 120, 375, 375 },        // defaults
        { true, 14, 20, 375, 12000 },
        { true, 0, 400, 375, 18.75f },
        { true, 9, 0, 375, 3000 },         // tempo clamps to 20
        { true, 9, 10, 375, 3000 },
        { true, 9, 500, 375, 150 },        // and to 400
        { false, 9, 140, 1234.5f, 1234.5f },
        { false, 0, 20, 1, 1 },
    };
    DelayProcessor p;
    for (const auto& r : rows)
    {
        setRaw (p, pSync, r.sync ? 1.0f : 0.0f);
        setRaw (p, pTimeDiv, (float) r.div);
        setRaw (p, pTimeMs, r.timeMs);
        // Written straight into the published tempo, so no play head or audio block is needed.
        p.hostBpm = r.bpm;
        EXPECT_NEAR (p.currentTimeMs(), r.expected, r.expected * 1e-6f) << r.div << " @ " << r.bpm;
    }

    // Every division at 120 BPM.
    const float at120[] = { 62.5f, 83.3333f, 93.75f, 125, 166.667f, 187.5f, 250, 333.333f,
                            375, 500, 666.667f, 750, 1000, 1500, 2000 };
    // The last row above left sync off and the tempo at 20, so both are set again.
    setRaw (p, pSync, 1);
    p.hostBpm = 120;
    for (int i = 0; i < 15; ++i)
    {
        setRaw (p, pTimeDiv, (float) i);
        EXPECT_NEAR (p.currentTimeMs(), at120[i], 1e-3f) << kDivs[(size_t) i].name;
    }
}

TEST (HostContract, IdentityAndFlags)
{
    DelayProcessor p;
    EXPECT_EQ (p.getName(), "KAVRO Delay");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    // With latency 0 the host has nothing to compensate, which fits a dry signal that passes
    // without delay.
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (HostContract, AcceptedLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Row { Set in, out; bool accepted; };
    // Mono to mono, stereo to stereo and mono to stereo are the accepted pairs. Folding stereo
    // down to mono, a disabled side and anything wider than stereo must be refused.
    const Row rows[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::stereo(), false },
        { Set::stereo(), Set::quadraphonic(), false },
    };
    DelayProcessor p;
    for (const auto& r : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (r.in);
        layout.outputBuses.add (r.out);
        // Only asks whether the layout would do; the processor keeps its current buses, so one
        // instance serves every row.
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), r.accepted)
            << r.in.getDescription() << " -> " << r.out.getDescription();
    }
}

TEST (Lifecycle, PrepareJumpsTheMasterSmoothers)
{
    DelayProcessor p;
    setRaw (p, pOutput, -6);
    setRaw (p, pMix, 30);
    setRaw (p, pWidth, 50);
    setRaw (p, pCompare, 1);
    // Leaves stale values behind on purpose: prepareToPlay must reset the match and ducking state
    // to 1, yet keep the host tempo.
    p.matchSmooth.setCurrentAndTargetValue (3.0f);
    p.duckGain = 0.2f;
    p.hostBpm = 99;

    p.prepareToPlay (44100, 512);

    EXPECT_NEAR (p.outputSmooth.getCurrentValue(), std::pow (10.0f, -6.0f / 20.0f), 1e-6);
    EXPECT_FALSE (p.outputSmooth.isSmoothing());
    EXPECT_FLOAT_EQ (p.mixSmooth.getCurrentValue(), 0.3f);
    EXPECT_FALSE (p.mixSmooth.isSmoothing());
    EXPECT_FLOAT_EQ (p.widthSmooth.getCurrentValue(), 0.5f);
    EXPECT_EQ (p.compareSmooth.getCurrentValue(), 1.0f);
    EXPECT_EQ (p.matchSmooth.getCurrentValue(), 1.0f);
    EXPECT_EQ (p.matchSmooth.getTargetValue(), 1.0f);
    EXPECT_EQ (p.duckGain, 1.0f);
    EXPECT_EQ (p.duckEnv, 0.0f);
    EXPECT_EQ (p.dryPower, 0.0);
    // One-pole coefficients of the form exp (-1 / (seconds * rate)): 2 s for the power average, 5
    // ms for the ducking attack and 250 ms for its release. They depend on the rate, so they must
    // be worked out again in each prepare.
    EXPECT_DOUBLE_EQ (p.powerCoeff, std::exp (-1.0 / (2.0 * 44100)));
    EXPECT_FLOAT_EQ (p.duckAttack, (float) std::exp (-1.0 / (0.005 * 44100)));
    EXPECT_FLOAT_EQ (p.duckRelease, (float) std::exp (-1.0 / (0.25 * 44100)));
    // The ducking gain follows its target as fast in time as at 48 kHz (0.003 a sample).
    EXPECT_NEAR (std::pow (1.0 - p.duckSmoothing, 441.0), std::pow (1.0 - 0.003, 480.0), 1e-6);
    EXPECT_EQ (p.dryBuffer.getNumChannels(), 2);
    EXPECT_EQ (p.dryBuffer.getNumSamples(), 512);
    EXPECT_EQ (p.wetBuffer.getNumSamples(), 512);
    EXPECT_EQ (p.hostBpm.load(), 99.0f); // published values are left alone

    // Ramp lengths: the mix ramp takes floor(0.03 * sr) steps.
    setRaw (p, pMix, 80);
    p.mixSmooth.setTargetValue (0.8f);
    // At 44100 Hz the ramp has 1323 steps. Skipping 1322 leaves one, so the smoother is still
    // moving here, and the single getNextValue below must land exactly on the target.
    p.mixSmooth.skip ((int) (0.03 * 44100) - 1);
    EXPECT_TRUE (p.mixSmooth.isSmoothing());
    p.mixSmooth.getNextValue();
    EXPECT_FALSE (p.mixSmooth.isSmoothing());
    EXPECT_FLOAT_EQ (p.mixSmooth.getCurrentValue(), 0.8f);
}
