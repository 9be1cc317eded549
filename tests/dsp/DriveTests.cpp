// The drive stage on its own: its folded harmonics (measured through the repeat path's
// filters, as in the engine), its level and harmonic balance against an exact tanh, its
// latency, and the four-times stage joining without a jump.
#include "Listen.h"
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
    automatic, // as the engine runs it: the stages the drive calls for, with crossfades
    twiceOnly, // the 2x stage held on
    quadruple  // the four-times stage held on
};

template <dly::DriveMode mode>
float shape (dly::DriveRun& run, int j, float x, float gain, float twiceMix, float quadMix)
{
    return run.process<mode> (j, dly::pair (x, x), dly::splat (gain), dly::splat (0.5f / gain), twiceMix, quadMix)[0];
}

// Runs the drive over a signal (the same on both sides), with a drive and gain per sample,
// in chunks of 128 as the engine does.
Signal drive (const Signal& in, const std::vector<float>& amount, const std::vector<float>& gain, double rate, Path path = Path::automatic)
{
    dly::Drive d;
    dly::prepareDrive (d, rate);
    Signal out (in.size());
    float twiceMix[128], quadMix[128];
    for (size_t at = 0; at < in.size(); at += 128)
    {
        const int len = (int) std::min<size_t> (128, in.size() - at);
        dly::DriveMode mode = path == Path::twiceOnly ? dly::DriveMode::twice : dly::DriveMode::quadruple;
        if (path == Path::automatic)
            mode = dly::planDrive (d, amount[at], gain[at], len, twiceMix, quadMix);
        dly::DriveRun run (d);
        for (int j = 0; j < len; ++j)
        {
            const size_t i = at + (size_t) j;
            switch (mode)
            {
                case dly::DriveMode::once: out[i] = shape<dly::DriveMode::once> (run, j, in[i], gain[i], 0, 0); break;
                case dly::DriveMode::twice: out[i] = shape<dly::DriveMode::twice> (run, j, in[i], gain[i], 1, 0); break;
                case dly::DriveMode::quadruple: out[i] = shape<dly::DriveMode::quadruple> (run, j, in[i], gain[i], 1, path == Path::quadruple ? 1 : quadMix[j]); break;
                case dly::DriveMode::blend: out[i] = shape<dly::DriveMode::blend> (run, j, in[i], gain[i], twiceMix[j], quadMix[j]); break;
            }
        }
        run.store (d, len);
    }
    return out;
}

// A constant drive in one character's gain (Digital's offset unless told otherwise).
Signal drive (const Signal& in, float amount, double rate, Path path = Path::automatic, float offset = 0.05f)
{
    return drive (in, std::vector<float> (in.size(), amount), std::vector<float> (in.size(), 3.0f * amount + offset), rate, path);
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

} // namespace

// Above the default drive, the strongest component that is not a harmonic of the tone, in
// the audio band (20 Hz to 20 kHz or Nyquist), through the filters and the drive, is at most
// -70 dB at every rate. Today's drive gives -39.7 and -18.2 dB in the two cases at
// full drive (5 kHz at 48 kHz, 9 kHz at 44.1 kHz). (Between 20 kHz and Nyquist no half-band
// can stop a harmonic just above half the rate: the 5 kHz tone's fifth, at 25 kHz, leaves
// -44 dB at 23 kHz, was -27.5.)
TEST (Drive, FoldsNoHarmonicsIntoTheAudioBandAboveTheDefaultDrive)
{
    struct Case
    {
        double rate, hz;
        float drive;
        float offset, colourHz; // the character: Digital's or Tape's
    };
    std::vector<Case> cases = {
        { 48000, 5000, 1.0f, 0.05f, 20000 },  { 44100, 9000, 1.0f, 0.05f, 20000 },
        { 44100, 9000, 0.2f, 0.05f, 20000 },  { 44100, 9000, 0.2f, 0.35f, 8500 },
        { 44100, 5000, 0.5f, 0.05f, 20000 },  { 48000, 11000, 0.5f, 0.05f, 20000 },
        { 44100, 10000, 0.63f, 0.05f, 20000 }, // just below the four-times stage (gain 1.94)
    };
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (double hz : { 5000.0, 9000.0, 12000.0 })
            cases.push_back ({ rate, hz, 1.0f, 0.05f, 20000 });

    for (const Case& c : cases)
    {
        const size_t fftSize = listen::powerOfTwoAtMost ((size_t) c.rate);
        const int settle = (int) (c.rate / 4);
        const Signal out = drive (toneThroughFilters (c.hz, c.rate, settle + (int) fftSize, c.colourHz), c.drive, c.rate, Path::automatic, c.offset);
        const auto spectrum = listen::spectrum (out, (size_t) settle, fftSize, c.rate);
        const auto worst = listen::strongestInharmonic (spectrum, c.hz, 20.0, std::min (20000.0, c.rate / 2));
        EXPECT_LT (worst.db, -70.0) << c.hz << " Hz at " << c.rate << " Hz, drive " << c.drive << ": " << worst.db << " dB at " << worst.hz << " Hz";
    }
}

