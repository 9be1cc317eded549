#pragma once
// The preset strip in the editor's header: where the settings came from (a factory
// preset's category and name, a user preset's folder and name, a file's name) and
// "EDITED" once they were changed; arrows that walk the factory presets and then the
// user presets; in the middle a menu of all of them with the user preset commands.
// Message thread only.

#include "editor/PresetActions.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace presets
{
class PresetBar : public juce::Component,
                  public juce::SettableTooltipClient,
                  public juce::Timer
{
public:
    PresetBar (DelayProcessor&, PresetActions&, juce::Colour accent);
    ~PresetBar() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // The menu: the commands, the factory presets by category, then the user presets
    // (a submenu per folder); the loaded one ticked. Reads the presets folder again.
    juce::PopupMenu buildMenu();
    // Carries out what the menu item with this ID stands for.
    void choose (int itemId);

    // Menu item IDs: factory presets from 1, user presets from kUserItems, commands.
    static constexpr int kUserItems = 1000;
    enum Command { save = 100001, saveAs, rename, remove, importFile, exportFile, openFolder };

    // The two lines the bar shows: category (or folder, or source) and name.
    juce::String categoryLine() const;
    juce::String nameLine() const;
    // A category line as it fits `width` in `font`: a long folder gives way to its
    // end, "EDITED" stays in sight.
    static juce::String fitCategoryLine (const juce::String& line, const juce::Font&, float width);

    DelayProcessor& processor;
    PresetActions& actions;
    juce::Colour accent;
    bool hover = false;
    bool edited = false;
    bool menuOpen = false;

private:
    juce::String shownKey; // what was shown last, so a change from elsewhere repaints

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace presets
