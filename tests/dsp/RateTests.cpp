// The same echo at every sample rate: each character's wobble, the tone of its first echo,
// Lo-Fi's image, the drive's folded harmonics, echo timing and decay, measured through the
// engine at 44.1 to 192 kHz against 48 kHz, the reference.
//
// Tests prefixed DISABLED_ hold what the engine does once it uses dsp/RateMatch.h and
// dsp/Drive.h; today's engine fails them by the figures in their comments.
#include "EngineTestUtil.h"
#include "Measure.h"

#include <gtest/gtest.h>

#include <memory>

using namespace dlytest;

namespace
{
const double kRates[] = { 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 };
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
measure::Wobble wobbleAt (int mode, double rate)
{
    const Signal out = render (character (mode), rate, sine ((int) (4.2 * rate), 1000.0, rate, 0.25f));
    return measure::wobbleOf (measure::pitchCents (out, (size_t) rate, (size_t) (4 * rate), 1000.0, rate, (int) (rate / 750)));
}

// Third-octave levels (to 10 kHz) of the first echo, without modulation. Of an impulse
// (the mean |H|^2 per band of the whole echo, finely sampled); Lo-Fi's sample-and-hold
// makes it time-variant, so of four seconds of noise instead, against the noise itself.
std::vector<measure::Band> firstEchoBands (int mode, double rate)
{
    dly::Params p = character (mode);
    p.mod = 0.0f;
    if (mode == 4)
    {
        const Signal in = noise ((int) (4 * rate), 0.25f);
        const Signal out = render (p, rate, in);
        const size_t fft = measure::powerOfTwoAtMost ((size_t) (2.5 * rate));
        const size_t delay = (size_t) (0.375 * rate) + 2;
        const auto bandsIn = measure::thirdOctaveBands (measure::spectrum (in, (size_t) rate, fft, rate), 50.0, 10000.0);
        auto bands = measure::thirdOctaveBands (measure::spectrum (out, (size_t) rate + delay, fft, rate), 50.0, 10000.0);
        for (size_t i = 0; i < bands.size(); ++i)
            bands[i].db -= bandsIn[i].db;
        return bands;
    }
    const int n = (int) (0.9 * rate);
    const Signal out = render (p, rate, impulseAt (n, 0, 0.1f));
    const size_t fft = measure::powerOfTwoAtMost ((size_t) (0.5 * rate)) * 8;
    std::vector<measure::Complex> a (fft);
    const size_t from = (size_t) (0.1 * rate); // Multi-Head's first head comes at 125 ms
    for (size_t i = 0; i < fft / 4 && from + i < out.size(); ++i)
        a[i] = out[from + i];
    measure::fft (a);
    measure::Spectrum s;
    s.binHz = rate / (double) fft;
    for (size_t k = 0; k <= fft / 2; ++k)
        s.power.push_back (std::norm (a[k]));
    return measure::thirdOctaveBands (s, 50.0, 10000.0);
}
} // namespace

// Wobble in cents RMS and peak, the same at every rate as at 48 kHz (RMS within 0.3 cents,
// peak within 10 %). Today's per-sample drift smoothing gives, 48 -> 96 kHz, Tape 11.7 ->
// 14.6 cents RMS, Multi-Head 4.8 -> 6.0, Lo-Fi 32.5 -> 49.5.
TEST (EngineRates, DISABLED_WobbleIsTheSameAtEveryRate)
{
    for (int mode = 0; mode < 5; ++mode)
    {
        const measure::Wobble reference = wobbleAt (mode, 48000.0);
        for (double rate : kRates)
        {
            const measure::Wobble w = wobbleAt (mode, rate);
            EXPECT_NEAR (w.rmsCents, reference.rmsCents, 0.3) << kNames[mode] << " at " << rate;
            EXPECT_NEAR (w.peakCents, reference.peakCents, 0.1 * reference.peakCents) << kNames[mode] << " at " << rate;
        }
    }
}

