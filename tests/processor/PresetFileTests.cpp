// User preset files: the format read and written, and the presets folder.
#include "ProcessorFixture.h"
#include "UserPresets.h"

#include <gtest/gtest.h>

namespace
{
using presets::UserPreset;

std::vector<float> rawValues (const DelayProcessor& p)
{
    std::vector<float> v;
    for (int i = 0; i < kNumParams; ++i)
        v.push_back (p.raw ((ParamIndex) i));
    return v;
}

// A value of every parameter away from its default: `at` of the way through a
// continuous range (on its step), the next choices along, switches flipped.
float awayFromDefault (const ParamInfo& param, float at, int step)
{
    switch (param.kind)
    {
        case ParamKind::choice: return (float) (((int) param.defaultValue + std::max (1, step % param.numChoices)) % param.numChoices);
        case ParamKind::toggle: return 1.0f - param.defaultValue;
        case ParamKind::real: break;
    }
    const float v = param.start + std::round (at * (param.end - param.start) / param.interval) * param.interval;
    return std::abs (v - param.defaultValue) < param.interval ? param.end : v;
}

void setAll (DelayProcessor& p, float at, int step)
{
    for (int i = 0; i < kNumParams; ++i)
        setParam (p, (ParamIndex) i, awayFromDefault (kParams[(size_t) i], at, step));
}

UserPreset parse (const std::string& text, const juce::String& fallback = "fallback")
{
    const auto r = presets::parsePreset (text.data(), text.size(), fallback);
    EXPECT_TRUE (r.ok()) << r.error;
    return r.preset;
}

struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro-presets", {}, false);
};
} // namespace

// Every parameter away from its default, saved and loaded again, straight and through
// the presets folder: each raw value comes back bit for bit. The plug-in's own load
// leaves the monitoring switches alone; the renderer's applies them too.
TEST (PresetFile, SaveLoadIdentity)
{
    struct Row { float at; int step; };
    const Row rows[] = { { 0.73f, 1 }, { 0.21f, 2 }, { 1.0f, 3 }, { 0.0003f, 4 } };
    TempFolder root;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.at);
        DelayProcessor a;
        setAll (a, row.at, row.step);
        for (int i = 0; i < kNumParams; ++i)
            ASSERT_NE (a.raw ((ParamIndex) i), kParams[(size_t) i].defaultValue) << kParams[(size_t) i].id;

        const auto preset = parse (presets::presetText (a.bank.capture (juce::String::fromUTF8 ("Ünïcode / \"name\" ✓"), "My: Folder")));
        EXPECT_EQ (preset.name, juce::String::fromUTF8 ("Ünïcode / \"name\" ✓"));
        EXPECT_EQ (preset.folder, "My: Folder");
        EXPECT_EQ (preset.values.size(), kParams.size());

        DelayProcessor b;
        b.bank.load (preset, presets::Loaded::Source::file, {}, true);
        EXPECT_EQ (rawValues (b), rawValues (a));

        const auto saved = presets::savePreset (root.folder, preset, false);
        ASSERT_TRUE (saved.ok()) << saved.error;
        const auto listing = presets::listUserPresets (root.folder);
        const auto* entry = listing.find (presets::fileNameFor ("My: Folder"), preset.name);
        ASSERT_NE (entry, nullptr);
        DelayProcessor c;
        setParam (c, pCompare, 1);
        c.bank.load (presets::readPresetFile (entry->file).preset, presets::Loaded::Source::user, entry->file);
        for (int i = 0; i < kNumParams; ++i)
            EXPECT_EQ (c.raw ((ParamIndex) i), c.bank.isExcluded (i) ? (i == pCompare ? 1.0f : 0.0f) : a.raw ((ParamIndex) i))
                << kParams[(size_t) i].id;
        EXPECT_FALSE (c.bank.edited());
        EXPECT_EQ (c.bank.loaded().name, preset.name);
        root.folder.deleteRecursively();
    }
}

