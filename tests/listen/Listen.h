#pragma once
// Listening helpers for the tests: a tone goes in, a property of what comes out is
// measured. Plain C++ on float vectors, no JUCE, so engine and processor tests share it.
#include <vector>

namespace listen
{
using Signal = std::vector<float>;

// A sine of `hz` at peak `level`, faded in over `fadeIn` samples with a raised cosine so
// its own start adds nothing above the tone.
Signal tone (double hz, double sampleRate, int n, float level, int fadeIn = 0);

// Short-time power spectra of x[from, to): Hann frames of `frame` samples (a power of
// two) every `hop` samples.
struct Spectrogram
{
    int frame = 0;
    std::vector<std::vector<double>> power; // frames x (frame / 2 + 1) bins
};
Spectrogram spectrogram (const Signal& x, int from, int to, int frame = 1024, int hop = 256);

// The mean total power of one frame: for a steady tone, its level in the units that
// excessAbove() reports.
double meanFramePower (const Spectrogram& s);

// The largest power, over the frames of `s`, that its bins at or above `fromHz` carry
// beyond the most any reference shows near that frequency (within `slack` bins) in any
// of its frames. A click spreads over every bin; tones and their steady products stay
// in the bins the references already fill, so only the click counts.
double excessAbove (const Spectrogram& s, const std::vector<const Spectrogram*>& references, double fromHz,
                    double sampleRate, int slack = 2);

double powerDb (double ratio);

// The mean frequency of a near-sinusoid over x[from, to), from its first and last
// upward zero crossings (interpolated between samples) and the cycles between them.
double meanFrequency (const Signal& x, int from, int to, double sampleRate);

double cents (double hz, double referenceHz);
} // namespace listen
