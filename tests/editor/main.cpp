// Editor tests run with JUCE's GUI initialised, as inside a host.
#include "../PrivateDataHome.h"
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "BareDisplay.h"

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const PrivateDataHome dataHome;
    createWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
