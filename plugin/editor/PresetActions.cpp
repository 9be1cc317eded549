/*
 * Carries out the preset commands of the editor. Loads go through processor.history.perform to
 * processor.bank, while saves capture the bank's settings, write a file and then hand the bank an
 * updated Loaded record naming that file. Questions don't block: a method builds a dialog, hands
 * it to show() and returns, and the work goes on later in the lambda of whichever button is
 * clicked, so those lambdas keep copies of what they need. One dialog is current at a time, and a
 * closed one is kept until its own callback has finished. The users listing is a cache that
 * refresh() replaces, which ends the life of pointers into it.
 */
#include "editor/PresetActions.h"

namespace
{
juce::String quoted (const juce::String& s) { return "'" + s + "'"; }

using Source = presets::Loaded::Source;

// A file browser for preset files inside a panel dialog; a double click picks the file.
class FileChoice : public juce::Component, private juce::FileBrowserListener
{
public:
    // The browser is given the address of filter, so filter must be constructed first; the member
    // order below sees to that. In save mode start may name a file that doesn't exist yet, which
    // puts its name in the name box.
    FileChoice (bool saving, const juce::File& start)
        : filter ("*" + juce::String (presets::kFileExtension), "*", "KAVRO Delay presets"),
          browser ((saving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                       | juce::FileBrowserComponent::canSelectFiles,
                   start, &filter, nullptr)
    {
        browser.addListener (this);
        addAndMakeVisible (browser);
    }

    ~FileChoice() override { browser.removeListener (this); }

    void resized() override { browser.setBounds (getLocalBounds()); }

    // In save mode a name typed without the preset extension gets it here, so the later test for
    // an existing file looks at the path that will really be written. An empty File is passed on
    // unchanged, which lets the caller tell that nothing was chosen.
    juce::File chosen() const
    {
        auto f = browser.getSelectedFile (0);
        if (browser.isSaveMode() && f != juce::File() && ! f.hasFileExtension (presets::kFileExtension))
            f = f.withFileExtension (presets::kFileExtension);
        return f;
    }

    // chooseFile() sets this to the same function its action button runs, so both ways of choosing
    // share one set of checks.
    std::function<void()> onDoubleClick;
    // Declared before browser, which holds a pointer to it: members are destroyed in reverse
    // order, so the filter outlives its user.
    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;

private:
    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    // The callback may close the dialog that owns this component. That works because closeDialog()
    // sets the dialog aside instead of deleting it, so the component still exists when the call
    // returns.
    void fileDoubleClicked (const juce::File&) override
    {
        if (onDoubleClick)
            onDoubleClick();
    }
    void browserRootChanged (const juce::File&) override {}
};
} // namespace

// The users listing starts empty, so until the first refresh() the walk covers the factory presets
// alone.
PresetActions::PresetActions (DelayProcessor& p, juce::Component& panelToUse, dialogs::Notice& n)
    : root (presets::userPresetFolder()),
      openInFileManager ([] (const juce::File& folder) { return folder.startAsProcess(); }),
      chooserFolder (juce::File::getSpecialLocation (juce::File::userHomeDirectory)),
      processor (p),
      panel (panelToUse),
      notice (n)
{
}

PresetActions::~PresetActions()
{
    // An update still queued by closeDialog() must not reach a destroyed object. The dialogs
    // waiting in retired are then freed with the member itself.
    cancelPendingUpdate();
    if (dialog != nullptr)
        panel.removeChildComponent (dialog.get());
}

// Assigning the new listing invalidates every UserEntry pointer or reference taken from the old
// one. Copy an entry that has to last beyond the next refresh, as rename() and remove() do.
const presets::UserListing& PresetActions::refresh()
{
    users = presets::listUserPresets (root);
    return users;
}

int PresetActions::walkSize() const
{
    return processor.bank.size() + (int) users.presets.size();
}

// The result points into users.presets: walkPosition() subtracts the start of that vector from it
// and the menu compares addresses with it. It is null when the loaded preset isn't a user preset
// or the last listing doesn't hold it.
const presets::UserEntry* PresetActions::loadedEntry() const
{
    const auto l = processor.bank.loaded();
    if (l.source != Source::user)
        return nullptr;
    // The file is tried first. Folder and name serve when no file is recorded or the listing
    // doesn't have it.
    if (l.file != juce::File())
        if (const auto* e = users.findFile (l.file))
            return e;
    return users.find (l.folder, l.name);
}

// User entries are numbered after the factory presets. With 20 factory presets, the third user
// entry has offset 2 and so position 22. A dropped file, no preset at all, or a user preset
// missing from the listing gives -1.
int PresetActions::walkPosition() const
{
    const auto l = processor.bank.loaded();
    if (l.source == Source::factory)
        return l.index;
    if (const auto* e = loadedEntry())
        return processor.bank.size() + (int) (e - users.presets.data());
    return -1;
}

// The reverse of walkPosition(): with 20 factory presets, position 22 loads users.presets[2]. A
// negative position takes the first branch and is turned away by the range check in loadFactory();
// one past the end does nothing.
void PresetActions::loadAt (int position)
{
    if (position < processor.bank.size())
        loadFactory (position);
    else if (position - processor.bank.size() < (int) users.presets.size())
        loadUser (users.presets[(size_t) (position - processor.bank.size())]);
}

void PresetActions::loadFactory (int index)
{
    if (! juce::isPositiveAndBelow (index, processor.bank.size()))
        return;
    processor.history.perform ([this, index] { processor.bank.load (index); });
}

void PresetActions::loadRead (const presets::UserPreset& preset, Source source, const juce::File& file)
{
    // The lambda refers to the caller's arguments instead of copying them, so perform has to run
    // it before returning.
    processor.history.perform ([&] { processor.bank.load (preset, source, file); });
}

// The file is read anew at every load, so changes made on disk since the listing count. If reading
// fails, the bank and the undo history aren't touched.
void PresetActions::loadUser (const presets::UserEntry& entry)
{
    const auto read = presets::readPresetFile (entry.file);
    if (! read.ok())
    {
        note (quoted (entry.name) + " cannot be loaded: its file " + read.error);
        return;
    }
    // A copy, because read is const and the folder has to be replaced.
    auto preset = read.preset;
    preset.folder = entry.folder; // where it lies, whatever the file says
    loadRead (preset, Source::user, entry.file);
}

void PresetActions::loadDropped (const juce::File& file)
{
    const auto read = presets::readPresetFile (file);
    if (! read.ok())
    {
        note (quoted (file.getFileName()) + " " + read.error);
        return;
    }
    // The sound changes before the question is asked, so "Not now" leaves the dropped preset
    // loaded with the file as its source.
    loadRead (read.preset, Source::file, file);

    auto d = std::make_unique<dialogs::PanelDialog> ("Add to your presets?",
                                                     quoted (read.preset.name) + " is loaded from " + quoted (file.getFileName())
                                                         + ". Keep a copy among your presets?");
    const auto preset = read.preset;
    // The dialog has to close before import() runs: import() may show the replace question, and a
    // closeDialog() after it would shut that one instead. Passing false keeps import() from
    // loading the same content again.
    d->addButton ("Add", [this, preset] { closeDialog(); import (preset, false); });
    d->addButton ("Not now", [this] { closeDialog(); }, true);
    show (std::move (d));
}

// Writes over the loaded user preset without asking. With any other source there is no file of the
// user's to write over, so it becomes Save As.
void PresetActions::save()
{
    const auto l = processor.bank.loaded();
    if (l.source != Source::user)
    {
        saveAs();
        return;
    }
    const auto target = l.file != juce::File() ? l.file : presets::presetFileIn (root, l.folder, l.name);
    // Has to be read before the write, which creates the file; afterwards the two messages below
    // could not be told apart.
    const bool wasThere = target.existsAsFile();
    const auto result = presets::writePresetFile (processor.bank.capture (l.name, l.folder), target);
    if (! result.ok())
    {
        note (result.error);
        return;
    }
    // Starting from a copy keeps source, name and folder. The old snapshot and the edited flag are
    // dropped because the file now holds the current settings.
    auto now = l;
    now.file = target;
    now.snapshot.clear();
    now.edited = false;
    processor.bank.setLoaded (now);
    note (wasThere ? "Saved " + quoted (l.name)
                   : "Saved " + quoted (l.name) + ": its file had gone from the presets folder and is back");
}

// Calls done with the outcome, be it success or failure, but not at all if the user cancels the
// replacement. As done may run long after this method has returned, it must not hold references to
// its creator's locals.
void PresetActions::saveNew (const presets::UserPreset& preset, std::function<void (const presets::FileResult&)> done)
{
    // The first attempt refuses to overwrite. Trying and then looking at existed, instead of
    // testing for the file beforehand, also covers a file that appeared in between.
    auto result = presets::savePreset (root, preset, false);
    if (! result.existed)
    {
        done (result);
        return;
    }
    // There already (or saved by another instance a moment ago): replace only if asked to.
    auto d = std::make_unique<dialogs::PanelDialog> ("Replace preset?",
                                                     result.error + ". Replace it with these settings?");
    d->addButton ("Replace", [this, preset, done]
                  {
                      closeDialog();
                      done (presets::savePreset (root, preset, true));
                  });
    d->addButton ("Cancel", [this] { closeDialog(); }, true);
    show (std::move (d));
}

void PresetActions::saveAs()
{
    // Brings users.folders up to date before it is offered as the list of folders.
    refresh();
    const auto l = processor.bank.loaded();
    const auto suggested = l.source == Source::factory ? processor.bank.presets[(size_t) l.index].name : l.name;

    auto d = std::make_unique<dialogs::PanelDialog> ("Save preset", "Save the current settings as a preset of your own.");
    auto& name = d->addTextField ("Name", suggested);
    auto& folder = d->addChoiceField ("Folder (empty for none)", l.source == Source::user ? l.folder : juce::String(),
                                      users.folders);
    // Ownership moves to show() below, so the lambda needs a plain pointer. The dialog also owns
    // the two fields and the button that holds this lambda, so they are all there when it runs.
    auto* dialogPtr = d.get();
    d->addButton ("Save", [this, dialogPtr, &name, &folder]
                  {
                      const auto presetName = presets::cleanName (name.getText());
                      const auto folderName = presets::cleanName (folder.getText());
                      // Tested after cleaning, so a name of which cleanName leaves nothing is
                      // refused too. The dialog stays open for another try.
                      if (presetName.isEmpty())
                      {
                          dialogPtr->showError ("Give the preset a name");
                          return;
                      }
                      // Both texts have been copied by now. Closing comes first because saveNew()
                      // may put up its replace question, which must stay.
                      closeDialog();
                      saveNew (processor.bank.capture (presetName, folderName),
                               [this, presetName, folderName] (const presets::FileResult& r)
                               {
                                   if (! r.ok())
                                   {
                                       note (r.error);
                                       return;
                                   }
                                   // A record built from scratch, so nothing of the previously
                                   // loaded preset, such as its index or snapshot, is carried
                                   // over. On failure above, the bank keeps its old record.
                                   presets::Loaded now;
                                   now.source = Source::user;
                                   now.name = presetName;
                                   now.folder = folderName;
                                   now.file = r.file;
                                   processor.bank.setLoaded (now);
                                   note ("Saved " + quoted (presetName));
                               });
                  });
    d->addButton ("Cancel", [this] { closeDialog(); }, true);
    show (std::move (d));
}

// Reads the folder first, so a preset whose file has vanished is noticed here and not halfway
// through a rename or delete. The argument completes the notice, as in "Only your own presets can
// be renamed". The pointer returned lasts until the next refresh().
const presets::UserEntry* PresetActions::loadedUserPreset (const char* whatWillBeDone)
{
    refresh();
    const auto* entry = loadedEntry();
    if (entry == nullptr)
    {
        const auto l = processor.bank.loaded();
        note (l.source == Source::user ? quoted (l.name) + " is no longer in the presets folder"
                                       : "Only your own presets can be " + juce::String (whatWillBeDone));
    }
    return entry;
}

void PresetActions::rename()
{
    const auto* entry = loadedUserPreset ("renamed");
    if (entry == nullptr)
        return;
    // A copy, since the listing may be read again while the dialog is open, for instance when the
    // preset menu is built.
    const auto old = *entry;
    auto d = std::make_unique<dialogs::PanelDialog> ("Rename preset", "A new name for " + quoted (old.name) + ".");
    auto& name = d->addTextField ("Name", old.name);
    auto* dialogPtr = d.get();
    d->addButton ("Rename", [this, dialogPtr, &name, old]
                  {
                      const auto newName = presets::cleanName (name.getText());
                      if (newName.isEmpty())
                      {
                          dialogPtr->showError ("Give the preset a name");
                          return;
                      }
                      const auto r = presets::renamePreset (root, old, newName);
                      // A name already taken keeps the dialog open so that another can be typed.
                      // Other failures close it and end in a notice.
                      if (r.existed)
                      {
                          dialogPtr->showError (r.error);
                          return;
                      }
                      closeDialog();
                      if (! r.ok())
                      {
                          note (r.error);
                          return;
                      }
                      // The new file path is what lets loadedEntry() find the preset after the
                      // refresh below. The snapshot and the edited flag stay as they are, because
                      // renaming saves no settings.
                      auto now = processor.bank.loaded();
                      now.name = newName;
                      now.file = r.file;
                      processor.bank.setLoaded (now);
                      refresh();
                      note ("Renamed " + quoted (old.name) + " to " + quoted (newName));
                  });
    d->addButton ("Cancel", [this] { closeDialog(); }, true);
    show (std::move (d));
}

// Deletes the file but leaves the bank alone, so the sound and the loaded record remain. A later
// save() writes the file again and says that it is back.
void PresetActions::remove()
{
    const auto* entry = loadedUserPreset ("deleted");
    if (entry == nullptr)
        return;
    const auto gone = *entry;
    auto d = std::make_unique<dialogs::PanelDialog> ("Delete preset?",
                                                     "Delete " + quoted (gone.name) + "? Its file is removed from the presets folder.");
    d->addButton ("Delete", [this, gone]
                  {
                      closeDialog();
                      const auto r = presets::deletePreset (gone);
                      note (r.ok() ? "Deleted " + quoted (gone.name) : r.error);
                      // Done after a failure as well, so the listing shows what the folder holds
                      // either way.
                      refresh();
                  });
    d->addButton ("Cancel", [this] { closeDialog(); }, true);
    show (std::move (d));
}

// With load set, the preset is loaded as its own undo step, which importFile() wants. Without it,
// as after a drop, the content is playing already and the bank's record is merely pointed at the
// new copy.
void PresetActions::import (const presets::UserPreset& preset, bool load)
{
    saveNew (preset, [this, preset, load] (const presets::FileResult& r)
             {
                 if (! r.ok())
                 {
                     note (r.error);
                     return;
                 }
                 if (load)
                     loadRead (preset, Source::user, r.file);
                 else
                 {
                     // What plays is that file's content already: it only changes its source.
                     auto now = processor.bank.loaded();
                     now.source = Source::user;
                     now.name = presets::cleanName (preset.name);
                     now.folder = presets::cleanName (preset.folder);
                     now.file = r.file;
                     processor.bank.setLoaded (now);
                 }
                 refresh();
                 note ("Added " + quoted (preset.name) + " to your presets");
             });
}

void PresetActions::importFile()
{
    chooseFile (false, "Import preset", "Import", [this] (const juce::File& file)
                {
                    const auto read = presets::readPresetFile (file);
                    if (! read.ok())
                    {
                        note (quoted (file.getFileName()) + " " + read.error);
                        return;
                    }
                    import (read.preset, true);
                });
}

// Writes the current settings under the name of the chosen file: a file called "Echo" holds a
// preset named "Echo". The bank's loaded record isn't changed, so a later save() still goes to the
// preset's own file.
void PresetActions::exportFile()
{
    chooseFile (true, "Export preset", "Export", [this] (const juce::File& file)
                {
                    const auto l = processor.bank.loaded();
                    const auto preset = processor.bank.capture (presets::cleanName (file.getFileNameWithoutExtension()), l.folder);
                    // Holds its own copies because it runs either at once or later from the
                    // Replace button.
                    const auto write = [this, preset, file]
                    {
                        const auto r = presets::writePresetFile (preset, file);
                        note (r.ok() ? "Exported " + quoted (preset.name) + " to " + file.getFullPathName() : r.error);
                    };
                    if (! file.exists())
                    {
                        write();
                        return;
                    }
                    auto d = std::make_unique<dialogs::PanelDialog> ("Replace file?",
                                                                     quoted (file.getFileName()) + " exists already. Replace it?");
                    d->addButton ("Replace", [this, write] { closeDialog(); write(); });
                    d->addButton ("Cancel", [this] { closeDialog(); }, true);
                    show (std::move (d));
                });
}

// Creates the folder if it isn't there yet, as before the first save. If no file manager opens,
// the notice gives the path so that the user can find it.
void PresetActions::openFolder()
{
    if (! root.isDirectory())
        if (const auto r = root.createDirectory(); r.failed())
        {
            note ("Cannot create the presets folder " + root.getFullPathName() + ": " + r.getErrorMessage());
            return;
        }
    if (! openInFileManager (root))
        note ("Cannot open a file manager; the presets are in " + root.getFullPathName());
}

// Shows a file browser in a dialog and calls chosen with a usable file, after the dialog has
// closed. Cancelling calls nothing.
void PresetActions::chooseFile (bool saving, const juce::String& title, const juce::String& action,
                                std::function<void (const juce::File&)> chosen)
{
    auto start = chooserFolder;
    if (saving)
    {
        const auto l = processor.bank.loaded();
        const auto name = l.source == Source::factory ? processor.bank.presets[(size_t) l.index].name
                        : l.source == Source::none    ? juce::String ("My preset")
                                                      : l.name;
        // Saving begins with a suggested file name and not just a folder; fileNameFor turns the
        // preset's name into one.
        start = start.getChildFile (presets::fileNameFor (name) + presets::kFileExtension);
    }
    auto choice = std::make_unique<FileChoice> (saving, start);
    auto* choicePtr = choice.get();
    auto d = std::make_unique<dialogs::PanelDialog> (title, juce::String());
    d->setContent (std::move (choice), 330);
    auto* dialogPtr = d.get();
    const auto pick = [this, choicePtr, dialogPtr, chosen, saving]
    {
        const auto file = choicePtr->chosen();
        // Refuses an empty choice and a folder, and when opening also a name typed for a file that
        // doesn't exist. When saving, an existing file passes, as exportFile() asks about
        // replacing it.
        if (file == juce::File() || file.isDirectory() || (! saving && ! file.existsAsFile()))
        {
            dialogPtr->showError (saving ? "Type a file name" : "Choose a preset file");
            return;
        }
        // Import and Export share this folder, so the next browser of either kind begins where
        // this one ended.
        chooserFolder = file.getParentDirectory();
        // Closed before chosen runs, since chosen may show a dialog of its own that a later close
        // would take away.
        closeDialog();
        chosen (file);
    };
    choicePtr->onDoubleClick = pick;
    d->addButton (action, pick);
    d->addButton ("Cancel", [this] { closeDialog(); }, true);
    show (std::move (d));
}

void PresetActions::show (std::unique_ptr<dialogs::PanelDialog> d)
{
    closeDialog();
    dialog = std::move (d);
    dialog->showOver (panel);
}

// Takes the dialog off the panel at once but puts off deleting it, as the lambda now running may
// belong to it. After the move dialog is null, so a second call does nothing.
void PresetActions::closeDialog()
{
    if (dialog == nullptr)
        return;
    panel.removeChildComponent (dialog.get());
    retired.push_back (std::move (dialog)); // a button of it may be running this
    // handleAsyncUpdate() empties retired from the message loop, once the button's callback has
    // returned. Several closes before then share one update, which frees them all.
    triggerAsyncUpdate();
}

void PresetActions::note (const juce::String& text)
{
    notice.show (text);
}
