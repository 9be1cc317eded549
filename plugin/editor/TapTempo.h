#pragma once
// Tap tempo: the delay time set by tapping its rhythm (a click on the status window, or
// T). The interval is the average of the last four between taps; a pause of two seconds
// starts a new series. Plain logic on times in milliseconds, so every rule can be
// checked without a window or a clock.

#include "Parameters.h"

#include <array>
#include <optional>

namespace editor
{
class TapTempo
{
public:
    static constexpr double kRestartMs = 2000.0; // a longer pause starts a new series
    static constexpr int kAveraged = 4;           // intervals averaged

    // A tap at `nowMs` (any clock in milliseconds). Returns the average interval so far,
    // once there is one.
    std::optional<double> tap (double nowMs);

    // Whether a series is open at `nowMs`: its last tap less than two seconds ago.
    bool running (double nowMs) const { return count > 0 && nowMs - times[(size_t) ((count - 1) % kKept)] < kRestartMs; }
    int taps() const { return count; }

private:
    static constexpr int kKept = kAveraged + 1;
    std::array<double, kKept> times {};
    int count = 0; // taps in this series
};

// What a tapped interval sets: with Sync off, Time (ms), held to its range; with Sync
// on, the division whose played time at `bpm` is closest to the interval (by ratio, as
// the ear hears it; of divisions the engine plays alike, the shortest).
struct TapTarget
{
    ParamIndex param;
    float value; // in the parameter's own units
};
TapTarget tapTarget (double intervalMs, bool sync, float bpm);
} // namespace editor
