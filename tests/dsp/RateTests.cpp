// The same echo at every sample rate: each character's wobble, the tone of its first echo,
// Lo-Fi's image, the drive's folded harmonics, echo timing and decay, measured through the
// engine at 44.1 to 192 kHz against 48 kHz, the reference. Each test prints its table.
#include "EngineTestUtil.h"
#include "Listen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace dlytest;

namespace
{
const double kRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
const char* const kNames[] = { "Digital", "Tape", "Analog", "Multi-Head", "Lo-Fi" };

// A character at the plug-in's defaults, Stereo, without feedback.
dly::Params character (int mode)
{
    dly::Params p;
    p.mode = mode;
    p.feedback = 0.0f;
    return p;
}

// The left wet output of a fresh engine (the random drift starts from the same seed).
Signal render (const dly::Params& p, double rate, const Signal& in)
{
    auto e = std::make_unique<dly::Engine>();
    start (*e, p, rate);
    return run (*e, in, in).l;
}

// Pitch wobble of the echo of a steady 1 kHz tone, over seconds 1 to 4.
listen::Wobble wobbleAt (int mode, double rate)
{
    const Signal out = render (character (mode), rate, sine ((int) (4.2 * rate), 1000.0, rate, 0.25f));
    return listen::wobbleOf (listen::pitchCents (out, (size_t) rate, (size_t) (4 * rate), 1000.0, rate, (int) (rate / 750)));
}

// Third-octave levels (to 10 kHz) of the first echo, without modulation. Of an impulse
// (the mean |H|^2 per band of the whole echo, finely sampled); Lo-Fi's sample-and-hold
// makes it time-variant, so of four seconds of noise instead, against the noise itself.
std::vector<listen::Band> firstEchoBands (int mode, double rate)
{
    dly::Params p = character (mode);
    p.mod = 0.0f;
    if (mode == 4)
    {
        const Signal in = noise ((int) (4 * rate), 0.25f);
        const Signal out = render (p, rate, in);
        const size_t fft = listen::powerOfTwoAtMost ((size_t) (2.5 * rate));
        const size_t delay = (size_t) (0.375 * rate) + 2;
        const auto bandsIn = listen::thirdOctaveBands (listen::spectrum (in, (size_t) rate, fft, rate), 50.0, 10000.0);
        auto bands = listen::thirdOctaveBands (listen::spectrum (out, (size_t) rate + delay, fft, rate), 50.0, 10000.0);
        for (size_t i = 0; i < bands.size(); ++i)
            bands[i].db -= bandsIn[i].db;
        return bands;
    }
    const int n = (int) (0.9 * rate);
    const Signal out = render (p, rate, impulseAt (n, 0, 0.1f));
    const size_t fft = listen::powerOfTwoAtMost ((size_t) (0.5 * rate)) * 8;
    std::vector<listen::Complex> a (fft);
    const size_t from = (size_t) (0.1 * rate); // Multi-Head's first head comes at 125 ms
    for (size_t i = 0; i < fft / 4 && from + i < out.size(); ++i)
        a[i] = out[from + i];
    listen::fft (a);
    listen::Spectrum s;
    s.binHz = rate / (double) fft;
    for (size_t k = 0; k <= fft / 2; ++k)
        s.power.push_back (std::norm (a[k]) * s.binHz); // bands of |H|^2 df, whatever the bin width
    return listen::thirdOctaveBands (s, 50.0, 10000.0);
}

// One steady second of a -3 dBFS tone through Digital at a drive, no modulation, no
// feedback, after the first echo has settled.
listen::Spectrum drivenTone (double rate, double hz, float drive)
{
    dly::Params p = character (0);
    p.mod = 0.0f;
    p.drive = drive;
    const Signal out = render (p, rate, sine ((int) (2 * rate), hz, rate, 0.70794578f));
    return listen::spectrum (out, (size_t) (0.8 * rate), listen::powerOfTwoAtMost ((size_t) rate), rate);
}
} // namespace