// A file from an earlier or later version: what it lacks takes its default, what
// this version does not know is skipped, what lies out of range is clamped.
TEST (PresetFile, EarlierAndLaterVersionsLoad)
{
    const auto read = presets::readPresetFile (juce::File (KAVRO_PRESET_FIXTURES).getChildFile ("earlier-version.kavropreset"));
    ASSERT_TRUE (read.ok()) << read.error;
    EXPECT_EQ (read.preset.name, "Old Faithful");
    EXPECT_EQ (read.preset.folder, "Archive");

    DelayProcessor p;
    setAll (p, 0.5f, 1);
    setParam (p, pGainMatch, 1);
    p.bank.load (read.preset, presets::Loaded::Source::user, {});

    std::map<ParamIndex, float> expected { { pMode, 2 }, { pStereo, 0 }, { pSync, 0 }, { pTimeMs, 2000 }, { pFeedback, 55.5f },
                                           { pHpf, 20 }, { pLpf, 12000 }, { pDrive, 0 }, { pMix, 35 }, { pOutput, -6 },
                                           { pGainMatch, 1 } };
    for (int i = 0; i < kNumParams; ++i)
    {
        const auto it = expected.find ((ParamIndex) i);
        const float want = it != expected.end() ? it->second
                         : p.bank.isExcluded (i) ? awayFromDefault (kParams[(size_t) i], 0.5f, 1)
                                                 : kParams[(size_t) i].defaultValue;
        EXPECT_FLOAT_EQ (p.raw ((ParamIndex) i), want) << kParams[(size_t) i].id;
    }

    // Tolerated forms: Windows line ends, a byte-order mark, no name (the file's then).
    const auto crlf = parse ("\xef\xbb\xbf[KAVRO Delay preset]\r\nformat = 3\r\n\r\n[parameters]\r\nmix = 12\r\n", "From The File");
    EXPECT_EQ (crlf.name, "From The File");
    EXPECT_EQ (crlf.format, 3);
    ASSERT_EQ (crlf.values.size(), 1u);
    EXPECT_EQ (crlf.values[0].value, 12.0f);
}

