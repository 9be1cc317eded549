#pragma once
// Listening helpers for the tests and the benchmarks: a tone goes in, a property of what
// comes out is measured. Plain C++ in double precision on float vectors, no JUCE, so
// engine, processor and bench code share it.
//
// Two kinds of spectra: short Blackman-Harris frames over time (a click against steady
// runs), and one long Kaiser-windowed spectrum of a steady stretch (folded harmonics far
// below a tone, band levels, harmonic balance). Two kinds of pitch: the mean over a
// stretch from zero crossings, and the pitch over time by demodulation (wobble).
#include <complex>
#include <cstddef>
#include <vector>

namespace listen
{
using Signal = std::vector<float>;
using Complex = std::complex<double>;

// A sine of `hz` at peak `level`, faded in over `fadeIn` samples with a raised cosine so
// its own start adds nothing above the tone.
Signal tone (double hz, double sampleRate, int n, float level, int fadeIn = 0);

// In-place radix-2 FFT; the size is a power of two. Each twiddle is computed from its own
// angle, so rounding does not build a noise floor above the -150 dB the tests look for.
void fft (std::vector<Complex>& a);

// The largest power of two not above n.
size_t powerOfTwoAtMost (size_t n);

double powerDb (double ratio);
double cents (double hz, double referenceHz);

// ---- Short-time spectra: clicks.

// Short-time power spectra of x[from, to): frames of `frame` samples (a power of two)
// every `hop` samples, through a four-term Blackman-Harris window.
struct Spectrogram
{
    int frame = 0;
    std::vector<std::vector<double>> power; // frames x (frame / 2 + 1) bins
};
Spectrogram spectrogram (const Signal& x, int from, int to, int frame = 512, int hop = 128);

// The mean total power of one frame: for a steady tone, its level in the units that
// excessAbove() reports.
double meanFramePower (const Spectrogram& s);

// The broadband power a click adds: the largest, over the frames of `s`, of what its
// bins at or above `fromHz` carry beyond the most any reference shows near that
// frequency (within `slack` bins) in any of its frames, leaving out the bins of tones
// that stand out of the frame's own spectrum. A click spreads over every bin; tones,
// glides and their products, steady or not, do not.
double excessAbove (const Spectrogram& s, const std::vector<const Spectrogram*>& references, double fromHz,
                    double sampleRate, int slack = 2);

// ---- One long spectrum of a steady stretch: folded harmonics, bands, balance.

// A Kaiser window with beta 20: side lobes near -190 dB, so a full-scale tone's own
// leakage stays far below the -110 dB components the drive tests resolve. Its main lobe is
// about 13 bins wide.
std::vector<double> kaiserWindow (size_t n, double beta = 20.0);

constexpr int kMainLobeBins = 7; // half width of the Kaiser main lobe, rounded up

// A Kaiser-windowed power spectrum, scaled so that the bins of a tone's main lobe add up
// to its mean square (a sine of amplitude A: A^2 / 2). Entry k is frequency k * binHz.
// Levels are read as the power of a whole main lobe, so a tone reads the same wherever
// it falls between bins.
struct Spectrum
{
    std::vector<double> power; // per bin, linear
    double binHz = 1.0;

    size_t binOf (double hz) const;
    // The power of the main lobe centred on bin k, in dB re a full-scale sine.
    double lobeDb (size_t k) const;
    // The level of a tone near hz (its lobe's peak within a few bins), in dB re full scale.
    double levelDb (double hz) const;
};

// The spectrum of n samples of x from `from` (n a power of two).
Spectrum spectrum (const Signal& x, size_t from, size_t n, double sampleRate);

struct Component
{
    double db = -300.0; // relative to the fundamental
    double hz = 0.0;
};

// The strongest component of a steady tone at f0 that is not one of its harmonics (nor
// DC), between `lowHz` and `highHz`, relative to the fundamental. Everything a waveshaper
// folds back from above half the rate lands here; its own harmonics do not count.
Component strongestInharmonic (const Spectrum& s, double f0, double lowHz, double highHz);

// The strongest component of any kind between `lowHz` and `highHz`, in dB re full scale.
Component strongest (const Spectrum& s, double lowHz, double highHz);

// The level of harmonic h of a tone at f0 relative to the fundamental, in dB.
double harmonicDb (const Spectrum& s, double f0, int h);

// Third-octave band levels (base-two bands centred on 1 kHz x 2^(k/3)) from `fromHz` to
// `toHz`, as mean-square power in dB (a full-scale sine in one band reads -3 dB). Only
// bands whose upper edge lies below Nyquist count.
struct Band
{
    double centreHz;
    double db;
};
std::vector<Band> thirdOctaveBands (const Spectrum& s, double fromHz, double toHz);

// The largest difference between two sets of bands with the same centres, in dB.
double largestBandDifference (const std::vector<Band>& a, const std::vector<Band>& b);

// ---- Pitch.

// The mean frequency of a near-sinusoid over x[from, to), from its first and last
// upward zero crossings (interpolated between samples) and the cycles between them.
double meanFrequency (const Signal& x, int from, int to, double sampleRate);

// The pitch of a tone near f0 over time, in cents relative to f0, one value per `hop`
// samples: the signal is shifted down by f0 and low-passed (three moving averages, each
// as long as two periods of f0, which null the image at 2 f0), and the phase of what is
// left advances at the tone's deviation from f0. Stepped or gritty signals (Lo-Fi) keep
// their images far above the averages' passband, so they do not disturb the reading.
std::vector<double> pitchCents (const Signal& x, size_t from, size_t to, double f0, double sampleRate, int hop = 64);

struct Wobble
{
    double meanCents = 0.0;
    double rmsCents = 0.0;  // about the mean
    double peakCents = 0.0; // largest distance from the mean
};
Wobble wobbleOf (const std::vector<double>& cents);
} // namespace listen
