// The drive stage on its own: its folded harmonics (measured through the repeat path's
// filters, as in the engine), its level and harmonic balance against an exact tanh, its
// latency, and the four-times stage joining without a jump.
#include "Measure.h"
#include "dsp/Drive.h"
#include "dsp/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Signal = std::vector<float>;

enum class Path
{
    automatic, // as the engine runs it: the four-times stage by drive, where the rate allows
    twiceOnly,
    quadruple
};

// Runs the drive over a signal (the same on both sides), with a gain per sample, in chunks
// of 128 as the engine does.
Signal drive (const Signal& in, const std::vector<float>& gain, double rate, Path path = Path::automatic)
{
    dly::Drive d;
    dly::prepareDrive (d, rate);
    if (path == Path::twiceOnly)
        d.mayQuadruple = false;
    Signal out (in.size());
    float mix[128];
    for (size_t at = 0; at < in.size(); at += 128)
    {
        const int len = (int) std::min<size_t> (128, in.size() - at);
        const float target = path == Path::quadruple ? 1.0f : dly::quadrupleMixFor (gain[at]);
        const bool blend = dly::planQuadMix (d, target, len, mix);
        dly::DriveRun run (d);
        for (int j = 0; j < len; ++j)
        {
            const size_t i = at + (size_t) j;
            const dly::Stereo v = dly::pair (in[i], in[i]), g = dly::splat (gain[i]), inv = dly::splat (1.0f / gain[i]);
            out[i] = (d.factor == 1 ? dly::DriveRun::once (v, g, inv) : blend ? run.blended (v, g, inv, mix[j]) : run.twice (v, g, inv))[0];
        }
        run.store (d);
    }
    return out;
}

Signal drive (const Signal& in, float gain, double rate, Path path = Path::automatic)
{
    return drive (in, std::vector<float> (in.size(), gain), rate, path);
}

// A sine at -3 dBFS after the repeat path's filters at their defaults (high-pass 120 Hz,
// low-pass 9 kHz) and a character's colour filter: what the drive sees in the engine.
Signal toneThroughFilters (double hz, double rate, int n, float colourHz)
{
    dly::Svf hp, lp, colour;
    hp.design (120.0f, 1.4142271f, (float) rate);
    lp.design (9000.0f, 1.4142271f, (float) rate);
    colour.design (colourHz, 1.6666666f, (float) rate);
    Signal out ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float x = 0.70794578f * (float) std::sin (2.0 * M_PI * hz * i / rate);
        out[(size_t) i] = colour.tick (lp.tick (hp.tick (x).high).low).low;
    }
    return out;
}

float digitalGain (float drive) { return 3.0f * drive + 0.05f; }
float tapeGain (float drive) { return 3.0f * drive + 0.35f; }
} // namespace

// The strongest component that is not a harmonic of the tone, in the audio band (20 Hz to
// 20 kHz or Nyquist), through the filters and the drive: at most -70 dB at full and at the
// default drive, at every rate. Today's drive gives -39.7 and -18.0 dB in the two
// cases at full drive (5 kHz at 48 kHz, 9 kHz at 44.1 kHz) and -45.6 dB at 15 % for the
// second. (Between 20 kHz and Nyquist a half-band cannot stop a harmonic just above half
// the rate: the 5 kHz tone's fifth at 25 kHz leaves -44.5 dB at 23 kHz, was -27.5.)
TEST (Drive, FoldsNoHarmonicsIntoTheAudioBand)
{
    struct Case
    {
        double rate, hz;
        float gain;
        float colourHz;
    };
    std::vector<Case> cases = {
        { 48000, 5000, digitalGain (1.0f), 20000 }, { 44100, 9000, digitalGain (1.0f), 20000 },
        { 48000, 5000, digitalGain (0.15f), 20000 }, { 44100, 9000, digitalGain (0.15f), 20000 },
        { 44100, 9000, tapeGain (0.15f), 8500 },     { 44100, 5000, digitalGain (0.6f), 20000 },
        { 48000, 11000, digitalGain (0.6f), 20000 },
    };
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (double hz : { 5000.0, 9000.0, 12000.0 })
            cases.push_back ({ rate, hz, digitalGain (1.0f), 20000 });

    for (const Case& c : cases)
    {
        const size_t fftSize = measure::powerOfTwoAtMost ((size_t) c.rate);
        const int settle = (int) (c.rate / 4);
        const Signal out = drive (toneThroughFilters (c.hz, c.rate, settle + (int) fftSize, c.colourHz), c.gain, c.rate);
        const auto spectrum = measure::spectrum (out, (size_t) settle, fftSize, c.rate);
        const auto worst = measure::strongestInharmonic (spectrum, c.hz, 20.0, std::min (20000.0, c.rate / 2));
        EXPECT_LT (worst.db, -70.0) << c.hz << " Hz at " << c.rate << " Hz, gain " << c.gain << ": " << worst.db << " dB at " << worst.hz << " Hz";
    }
}