// The first echo's third-octave bands up to 10 kHz within 1 dB of 48 kHz. Lo-Fi within
// 2.5 dB: its hold is the same in time, but three samples at 48 kHz hold with a coarser
// kernel than twelve at 192 kHz (0.6 dB apart at 10 kHz), its images fold differently, and
// it is measured on noise.
// Today, 48 -> 96 kHz: Tape 1.16, Analog 2.04, Multi-Head 1.39 dB, Lo-Fi 6.7 dB.
TEST (EngineRates, DISABLED_FirstEchoHasTheToneOf48kHz)
{
    for (int mode = 0; mode < 5; ++mode)
    {
        const auto reference = firstEchoBands (mode, 48000.0);
        for (double rate : kRates)
            EXPECT_LT (measure::largestBandDifference (firstEchoBands (mode, rate), reference), mode == 4 ? 2.5 : 1.0)
                << kNames[mode] << " at " << rate;
    }
}

// Lo-Fi takes a new value every 62.5 microseconds at any rate: a 1 kHz tone's image sits at
// 15 kHz at the level it has at 48 kHz (-22 dB), within 1.5 dB. Today it moves to 31 kHz
// at 96 kHz (-86 dB at 15 kHz).
TEST (EngineRates, DISABLED_LoFiImageAt15kHzAtEveryRate)
{
    auto image = [] (double rate)
    {
        dly::Params p = character (4);
        p.mod = 0.0f;
        const Signal out = render (p, rate, sine ((int) (1.9 * rate), 1000.0, rate, 0.5f));
        const auto s = measure::spectrum (out, (size_t) (0.8 * rate), measure::powerOfTwoAtMost ((size_t) rate), rate);
        return s.levelDb (15000.0) - s.levelDb (1000.0);
    };
    const double reference = image (48000.0);
    EXPECT_NEAR (reference, -22.0, 1.0);
    for (double rate : kRates)
        EXPECT_NEAR (image (rate), reference, 1.5) << rate;
}

// The two cases through the whole engine (Digital, drive 100 %, no modulation, no
// feedback, -3 dBFS): nothing but harmonics in the audio band above -70 dB. Today: -39.7
// and -18.9 dB.
TEST (EngineRates, DISABLED_DriveFoldsNothingIntoTheAudioBand)
{
    for (const auto& [rate, hz] : { std::pair { 48000.0, 5000.0 }, std::pair { 44100.0, 9000.0 } })
    {
        dly::Params p = character (0);
        p.mod = 0.0f;
        p.drive = 1.0f;
        const Signal out = render (p, rate, sine ((int) (2 * rate), hz, rate, 0.70794578f));
        const auto s = measure::spectrum (out, (size_t) (0.8 * rate), measure::powerOfTwoAtMost ((size_t) rate), rate);
        EXPECT_LT (measure::strongestInharmonic (s, hz, 20.0, 20000.0).db, -70.0) << hz << " Hz at " << rate;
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

// An echo peaks T + 2 samples after its input, within 2 samples for what the filters add
// (Digital, wide open, no modulation), at every rate and drive. Today the filters' delay in
// samples grows with the rate: T + 6 at 176.4 kHz, T + 7 at 192 kHz.
TEST (EngineRates, DISABLED_EchoPeaksTPlusTwoSamplesLater)
{
    for (double rate : kRates)
        for (float drive : { 0.0f, 1.0f })
        {
            dly::Params p = cleanParams (100.0f);
            p.drive = drive;
            dly::Engine e;
            start (e, p, rate);
            const int t = (int) e.delayTarget, n = t + 2000;
            const Wet out = run (e, impulseAt (n, 100, 0.01f), impulseAt (n, 100, 0.01f));
            EXPECT_NEAR (peakIndex (out.l, 100 + t - 50, 100 + t + 50) - 100 - t, 2, 2) << rate << ", drive " << drive;
        }
}
