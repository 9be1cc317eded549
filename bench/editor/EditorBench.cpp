// What the editor costs at the sizes a user picks (75, 100 and 200 %):
// a full repaint of the panel, and one timer tick with the repaint it causes, idle
// (nothing changes) and playing (the echo glow and both meters move every tick),
// from which the share of a core at 30 ticks a second follows. The argument is the
// size in percent.
#include "EditorRig.h"
#include <benchmark/benchmark.h>

namespace
{
void BM_FullPaint (benchmark::State& state)
{
    editorbench::Rig rig ((int) state.range (0));
    for (auto _ : state)
        rig.fullPaint();
}

// On a screen of twice the pixel density (a host scale factor of 2) at 100 %.
void BM_FullPaintHiDpi (benchmark::State& state)
{
    editorbench::Rig rig (100, 2.0f);
    for (auto _ : state)
        rig.fullPaint();
}

void ticks (benchmark::State& state, bool playing)
{
    editorbench::Rig rig ((int) state.range (0));
    for (auto _ : state)
        rig.tick (playing);
    // Share of one core at 30 ticks a second: 30 x seconds per tick.
    state.counters["core_share_at_30Hz_percent"] = benchmark::Counter (
        (double) state.iterations() / 3000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_IdleTick (benchmark::State& state) { ticks (state, false); }
void BM_PlayingTick (benchmark::State& state) { ticks (state, true); }
} // namespace

BENCHMARK (BM_FullPaint)->Arg (75)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FullPaintHiDpi)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_IdleTick)->Arg (75)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlayingTick)->Arg (75)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
