/*
 * Keeps recent tap times in a ring to average their spacing, then maps an interval to a parameter
 * and value; the two steps share no state.
 */
#include "editor/TapTempo.h"

#include "dsp/Engine.h"

#include <algorithm>
#include <cmath>

namespace editor
{
std::optional<double> TapTempo::tap (double nowMs)
{
    if (! running (nowMs))
        count = 0;
    times[(size_t) (count % kKept)] = nowMs;
    ++count;
    const int intervals = std::min (count - 1, kAveraged);
    if (intervals == 0)
        return std::nullopt;
    // Gaps between the end taps cancel out, so two times suffice: at count 7, slot (7 - 1 - 4) % 5
    // = 2 holds the third tap.
    const double first = times[(size_t) ((count - 1 - intervals) % kKept)];
    return (nowMs - first) / intervals;
}

TapTarget tapTarget (double intervalMs, bool sync, float bpm)
{
    const auto& range = kParams[(size_t) pTimeMs];
    if (! sync)
        return { pTimeMs, (float) std::clamp (intervalMs, (double) range.start, (double) range.end) };

    const double longest = dly::kLongestDelaySeconds * 1000.0;
    int best = 0;
    double bestDistance = 0.0;
    for (int i = 0; i < (int) kDivs.size(); ++i)
    {
        const double played = std::min (longest, kDivs[(size_t) i].beats * 60000.0 / bpm);
        // Half and double are equally far; the floor avoids dividing by zero.
        const double distance = std::abs (std::log (played / std::max (intervalMs, 1e-3)));
        if (i == 0 || distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return { pTimeDiv, (float) best };
}
} // namespace editor
