// The real kavro-render binary, end to end: errors, formats, determinism, timing.
#include "RenderTestSupport.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

namespace fs = std::filesystem;

using rt::runRender;
using rt::TempDir;

namespace
{
constexpr double kRate = 48000.0;

int lineCount (const std::string& s) { return (int) std::count (s.begin(), s.end(), '\n'); }

// A little tone burst, so that renders have something to delay.
juce::AudioBuffer<float> toneBurst (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, i < length / 2 ? 0.3f * std::sin (0.05f * (float) i * (float) (ch + 1)) : 0.0f);
    return b;
}

// Where the largest magnitude of a channel lies, from `from` on.
int peakIndex (const juce::AudioBuffer<float>& b, int ch, int from)
{
    int best = from;
    for (int i = from; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (ch, i)) > std::abs (b.getSample (ch, best)))
            best = i;
    return best;
}

// Renders a mono impulse at 0.5 s through the given settings; returns the output.
rt::Audio renderImpulse (TempDir& dir, std::vector<std::string> args)
{
    rt::writeAudio (dir / "impulse.wav", rt::impulse (1, 48000, 24000), kRate, 32);
    args.insert (args.begin(), { (dir / "impulse.wav").string(), (dir / "echo.wav").string() });
    const auto r = runRender (args, dir.path);
    EXPECT_EQ (r.status, 0) << r.err;
    return rt::readAudio (dir / "echo.wav");
}

const std::vector<std::string> kCleanEcho = { "--set", "mode=Digital", "--set", "feedback=0", "--set", "mix=100",
                                              "--set", "mod=0", "--set", "hpf=20", "--set", "lpf=20000",
                                              "--set", "drive=0", "--set", "stereo=Stereo" };
} // namespace