// For tones below 2 kHz the drive keeps the level and the harmonic balance of an exact
// tanh(v g) / g at the base rate (which aliases nothing audible there): the fundamental
// and every harmonic above -80 dB within 0.5 dB.
TEST (Drive, KeepsLevelAndHarmonicBalanceBelow2kHz)
{
    const double rate = 48000.0;
    const size_t n = 32768;
    const int settle = 4800;
    for (float gain : { digitalGain (0.15f), tapeGain (0.15f), digitalGain (0.5f), digitalGain (1.0f) })
        for (double hz : { 110.0, 500.0, 1000.0, 2000.0 })
        {
            Signal in (settle + n), exact (settle + n);
            for (size_t i = 0; i < in.size(); ++i)
            {
                in[i] = 0.7f * (float) std::sin (2.0 * M_PI * hz * (double) i / rate);
                exact[i] = (float) (std::tanh ((double) in[i] * gain) / gain);
            }
            const auto ours = measure::spectrum (drive (in, gain, rate), settle, n, rate);
            const auto reference = measure::spectrum (exact, settle, n, rate);
            EXPECT_NEAR (ours.levelDb (hz), reference.levelDb (hz), 0.5) << hz << " Hz, gain " << gain;
            for (int h = 3; h * hz < 20000.0; h += 2)
            {
                if (measure::harmonicDb (reference, hz, h) < -80.0)
                    continue;
                EXPECT_NEAR (measure::harmonicDb (ours, hz, h), measure::harmonicDb (reference, hz, h), 0.5)
                    << "harmonic " << h << " of " << hz << " Hz, gain " << gain;
            }
        }
}

// The drive delays by its stated latency at every rate, with or without the four-times
// stage: the centre of a small pulse's response (the group delay at low frequencies).
TEST (Drive, DelaysByItsLatencyWhicheverStagesRun)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (Path path : { Path::twiceOnly, Path::quadruple })
        {
            const int n = 512, at = 100;
            Signal in ((size_t) n, 0.0f);
            in[at] = 1e-3f; // small enough that tanh is linear
            const Signal out = drive (in, 1.0f, rate, path);
            double sum = 0.0, moment = 0.0;
            for (int i = 0; i < n; ++i)
            {
                sum += out[(size_t) i];
                moment += out[(size_t) i] * (double) (i - at);
            }
            EXPECT_NEAR (moment / sum, dly::driveLatency (rate), 0.01) << rate << (path == Path::quadruple ? " with" : " without") << " the four-times stage";
        }
    EXPECT_EQ (dly::driveLatency (192000.0), 0.0f);
}

// As the drive rises through the range where the four-times stage fades in (and falls back
// out), the output stays within -60 dB of the 2x stage's alone: no jump when the stage
// joins, none while it blends.
TEST (Drive, FourTimesStageJoinsAndLeavesWithoutAJump)
{
    const double rate = 48000.0;
    const int n = 48000;
    Signal in ((size_t) n);
    std::vector<float> gain ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        in[(size_t) i] = 0.7f * (float) std::sin (2.0 * M_PI * 700.0 * i / rate);
        // Up from 1 to 2.6 and back down, each over a quarter second, in the middle.
        const double t = (double) i / n;
        gain[(size_t) i] = (float) (1.0 + 1.6 * std::clamp (t < 0.5 ? (t - 0.2) * 4.0 : (0.8 - t) * 4.0, 0.0, 1.0));
    }
    const Signal blended = drive (in, gain, rate);
    const Signal alone = drive (in, gain, rate, Path::twiceOnly);
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        worst = std::max (worst, (double) std::fabs (blended[(size_t) i] - alone[(size_t) i]));
    EXPECT_LT (20.0 * std::log10 (worst / 0.7), -60.0);
}
