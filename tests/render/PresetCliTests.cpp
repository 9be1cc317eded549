// kavro-render's preset options end to end: saved settings render bit for bit as
// they were, and the user's presets are found and listed.
#include "RenderTestSupport.h"
#include "Parameters.h"
#include "UserPresets.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

using rt::runRender;
using rt::TempDir;

namespace
{
int lineCount (const std::string& s) { return (int) std::count (s.begin(), s.end(), '\n'); }

// --set arguments that take every parameter away from its default.
std::vector<std::string> everyParameterMoved()
{
    std::vector<std::string> args;
    for (const auto& p : kParams)
    {
        std::string v;
        switch (p.kind)
        {
            case ParamKind::choice: v = std::to_string (((int) p.defaultValue + 1) % p.numChoices); break;
            case ParamKind::toggle: v = p.defaultValue > 0.5f ? "off" : "on"; break;
            case ParamKind::real: v = std::to_string (p.start + std::round (0.37f * (p.end - p.start) / p.interval) * p.interval); break;
        }
        args.insert (args.end(), { "--set", std::string (p.id) + "=" + v });
    }
    return args;
}

std::string audioBytes (const fs::path& wav) { return rt::readBytes (wav); }
} // namespace

// A preset saved from resolved settings (a preset, a state, --set, the monitoring
// switches too) renders bit-identically to those settings; written alone it is the
// same file.
TEST (RenderPresets, SavedSettingsRenderBitIdentically)
{
    TempDir dir;
    ASSERT_EQ (runRender ({ "--demo", "s.wav", "--preset", "Reverse Swell", "--set", "pan=-33.3", "--save-state", "edited.state" }, dir.path).status, 0);

    const std::vector<std::vector<std::string>> rows = {
        { "--preset", "Dub Spiral", "--set", "mix=40.1" },
        everyParameterMoved(),
        { "--state", "edited.state", "--set", "gain_match=on", "--set", "time_ms=1234.5", "--set", "sync=off" },
    };
    for (const auto& args : rows)
    {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        SCOPED_TRACE (joined);

        auto first = args;
        first.insert (first.end(), { "--demo", "a.wav", "--save-preset", "p.kavropreset", "--force" });
        auto r = runRender (first, dir.path);
        ASSERT_EQ (r.status, 0) << r.err;

        r = runRender ({ "--demo", "b.wav", "--preset-file", "p.kavropreset", "--force" }, dir.path);
        ASSERT_EQ (r.status, 0) << r.err;
        EXPECT_NE (r.out.find ("preset file p.kavropreset ('p')"), std::string::npos) << r.out;
        EXPECT_EQ (audioBytes (dir / "b.wav"), audioBytes (dir / "a.wav"));

        // The preset alone: nothing rendered, the same file.
        auto alone = args;
        alone.insert (alone.end(), { "--save-preset", "p.kavropreset", "--force" });
        const auto before = rt::readBytes (dir / "p.kavropreset");
        fs::remove (dir / "p.kavropreset");
        fs::remove (dir / "a.wav");
        r = runRender (alone, dir.path);
        ASSERT_EQ (r.status, 0) << r.err;
        EXPECT_EQ (lineCount (r.out), 1) << r.out;
        EXPECT_EQ (r.out.rfind ("p.kavropreset: preset 'p', the settings of preset ", 0), 0u) << r.out;
        EXPECT_EQ (rt::readBytes (dir / "p.kavropreset"), before);
        EXPECT_FALSE (fs::exists (dir / "a.wav"));
        EXPECT_FALSE (fs::exists (dir / "out"));
    }
}

// The user's presets: listed after the factory ones, found by any of their names
// (factory presets first), an ambiguous or unreadable one explained in one line.
TEST (RenderPresets, UserPresetsAreListedAndFound)
{
    const auto root = presets::userPresetFolder(); // the test run's own (XDG_DATA_HOME)
    const auto put = [&root] (const char* path, const std::string& text)
    {
        const auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
    };
    const auto preset = [] (const char* name, const char* mix)
    { return "[KAVRO Delay preset]\nname = " + std::string (name) + "\n\n[parameters]\nmix = " + mix + "\n"; };
    put ("Mine.kavropreset", preset ("Mine", "12"));
    put ("Vox/Lead.kavropreset", preset ("Lead", "13"));
    put ("Gtr/Lead.kavropreset", preset ("Lead", "14"));
    put ("Dub.kavropreset", preset ("Dub Spiral", "15"));
    put ("broken.kavropreset", "not a preset\n");

    TempDir dir;
    auto r = runRender ({ "--list-presets" }, dir.path);
    EXPECT_EQ (r.status, 0);
    EXPECT_EQ (lineCount (r.out), 21);
    EXPECT_NE (r.out.find ("16  FX: Octave Up Echo\n    User: Dub Spiral\n    User: Mine\n    User: Gtr: Lead\n    User: Vox: Lead\n"),
               std::string::npos) << r.out;
    EXPECT_EQ (lineCount (r.err), 1) << r.err;
    EXPECT_NE (r.err.find ("cannot read the preset file '" + root.getChildFile ("broken.kavropreset").getFullPathName().toStdString()
                           + "': it is not a KAVRO Delay preset"),
               std::string::npos) << r.err;

    struct Row { const char* name; int status; const char* says; };
    const Row rows[] = {
        { "mine", 0, "preset User: Mine" },
        { "User: Vox: Lead", 0, "preset User: Vox: Lead" },
        { "gtr: LEAD", 0, "preset User: Gtr: Lead" },
        { "Dub Spiral", 0, "preset FX: Dub Spiral" }, // the factory preset of that name comes first
        { "Lead", 2, "the preset name 'Lead' is in several folders ('Gtr: Lead', 'Vox: Lead'); give it as Folder: Name" },
        { "broken", 1, "cannot read the preset file" },
        { "Nope", 2, "unknown preset 'Nope' (--list-presets shows the names)" },
    };
    for (const auto& row : rows)
    {
        r = runRender ({ "--demo", "out.wav", "--force", "--preset", row.name }, dir.path);
        EXPECT_EQ (r.status, row.status) << row.name << ": " << r.err;
        EXPECT_NE ((row.status == 0 ? r.out : r.err).find (row.says), std::string::npos) << row.name << ": " << r.out << r.err;
    }

    // A user preset renders as its file does.
    ASSERT_EQ (runRender ({ "--demo", "a.wav", "--preset", "vox: lead" }, dir.path).status, 0);
    ASSERT_EQ (runRender ({ "--demo", "b.wav", "--preset-file", root.getChildFile ("Vox/Lead.kavropreset").getFullPathName().toStdString() },
                          dir.path).status, 0);
    EXPECT_EQ (audioBytes (dir / "a.wav"), audioBytes (dir / "b.wav"));
    root.deleteRecursively();
}