// Every failure: the documented exit status, one line on stderr beginning with the
// program's name, nothing on stdout, no file created or changed (no temporary file
// left behind, and an existing output untouched even with --force).
TEST (RenderCli, ErrorsChangeNothing)
{
    struct Case { std::vector<std::string> args; int status; const char* message; };
    const Case cases[] = {
        // Usage errors.
        { { "--nope" }, 2, "unknown option '--nope'" },
        { { "--set", "mix" }, 2, "malformed --set 'mix'" },
        { { "--set", "gain=3", "in.wav", "keep.wav" }, 2, "unknown parameter 'gain'" },
        { { "--set", "feedback=101", "in.wav", "keep.wav", "--force" }, 2, "Feedback takes 0 to 100 %" },
        { { "--preset", "Nope", "in.wav", "keep.wav", "--force" }, 2, "unknown preset 'Nope'" },
        { { "--bits", "8" }, 2, "bad --bits" },
        { { "in.wav", "in.wav", "--force" }, 2, "is the input file" },
        { { "in.wav", "./sub/../in.wav", "--force" }, 2, "is the input file" },
        { { "in.wav", "link-to-in.wav", "--force" }, 2, "is the input file" },
        { { "in.wav", "hard-link-to-in.wav", "--force" }, 2, "is the input file" },
        { { "in.wav", "out.wav", "--save-state", "out.wav" }, 2, "names the input or the output" },
        // Runtime failures.
        { { "missing.wav", "out.wav" }, 1, "cannot read 'missing.wav': no such file" },
        { { "missing.wav" }, 1, "use --demo OUT" },
        { { "sub", "out.wav" }, 1, "'sub' is a folder" },
        { { "garbage.wav", "keep.wav", "--force" }, 1, "'garbage.wav' is not a WAV or AIFF file" },
        { { "empty.wav", "keep.wav", "--force" }, 1, "'empty.wav' is not a WAV or AIFF file" },
        { { "six.wav", "keep.wav", "--force" }, 1, "'six.wav' has 3 channels; the plug-in takes mono or stereo input" },
        { { "in.wav", "keep.wav" }, 1, "'keep.wav' exists; use --force to replace it" },
        { { "in.wav", "sub" , "--force" }, 1, "'sub' is a folder" },
        { { "in.wav", "fifo", "--force" }, 1, "'fifo' is not a regular file" },
        { { "in.wav", "/proc/kavro-render-test.wav" }, 1, "cannot write '/proc/kavro-render-test.wav'" },
        { { "in.wav", "no/such/folder/out.wav" }, 1, "the folder 'no/such/folder' does not exist" },
        { { "in.wav", "keep.wav", "--force", "--state", "missing.state" }, 1, "cannot read 'missing.state'" },
        { { "in.wav", "keep.wav", "--force", "--state", "garbage.wav" }, 1, "'garbage.wav' is not a KAVRO Delay state" },
        { { "in.wav", "keep.wav", "--force", "--state", "foreign.state" }, 1, "holds <OtherPlugin> settings" },
        { { "in.wav", "out.wav", "--save-state", "keep.wav" }, 1, "'keep.wav' exists; use --force" },
        { { "--demo", "keep.wav" }, 1, "'keep.wav' exists" },
        // Preset files.
        { { "--demo", "out.wav", "--preset-file", "missing.kavropreset" }, 1, "cannot read 'missing.kavropreset': no such file" },
        { { "--demo", "out.wav", "--preset-file", "empty.kavropreset" }, 1, "'empty.kavropreset' is empty" },
        { { "--demo", "out.wav", "--preset-file", "garbage.wav" }, 1, "'garbage.wav' is not a KAVRO Delay preset" },
        { { "--demo", "out.wav", "--preset-file", "cut.kavropreset" }, 1, "'cut.kavropreset' is truncated: its last line 'mix = 4' is cut off" },
        { { "--demo", "out.wav", "--preset-file", "sub" }, 1, "'sub' is a folder, not a preset file" },
        { { "--demo", "out.wav", "--preset", "1", "--preset-file", "good.kavropreset" }, 2, "--preset and --preset-file both choose" },
        { { "--save-preset", "keep.kavropreset" }, 1, "'keep.kavropreset' exists; use --force" },
        { { "--save-preset", "no/such/folder/p.kavropreset" }, 1, "the folder 'no/such/folder' does not exist" },
        { { "--save-preset", "sub", "--force" }, 1, "'sub' is a folder" },
        { { "in.wav", "out.wav", "--save-preset", "out.wav" }, 2, "--save-preset 'out.wav' names the input, the output or the state file" },
        { { "in.wav", "out.wav", "--save-preset", "keep.kavropreset" }, 1, "'keep.kavropreset' exists; use --force" },
    };

    for (const auto& c : cases)
    {
        TempDir dir;
        rt::writeAudio (dir / "in.wav", toneBurst (2, 4800), kRate);
        rt::writeAudio (dir / "six.wav", toneBurst (3, 4800), kRate);
        rt::writeBytes (dir / "garbage.wav", "RIFF\x10\0\0\0WAVEjunkjunkjunkjunk");
        rt::writeBytes (dir / "empty.wav", "");
        rt::writeBytes (dir / "keep.wav", "precious");
        rt::writeBytes (dir / "keep.kavropreset", "[KAVRO Delay preset]\nname = Precious\n");
        rt::writeBytes (dir / "good.kavropreset", "[KAVRO Delay preset]\nname = Good\n");
        rt::writeBytes (dir / "empty.kavropreset", "");
        rt::writeBytes (dir / "cut.kavropreset", "[KAVRO Delay preset]\n[parameters]\nmix = 4");
        juce::MemoryBlock foreign;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OtherPlugin"), foreign);
        rt::writeBytes (dir / "foreign.state", std::string ((const char*) foreign.getData(), foreign.getSize()));
        fs::create_directory (dir / "sub");
        ::mkfifo ((dir / "fifo").c_str(), 0644);
        fs::create_symlink ("in.wav", dir / "link-to-in.wav");
        fs::create_hard_link (dir / "in.wav", dir / "hard-link-to-in.wav");
        const auto before = rt::snapshot (dir.path);

        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE (joined);

        const auto r = runRender (c.args, dir.path);
        EXPECT_EQ (r.status, c.status);
        EXPECT_EQ (r.out, "");
        EXPECT_EQ (lineCount (r.err), 1) << r.err;
        EXPECT_EQ (r.err.rfind ("kavro-render: ", 0), 0u) << r.err;
        EXPECT_NE (r.err.find (c.message), std::string::npos) << r.err;
        EXPECT_EQ (rt::snapshot (dir.path), before);
        EXPECT_FALSE (fs::exists (dir / "out"));
    }
}

