#pragma once
// What the editor does with presets: loading a factory preset, a user preset or a
// dropped file (each load one undo step), and the user's preset files (Save, Save
// As, Rename, Delete, Import, Export, opening the presets folder) with the dialogs,
// file browsers and notices they need, all drawn on the panel. The files themselves
// are the plug-in's business (UserPresets.h); a failure of any kind ends in one line
// of notice and changes nothing else. Message thread only.

#include "PluginProcessor.h"
#include "UserPresets.h"
#include "editor/Dialogs.h"

class PresetActions : private juce::AsyncUpdater
{
public:
    PresetActions (DelayProcessor&, juce::Component& panel, dialogs::Notice&);
    ~PresetActions() override;

    // Reads the presets folder again, and returns what it holds.
    const presets::UserListing& refresh();
    const presets::UserListing& listing() const { return users; }

    // The factory presets, then the user presets of the last listing: how the bar's
    // arrows walk. The loaded preset's place in it, or -1.
    int walkSize() const;
    int walkPosition() const;
    void loadAt (int position);

    void loadFactory (int index);
    void loadUser (const presets::UserEntry&);
    // A preset file dropped on the editor: loads it, then offers to add it to the presets.
    void loadDropped (const juce::File&);

    void save();
    void saveAs();
    void rename();
    void remove();
    void importFile();
    void exportFile();
    void openFolder();

    // The loaded preset, when it is a user preset of the last listing.
    const presets::UserEntry* loadedEntry() const;

    dialogs::PanelDialog* currentDialog() const { return dialog.get(); }

    juce::File root;                                            // the presets folder
    std::function<bool (const juce::File&)> openInFileManager; // how the folder is shown
    juce::File chooserFolder;                                   // where Import and Export begin

private:
    void show (std::unique_ptr<dialogs::PanelDialog>);
    void closeDialog();
    void note (const juce::String&);
    void handleAsyncUpdate() override { retired.clear(); }

    // Saves a new preset file; asks before replacing one of the same name.
    void saveNew (const presets::UserPreset&, std::function<void (const presets::FileResult&)> done);
    // Puts a preset file's content into the presets folder and loads it from there.
    void import (const presets::UserPreset&, bool load);
    void chooseFile (bool saving, const juce::String& title, const juce::String& action,
                     std::function<void (const juce::File&)> chosen);
    void loadRead (const presets::UserPreset&, presets::Loaded::Source, const juce::File&);
    // The loaded user preset as the folder holds it now; otherwise a notice says why
    // it cannot be renamed or deleted.
    const presets::UserEntry* loadedUserPreset (const char* whatWillBeDone);

    DelayProcessor& processor;
    juce::Component& panel;
    dialogs::Notice& notice;
    presets::UserListing users;
    std::unique_ptr<dialogs::PanelDialog> dialog;
    std::vector<std::unique_ptr<dialogs::PanelDialog>> retired; // closed from their own buttons
};
