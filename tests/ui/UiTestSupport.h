/*
 * Gives the UI tests what they need to run without a host or a window: an image to paint into, a
 * way to judge the result by counting pixels, and a processor whose only job is to own a parameter
 * tree. Painting tests draw on the canvas and count colours, while widget tests bind to the tree
 * and watch its parameters.
 */
#pragma once

#include <gtest/gtest.h>

#include "uikit/UiKit.h"

namespace uitest
{
// Offscreen canvas: transparent ARGB, software rendered, no display needed.
inline juce::Image canvas (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

// Visits the pixels one by one, so the result lies between 0 and width times height; an image
// without pixels gives 0.
inline int countPixels (const juce::Image& image, std::function<bool (juce::Colour)> predicate)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += predicate (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

// A host-free processor carrying a parameter tree like the plug-in's, for
// binding widgets to.
class TreeOwner : public juce::AudioProcessor
{
public:
    TreeOwner() : state (*this, nullptr, "STATE", layout()) {}
    explicit TreeOwner (juce::AudioProcessorValueTreeState::ParameterLayout l) : state (*this, nullptr, "STATE", std::move (l)) {}

    // Static, because the constructor calls it before the members exist. Tests rely on the
    // defaults: mode starts at index 1, pan at 0 and feedback at 35.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                             juce::StringArray { "Digital", "Tape", "Analog", "Multi-Head", "Lo-Fi" }, 1));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "pan", 1 }, "Pan",
                                                            juce::NormalisableRange<float> (-100.0f, 100.0f), 0.0f));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "feedback", 1 }, "Feedback",
                                                            juce::NormalisableRange<float> (0.0f, 110.0f), 35.0f));
        return l;
    }

    const juce::String getName() const override { return "tree"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Widgets bind to this tree, so a test declares the owner before them; locals are destroyed in
    // reverse order and the widgets let go first.
    juce::AudioProcessorValueTreeState state;
};
} // namespace uitest
