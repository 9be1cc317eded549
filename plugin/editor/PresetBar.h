#pragma once
// The preset strip in the editor's header: category and name of the current
// preset, arrows to step through the bank, a grouped menu in the middle.
// Message thread only.

#include "Presets.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace presets
{
class PresetBar : public juce::Component,
                  public juce::SettableTooltipClient,
                  public juce::Timer
{
public:
    PresetBar (Bank& bank, juce::Colour accent);
    ~PresetBar() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // The grouped menu of every preset, the current one ticked.
    juce::PopupMenu buildMenu() const;

    Bank& bank;
    juce::Colour accent;
    bool hover = false;
    bool edited = false;
    bool menuOpen = false;
    int shownIndex = -2;

private:
    void loadFromBar (int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace presets
