#pragma once
// How long the repeats sound after the input stops, worked out from the settings alone:
// what hosts are told (the time a bounce or a freeze must run on) and what decides when
// the engine may rest. Plain arithmetic on the snapshot, no audio: a few hundred
// operations, no allocation, safe on any thread.
#include "dsp/Engine.h"

namespace dly
{
// The tail ends where the output stays below this level relative to a full-scale input.
inline constexpr double kTailFloorDb = -120.0;

// The seconds from the moment the input stops until the output stays below kTailFloorDb,
// for a full-scale input that played long enough to fill the loop. `outputGain` is the
// largest gain from the engine's output to the plug-in's (mix, width, gain match, output
// level; 0 when no repeat reaches the output). Never shorter than what plays, as long as
// the settings stay; infinity when the repeats do not die away (hold, or a loop gain of
// one or more).
double tailSeconds (const Params& p, double sampleRate, double outputGain);

// The longest one repeat can take to come round the loop once, in seconds (the line's
// delay with its modulation, the reverse and pitch windows, the diffusion): once the
// engine's output has been silent for this long, nothing is left in the loop to sound.
double longestPassSeconds (const Params& p, double sampleRate);
} // namespace dly
