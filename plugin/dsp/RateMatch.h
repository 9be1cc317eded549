#pragma once
// 48 kHz is the reference sound. Everything the engine does per sample is turned here
// into what gives the same result in time at another rate, and the repeat path's filters
// into designs whose responses match the 48 kHz ones up to 10 kHz. At 48 kHz every value
// is exactly the engine's own constant or design, so its output there does not change.
namespace dly
{
struct Svf;

constexpr double kReferenceRate = 48000.0;

// A per-sample smoothing coefficient c of x <- x + (target - x) c at 48 kHz, as the
// coefficient with the same time constant at `sampleRate`.
float smoothingAt (float coeffAt48k, double sampleRate);

// A length of `samplesAt48k` samples at 48 kHz, as samples at `sampleRate` (the same time).
float samplesAt (float samplesAt48k, double sampleRate);

// The engine's per-sample constants at a rate.
struct RateConstants
{
    float lofiHold;         // samples between Lo-Fi's held values (3 at 48 kHz)
    float driftSmoothing;   // the random drift's smoothing (0.0008)
    float holdFade;         // the hold amount's smoothing (0.002)
    float reverseMinWindow; // the shortest reverse window, in samples (64)
    float duckSmoothing;    // the processor's ducking gain smoothing (0.003)
};

RateConstants rateConstants (double sampleRate);

// A state-variable filter design: its tangent and damping, and how much of the high-pass
// output joins the low-pass one (low + highMix x high). Above 48 kHz a small highMix
// places a pair of zeros that imitates the 48 kHz design's own at 24 kHz. Zero for
// high-passes and at 48 kHz and below (see mixesHighPass).
struct SvfDesign
{
    float g = 0.0f;
    float k = 1.4142135f;
    float highMix = 0.0f;
};

// Designs matching the 48 kHz designs of dly::Svf::design (cutoff held below 0.45 x
// 48 kHz, then prewarped) at any rate: exactly them at 48 kHz; within 1 dB of their
// magnitude response up to 10 kHz from 44.1 to 192 kHz (0.53 dB at worst at 44.1 kHz,
// 0.15 dB above 48 kHz); below 44.1 kHz
// the plain prewarped design at that rate. All stable, never more than 0.1 dB above unity.
// Closed forms: a few tangents and a 2 x 2 solve, cheap enough for every block.
SvfDesign lowPassAt (float cutoffHz, float damping, double sampleRate);
SvfDesign highPassAt (float cutoffHz, float damping, double sampleRate);

// Whether low-pass designs at this rate mix in some of the high-pass output.
inline bool mixesHighPass (double sampleRate) { return sampleRate > kReferenceRate; }

// Sets a filter's coefficients from a design as Svf::design does (leaving its states).
void applyDesign (Svf& f, const SvfDesign& d);
} // namespace dly
