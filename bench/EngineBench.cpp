// Engine speed at 48 kHz in blocks of 256: ns of thread CPU time per stereo frame and the
// real-time factor (seconds of audio processed per second of CPU) as counters.
#include "Settings.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kNoiseBlocks = 64;

double threadCpuNs()
{
    timespec t;
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
}

void runEngine (benchmark::State& state, const dly::Params& p)
{
    const auto inL = bench::noise (kBlock * kNoiseBlocks, 1);
    const auto inR = bench::noise (kBlock * kNoiseBlocks, 2);
    float outL[kBlock], outR[kBlock];
    static dly::Engine engine; // several MB of delay memory: not on the stack
    engine.prepare (kSampleRate);
    engine.set (p, true);

    int b = 0;
    double cpuNs = 0.0;
    for (auto _ : state)
    {
        const size_t at = (size_t) b * kBlock;
        b = (b + 1) % kNoiseBlocks;
        const double started = threadCpuNs();
        engine.set (p, false);
        engine.process (inL.data() + at, inR.data() + at, outL, outR, kBlock);
        cpuNs += threadCpuNs() - started;
        benchmark::DoNotOptimize (outL);
        benchmark::DoNotOptimize (outR);
        benchmark::ClobberMemory();
    }

    const double frames = (double) state.iterations() * kBlock;
    state.SetItemsProcessed ((int64_t) frames);
    state.counters["ns_per_frame"] = cpuNs / frames;
    state.counters["realtime_x"] = frames / kSampleRate / (cpuNs * 1e-9);
}

void BM_Digital (benchmark::State& s) { runEngine (s, bench::defaults (0)); }
void BM_Tape (benchmark::State& s) { runEngine (s, bench::defaults (1)); }
void BM_Analog (benchmark::State& s) { runEngine (s, bench::defaults (2)); }
void BM_MultiHead (benchmark::State& s) { runEngine (s, bench::defaults (3)); }
void BM_LoFi (benchmark::State& s) { runEngine (s, bench::defaults (4)); }
void BM_Heavy (benchmark::State& s) { runEngine (s, bench::heavy()); }
} // namespace

BENCHMARK (BM_Digital);
BENCHMARK (BM_Tape);
BENCHMARK (BM_Analog);
BENCHMARK (BM_MultiHead);
BENCHMARK (BM_LoFi);
BENCHMARK (BM_Heavy);

BENCHMARK_MAIN();