// Wobble in cents RMS and peak, the same at every rate as at 48 kHz (RMS within 0.3 cents,
// peak within 10 %).
TEST (EngineRates, WobbleIsTheSameAtEveryRate)
{
    for (int mode = 0; mode < 5; ++mode)
    {
        const listen::Wobble reference = wobbleAt (mode, 48000.0);
        std::printf ("wobble  %-10s", kNames[mode]);
        for (double rate : kRates)
        {
            const listen::Wobble w = rate == 48000.0 ? reference : wobbleAt (mode, rate);
            std::printf ("  %5.1f k: %5.2f / %5.1f", rate / 1000.0, w.rmsCents, w.peakCents);
            EXPECT_NEAR (w.rmsCents, reference.rmsCents, 0.3) << kNames[mode] << " at " << rate;
            EXPECT_NEAR (w.peakCents, reference.peakCents, 0.1 * reference.peakCents) << kNames[mode] << " at " << rate;
        }
        std::printf ("  (cents RMS / peak)\n");
    }
}

// The first echo's third-octave bands up to 10 kHz within 1 dB of 48 kHz. Lo-Fi within
// 2.5 dB: its hold is the same in time, but three samples at 48 kHz hold with a coarser
// kernel than twelve at 192 kHz (0.6 dB apart at 10 kHz), its images fold differently, and
// it is measured on noise.
TEST (EngineRates, FirstEchoHasTheToneOf48kHz)
{
    for (int mode = 0; mode < 5; ++mode)
    {
        const auto reference = firstEchoBands (mode, 48000.0);
        std::printf ("first echo  %-10s largest third-octave difference from 48 kHz up to 10 kHz:", kNames[mode]);
        for (double rate : kRates)
        {
            if (rate == 48000.0)
                continue;
            const double difference = listen::largestBandDifference (firstEchoBands (mode, rate), reference);
            std::printf ("  %5.1f k %.2f dB", rate / 1000.0, difference);
            EXPECT_LT (difference, mode == 4 ? 2.5 : 1.0) << kNames[mode] << " at " << rate;
        }
        std::printf ("\n");
    }
}

// Lo-Fi takes a new value every 62.5 microseconds at any rate: a 1 kHz tone's strongest
// image is at 15 kHz, at the level it has at 48 kHz (-22 dB) within 1.5 dB.
TEST (EngineRates, LoFiImageAt15kHzAtEveryRate)
{
    auto image = [] (double rate)
    {
        dly::Params p = character (4);
        p.mod = 0.0f;
        const Signal out = render (p, rate, sine ((int) (1.9 * rate), 1000.0, rate, 0.5f));
        const auto s = listen::spectrum (out, (size_t) (0.8 * rate), listen::powerOfTwoAtMost ((size_t) rate), rate);
        listen::Component c = listen::strongest (s, 5000.0, 20000.0);
        c.db -= s.levelDb (1000.0);
        return c;
    };
    const double reference = image (48000.0).db;
    EXPECT_NEAR (reference, -22.0, 1.0);
    std::printf ("Lo-Fi image of 1 kHz:");
    for (double rate : kRates)
    {
        const listen::Component c = image (rate);
        std::printf ("  %5.1f k: %.0f Hz %.1f dB", rate / 1000.0, c.hz, c.db);
        EXPECT_NEAR (c.hz, 15000.0, 20.0) << rate;
        EXPECT_NEAR (c.db, reference, 1.5) << rate;
    }
    std::printf ("\n");
}

