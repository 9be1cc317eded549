// What a producer types for a parameter (the editor's readouts, a host's text entry,
// kavro-render --set all read it the same way), and how far a key or a wheel detent
// moves each parameter.
#include "ParameterText.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Indexes kParams directly by the enum value, so these tests rely on the table being in the same
// order as ParamIndex.
const ParamInfo& info (ParamIndex i) { return kParams[(size_t) i]; }
} // namespace

TEST (ParameterText, TypedValuesInTheirUnits)
{
    // `value` is in the parameter's own units. For a choice it is the index in its list, so "1/8D"
    // expects 8 and "MULTI" expects 3.
    struct Case { ParamIndex param; const char* text; double value; };
    // The rows pin the lenient side of the reader: case, outer blanks and the gap before a unit
    // don't matter, and a unit may scale the number, so "0.25 s" is 250 and "9k" is 9000. A choice
    // may be given by part of its name ("ana") or by its index ("3"). For sides, left is negative,
    // and "l -20" is still -20: the letter and the sign together do not cancel out.
    const Case cases[] = {
        { pTimeMs, "250", 250 },         { pTimeMs, "250 ms", 250 },      { pTimeMs, "250MS", 250 },
        { pTimeMs, "0.25 s", 250 },      { pTimeMs, " 1.5sec ", 1500 },   { pTimeMs, "5000", 5000 }, // clamped by the caller
        { pTimeDiv, "1/8D", 8 },         { pTimeDiv, "1/4 T", 7 },        { pTimeDiv, "1/8 dotted", 8 },
        { pTimeDiv, "1/8.", 8 },         { pTimeDiv, "1/16 triplet", 1 }, { pTimeDiv, "1/1", 14 },
        { pTimeDiv, "1/8", 6 },          { pTimeDiv, "3", 3 },
        { pOutput, "-3", -3 },           { pOutput, "-3 dB", -3 },        { pOutput, "+2.5db", 2.5 },
        { pMix, "40 %", 40 },            { pMix, "40%", 40 },             { pMix, "40", 40 },
        { pLpf, "9k", 9000 },            { pLpf, "9 kHz", 9000 },         { pLpf, "9.00 KHZ", 9000 },
        { pHpf, "120", 120 },            { pHpf, "120 hz", 120 },
        { pMode, "Tape", 1 },            { pMode, "tape", 1 },            { pMode, "MULTI", 3 },
        { pMode, "multi head", 3 },      { pMode, "lofi", 4 },            { pMode, "ana", 2 },
        { pStereo, "ping pong", 1 },     { pStereo, "Wide", 2 },
        { pOffset, "L 20", -20 },        { pOffset, "R+12", 12 },         { pOffset, "l -20", -20 },
        { pOffset, "20 R", 20 },         { pOffset, "-7", -7 },           { pOffset, "None", 0 },
        { pOffset, "R +12%", 12 },       { pPan, "L 35", -35 },           { pPan, "right 35", 35 },
        { pPan, "Center", 0 },           { pPan, "c", 0 },
        { pPitch, "+7", 7 },             { pPitch, "-12 st", -12 },       { pPitch, "Off", 0 },
        { pPitch, "5 semitones", 5 },
        { pSync, "on", 1 },              { pSync, "OFF", 0 },             { pReverse, "yes", 1 },
        { pHold, "0", 0 },
    };
    for (const auto& c : cases)
    {
        const auto v = valueFromText (info (c.param), c.text);
        // Has to be an ASSERT: the next line dereferences the optional, which is undefined when it
        // is empty. The first unreadable row therefore ends the whole test.
        ASSERT_TRUE (v.has_value()) << info (c.param).id << " '" << c.text << "'";
        EXPECT_NEAR (*v, c.value, 1e-9) << info (c.param).id << " '" << c.text << "'";
    }
}

