/*
 * Stores presets as files under a root folder that callers pass in, with the preset folder for
 * this machine worked out separately. Saving, renaming and exporting all end in one write helper,
 * which makes the parent folder, turns the preset into text and hands it to the atomic writer.
 * Listing goes the other way: it reads the files back and builds entries from the names inside
 * them and the directories they lie in. No state is kept between calls, so a listing is a snapshot
 * and its entries may point to files that have since gone.
 */
#include "UserPresets.h"
#include "AtomicWrite.h"

#include <cerrno>
#include <cstring>

namespace presets
{
namespace
{
juce::String quoted (const juce::String& s) { return "'" + s + "'"; }

juce::String reason (int error) { return juce::String (std::strerror (error)); }

juce::String where (const UserPreset& preset)
{
    return preset.folder.isEmpty() ? juce::String() : " in " + quoted (preset.folder);
}

// The extension is compared with its dot, and in any letter case. Names starting with a dot are
// skipped, which is why fileNameFor never produces one.
bool isPresetFile (const juce::File& f)
{
    return ! f.getFileName().startsWithChar ('.') && f.getFileExtension().equalsIgnoreCase (kFileExtension);
}

// Makes the folder a preset goes into. Returns an error line or "".
juce::String makeFolder (const juce::File& folder)
{
    // Another instance may create it, or its parent, at the same moment: a second try
    // finds the parent there and makes the rest.
    juce::Result result = juce::Result::ok();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (folder.isDirectory())
            return {};
        result = folder.createDirectory();
    }
    // Success is judged by the folder being there, not by the last result: creation may have
    // failed only because another instance got there first.
    if (folder.isDirectory())
        return {};
    return "Cannot create the presets folder " + quoted (folder.getFullPathName()) + ": " + result.getErrorMessage();
}

// The file is filled in even on failure. Only EEXIST sets `existed`, so a caller can tell a taken
// name from a disk error and offer to replace.
FileResult write (const UserPreset& preset, const juce::File& target, bool replace)
{
    FileResult result;
    result.file = target;
    if (auto e = makeFolder (target.getParentDirectory()); e.isNotEmpty())
    {
        result.error = e;
        return result;
    }
    const auto text = presetText (preset);
    const int e = files::writeAtomically (target.getFullPathName().toStdString(), text.data(), text.size(), replace);
    if (e == EEXIST)
    {
        result.existed = true;
        result.error = "A preset named " + quoted (preset.name) + where (preset) + " exists already";
    }
    else if (e != 0)
        result.error = "Cannot write " + quoted (target.getFullPathName()) + ": " + reason (e);
    return result;
}

// Natural order compares digits as numbers, so "Dub 2" comes before "Dub 10". Equal names keep the
// order they were read in.
void sortByName (std::vector<UserEntry>& entries)
{
    std::stable_sort (entries.begin(), entries.end(), [] (const UserEntry& a, const UserEntry& b)
                      { return a.name.compareNatural (b.name) < 0; });
}
} // namespace

