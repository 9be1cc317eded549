#pragma once
// The user's own presets: one .kavropreset file each (PresetFile.h) in the presets
// folder, $XDG_DATA_HOME/kavro-delay/presets (~/.local/share/kavro-delay/presets by
// default); a subfolder of it is a folder of presets. Files are only ever replaced
// whole (AtomicWrite.h), so a crash or another instance saving the same name at the
// same moment never leaves half a file, and saving a new name never replaces a file
// that appeared meanwhile.
//
// Plain file work: the editor calls it on the message thread, the renderer on its
// own; never the audio thread. Every failure comes back as one line for the user.

#include "PresetFile.h"

namespace presets
{
// The presets folder. XDG_DATA_HOME counts only when it is an absolute path, as the
// XDG rules say.
juce::File userPresetFolder();

// The file name (without extension) a preset or folder name is stored under: the
// characters file names cannot hold or some systems refuse (/ \ : * ? " < > | and
// control characters) become "_", as do a leading "." and trailing dots and spaces;
// at most 200 bytes, never empty. The name inside the file keeps every character.
juce::String fileNameFor (const juce::String& name);

// The file a preset of this name would have in this folder ("" for the top).
juce::File presetFileIn (const juce::File& root, const juce::String& folder, const juce::String& name);

struct UserEntry
{
    juce::String name;   // the name inside the file
    juce::String folder; // the subfolder it lies in ("" at the top)
    juce::File file;

    // «Folder: Name», or «Name» at the top.
    juce::String displayName() const;
};

struct Unreadable
{
    juce::File file;
    juce::String error; // completes a sentence starting with the file's name
};

struct UserListing
{
    std::vector<UserEntry> presets; // those at the top, then folder by folder; by name within each
    std::vector<Unreadable> unreadable;
    juce::StringArray folders;      // every subfolder, also empty ones, sorted

    // The entry whose file this is, if listed.
    const UserEntry* findFile (const juce::File&) const;
    // The entry with this folder and name (ignoring case), if listed.
    const UserEntry* find (const juce::String& folder, const juce::String& name) const;
};

// Reads the presets folder and one level of subfolders. Hidden files and files of
// other types are skipped; files that cannot be read are listed with the reason.
UserListing listUserPresets (const juce::File& root);

// The result of changing a file: an error line (empty on success) and the file written.
struct FileResult
{
    juce::String error;
    juce::File file;
    bool existed = false; // the target was there already and nothing was replaced

    bool ok() const { return error.isEmpty(); }
};

// Writes the preset into its folder under the file name its name maps to (also how
// a preset file is imported: into the folder named inside it). Without `replace` a
// preset already there is kept (`existed` says so).
FileResult savePreset (const juce::File& root, const UserPreset&, bool replace);

// Renames a preset: its file and the name inside. A preset of the new name in the
// same folder is never replaced.
FileResult renamePreset (const juce::File& root, const UserEntry&, const juce::String& newName);

// Removes a preset's file.
FileResult deletePreset (const UserEntry&);

// Writes a preset file to exactly this file, replacing it (Save over a loaded preset,
// Export once the user has agreed to replace what is there).
FileResult writePresetFile (const UserPreset&, const juce::File& target);
} // namespace presets