// What the drive folds back, counting only what is not a harmonic of the tone (Digital,
// no modulation, no feedback, -3 dBFS), in the audio band and up to half the rate: the
// issue's two cases and both tones at every rate, above the default drive at most -70 dB
// re the tone anywhere. At the default drive the shaper runs at the base rate, as before
// (dsp/Drive.h): what folds there stays as it was, the worst a 9 kHz tone's third harmonic
// at 44.1 kHz (-45.5 dB at 17.1 kHz).
TEST (EngineRates, DriveFoldsNothingBack)
{
    struct Case
    {
        double hz;
        float drive;
        double limitDb;
    };
    const Case cases[] = { { 5000.0, 1.0f, -70.0 }, { 9000.0, 1.0f, -70.0 }, { 5000.0, 0.5f, -70.0 },
                           { 9000.0, 0.5f, -70.0 }, { 5000.0, 0.15f, -44.0 }, { 9000.0, 0.15f, -44.0 } };
    for (const Case& c : cases)
    {
        std::printf ("drive %3.0f %%, %4.0f Hz: strongest folded component, audio band / up to half the rate", c.drive * 100.0f, c.hz);
        for (double rate : kRates)
        {
            const auto tone = drivenTone (rate, c.hz, c.drive);
            const auto audio = listen::strongestInharmonic (tone, c.hz, 20.0, std::min (20000.0, rate / 2));
            const auto all = listen::strongestInharmonic (tone, c.hz, 20.0, rate / 2);
            std::printf ("  %5.1f k %6.1f / %6.1f dB", rate / 1000.0, audio.db, all.db);
            EXPECT_LT (all.db, c.limitDb) << c.hz << " Hz at " << rate << ", drive " << c.drive << ": at " << all.hz << " Hz";
        }
        std::printf ("\n");
    }
}

// Repeats decay by the same amount per second at every rate: Tape, feedback 60 %, 100 ms:
// the tenth repeat's level re the first within 0.3 dB of 48 kHz's.
TEST (EngineRates, DecayPerSecondIsTheSame)
{
    auto decay = [] (double rate)
    {
        dly::Params p = character (1);
        p.mod = 0.0f;
        p.feedback = 0.6f;
        p.timeMs = 100.0f;
        Signal in = sine ((int) (1.3 * rate), 1000.0, rate, 0.25f);
        std::fill (in.begin() + (int) (0.02 * rate), in.end(), 0.0f);
        const Signal out = render (p, rate, in);
        auto level = [&] (int k) { return 10.0 * std::log10 (energy (out, (int) ((0.1 * k - 0.01) * rate), (int) ((0.1 * k + 0.05) * rate))); };
        return level (10) - level (1);
    };
    const double reference = decay (48000.0);
    for (double rate : kRates)
        EXPECT_NEAR (decay (rate), reference, 0.3) << rate;
}

// However the drive runs (the base-rate shaper, 2x, 4x), an echo returns at the same time:
// its small impulses line up with drive 0's (which returns exactly T + 2 samples later,
// EngineEcho.ImpulseReturnsOnceTPlusTwoSamplesLater) within 0.05 samples, by the peak of
// their cross-correlation, at every rate, for one head, Multi-Head's three and reverse.
TEST (EngineRates, EchoesLineUpWhicheverDriveStagesRun)
{
    struct Setting
    {
        const char* name;
        int mode;
        bool reverse;
    };
    const Setting settings[] = { { "Digital", 0, false }, { "Multi-Head", 3, false }, { "reverse", 0, true } };
    auto echoes = [] (const Setting& s, double rate, float drive)
    {
        dly::Params p = cleanParams (100.0f);
        p.mode = s.mode;
        p.reverse = s.reverse;
        p.drive = drive;
        p.lpfHz = 2000.0f; // where the half-bands delay by their latency exactly
        const int n = (int) (0.5 * rate);
        Signal in = silence (n);
        for (int k = 0; k < 8; ++k)
            in[(size_t) ((0.01 + 0.011 * k) * rate)] = 1e-3f; // small: the drive is linear here
        return render (p, rate, in);
    };
    for (const Setting& s : settings)
        for (double rate : kRates)
        {
            const Signal reference = echoes (s, rate, 0.0f);
            for (float drive : { 0.5f, 1.0f })
            {
                const Signal out = echoes (s, rate, drive);
                double correlation[3];
                for (int lag = -1; lag <= 1; ++lag)
                {
                    double sum = 0.0;
                    for (size_t i = 8; i + 8 < out.size(); ++i)
                        sum += (double) out[i + (size_t) lag] * reference[i];
                    correlation[lag + 1] = sum;
                }
                const double curvature = correlation[0] - 2.0 * correlation[1] + correlation[2];
                const double offset = 0.5 * (correlation[0] - correlation[2]) / curvature;
                EXPECT_LT (curvature, 0.0) << s.name << " at " << rate << ", drive " << drive;
                EXPECT_NEAR (offset, 0.0, 0.05) << s.name << " at " << rate << ", drive " << drive;
            }
        }
}