// Files that are no preset, or a damaged one, are refused with one line saying why.
TEST (PresetFile, BadInputIsRefusedWithOneLine)
{
    const std::string head = "[KAVRO Delay preset]\nformat = 1\nname = X\n\n[parameters]\n";
    std::string huge = head;
    while (huge.size() <= presets::kMaxFileBytes)
        huge += "# padding padding padding padding padding padding padding padding\n";

    struct Row { const char* what; std::string bytes; const char* error; };
    const Row rows[] = {
        { "empty", "", "is empty" },
        { "binary", std::string ("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "is not a text file" },
        { "not UTF-8", "[KAVRO Delay preset]\nname = \xc0\xaf\n", "is not a text file" },
        { "other text", "Dear diary,\nno delay today.\n", "is not a KAVRO Delay preset (it does not begin with [KAVRO Delay preset])" },
        { "only comments", "# nothing\n\n", "is not a KAVRO Delay preset (it holds no settings)" },
        { "truncated", head + "mix = 4", "is truncated: its last line 'mix = 4' is cut off" },
        { "truncated in the header", "[KAVRO Delay pre", "is not a KAVRO Delay preset" },
        { "no equals sign", head + "mix 40\n", "line 6 'mix 40' is not NAME = VALUE" },
        { "not a number", head + "mix = lots\n", "line 6 gives mix the value 'lots', not a number" },
        { "not finite", head + "mix = inf\n", "gives mix the value 'inf', not a number" },
        { "a unit", head + "mix = 40%\n", "not a number" },
        { "a value twice", head + "mix = 1\nfeedback = 2\nmix = 3\n", "line 8 gives mix a second time" },
        { "a name twice", "[KAVRO Delay preset]\nname = a\nname = b\n", "line 3 gives the name twice" },
        { "a bad format", "[KAVRO Delay preset]\nformat = two\n", "has format 'two', not a version number" },
        { "a broken section", head + "[editor\n", "'[editor' is not a section name" },
        { "carriage returns inside a line", head + "[para\r\r\rx = 1\n", "'[para???x = 1' is not a section name" },
        { "over 1 MB", huge, "is larger than 1 MB" },
    };
    for (const auto& r : rows)
    {
        const auto result = presets::parsePreset (r.bytes.data(), r.bytes.size(), "x");
        EXPECT_FALSE (result.ok()) << r.what;
        EXPECT_NE (result.error.indexOf (r.error), -1) << r.what << ": " << result.error;
        EXPECT_FALSE (result.error.containsAnyOf ("\r\n")) << r.what;
        EXPECT_TRUE (result.preset.values.empty()) << r.what;
    }

    TempFolder root;
    const auto big = root.folder.getChildFile ("big.kavropreset");
    big.replaceWithData (huge.data(), huge.size());
    EXPECT_EQ (presets::readPresetFile (big).error, "is larger than 1 MB, too large for a preset");
    EXPECT_EQ (presets::readPresetFile (root.folder.getChildFile ("gone.kavropreset")).error, "no longer exists");
    EXPECT_EQ (presets::readPresetFile (root.folder).error, "is a folder, not a preset file");
}

TEST (UserPresets, FolderAndFileNames)
{
    const auto* before = std::getenv ("XDG_DATA_HOME");
    const std::string saved = before != nullptr ? before : "";
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ::setenv ("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ (presets::userPresetFolder().getFullPathName(), "/srv/data/kavro-delay/presets");
    ::setenv ("XDG_DATA_HOME", "relative/data", 1); // not absolute: ignored, as the XDG rules say
    EXPECT_EQ (presets::userPresetFolder(), home.getChildFile (".local/share/kavro-delay/presets"));
    ::unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (presets::userPresetFolder(), home.getChildFile (".local/share/kavro-delay/presets"));
    ::setenv ("XDG_DATA_HOME", saved.c_str(), 1);

    struct Row { const char* name; const char* file; };
    const Row rows[] = {
        { "Vocal Slap", "Vocal Slap" },
        { "AC/DC: \"Back\" <in> *black*?|\\", "AC_DC_ _Back_ _in_ _black____" },
        { "..hidden", "_.hidden" },
        { "ends with dots. .", "ends with dots. _" },
        { "Tab\there", "Tab_here" },
        { "Ünïcödé ✓ 日本語", "Ünïcödé ✓ 日本語" },
        { "", "_" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (presets::fileNameFor (juce::String::fromUTF8 (r.name)), juce::String::fromUTF8 (r.file)) << r.name;
    const auto longName = presets::fileNameFor (juce::String::repeatedString (juce::String::fromUTF8 ("é"), 300));
    EXPECT_LE (longName.getNumBytesAsUTF8(), 200u);
    EXPECT_TRUE (longName.startsWith (juce::String::fromUTF8 ("éé")));
}

// What the menu and the renderer see: the presets at the top, then each folder, by
// name; hidden and other files skipped; unreadable ones named with the reason.
TEST (UserPresets, Listing)
{
    TempFolder root;
    const auto put = [&root] (const char* path, const std::string& text)
    {
        auto f = root.folder.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithData (text.data(), text.size());
    };
    const auto presetNamed = [] (const char* name) { return "[KAVRO Delay preset]\nname = " + std::string (name) + "\n"; };
    put ("zed.kavropreset", presetNamed ("Zed"));
    put ("a.kavropreset", presetNamed ("Alpha 10"));
    put ("b.kavropreset", presetNamed ("Alpha 9"));
    put ("Vox/lead.KAVROPRESET", presetNamed ("Lead"));
    put ("Vox/broken.kavropreset", "garbage\n");
    put (".hidden.kavropreset", presetNamed ("Hidden"));
    put (".Trash/x.kavropreset", presetNamed ("Trashed"));
    put ("notes.txt", presetNamed ("Notes"));
    put ("Vox/Deeper/x.kavropreset", presetNamed ("Too Deep"));
    root.folder.getChildFile ("Empty").createDirectory();

    const auto listing = presets::listUserPresets (root.folder);
    juce::StringArray shown;
    for (const auto& e : listing.presets)
        shown.add (e.displayName());
    EXPECT_EQ (shown.joinIntoString ("|"), "Alpha 9|Alpha 10|Zed|Vox: Lead");
    EXPECT_EQ (listing.folders.joinIntoString ("|"), "Empty|Vox");
    ASSERT_EQ (listing.unreadable.size(), 1u);
    EXPECT_EQ (listing.unreadable[0].file.getFileName(), "broken.kavropreset");
    EXPECT_TRUE (listing.unreadable[0].error.startsWith ("is not a KAVRO Delay preset"));
    EXPECT_TRUE (presets::listUserPresets (root.folder.getChildFile ("missing")).presets.empty());
}

// Saving, renaming and deleting: a file is never replaced unless asked, a failure
// says why in one line and leaves every file as it was.
TEST (UserPresets, FileChanges)
{
    TempFolder root;
    const auto text = [] (const juce::File& f) { return f.loadFileAsString(); };
    UserPreset slap { "Slap", "Vox", 1, { { "mix", 20.0f } } };

    auto r = presets::savePreset (root.folder, slap, false);
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_EQ (r.file, root.folder.getChildFile ("Vox/Slap.kavropreset"));
    const auto first = text (r.file);

    // The same name again (another instance, or Save As to a name in use).
    auto other = slap;
    other.values[0].value = 70.0f;
    r = presets::savePreset (root.folder, other, false);
    EXPECT_TRUE (r.existed);
    EXPECT_EQ (r.error, "A preset named 'Slap' in 'Vox' exists already");
    EXPECT_EQ (text (r.file), first);
    r = presets::savePreset (root.folder, other, true);
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_NE (text (r.file), first);

    EXPECT_EQ (presets::savePreset (root.folder, { "  \t ", "", 1, {} }, false).error, "A preset needs a name");

    // A presets folder that cannot be made (its parent is a file: refused even to root).
    const auto blocker = root.folder.getChildFile ("file");
    blocker.replaceWithText ("x");
    r = presets::savePreset (blocker.getChildFile ("presets"), slap, false);
    EXPECT_TRUE (r.error.startsWith ("Cannot create the presets folder")) << r.error;
    EXPECT_FALSE (blocker.getChildFile ("presets").exists());

    // Rename: onto a name in use is refused; otherwise file and inner name change.
    ASSERT_TRUE (presets::savePreset (root.folder, { "Throw", "Vox", 1, {} }, false).ok());
    auto listing = presets::listUserPresets (root.folder);
    const auto slapEntry = *listing.find ("Vox", "Slap");
    r = presets::renamePreset (root.folder, slapEntry, "Throw");
    EXPECT_TRUE (r.existed);
    EXPECT_TRUE (slapEntry.file.existsAsFile());
    r = presets::renamePreset (root.folder, slapEntry, "Slap Back");
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_FALSE (slapEntry.file.exists());
    EXPECT_EQ (presets::readPresetFile (r.file).preset.name, "Slap Back");
    EXPECT_EQ (presets::readPresetFile (r.file).preset.values.size(), 1u);

    // A name whose file name is the same: rewritten in place.
    listing = presets::listUserPresets (root.folder);
    r = presets::renamePreset (root.folder, *listing.find ("Vox", "Throw"), "Throw");
    EXPECT_TRUE (r.ok()) << r.error;

    // Delete, and a file deleted behind the editor's back.
    const auto back = *presets::listUserPresets (root.folder).find ("Vox", "Slap Back");
    EXPECT_TRUE (presets::deletePreset (back).ok());
    EXPECT_FALSE (back.file.exists());
    EXPECT_EQ (presets::deletePreset (back).error, "'Slap Back' is no longer in the presets folder");
    EXPECT_FALSE (presets::renamePreset (root.folder, back, "Again").ok());

    // Nothing half-written is left behind by any of it.
    for (const auto& f : root.folder.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_FALSE (f.getFileName().contains (".tmp-")) << f.getFullPathName();
}
