#pragma once
// STUB: replaced by the full engine. Interface only.
#include <cstdint>
#include <vector>

namespace dly
{
struct Params
{
    int32_t mode = 0;
    int32_t stereo = 0;
    float timeMs = 375.0f;
    float feedback = 0.4f;
    float offset = 0.0f;
    float hpfHz = 120.0f;
    float lpfHz = 9000.0f;
    float drive = 0.15f;
    float pan = 0.0f;
    float mod = 0.2f;
    float pitchSt = 0.0f;
    float diffuse = 0.0f;
    bool reverse = false;
    bool hold = false;
};

class Engine
{
public:
    void prepare (double sampleRate);
    void set (const Params& p, bool snap);
    void process (const float* inL, const float* inR, float* outL, float* outR, int n);

    double sampleRate = 48000.0;
    Params params;
};
} // namespace dly
