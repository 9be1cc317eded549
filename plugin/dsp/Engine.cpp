#include "dsp/Engine.h"

namespace dly
{
void Engine::prepare (double sr) { sampleRate = sr; set (Params {}, true); }
void Engine::set (const Params& p, bool) { params = p; }
void Engine::process (const float*, const float*, float* outL, float* outR, int n)
{
    for (int i = 0; i < n; ++i)
        outL[i] = outR[i] = 0.0f;
}
} // namespace dly
