#include "TailWatch.h"

#include <cmath>

TailWatch::TailWatch (juce::AudioProcessor& p) : processor (p)
{
    if (p.wrapperType == juce::AudioProcessor::wrapperType_VST3 || p.wrapperType == juce::AudioProcessor::wrapperType_AudioUnit)
        startTimer (250);
}

bool TailWatch::differ (double a, double b)
{
    if (std::isinf (a) || std::isinf (b))
        return std::isinf (a) != std::isinf (b);
    // A twentieth of a second, or two percent of longer tails: hosts are not told about
    // every step of a knob's travel.
    return std::abs (a - b) > std::max (0.05, 0.02 * std::max (a, b));
}

void TailWatch::check()
{
    const double now = processor.getTailLengthSeconds();
    if (std::isnan (announced))
        announced = now; // the host asks for the first one itself
    if (! differ (now, announced))
        return;
    announced = now;
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails {});
}
