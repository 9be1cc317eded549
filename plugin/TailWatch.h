#pragma once
// Tells the host when the tail changes: the repeats' length follows the delay time, the
// feedback, the tone and the creative stages, so a host that asked once would keep a
// length the settings no longer have. A timer on the message thread compares the tail
// with the one last announced and calls updateHostDisplay() when it has changed by more
// than a little (or become infinite, or finite again). The audio thread is not involved.
//
// JUCE 7.0.5's VST3 wrapper reads the tail live whenever the host asks (getTailSamples:
// the seconds times the rate, kInfiniteTail for infinity), but has no message for a
// change (VST3 has no restart flag for it), so a VST3 host learns of it at its next
// question; wrappers that pass the change on get it at once.

#include <juce_audio_processors/juce_audio_processors.h>
#include <limits>

class TailWatch : private juce::Timer
{
public:
    // Runs only where a host can be told: VST3 and Audio Unit instances.
    explicit TailWatch (juce::AudioProcessor& processor);
    ~TailWatch() override { stopTimer(); }

    // Compares and announces; the timer calls it. Message thread.
    void check();

    // Whether two tails differ enough to tell the host.
    static bool differ (double a, double b);

private:
    void timerCallback() override { check(); }

    juce::AudioProcessor& processor;
    double announced = std::numeric_limits<double>::quiet_NaN();
};
