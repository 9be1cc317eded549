/*
 * Writes a user preset as plain text and reads it back, from memory or from a file. The text is a
 * title line, a header with format, name and folder, then a section with one "id = value" line per
 * parameter. readPresetFile checks the file and hands its bytes to parsePreset, which walks them
 * line by line and moves between sections as it meets bracketed names. The first fault ends the
 * reading with a message worded as the rest of a sentence, without its subject. Unknown keys,
 * sections and parameters are skipped, so presets with additions still load.
 */
#include "PresetFile.h"
#include "Parameters.h"
#include "StateXml.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace presets
{
namespace
{
const std::string_view kHeader = "[KAVRO Delay preset]";
const std::string_view kParametersSection = "[parameters]";

std::string_view trimmed (std::string_view s)
{
    // The carriage return counts as space, so files with CRLF line ends read the same as those
    // with bare newlines.
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (! s.empty() && isSpace (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && isSpace (s.back()))
        s.remove_suffix (1);
    return s;
}

bool sameIgnoringCase (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char holding
    // a non-ASCII byte can have.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower ((unsigned char) a[i]) != std::tolower ((unsigned char) b[i]))
            return false;
    return true;
}

// A finite decimal number and nothing else ("12", "-6.5", "1e3"; no "inf" or hex).
std::optional<float> numberFrom (std::string_view text)
{
    // std::from_chars does not accept a leading plus sign, so it is dropped first.
    if (! text.empty() && text.front() == '+')
        text.remove_prefix (1);
    // Turns away "inf" and "nan", which from_chars would take; "-inf" passes here and is stopped
    // by the isfinite test below.
    if (text.empty() || ! (std::isdigit ((unsigned char) text.front()) || text.front() == '-' || text.front() == '.'))
        return std::nullopt;
    float v = 0.0f;
    const auto [end, ec] = std::from_chars (text.data(), text.data() + text.size(), v, std::chars_format::general);
    // The end test refuses trailing text: "12ms" parses as 12 but stops at the "m".
    if (ec != std::errc() || end != text.data() + text.size() || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

// The shortest text that reads back as exactly this float.
std::string numberText (float v)
{
    char buffer[32];
    const auto [end, ec] = std::to_chars (buffer, buffer + sizeof (buffer), v);
    return ec == std::errc() ? std::string (buffer, end) : std::to_string (v);
}

juce::String lineError (int line, const juce::String& what)
{
    return "is damaged: line " + juce::String (line) + " " + what;
}

// A line of the file as a message may show it: short, on one line (control
// characters, a lone carriage return included, show as "?").
juce::String quotedLine (std::string_view line)
{
    juce::String text;
    // The view is not null-terminated, so the loop is bounded by its byte count as well as by 40
    // characters. It decodes UTF-8 unchecked and relies on parsePreset having validated the whole
    // text.
    for (auto p = juce::CharPointer_UTF8 (line.data()); (size_t) (p.getAddress() - line.data()) < line.size() && text.length() < 40;)
    {
        const auto c = p.getAndAdvance();
        text += c < 0x20 || c == 0x7f ? juce::String ("?") : juce::String::charToString (c);
    }
    // Each replaced control character is one byte, as is its "?", so the byte counts differ only
    // when the line was cut: 41 ASCII letters give 40 here, and the dots are added.
    if (line.size() > (size_t) text.getNumBytesAsUTF8())
        text += "...";
    return "'" + text + "'";
}
} // namespace

// Applied on writing as well as reading. Dropping control characters keeps a name on its single
// line of the file: a newline inside it would otherwise start a new line there.
juce::String cleanName (const juce::String& raw)
{
    juce::String out;
    for (auto p = raw.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f && ! (c >= 0x80 && c < 0xa0))
            out += juce::String::charToString (c);
    }
    out = out.trim();
    // The cut can fall just after a space, hence the second trim.
    if (out.length() > 100)
        out = out.substring (0, 100).trimEnd();
    return out;
}

// Every line, the last included, must end in a newline, because parsePreset takes an unfinished
// last line for a truncated file.
std::string presetText (const UserPreset& preset)
{
    std::string text;
    text += std::string (kHeader) + "\n";
    text += "format = " + std::to_string (kFormatVersion) + "\n";
    const auto line = [] (const char* key, const juce::String& value)
    { return std::string (key) + (value.isEmpty() ? " =" : " = " + value.toStdString()) + "\n"; };
    text += line ("name", cleanName (preset.name));
    text += line ("folder", cleanName (preset.folder));
    text += "\n" + std::string (kParametersSection) + "\n";
    for (const auto& v : preset.values)
        text += v.id.toStdString() + " = " + numberText (v.value) + "\n";
    return text;
}

ReadResult parsePreset (const void* data, size_t size, const juce::String& fallbackName)
{
    ReadResult result;
    auto& preset = result.preset;
    // Clears whatever was read so far, so a failed result carries an error and no half-filled
    // preset.
    const auto fail = [&result] (juce::String why)
    {
        result.error = std::move (why);
        result.preset = {};
        return result;
    };

    if (size == 0 || data == nullptr)
        return fail ("is empty");
    if (size > kMaxFileBytes)
        return fail ("is larger than 1 MB, too large for a preset");
    std::string_view text (static_cast<const char*> (data), size);
    // A zero byte is valid UTF-8, so it needs its own test. Everything below that decodes
    // characters depends on this check.
    if (text.find ('\0') != std::string_view::npos || ! strictUtf8 (text.data(), text.size()))
        return fail ("is not a text file, so not a KAVRO Delay preset");
    // A byte order mark would otherwise stick to the title line and make the comparison with
    // kHeader fail.
    if (text.substr (0, 3) == "\xef\xbb\xbf")
        text.remove_prefix (3);

    enum class Section { none, header, parameters, other };
    Section section = Section::none;
    bool seenFormat = false, seenName = false, seenFolder = false;
    std::vector<bool> seenParam (kParams.size(), false);

    int lineNumber = 0;
    for (size_t start = 0; start < text.size();)
    {
        const auto newline = text.find ('\n', start);
        const bool complete = newline != std::string_view::npos;
        const auto rawLine = text.substr (start, complete ? newline - start : std::string_view::npos);
        start = complete ? newline + 1 : text.size();
        // Counted before blank lines and comments are skipped, so the number in a message matches
        // what a text editor shows.
        ++lineNumber;

        const auto line = trimmed (rawLine);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;

        // Tested before completeness, so a foreign file of one unfinished line is called foreign
        // rather than truncated.
        if (section == Section::none && ! sameIgnoringCase (line, kHeader))
            return fail ("is not a KAVRO Delay preset (it does not begin with " + juce::String (std::string (kHeader)) + ")");

        // Our own files end every line; a last line without its end was cut off.
        if (! complete)
            return fail ("is truncated: its last line " + quotedLine (line) + " is cut off");

        if (section == Section::none)
        {
            section = Section::header;
            continue;
        }

        if (line.front() == '[')
        {
            if (line.back() != ']')
                return fail (lineError (lineNumber, quotedLine (line) + " is not a section name"));
            section = sameIgnoringCase (line, kParametersSection) ? Section::parameters : Section::other;
            continue;
        }
        if (section == Section::other)
            continue; // a section a later version added

        // Only the first equals sign splits, so "name = A=B" gives the name "A=B".
        const auto equals = line.find ('=');
        if (equals == std::string_view::npos)
            return fail (lineError (lineNumber, quotedLine (line) + " is not NAME = VALUE"));
        const auto key = trimmed (line.substr (0, equals));
        const auto value = trimmed (line.substr (equals + 1));
        const auto valueText = juce::String::fromUTF8 (value.data(), (int) value.size());

        if (section == Section::header)
        {
            const auto once = [&] (bool& seen) -> bool
            {
                if (seen)
                    return false;
                seen = true;
                return true;
            };
            if (sameIgnoringCase (key, "format"))
            {
                if (! once (seenFormat))
                    return fail (lineError (lineNumber, "gives the format twice"));
                const auto v = numberFrom (value);
                // The upper bound keeps the cast to int in range. Higher versions than ours are
                // accepted and left in preset.format for the caller.
                if (! v || *v < 1.0f || *v != std::floor (*v) || *v > 1.0e6f)
                    return fail (lineError (lineNumber, "has format " + quotedLine (value) + ", not a version number"));
                preset.format = (int) *v;
            }
            else if (sameIgnoringCase (key, "name"))
            {
                if (! once (seenName))
                    return fail (lineError (lineNumber, "gives the name twice"));
                preset.name = cleanName (valueText);
            }
            else if (sameIgnoringCase (key, "folder"))
            {
                if (! once (seenFolder))
                    return fail (lineError (lineNumber, "gives the folder twice"));
                preset.folder = cleanName (valueText);
            }
            continue; // other keys: a later version's
        }

        // Looked up before the value is parsed, so an unknown parameter may hold any text.
        const int index = findParam (juce::String::fromUTF8 (key.data(), (int) key.size()));
        if (index < 0)
            continue; // a parameter this version does not have
        const auto& param = kParams[(size_t) index];
        const auto v = numberFrom (value);
        if (! v)
            return fail (lineError (lineNumber, "gives " + juce::String (param.id) + " the value " + quotedLine (value)
                                                    + ", not a number"));
        if (seenParam[(size_t) index])
            return fail (lineError (lineNumber, "gives " + juce::String (param.id) + " a second time"));
        seenParam[(size_t) index] = true;
        // An out-of-range number is pulled to the nearest limit, not refused: in a range of 0 to
        // 100, 250 is stored as 100. Parameters the file leaves out get no entry in values.
        preset.values.push_back ({ param.id, juce::jlimit (param.start, param.end, *v) });
    }

    // Reached with text that holds only blank lines and comments; a title line alone is accepted
    // and gives an empty list of values.
    if (section == Section::none)
        return fail ("is not a KAVRO Delay preset (it holds no settings)");
    if (preset.name.isEmpty())
        preset.name = cleanName (fallbackName);
    return result;
}

ReadResult readPresetFile (const juce::File& file)
{
    ReadResult result;
    if (! file.existsAsFile())
    {
        result.error = file.isDirectory() ? "is a folder, not a preset file" : "no longer exists";
        return result;
    }
    // Refuses a large file before any of it is loaded; parsePreset repeats the test on the bytes
    // actually read.
    if (file.getSize() > (juce::int64) kMaxFileBytes)
    {
        result.error = "is larger than 1 MB, too large for a preset";
        return result;
    }

    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        result.error = "cannot be read: " + in.getStatus().getErrorMessage();
        return result;
    }
    // One byte more than allowed, so a file that grew since its size was read is still caught.
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) kMaxFileBytes + 1);
    return parsePreset (bytes.getData(), bytes.getSize(), file.getFileNameWithoutExtension());
}
} // namespace presets