juce::File userPresetFolder()
{
    juce::File data;
    if (const auto* xdg = std::getenv ("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        data = juce::File (juce::CharPointer_UTF8 (xdg));
    else
#if JUCE_MAC
        data = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Application Support");
#else
        data = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
#endif
    return data.getChildFile ("kavro-delay").getChildFile ("presets");
}

// Different names can share a file name: "1/4 Dub" and "1:4 Dub" both give "1_4 Dub", so saving
// the second without replacing reports that it exists.
juce::String fileNameFor (const juce::String& name)
{
    juce::String out;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool refused = c < 0x20 || c == 0x7f || juce::String ("/\\:*?\"<>|").containsChar (c);
        out += refused ? juce::String ("_") : juce::String::charToString (c);
    }
    if (out.startsWithChar ('.'))
        out = "_" + out.substring (1);
    while (out.endsWithChar ('.') || out.endsWithChar (' '))
        out = out.dropLastCharacters (1) + "_";
    // File names hold at most 255 bytes; the extension and a temporary name's
    // additions need room too. Cut at a character, not inside one.
    while (out.getNumBytesAsUTF8() > 200)
        out = out.dropLastCharacters (1);
    return out.isEmpty() ? juce::String ("_") : out;
}

juce::File presetFileIn (const juce::File& root, const juce::String& folder, const juce::String& name)
{
    const auto dir = folder.isEmpty() ? root : root.getChildFile (fileNameFor (folder));
    return dir.getChildFile (fileNameFor (name) + kFileExtension);
}

juce::String UserEntry::displayName() const
{
    return folder.isEmpty() ? name : folder + ": " + name;
}

// The pointer goes into the listing's own vector and is valid only while that listing lives
// unchanged.
const UserEntry* UserListing::findFile (const juce::File& f) const
{
    for (const auto& e : presets)
        if (e.file == f)
            return &e;
    return nullptr;
}

// Two files may carry the same name inside; the first in list order is returned.
const UserEntry* UserListing::find (const juce::String& folder, const juce::String& name) const
{
    for (const auto& e : presets)
        if (e.folder.equalsIgnoreCase (folder) && e.name.equalsIgnoreCase (name))
            return &e;
    return nullptr;
}

// A missing root gives an empty listing, not an error, and nothing is created.
UserListing listUserPresets (const juce::File& root)
{
    UserListing listing;
    if (! root.isDirectory())
        return listing;

    const auto readInto = [&listing] (const juce::File& dir, const juce::String& folder, std::vector<UserEntry>& out)
    {
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        {
            if (! isPresetFile (f))
                continue;
            const auto read = readPresetFile (f);
            if (read.ok())
                out.push_back ({ read.preset.name, folder, f });
            else
                listing.unreadable.push_back ({ f, read.error });
        }
        sortByName (out);
    };

    // The top level must come first: readInto sorts the whole vector it is given, so folder
    // entries already in it would be mixed in.
    readInto (root, {}, listing.presets);

    auto dirs = root.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no);
    std::sort (dirs.begin(), dirs.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName()) < 0; });
    for (const auto& dir : dirs)
    {
        if (dir.getFileName().startsWithChar ('.'))
            continue;
        listing.folders.add (dir.getFileName());
        // Each folder is sorted in a vector of its own and then appended, which keeps the folders
        // as separate blocks.
        std::vector<UserEntry> inFolder;
        readInto (dir, dir.getFileName(), inFolder);
        listing.presets.insert (listing.presets.end(), inFolder.begin(), inFolder.end());
    }
    return listing;
}

// Names are cleaned before the empty check, so one that cleaning leaves empty is refused too.
FileResult savePreset (const juce::File& root, const UserPreset& preset, bool replace)
{
    auto named = preset;
    named.name = cleanName (preset.name);
    named.folder = cleanName (preset.folder);
    if (named.name.isEmpty())
        return { "A preset needs a name", {}, false };
    if (auto e = makeFolder (root); e.isNotEmpty())
        return { e, {}, false };
    return write (named, presetFileIn (root, named.folder, named.name), replace);
}

FileResult renamePreset (const juce::File& root, const UserEntry& entry, const juce::String& newName)
{
    const auto name = cleanName (newName);
    if (name.isEmpty())
        return { "A preset needs a name", {}, false };

    // The entry holds no settings, so they are read from the file again and carried over under the
    // new name.
    auto read = readPresetFile (entry.file);
    if (! read.ok())
        return { quoted (entry.file.getFileName()) + " " + read.error, {}, false };

    auto renamed = read.preset;
    renamed.name = name;
    renamed.folder = entry.folder; // where it lies, whatever the file says
    // When both names map to one file, the path below would meet its own old file and fail as
    // already existing, hence the separate case.
    const auto target = presetFileIn (root, entry.folder, name);

    // Same file name (a change of a mapped character only): rewrite it in place.
    if (target == entry.file)
        return write (renamed, target, true);

    // The new file is written before the old one goes, so a failed write leaves the preset as it
    // was.
    auto result = write (renamed, target, false);
    if (result.ok() && ! entry.file.deleteFile())
    {
        // Takes the new copy away again, so that a failed rename does not leave the preset under
        // both names.
        target.deleteFile();
        result.error = "Cannot rename " + quoted (entry.name) + ": its old file cannot be removed";
    }
    return result;
}

FileResult deletePreset (const UserEntry& entry)
{
    FileResult result;
    result.file = entry.file;
    // Checked first because deleteFile also returns true for a file that does not exist, which
    // would pass as a successful delete.
    if (! entry.file.existsAsFile())
        result.error = quoted (entry.name) + " is no longer in the presets folder";
    else if (! entry.file.deleteFile())
        result.error = "Cannot delete " + quoted (entry.file.getFullPathName());
    return result;
}

// Unlike savePreset, this takes the preset's name as given and derives no path from it.
FileResult writePresetFile (const UserPreset& preset, const juce::File& target)
{
    if (target.isDirectory())
        return { quoted (target.getFullPathName()) + " is a folder", target, false };
    return write (preset, target, true);
}
} // namespace presets
