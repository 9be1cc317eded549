// What the editor costs: a full paint of the panel at 1x and 2x, and one idle timer
// tick (status, meters, echo map) with the repaints it causes, from which the CPU
// share of an idle editor at 30 ticks a second follows.
#include "editor/PluginEditor.h"
#include <benchmark/benchmark.h>

namespace
{
struct Fixture
{
    DelayProcessor processor;
    DelayEditor editor { processor };
    Fixture()
    {
        processor.inputLevelDb = -12.0f;
        processor.outputLevelDb = -10.0f;
        processor.wetLevelDb = -18.0f;
        editor.timerCallback();
    }
};

void paintAt (benchmark::State& state, float scale)
{
    Fixture f;
    juce::Image image (juce::Image::ARGB, (int) (1112 * scale), (int) (560 * scale), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        f.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}

void BM_EditorPaint1x (benchmark::State& state) { paintAt (state, 1.0f); }
void BM_EditorPaint2x (benchmark::State& state) { paintAt (state, 2.0f); }

// One tick with nothing changing: the timer's own work plus painting what it marks
// dirty every time (echo map and both meters), each into its own image.
void BM_IdleTick (benchmark::State& state)
{
    Fixture f;
    auto& e = f.editor;
    juce::Image map (juce::Image::ARGB, e.echoMap.getWidth(), e.echoMap.getHeight(), true);
    juce::Image meter (juce::Image::ARGB, e.inMeter.getWidth(), e.inMeter.getHeight(), true);
    for (auto _ : state)
    {
        e.timerCallback();
        {
            juce::Graphics g (map);
            e.echoMap.paintEntireComponent (g, true);
        }
        for (auto* m : { &e.inMeter, &e.outMeter })
        {
            juce::Graphics g (meter);
            m->paintEntireComponent (g, true);
        }
    }
    // Share of one core at 30 ticks a second: 30 x seconds per tick.
    state.counters["core_share_at_30Hz_percent"] = benchmark::Counter (
        (double) state.iterations() / 3000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EchoMapPaint (benchmark::State& state)
{
    Fixture f;
    auto& e = f.editor;
    juce::Image map (juce::Image::ARGB, e.echoMap.getWidth(), e.echoMap.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (map);
        e.echoMap.paintEntireComponent (g, true);
    }
}

void BM_MeterPaint (benchmark::State& state)
{
    Fixture f;
    auto& e = f.editor;
    juce::Image meter (juce::Image::ARGB, e.inMeter.getWidth(), e.inMeter.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (meter);
        e.inMeter.paintEntireComponent (g, true);
    }
}
} // namespace

BENCHMARK (BM_EditorPaint1x)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorPaint2x)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_IdleTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EchoMapPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MeterPaint)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
