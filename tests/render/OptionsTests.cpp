/*
 * Checks how command-line arguments become render options, calling the parser directly instead of
 * starting the program. The local parse helper turns a list of strings into argc and argv, and the
 * tests read back either the options or the error text. Preset lookup is also called on its own.
 * Larger sets of cases sit in tables, so a new spelling or message usually needs just a new row.
 */
#include "RenderOptions.h"

#include <gtest/gtest.h>

namespace
{
// Slot 0 holds a program name, as in a real argv, so the strings under test start at index 1. The
// pointers refer to args, which is taken by value and lives until parseOptions has returned. No
// null pointer closes the array; the count bounds it.
render::ParseResult parse (std::vector<std::string> args)
{
    std::vector<const char*> argv { "kavro-render" };
    for (auto& a : args)
        argv.push_back (a.c_str());
    return render::parseOptions ((int) argv.size(), argv.data());
}
} // namespace

TEST (RenderOptions, DefaultsWithNoArguments)
{
    const auto r = parse ({});
    ASSERT_TRUE (r.ok()) << r.error;
    const auto& o = r.options;
    EXPECT_TRUE (o.input.empty());
    EXPECT_TRUE (o.output.empty());
    // -1 stands for no factory preset chosen; 0 cannot, because it is the index of a real preset,
    // Default.
    EXPECT_EQ (o.preset, -1);
    EXPECT_EQ (o.bpm, 120.0);
    EXPECT_EQ (o.blockSize, 512);
    EXPECT_TRUE (o.tailAuto);
    EXPECT_EQ (o.bits, 32);
    EXPECT_FALSE (o.force);
}

TEST (RenderOptions, FilesOptionsAndBothValueForms)
{
    // File names are told apart by their order alone: in.wav comes first and becomes the input,
    // out.wav the output, whatever options stand between them. --force takes no value, so it must
    // leave --bpm to be read as an option.
    const auto r = parse ({ "--preset=dub spiral", "in.wav", "--force", "--bpm", "93.5", "--block=64", "--tail", "2.5",
                            "--bits", "16", "out.wav", "--state", "a.state", "--save-state=b.state" });
    ASSERT_TRUE (r.ok()) << r.error;
    const auto& o = r.options;
    EXPECT_EQ (o.input, "in.wav");
    EXPECT_EQ (o.output, "out.wav");
    EXPECT_EQ (o.preset, 14);
    EXPECT_TRUE (o.force);
    EXPECT_EQ (o.bpm, 93.5);
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_FALSE (o.tailAuto);
    EXPECT_EQ (o.tailSeconds, 2.5);
    EXPECT_EQ (o.bits, 16);
    EXPECT_EQ (o.stateFile, "a.state");
    EXPECT_EQ (o.saveStateFile, "b.state");

    // A name that is no factory preset is looked for among the user's when the job runs.
    const auto user = parse ({ "--preset", " Vox: Mine ", "--save-preset=q.kavropreset" });
    ASSERT_TRUE (user.ok()) << user.error;
    // An unmatched name is no error at this stage: the index stays -1 and the text goes to
    // userPreset with its outer spaces trimmed. A number outside the list, such as 17 in
    // UsageErrors, is refused at once.
    EXPECT_EQ (user.options.preset, -1);
    EXPECT_EQ (user.options.userPreset, "Vox: Mine");
    EXPECT_EQ (user.options.savePresetFile, "q.kavropreset");
    EXPECT_EQ (parse ({ "--preset-file", "p.kavropreset" }).options.presetFile, "p.kavropreset");
}

TEST (RenderOptions, DemoTakesOnlyAnOutputAndDoubleDashEndsOptions)
{
    // With --demo the single file name is the output; without it the first name would be the
    // input.
    auto r = parse ({ "--demo", "out/x.wav" });
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_TRUE (r.options.input.empty());
    EXPECT_EQ (r.options.output, "out/x.wav");

    r = parse ({ "--", "--odd-name.wav", "-x.wav" });
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_EQ (r.options.input, "--odd-name.wav");
    EXPECT_EQ (r.options.output, "-x.wav");

    EXPECT_TRUE (parse ({ "--bogus", "--help" }).options.help); // help wins
}