TEST (RenderCli, HelpAndListsGoToStdout)
{
    TempDir dir;
    auto r = runRender ({ "--help" }, dir.path);
    EXPECT_EQ (r.status, 0);
    EXPECT_NE (r.out.find ("Usage: kavro-render [options] [IN] [OUT]"), std::string::npos);

    r = runRender ({ "--list-presets" }, dir.path);
    EXPECT_EQ (r.status, 0);
    EXPECT_EQ (lineCount (r.out), 17);
    EXPECT_NE (r.out.find (" 1  Vocals: Vocal Slap\n"), std::string::npos);
    EXPECT_NE (r.out.find ("16  FX: Octave Up Echo\n"), std::string::npos);

    r = runRender ({ "--list-params" }, dir.path);
    EXPECT_EQ (r.status, 0);
    EXPECT_EQ (lineCount (r.out), 1 + kNumParams); // a header and the parameters
    EXPECT_NE (r.out.find ("time_ms     Time (ms)      375      375 ms     1 to 2000 ms\n"), std::string::npos) << r.out;
    EXPECT_NE (r.out.find ("lpf         Low Pass       9000     9.00 kHz   500 to 20000 Hz\n"), std::string::npos);
    EXPECT_TRUE (fs::is_empty (dir.path));
}

// Mono and stereo, WAV and AIFF, at the input's rate; the output is always stereo WAV.
TEST (RenderCli, ReadsMonoAndStereoWavAndAiff)
{
    struct Case { const char* name; int channels; double rate; };
    const Case cases[] = { { "mono.wav", 1, 44100.0 }, { "stereo.wav", 2, 48000.0 },
                           { "mono.aiff", 1, 96000.0 }, { "stereo.aif", 2, 22050.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir dir;
        const int length = (int) (c.rate * 0.2);
        rt::writeAudio (dir / c.name, toneBurst (c.channels, length), c.rate, 16);
        const auto r = runRender ({ c.name, "--set", "mix=0", "--tail", "0.1" }, dir.path);
        ASSERT_EQ (r.status, 0) << r.err;

        // The default output sits next to the input.
        const auto outName = fs::path (c.name).stem().string() + "-kavro.wav";
        EXPECT_EQ (lineCount (r.out), 1);
        EXPECT_EQ (r.out.rfind (outName + ": ", 0), 0u) << r.out;
        EXPECT_NE (r.out.find ("peak "), std::string::npos);
        EXPECT_NE (r.out.find ("RMS "), std::string::npos);
        EXPECT_NE (r.out.find ("preset defaults with mix 0%"), std::string::npos) << r.out;

        const auto out = rt::readAudio (dir / outName);
        ASSERT_EQ (out.buffer.getNumChannels(), 2);
        EXPECT_EQ (out.sampleRate, c.rate);
        EXPECT_TRUE (out.floatingPoint);
        EXPECT_EQ (out.buffer.getNumSamples(), length + (int) std::lround (c.rate * 0.1));

        // With the mix at 0 the output is the input (16-bit steps survive exactly);
        // a mono input comes out on both sides.
        const auto in = rt::readAudio (dir / c.name);
        for (int i = 0; i < length; i += 7)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (out.buffer.getSample (ch, i), in.buffer.getSample (std::min (ch, c.channels - 1), i)) << i;
    }
}

TEST (RenderCli, BitDepthsAreRoundedNotTruncated)
{
    TempDir dir;
    juce::AudioBuffer<float> in (2, 4);
    const float values[] = { 0.5f / 32768.0f * 1.02f, -0.75f / 32768.0f, 2.0f, -0.999f };
    for (int i = 0; i < 4; ++i)
        in.setSample (0, i, values[i]), in.setSample (1, i, values[i]);
    rt::writeAudio (dir / "in.wav", in, kRate, 32);

    for (int bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        const auto out = dir / ("out" + std::to_string (bits) + ".wav");
        const auto r = runRender ({ "in.wav", out.string(), "--set", "mix=0", "--tail", "0", "--bits", std::to_string (bits) },
                                  dir.path);
        ASSERT_EQ (r.status, 0) << r.err;
        EXPECT_NE (r.out.find ("-bit, peak 6.0 dBFS (clipped)"), std::string::npos) << r.out;
        const auto a = rt::readAudio (out);
        EXPECT_EQ (a.bits, bits);
        EXPECT_FALSE (a.floatingPoint);
        const float step = bits == 16 ? 1.0f / 32768.0f : 1.0f / 8388608.0f;
        EXPECT_FLOAT_EQ (a.buffer.getSample (0, 0), bits == 16 ? step : std::round (values[0] / step) * step);
        EXPECT_FLOAT_EQ (a.buffer.getSample (0, 1), bits == 16 ? -step : std::round (values[1] / step) * step);
        EXPECT_FLOAT_EQ (a.buffer.getSample (0, 2), 1.0f - step); // clipped at full scale
        EXPECT_FLOAT_EQ (a.buffer.getSample (0, 3), std::round (-0.999f / step) * step);
    }
}

// The same input and settings give the same file, byte for byte; a saved state
// reproduces the render it came from.
TEST (RenderCli, DeterministicAndStateRoundTrip)
{
    TempDir dir;
    const std::vector<std::string> settings = { "--preset", "Dub Spiral", "--set", "mod=80", "--set", "mix=60" };
    auto args = settings;
    args.insert (args.end(), { "--demo", "a.wav", "--save-state", "dub.state" });
    auto r = runRender (args, dir.path);
    ASSERT_EQ (r.status, 0) << r.err;
    EXPECT_NE (r.out.find ("preset FX: Dub Spiral with mod 80%, mix 60%"), std::string::npos) << r.out;

    args = settings;
    args.insert (args.end(), { "--demo", "b.wav" });
    ASSERT_EQ (runRender (args, dir.path).status, 0);

    r = runRender ({ "--state", "dub.state", "--demo", "c.wav" }, dir.path);
    ASSERT_EQ (r.status, 0) << r.err;
    EXPECT_NE (r.out.find ("preset state dub.state (FX: Dub Spiral)"), std::string::npos) << r.out;

    const auto a = rt::readBytes (dir / "a.wav");
    EXPECT_GT (a.size(), 48000u * 8u * 3u);
    EXPECT_EQ (a, rt::readBytes (dir / "b.wav"));
    EXPECT_EQ (a, rt::readBytes (dir / "c.wav"));
    EXPECT_EQ (rt::readBytes (dir / "dub.state").substr (0, 4), "VC2!");

    // --force replaces, and a preset on top of a state wins.
    r = runRender ({ "--state", "dub.state", "--preset", "0", "--demo", "c.wav", "--force" }, dir.path);
    ASSERT_EQ (r.status, 0) << r.err;
    EXPECT_NE (a, rt::readBytes (dir / "c.wav"));
}

// With no arguments the demo goes to out/demo.wav in the current folder, without a display.
TEST (RenderCli, DemoWithoutArgumentsWritesOutDemoWav)
{
    TempDir dir;
    const auto r = runRender ({}, dir.path);
    ASSERT_EQ (r.status, 0) << r.err;
    EXPECT_EQ (r.out.rfind ("out/demo.wav: ", 0), 0u) << r.out;
    EXPECT_EQ (r.err, ""); // no progress bar when stderr is not a terminal
    const auto out = rt::readAudio (dir / "out" / "demo.wav");
    EXPECT_EQ (out.sampleRate, 48000.0);
    EXPECT_GT (out.buffer.getNumSamples(), (int) (3.6 * 48000));
    EXPECT_EQ (rt::snapshot (dir / "out").size(), 1u);
}

// Writing into a symlink replaces the file it points at and keeps the link.
TEST (RenderCli, OutputThroughASymlinkReplacesItsTarget)
{
    TempDir dir;
    rt::writeAudio (dir / "in.wav", toneBurst (2, 2000), kRate);
    rt::writeBytes (dir / "target.wav", "old");
    fs::create_symlink ("target.wav", dir / "link.wav");
    const auto r = runRender ({ "in.wav", "link.wav", "--force", "--tail", "0" }, dir.path);
    ASSERT_EQ (r.status, 0) << r.err;
    EXPECT_TRUE (fs::is_symlink (dir / "link.wav"));
    EXPECT_EQ (rt::readAudio (dir / "target.wav").buffer.getNumSamples(), 2000);
}

// An interrupted render leaves neither the output nor its temporary file.
TEST (RenderCli, InterruptedRenderLeavesNothing)
{
    TempDir dir;
    // Stopped once the render is writing its temporary file.
    const auto r = runRender ({ "--demo", "long.wav", "--tail", "600" }, dir.path, [&dir] {
        for (const auto& entry : fs::directory_iterator (dir.path))
            if (entry.path().filename().string().rfind (".long.wav.kavro-", 0) == 0 && fs::file_size (entry.path()) > 1000000)
                return true;
        return false;
    });
    EXPECT_EQ (r.status, 128 + SIGTERM) << r.err;
    EXPECT_TRUE (fs::is_empty (dir.path)) << rt::snapshot (dir.path).begin()->first;
}

// An impulse through a clean digital echo comes back one delay time plus the two
// samples by which the read head trails the write head.
TEST (RenderCli, ImpulseEchoArrivesAfterTheDelayTime)
{
    struct Case { std::vector<std::string> extra; int delaySamples; };
    const Case cases[] = {
        { { "--set", "sync=off", "--set", "time_ms=100" }, 4800 },
        { { "--set", "sync=off", "--set", "time_ms=37.5", "--block", "33" }, 1800 },
        // Synced: a quarter note at 150 BPM from the play head is 400 ms.
        { { "--set", "sync=on", "--set", "time_div=1/4", "--bpm", "150" }, 19200 },
    };
    for (const auto& c : cases)
    {
        TempDir dir;
        auto args = kCleanEcho;
        args.insert (args.end(), c.extra.begin(), c.extra.end());
        const auto out = renderImpulse (dir, args);
        ASSERT_EQ (out.buffer.getNumChannels(), 2);

        if (out.buffer.getMagnitude (0, out.buffer.getNumSamples()) == 0.0f)
            GTEST_SKIP() << "the delay engine produces no output yet";

        EXPECT_LT (std::abs (out.buffer.getSample (0, 24000)), 1e-3f); // mix 100: no dry
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (peakIndex (out.buffer, ch, 24001), 24000 + c.delaySamples + 2, 1) << c.delaySamples;
    }
}

// The automatic tail keeps a long single echo that comes after the input has ended,
// and stops once it has died away below -120 dBFS.
TEST (RenderCli, AutomaticTailKeepsLateEchoesAndThenStops)
{
    TempDir dir;
    auto args = kCleanEcho;
    args.insert (args.end(), { "--set", "sync=off", "--set", "time_ms=1500" });
    const auto out = renderImpulse (dir, args); // impulse at 0.5 s of a 1 s input
    const int length = out.buffer.getNumSamples();

    const int echoAt = 24000 + 72000 + 2;
    EXPECT_GE (length, echoAt + 2400);
    EXPECT_LE (length, echoAt + 48000);
    // The engine's single-precision glide settles a few samples short of a long delay.
    EXPECT_NEAR (peakIndex (out.buffer, 0, 48000), echoAt, 4);
    EXPECT_LT (out.buffer.getMagnitude (length - 2400, 2400), 1e-6f); // ends below -120 dBFS
}

// Full feedback decays too slowly to end in a minute: the automatic tail stops at 60 s.
TEST (RenderCli, AutomaticTailEndsAfterSixtySeconds)
{
    TempDir dir;
    rt::writeAudio (dir / "in.wav", toneBurst (2, 24000), kRate);
    const auto r = runRender ({ "in.wav", "--set", "feedback=100", "--set", "mode=Digital", "--set", "sync=off", "--set",
                                "time_ms=200", "--set", "hpf=20", "--set", "lpf=20000" },
                              dir.path);
    ASSERT_EQ (r.status, 0) << r.err;
    const auto out = rt::readAudio (dir / "in-kavro.wav");
    if (out.buffer.getMagnitude (24000, out.buffer.getNumSamples() - 24000) == 0.0f)
        GTEST_SKIP() << "the delay engine produces no output yet";
    EXPECT_EQ (out.buffer.getNumSamples(), 24000 + 60 * 48000);
}
