// Resident memory one instance adds at a sample rate, against the delay memory
// the engine is specified to hold, and the time to construct and prepare it.
// Usage: kavro_footprint SAMPLE-RATE (one rate per process, so no freed memory is reused)
#include "PluginProcessor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace
{
double residentMiB()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * 4096.0 / (1024.0 * 1024.0);
}

size_t pow2AtLeast (double x)
{
    size_t n = 1;
    while ((double) n < x)
        n *= 2;
    return n;
}

// What the engine's buffers hold by their sizing rules, in MiB.
double specifiedDelayMiB (double sr)
{
    const size_t line = pow2AtLeast (std::floor (sr * (double) 9.6f) + 72);
    const size_t pitch = pow2AtLeast (std::floor ((float) (sr * 0.05)) + 24);
    const size_t rev = pow2AtLeast (std::floor (sr * 4.5) + 8);
    const size_t diff = pow2AtLeast (std::floor (0.03 * sr) + 8);
    return (double) (2 * (line + pitch + rev) + 8 * diff) * sizeof (float) / (1024.0 * 1024.0);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    { DelayProcessor warmUp; } // JUCE's one-off set-up, without the delay memory

    {
        const double sr = argc > 1 ? std::atof (argv[1]) : 48000.0;
        const double before = residentMiB();
        const auto t0 = std::chrono::steady_clock::now();
        auto p = std::make_unique<DelayProcessor>();
        const auto t1 = std::chrono::steady_clock::now();
        p->prepareToPlay (sr, 512);
        const auto t2 = std::chrono::steady_clock::now();
        const double after = residentMiB();
        std::printf ("%.0f Hz: resident +%.2f MiB (delay memory %.2f MiB, other %.2f MiB); construct %.2f ms, prepare %.2f ms\n",
                     sr, after - before, specifiedDelayMiB (sr), after - before - specifiedDelayMiB (sr),
                     std::chrono::duration<double, std::milli> (t1 - t0).count(),
                     std::chrono::duration<double, std::milli> (t2 - t1).count());
    }
    return 0;
}
