#pragma once
// The engine settings the benchmark and the callgrind driver measure.
#include "dsp/Engine.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench
{
// The plug-in's defaults with the given character.
inline dly::Params defaults (int mode)
{
    dly::Params p;
    p.mode = mode;
    p.stereo = 1; // Ping-Pong
    p.timeMs = 375.0f;
    p.feedback = 0.4f;
    p.hpfHz = 120.0f;
    p.lpfHz = 9000.0f;
    p.drive = 0.15f;
    p.mod = 0.2f;
    return p;
}

// Every optional stage on: three heads, reverse, full diffusion, a fifth up, full modulation.
inline dly::Params heavy()
{
    dly::Params p = defaults (3);
    p.reverse = true;
    p.diffuse = 1.0f;
    p.pitchSt = 7.0f;
    p.mod = 1.0f;
    return p;
}

// Uniform noise in -0.5 ... 0.5 from a fixed seed, so every run processes the same audio.
inline std::vector<float> noise (int n, uint32_t seed)
{
    std::vector<float> out ((size_t) n);
    for (float& s : out)
    {
        seed = 1664525u * seed + 1013904223u;
        s = (float) (seed >> 8) / 16777216.0f - 0.5f;
    }
    return out;
}
} // namespace bench
