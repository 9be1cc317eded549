// The tests run with JUCE's message manager alive, as inside a host.
#include "../PrivateDataHome.h"
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const PrivateDataHome dataHome;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
