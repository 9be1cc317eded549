/*
 * Turns the command line into an Options record or a single error message. parseOptions first
 * looks for a help request, then walks the arguments once, sorting them into file names, flags and
 * options with values, and settles what depends on the whole line only after that walk. A --set
 * value goes through parseSetting, which finds the parameter, and parseParamValue, which reads and
 * range-checks the value; a --preset value goes through findPreset and couldNamePreset. The first
 * failure ends the parse, so a result with an error may hold half-filled options and must be
 * tested with ok() first.
 */
#include "RenderOptions.h"
#include "ParameterText.h"
#include "Presets.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace render
{
namespace
{
std::string lower (std::string s)
{
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF, which a signed char gives for bytes above 127, such as those of UTF-8 text.
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}

std::string trim (const std::string& s)
{
    const auto isSpace = [] (char c) { return std::isspace ((unsigned char) c) != 0; };
    auto b = std::find_if_not (s.begin(), s.end(), isSpace);
    auto e = std::find_if_not (s.rbegin(), s.rend(), isSpace).base();
    // For text that is all blanks the forward search stops at the end and the backward one at the
    // beginning, so b lies after e. Building a string from that pair would be undefined, hence the
    // test.
    return b < e ? std::string (b, e) : std::string();
}

bool equalsIgnoringCase (const std::string& a, const std::string& b) { return lower (a) == lower (b); }

// Shortest text of a number: 2000, 0.1, -24.
std::string numberText (double v)
{
    char buf[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same double, at
    // most 24 characters, so the buffer suffices. It adds no terminator, which is why the string
    // is built from the end pointer.
    const auto [ptr, ec] = std::to_chars (buf, buf + sizeof (buf), v);
    return ec == std::errc() ? std::string (buf, ptr) : std::to_string (v);
}

std::string choiceList (const ParamInfo& param)
{
    std::string s;
    for (int i = 0; i < param.numChoices; ++i)
        s += (i > 0 ? ", " : "") + std::string (param.choices[i]);
    return s;
}

// Splits ID=VALUE, resolves the ID and leaves the value to parseParamValue. On failure the setting
// may already hold the new param, so a caller must drop it, as parseOptions does.
bool parseSetting (const std::string& text, ParamSetting& setting, std::string& error)
{
    // Splits at the first '=', so any later one belongs to the value. With no '=' at all, substr
    // takes the whole text as the ID, which the next test rejects.
    const auto eq = text.find ('=');
    const std::string id = trim (text.substr (0, eq));
    // The npos test has to come first: npos + 1 wraps to 0, and the last condition would then
    // examine the whole text as if it were the value.
    if (eq == std::string::npos || id.empty() || trim (text.substr (eq + 1)).empty())
    {
        error = "malformed --set '" + text + "': expected ID=VALUE, e.g. --set mix=50";
        return false;
    }

    // The ID as typed is tried first, and the scan ignoring case runs only if that finds nothing.
    int index = findParam (juce::String (id));
    if (index < 0)
        for (int i = 0; i < kNumParams; ++i)
            if (equalsIgnoringCase (id, kParams[(size_t) i].id))
                index = i;
    if (index < 0)
    {
        error = "unknown parameter '" + id + "' in --set " + text + " (--list-params shows the IDs)";
        return false;
    }

    setting.param = (ParamIndex) index;
    return parseParamValue (kParams[(size_t) index], trim (text.substr (eq + 1)), setting.value, error);
}

// Options that take a value, and those that are flags.
const char* const kValueOptions[] = { "--preset", "--preset-file", "--set", "--state", "--save-state", "--save-preset",
                                      "--bpm", "--block", "--tail", "--bits" };
// A new option needs an entry in one of these two tables and a branch in parseOptions. A name that
// is only in a table is accepted there and then has no effect.
const char* const kFlagOptions[] = { "--force", "--list-presets", "--list-params", "--demo", "--help", "-h" };

bool isOneOf (const std::string& s, const char* const* list, size_t n)
{
    // The elements are C strings but s is a std::string, so the comparison is by content and not
    // by pointer.
    return std::find (list, list + n, s) != list + n;
}
} // namespace

int findPreset (const std::string& nameOrIndex)
{
    const auto presets = presets::factoryPresets();
    const std::string wanted = trim (nameOrIndex);

    // Text that reads as an integer is taken as an index and never as a name, so an index outside
    // the list gives -1 without trying the names.
    if (auto index = integerFromText (wanted))
        return *index >= 0 && *index < (long long) presets.size() ? (int) *index : -1;

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& p = presets[i];
        const std::string full = (p.category + ": " + p.name).toStdString();
        // The first match in factory order wins, so a bare name shared by two categories picks the
        // earlier one; the "Category: Name" form tells them apart.
        if (equalsIgnoringCase (wanted, full) || equalsIgnoringCase (wanted, p.name.toStdString()))
            return (int) i;
    }
    return -1;
}

bool couldNamePreset (const std::string& text)
{
    const std::string t = trim (text);
    // Uses the same integer test as findPreset, so that a mistyped index is reported at once
    // instead of being looked up later as a user preset.
    return ! t.empty() && ! integerFromText (t).has_value();
}

std::string describeRange (const ParamInfo& param)
{
    switch (param.kind)
    {
        case ParamKind::choice:
            // Indices count from 0, so a parameter with 5 choices reads "0 to 4 or " followed by
            // the names.
            return "0 to " + std::to_string (param.numChoices - 1) + " or " + choiceList (param);
        case ParamKind::toggle:
            return "on/off";
        case ParamKind::real:
            break;
    }
    std::string unit = param.label;
    return numberText (param.start) + " to " + numberText (param.end) + (unit.empty() ? "" : " " + unit);
}

// Reads the trimmed text with valueFromText, then checks it against the parameter's own limits.
// The value is written only on success, and both ends of the range are allowed.
bool parseParamValue (const ParamInfo& param, const std::string& rawText, float& value, std::string& error)
{
    const std::string text = trim (rawText);
    const std::string what = std::string (param.id) + "=" + text;

    // The editor's readouts read the same texts; here a value out of range is an
    // error rather than being clamped.
    const auto parsed = valueFromText (param, text);
    if (! parsed)
    {
        switch (param.kind)
        {
            case ParamKind::toggle:
                error = "bad value in --set " + what + ": " + param.name + " is a switch (on/off, true/false, 1/0)";
                break;
            case ParamKind::choice:
                error = "bad value in --set " + what + ": " + param.name + " takes " + describeRange (param);
                break;
            case ParamKind::real:
                error = "bad value in --set " + what + ": " + param.name + " takes a number from " + describeRange (param);
                break;
        }
        return false;
    }
    // Compared before the cast to float below, so rounding in that cast cannot bring a value just
    // outside the range back into it.
    if (*parsed < param.start || *parsed > param.end)
    {
        error = "--set " + what + " is out of range: " + param.name + " takes " + describeRange (param);
        return false;
    }
    value = (float) *parsed;
    return true;
}

ParseResult parseOptions (int argc, const char* const* argv)
{
    ParseResult result;
    Options& o = result.options;
    std::vector<std::string> files;
    std::vector<std::string> seen; // single-use options already given

    // Returns a copy of the result with the message set, so every error can leave parseOptions in
    // one statement.
    auto fail = [&result] (std::string message) {
        result.error = std::move (message);
        return result;
    };

    // Help wins over anything else on the line, as users type it to find out what went wrong.
    for (int i = 1; i < argc && argv[i] != nullptr; ++i)
    {
        const std::string a = argv[i];
        // What follows "--" is a file name, so a file called --help can still be given after it.
        if (a == "--")
            break;
        // This pass does not know which options take values: in "--preset -h" the -h still asks
        // for help.
        if (a == "-h" || a == "--help")
        {
            o.help = true;
            return result;
        }
    }

    bool optionsEnded = false;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i)
    {
        std::string arg = argv[i];

        // After "--" a name may start with a dash. An empty argument and a lone "-" come here too,
        // even before "--", to get their own messages.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-")
        {
            if (arg.empty())
                return fail ("empty file name on the command line");
            if (arg == "-")
                return fail ("'-' is not supported: give IN and OUT as files");
            files.push_back (arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        std::string name = arg;
        std::string value;
        bool hasValue = false;
        // Only long options can carry a value after '='. The first '=' splits, so --set=mix=50
        // gives the name --set and the value mix=50, while -h=1 stays whole and is refused as
        // unknown.
        if (const auto eq = arg.find ('='); eq != std::string::npos && arg.rfind ("--", 0) == 0)
        {
            name = arg.substr (0, eq);
            value = arg.substr (eq + 1);
            hasValue = true;
        }

        if (isOneOf (name, kFlagOptions, std::size (kFlagOptions)))
        {
            if (hasValue)
                return fail (name + " takes no value");
            // Help has no branch because the first pass has already returned for it; --help=1 gets
            // past that pass but is refused just above.
            if (name == "--force") o.force = true;
            else if (name == "--list-presets") o.listPresets = true;
            else if (name == "--list-params") o.listParams = true;
            else if (name == "--demo") o.demo = true;
            continue;
        }
        if (! isOneOf (name, kValueOptions, std::size (kValueOptions)))
            return fail ("unknown option '" + name + "' (see --help)");

        if (! hasValue)
        {
            if (i + 1 >= argc || argv[i + 1] == nullptr)
                return fail (name + " needs a value (see --help)");
            // The next argument is taken whatever it looks like, so "--tail -1" reports a bad tail
            // and not an unknown option. The increment keeps it from being read again as an
            // argument of its own.
            value = argv[++i];
        }

        // --set may repeat and its settings keep their order. Flags never get here, so repeating
        // one is harmless.
        if (name != "--set")
        {
            if (std::find (seen.begin(), seen.end(), name) != seen.end())
                return fail (name + " is given more than once");
            seen.push_back (name);
        }

        if (name == "--set")
        {
            ParamSetting setting;
            std::string error;
            if (! parseSetting (value, setting, error))
                return fail (error);
            o.settings.push_back (setting);
        }
        else if (name == "--preset")
        {
            // A result of -1 has two meanings, told apart below: text that can name no preset is
            // an error now, other text is kept as a user preset's name.
            o.preset = findPreset (value);
            if (o.preset < 0 && ! couldNamePreset (value))
                return fail ("unknown preset '" + value + "' (--list-presets shows the names and indices 0 to "
                             + std::to_string (presets::factoryPresets().size() - 1) + ")");
            if (o.preset < 0)
                o.userPreset = trim (value); // looked for among the user presets when the job runs
        }
        else if (name == "--state" || name == "--save-state" || name == "--preset-file" || name == "--save-preset")
        {
            if (value.empty())
                return fail (name + " needs a file name");
            (name == "--state"         ? o.stateFile
             : name == "--save-state"  ? o.saveStateFile
             : name == "--preset-file" ? o.presetFile
                                       : o.savePresetFile) = value;
        }
        else if (name == "--bpm")
        {
            const auto bpm = numberFromText (value);
            if (! bpm || *bpm <= 0.0)
                return fail ("bad --bpm '" + value + "': expected a tempo above 0, e.g. 120");
            o.bpm = *bpm;
        }
        else if (name == "--block")
        {
            const auto block = integerFromText (value);
            // The range is checked on the wide integer before the cast to int, so a huge number is
            // refused and not cut down to one that looks valid.
            if (! block || *block < 1 || *block > kMaxBlockSize)
                return fail ("bad --block '" + value + "': expected a whole number from 1 to " + std::to_string (kMaxBlockSize));
            o.blockSize = (int) *block;
        }
        else if (name == "--tail")
        {
            if (equalsIgnoringCase (trim (value), "auto"))
                o.tailAuto = true;
            else
            {
                const auto seconds = numberFromText (value);
                if (! seconds || *seconds < 0.0 || *seconds > kMaxTailSeconds)
                    return fail ("bad --tail '" + value + "': expected auto or seconds from 0 to " + numberText (kMaxTailSeconds));
                o.tailAuto = false;
                o.tailSeconds = *seconds;
            }
        }
        else if (name == "--bits")
        {
            const auto bits = integerFromText (value);
            if (! bits || (*bits != 16 && *bits != 24 && *bits != 32))
                return fail ("bad --bits '" + value + "': expected 16, 24 or 32");
            o.bits = (int) *bits;
        }
    }

    // Looks in the list of seen options because o.preset stays -1 when --preset named a user
    // preset. Done after the loop, the check works in either order.
    if (std::find (seen.begin(), seen.end(), "--preset") != seen.end() && ! o.presetFile.empty())
        return fail ("--preset and --preset-file both choose the preset: give one of them");

    // Decided only now because --demo may come after the file names. With --demo the one name
    // allowed is OUT.
    const size_t maxFiles = o.demo ? 1 : 2;
    // files[maxFiles] is the first name too many: without --demo, the third of three.
    if (files.size() > maxFiles)
        return fail ("too many file names: '" + files[maxFiles] + "' (expected " + (o.demo ? "--demo [OUT])" : "[IN] [OUT])"));

    if (o.demo)
        o.output = files.empty() ? std::string() : files[0];
    else
    {
        o.input = files.size() > 0 ? files[0] : std::string();
        o.output = files.size() > 1 ? files[1] : std::string();
    }
    return result;
}

std::string usageText()
{
    // The option names, defaults and the block limit are typed out here as plain text, so a change
    // to the tables above, to the defaults in Options or to kMaxBlockSize has to be repeated by
    // hand.
    return R"(Usage: kavro-render [options] [IN] [OUT]
       kavro-render [options] --demo [OUT]

Runs IN (a mono or stereo WAV or AIFF file) through KAVRO Delay as a host would,
followed by the delay's tail, and writes OUT as a stereo WAV file at IN's sample
rate. Without IN it renders a built-in demo phrase (48 kHz stereo). OUT defaults
to NAME-kavro.wav next to IN, or out/demo.wav for the demo.

Options:
  --preset NAME|INDEX  load a preset: a factory one ("Vocals: Vocal Slap", "vocal slap"
                       or 1) or one of yours ("User: Folder: Name", "Folder: Name" or
                       "Name"); factory presets are looked for first
  --preset-file FILE   load a preset file (.kavropreset) in the preset's place
  --set ID=VALUE       set a parameter in its own units after the preset (repeatable):
                       --set time_ms=250 --set mode=Digital --set sync=off --set mix=40%
  --state FILE         load a plug-in state blob before the preset and the settings
  --save-state FILE    also write the resulting plug-in state blob to FILE
  --save-preset FILE   also write the resulting settings as a preset file; with no IN,
                       OUT or --demo, only the preset file is written
  --bpm N              host tempo for synced delay times (default 120); the plug-in
                       follows tempos from 20 to 400 and holds others at that range's ends
  --block N            block size, 1 to 65536 (default 512)
  --tail auto|SECONDS  how long to run on after IN ends (default auto: until the repeats
                       have fallen below -120 dBFS for good, by the tail the plug-in
                       reports to hosts or once the output has stayed below that for
                       longer than an echo can take to come round; at most 60 s, which
                       a held loop runs to)
  --bits 16|24|32      output sample format: 16- or 24-bit integer, or 32-bit float (default)
  --demo               render the built-in demo phrase; a single file name is then OUT
  --force              replace OUT (and the --save-state and --save-preset files) if they exist
  --list-presets       list the factory presets with their indices, then your presets
                       (as "User: Folder: Name"); files that cannot be read are named on
                       stderr with the reason
  --list-params        list the parameters: ID, name, range, default and its text
  -h, --help           show this help

Your presets are the .kavropreset files in $XDG_DATA_HOME/kavro-delay/presets
(~/.local/share/kavro-delay/presets), where the plug-in saves them; a subfolder is a
folder of presets.

Exit status: 0 on success, 2 for a usage error, 1 when reading, rendering or
writing fails. Nothing is written unless the whole render succeeds.
)";
}
} // namespace render