TEST (RenderOptions, PresetsByFullNameShortNameOrIndex)
{
    struct Case { const char* text; int index; };
    // Matching ignores case and outer spaces, and takes the full name, the part after the folder,
    // or an index from 0 to 16. A partial name such as Vocal, or a right name under the wrong
    // folder, gives -1.
    const Case cases[] = {
        { "Vocals: Vocal Slap", 1 }, { "vocal slap", 1 }, { "VOCALS: VOCAL SLAP", 1 }, { "  Vocal Slap ", 1 },
        { "0", 0 }, { "16", 16 }, { "Octave Up Echo", 16 }, { "FX: Dub Spiral", 14 }, { "Default", 0 },
        { "17", -1 }, { "-1", -1 }, { "Vocal", -1 }, { "Bass: Vocal Slap", -1 }, { "", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (render::findPreset (c.text), c.index) << "'" << c.text << "'";
}

TEST (RenderOptions, SetValuesInTheirOwnUnits)
{
    struct Case { const char* arg; ParamIndex param; float value; };
    // Values are expected in the parameter's base unit: 1.5kHz becomes 1500, 0.25 s becomes 250 ms
    // and L 20 becomes -20. Choices give their index, whether written as text or number, and
    // switches give 0 or 1.
    const Case cases[] = {
        { "time_ms=100", pTimeMs, 100.0f },     { "time_ms = 250.5ms", pTimeMs, 250.5f },
        { "mix=40%", pMix, 40.0f },              { "mix=0", pMix, 0.0f },
        { "output=-6 dB", pOutput, -6.0f },      { "output=+3", pOutput, 3.0f },
        { "hpf=1.5kHz", pHpf, 1500.0f },         { "lpf=20000 Hz", pLpf, 20000.0f },
        { "pitch=-12st", pPitch, -12.0f },       { "pan=-100", pPan, -100.0f },
        { "mode=Digital", pMode, 0.0f },         { "mode=multi-head", pMode, 3.0f },
        { "mode=4", pMode, 4.0f },               { "time_div=1/4D", pTimeDiv, 11.0f },
        { "stereo=ping-pong", pStereo, 1.0f },   { "sync=off", pSync, 0.0f },
        { "sync=TRUE", pSync, 1.0f },            { "reverse=1", pReverse, 1.0f },
        { "hold=no", pHold, 0.0f },              { "MIX=50", pMix, 50.0f },
        // the editor's readouts read the same texts
        { "time_ms=0.25 s", pTimeMs, 250.0f },   { "offset=L 20", pOffset, -20.0f },
        { "time_div=1/4 T", pTimeDiv, 7.0f },    { "lpf=9k", pLpf, 9000.0f },
    };
    for (const auto& c : cases)
    {
        const auto r = parse ({ "--set", c.arg });
        ASSERT_TRUE (r.ok()) << c.arg << ": " << r.error;
        ASSERT_EQ (r.options.settings.size(), 1u);
        EXPECT_EQ (r.options.settings[0].param, c.param) << c.arg;
        EXPECT_FLOAT_EQ (r.options.settings[0].value, c.value) << c.arg;
    }

    // Repeated --set entries are kept rather than merged, so index 2 is the second mix. A repeated
    // --preset, by contrast, is a usage error.
    const auto r = parse ({ "--set", "mix=10", "--set", "feedback=0", "--set", "mix=20" });
    ASSERT_TRUE (r.ok());
    ASSERT_EQ (r.options.settings.size(), 3u); // applied in order, the last one wins
    EXPECT_EQ (r.options.settings[2].param, pMix);
}

// Every usage error names what is wrong; a range error names the range.
TEST (RenderOptions, UsageErrors)
{
    // The message is the part of the error that must appear, so a row can check the range text
    // alone.
    struct Case { std::vector<std::string> args; const char* message; };
    // Some rows use notations that C's strtod accepts, nan, inf and 0x10, but this parser must
    // refuse. Others sit one step past a limit, such as 65537 for a block size that ends at 65536.
    // The text L 70 reads as -70, below -50, so it is a range error and not a malformed number.
    const Case cases[] = {
        { { "--frobnicate" }, "unknown option '--frobnicate'" },
        { { "--preset" }, "--preset needs a value" },
        { { "--preset", " " }, "unknown preset ' '" },
        { { "--preset", "17" }, "unknown preset '17'" },
        { { "--preset", "1", "--preset-file", "a.kavropreset" }, "--preset and --preset-file both choose the preset" },
        { { "--save-preset=" }, "--save-preset needs a file name" },
        { { "--preset", "1", "--preset", "2" }, "--preset is given more than once" },
        { { "--set", "mix" }, "malformed --set 'mix': expected ID=VALUE" },
        { { "--set", "=5" }, "malformed --set '=5'" },
        { { "--set", "mix=" }, "malformed --set 'mix='" },
        { { "--set", "volume=3" }, "unknown parameter 'volume'" },
        { { "--set", "mix=150" }, "mix=150 is out of range: Mix takes 0 to 100 %" },
        { { "--set", "time_ms=0.5" }, "Time (ms) takes 1 to 2000 ms" },
        { { "--set", "output=-30dB" }, "Output takes -24 to 24 dB" },
        { { "--set", "hpf=5kHz" }, "High Pass takes 20 to 4000 Hz" },
        { { "--set", "mix=lots" }, "Mix takes a number from 0 to 100 %" },
        { { "--set", "mix=50ms" }, "Mix takes a number" },
        { { "--set", "mix=nan" }, "Mix takes a number" },
        { { "--set", "mix=inf" }, "Mix takes a number" },
        { { "--set", "mix=0x10" }, "Mix takes a number" },
        { { "--set", "output=+-3" }, "Output takes a number" },
        { { "--set", "mode=5" }, "mode=5 is out of range: Mode takes 0 to 4 or Digital, Tape, Analog, Multi-Head, Lo-Fi" },
        { { "--set", "mode=Banana" }, "Mode takes 0 to 4 or Digital" },
        { { "--set", "sync=maybe" }, "Sync is a switch (on/off, true/false, 1/0)" },
        { { "--set", "sync=2" }, "Sync is a switch" },
        { { "--set", "offset=L 70" }, "offset=L 70 is out of range: Offset takes -50 to 50" },
        { { "--set", "time_div=1/3" }, "Time (sync) takes 0 to 14 or 1/32" },
        { { "--bits", "20" }, "bad --bits '20': expected 16, 24 or 32" },
        { { "--block", "0" }, "bad --block '0': expected a whole number from 1 to 65536" },
        { { "--block", "65537" }, "bad --block" },
        { { "--block", "12.5" }, "bad --block" },
        { { "--bpm", "0" }, "bad --bpm '0': expected a tempo above 0" },
        { { "--bpm", "fast" }, "bad --bpm" },
        { { "--tail", "-1" }, "bad --tail '-1': expected auto or seconds from 0 to 600" },
        { { "--tail", "forever" }, "bad --tail" },
        { { "--force=yes" }, "--force takes no value" },
        { { "a.wav", "b.wav", "c.wav" }, "too many file names: 'c.wav' (expected [IN] [OUT])" },
        { { "--demo", "a.wav", "b.wav" }, "too many file names: 'b.wav' (expected --demo [OUT])" },
        { { "" }, "empty file name" },
        { { "-" }, "'-' is not supported" },
    };
    for (const auto& c : cases)
    {
        const auto r = parse (c.args);
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        ASSERT_FALSE (r.ok()) << joined;
        EXPECT_NE (r.error.find (c.message), std::string::npos) << joined << "\n  got: " << r.error;
        EXPECT_EQ (r.error.find ('\n'), std::string::npos) << joined;
    }
}

// The parser must survive anything on the command line (it is the fuzzing target).
TEST (RenderOptions, SurvivesJunk)
{
    // The numbers strain a double: 1e999 overflows, 1e-320 is subnormal and 1e308 is close to the
    // maximum. The bytes ff fe are not valid UTF-8.
    const std::vector<std::string> junk = { "--set", "=", "==", "--set=", "--=", "-", "--", "---", "--set=a=b=c",
                                            "--set=mix=1e999", "--bpm=1e-320", "--tail=1e308", "\xff\xfe", "--preset=\x01" };
    // Runs each ordered pair, 14 by 14 or 196 in all, because an option may take the next argument
    // as its value: --set before = is a different case from = before --set.
    for (const auto& a : junk)
        for (const auto& b : junk)
        {
            const auto r = parse ({ a, b });
            // Accepting or refusing both pass; a refusal without any text does not.
            EXPECT_TRUE (r.ok() || ! r.error.empty());
        }
}
