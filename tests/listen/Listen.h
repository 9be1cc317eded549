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

double powerDb (double ratio);

// The mean frequency of a near-sinusoid over x[from, to), from its first and last
// upward zero crossings (interpolated between samples) and the cycles between them.
double meanFrequency (const Signal& x, int from, int to, double sampleRate);

double cents (double hz, double referenceHz);
} // namespace listen
