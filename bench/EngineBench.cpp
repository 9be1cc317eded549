// Engine speed at 48 kHz in blocks of 256: ns per stereo frame and the real-time factor
// (seconds of audio processed per second of processing) as counters.
#include "Settings.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kNoiseBlocks = 64;

void runEngine (benchmark::State& state, const dly::Params& p)
{
    const auto inL = bench::noise (kBlock * kNoiseBlocks, 1);
    const auto inR = bench::noise (kBlock * kNoiseBlocks, 2);
    float outL[kBlock], outR[kBlock];
    static dly::Engine engine; // several MB of delay memory: not on the stack
    engine.prepare (kSampleRate);
    engine.set (p, true);

    int b = 0;
    for (auto _ : state)
    {
        const size_t at = (size_t) b * kBlock;
        b = (b + 1) % kNoiseBlocks;
        engine.set (p, false);
        engine.process (inL.data() + at, inR.data() + at, outL, outR, kBlock);
        benchmark::DoNotOptimize (outL);
        benchmark::DoNotOptimize (outR);
        benchmark::ClobberMemory();
    }

    const double frames = (double) state.iterations() * kBlock;
    state.SetItemsProcessed ((int64_t) frames);
    // kIsIterationInvariantRate | kInvert over frames gives seconds per frame; scaled to ns.
    state.counters["ns_per_frame"] = benchmark::Counter (frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (frames / kSampleRate, benchmark::Counter::kIsRate);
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