// At the default drive the shaper runs at the base rate exactly as it always has, only
// delayed by the latency (the engine reads that much earlier): today's sound to the bit.
TEST (Drive, AtTheDefaultDriveIsTodaysShaperDelayed)
{
    const Signal in = toneThroughFilters (9000.0, 44100.0, 4000, 20000.0f);
    for (float offset : { 0.05f, 0.35f })
    {
        const float gain = 3.0f * 0.15f + offset;
        const Signal out = drive (in, 0.15f, 44100.0, Path::automatic, offset);
        for (size_t i = 0; i < in.size(); ++i)
        {
            const float today = i < (size_t) dly::kDriveLatency ? 0.0f : dly::fastTanh (in[i - (size_t) dly::kDriveLatency] * gain) / gain;
            ASSERT_EQ (out[i], today) << i;
        }
    }
}

// Where the stages run, for tones below 2 kHz, the drive keeps the level and the harmonic
// balance of an exact tanh(v g) / g at the base rate (which aliases nothing audible there):
// the fundamental and every harmonic above -80 dB within 0.5 dB.
TEST (Drive, KeepsLevelAndHarmonicBalanceBelow2kHz)
{
    const double rate = 48000.0;
    const size_t n = 32768;
    const int settle = 4800;
    for (float amount : { 0.3f, 0.5f, 1.0f })
        for (double hz : { 110.0, 500.0, 1000.0, 2000.0 })
        {
            const float gain = 3.0f * amount + 0.05f;
            Signal in (settle + n), exact (settle + n);
            for (size_t i = 0; i < in.size(); ++i)
            {
                in[i] = 0.7f * (float) std::sin (2.0 * M_PI * hz * (double) i / rate);
                exact[i] = (float) (std::tanh ((double) in[i] * gain) / gain);
            }
            const auto ours = listen::spectrum (drive (in, amount, rate), settle, n, rate);
            const auto reference = listen::spectrum (exact, settle, n, rate);
            EXPECT_NEAR (ours.levelDb (hz), reference.levelDb (hz), 0.5) << hz << " Hz, gain " << gain;
            for (int h = 3; h * hz < 20000.0; h += 2)
            {
                if (listen::harmonicDb (reference, hz, h) < -80.0)
                    continue;
                EXPECT_NEAR (listen::harmonicDb (ours, hz, h), listen::harmonicDb (reference, hz, h), 0.5)
                    << "harmonic " << h << " of " << hz << " Hz, gain " << gain;
            }
        }
}

// The drive delays by its latency at every rate, whichever stages run: the centre of a
// small pulse's response (the group delay at low frequencies).
TEST (Drive, DelaysByItsLatencyWhicheverStagesRun)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (Path path : { Path::automatic, Path::twiceOnly, Path::quadruple })
        {
            const int n = 1024, at = 100;
            Signal in ((size_t) n, 0.0f);
            in[at] = 1e-3f; // small enough that tanh is linear
            const Signal out = drive (in, 0.15f, rate, path);
            double sum = 0.0, moment = 0.0;
            for (int i = 0; i < n; ++i)
            {
                sum += out[(size_t) i];
                moment += out[(size_t) i] * (double) (i - at);
            }
            EXPECT_NEAR (moment / sum, dly::kDriveLatency, 0.01) << rate << ", path " << (int) path;
        }
}

// As the drive rises through the points where the 2x and then the four-times stage join,
// and falls back, the output stays within -60 dB of the 2x stage's held on: the base-rate
// path lines up with it, and no stage joins or leaves with a jump.
TEST (Drive, StagesJoinAndLeaveWithoutAJump)
{
    const double rate = 48000.0;
    const int n = 96000;
    Signal in ((size_t) n);
    std::vector<float> amount ((size_t) n), gain ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        in[(size_t) i] = 0.7f * (float) std::sin (2.0 * M_PI * 700.0 * i / rate);
        // From 10 % up to 70 % and back, each over half a second, in the middle.
        const double t = (double) i / n;
        amount[(size_t) i] = (float) (0.1 + 0.6 * std::clamp (t < 0.5 ? (t - 0.2) * 3.3 : (0.8 - t) * 3.3, 0.0, 1.0));
        gain[(size_t) i] = 3.0f * amount[(size_t) i] + 0.05f;
    }
    const Signal automatic = drive (in, amount, gain, rate);
    const Signal held = drive (in, amount, gain, rate, Path::twiceOnly);
    double worst = 0.0;
    for (int i = 4800; i < n; ++i)
        worst = std::max (worst, (double) std::fabs (automatic[(size_t) i] - held[(size_t) i]));
    EXPECT_LT (20.0 * std::log10 (worst / 0.7), -60.0);
}