// Refused text has to give an empty optional rather than 0, because 0 is a real value for many
// parameters and a caller could not tell the two apart.
TEST (ParameterText, TextThatMeansNothingGivesNothing)
{
    struct Case { ParamIndex param; const char* text; };
    // Near misses, each close to something accepted: a unit of the wrong kind ("50ms" for mix), a
    // unit or side with no number, doubled signs, a decimal comma, and forms that general number
    // parsers take, such as "nan", "0x10" and "1e999", which overflows a double. A fraction is no
    // choice index, and a switch takes 0 or 1 but not 2.
    const Case cases[] = {
        { pTimeMs, "" },          { pTimeMs, "  " },        { pTimeMs, "soon" },      { pTimeMs, "250 Hz" },
        { pTimeMs, "1/8D" },      { pTimeMs, "ms" },        { pMix, "50ms" },         { pMix, "nan" },
        { pMix, "inf" },          { pMix, "-inf" },         { pMix, "0x10" },         { pMix, "1e999" },
        { pOutput, "+-3" },       { pOutput, "--3" },       { pOutput, "3 dbx" },     { pOutput, "0,5" },
        { pPan, "L" },            { pPan, "LR 3" },         { pPan, "Lx 3" },         { pOffset, "R%" },
        { pTimeDiv, "1/3" },      { pTimeDiv, "1/" },       { pTimeDiv, "1.5" },      { pTimeDiv, "250 ms" },
        { pMode, "banana" },      { pMode, "2.5" },         { pStereo, "p-x" },
        { pSync, "maybe" },       { pSync, "2" },           { pPitch, "+7 cents" },   { pLpf, "9 m" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (valueFromText (info (c.param), c.text).has_value()) << info (c.param).id << " '" << c.text << "'";
}

// What a readout shows is what it reads back: every text rule, at the ends of the
// range, the default and values between.
TEST (ParameterText, EveryShownTextReadsBack)
{
    for (const auto& p : kParams)
    {
        SCOPED_TRACE (p.id);
        // Choices and switches have a finite set of texts, so each one is tried and must match
        // exactly. `end` is the last index, hence the inclusive loop; for a switch that gives 0
        // and 1.
        if (p.kind != ParamKind::real)
        {
            for (int i = 0; i <= (int) p.end; ++i)
            {
                const auto shown = p.kind == ParamKind::choice ? juce::String (p.choices[i]) : juce::String (i ? "On" : "Off");
                // Compares optional with optional, so text that fails to read shows up as a
                // mismatch without being dereferenced.
                EXPECT_EQ (valueFromText (p, shown.toStdString()), std::optional<double> (i)) << shown;
            }
            continue;
        }
        // The two inner points fall at 37 % and 81 % of the range, usually off any round number,
        // so the rounding in the readout is exercised: 1 to 2000 gives 740.63 and 1620.19.
        for (float v : { p.start, p.end, p.defaultValue, p.start + 0.37f * (p.end - p.start), p.start + 0.81f * (p.end - p.start) })
        {
            const auto shown = valueToText (p.text, v).toStdString();
            const auto read = valueFromText (p, shown);
            ASSERT_TRUE (read.has_value()) << shown;
            // A readout rounds: to the nearest whole unit for sides and semitones,
            // to 3 significant digits for kHz and seconds.
            const double tolerance = std::max (0.51, 0.006 * std::abs ((double) v));
            EXPECT_NEAR (*read, v, tolerance) << shown;
        }
    }
}

TEST (ParameterText, StepsPerParameter)
{
    struct Case { ParamIndex param; float from; int steps; bool fine; float to; };
    // Results stay inside the range, so 99.5 plus ten steps is 100. Whole-number parameters and
    // choices move by a full unit even when fine. The filters step by ratio, twelve coarse steps
    // to the octave: 120 goes to 240, and one step gives 120 × 2^(1/12) = 127.1, shown here as
    // 127.
    const Case cases[] = {
        { pFeedback, 40, 1, false, 41 },     { pFeedback, 40, 1, true, 40.1f },  { pFeedback, 40, -10, false, 30 },
        { pMix, 99.5f, 10, false, 100 },     { pWidth, 149.6f, 1, false, 150 },
        { pTimeMs, 375, 1, false, 376 },     { pTimeMs, 375, -1, true, 374.9f }, { pTimeMs, 1.5f, -1, false, 1 },
        { pTimeDiv, 8, 1, false, 9 },        { pTimeDiv, 8, 1, true, 9 },        { pTimeDiv, 14, 1, false, 14 },
        { pPitch, 0, 1, false, 1 },          { pPitch, 0, -1, true, -1 },        { pPitch, 11, 10, false, 12 },
        { pOutput, 0, 1, false, 0.5f },      { pOutput, 0, -1, true, -0.1f },
        { pPan, -100, -1, false, -100 },     { pOffset, 0, 1, false, 1 },        { pOffset, 0, 1, true, 0.1f },
        { pHpf, 120, 1, false, 127 },        { pHpf, 120, 12, false, 240 },      { pLpf, 9000, -12, false, 4500 },
        { pHpf, 20, 1, true, 21 },           { pLpf, 20000, 1, false, 20000 },   // a fine step still moves at 20 Hz
        { pMode, 1, 1, false, 2 },           { pMode, 0, -1, false, 0 },         { pStereo, 2, 1, false, 2 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (steppedValue (info (c.param), c.from, c.steps, c.fine), c.to, 1e-4)
            << info (c.param).id << " from " << c.from << " by " << c.steps << (c.fine ? " fine" : "");
}

// A host that lets its user type a value asks the plug-in to read it.
TEST (ParameterText, HostsTypedTextGoesThroughTheSameRules)
{
    DelayProcessor p;
    // getValueForText answers in the host's normalised 0 to 1 scale, so each result is converted
    // back before it is compared in the parameter's units.
    auto& time = *p.apvts.getParameter ("time_ms");
    EXPECT_NEAR (time.convertFrom0to1 (time.getValueForText ("0.25 s")), 250.0f, 0.05f);
    EXPECT_NEAR (time.convertFrom0to1 (time.getValueForText ("9999")), 2000.0f, 1e-3f); // clamped

    // Moves the time to a known value first, so the next check shows that unreadable text gives
    // back the current setting and not zero or the start of the range. Both sides of that check
    // are normalised, so no conversion is needed.
    time.setValueNotifyingHost (time.convertTo0to1 (500.0f));
    EXPECT_EQ (time.getValueForText ("never"), time.getValue()); // nothing changes

    auto& div = *p.apvts.getParameter ("time_div");
    EXPECT_FLOAT_EQ (div.convertFrom0to1 (div.getValueForText ("1/4 T")), 7.0f);
    auto& offset = *p.apvts.getParameter ("offset");
    EXPECT_FLOAT_EQ (offset.convertFrom0to1 (offset.getValueForText ("L 20")), -20.0f);
    auto& sync = *p.apvts.getParameter ("sync");
    // A switch that is off is 0 on the normalised scale as well, so this one is compared directly.
    EXPECT_EQ (sync.getValueForText ("off"), 0.0f);
    EXPECT_EQ (sync.getValueForText ("banana"), sync.getValue());
}
