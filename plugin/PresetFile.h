#pragma once
// The preset file (.kavropreset): one preset as plain UTF-8 text a person can read,
// mail and edit. A header section names the format version, the preset and its
// folder; the parameters section holds every parameter of the table by ID, in its own
// units (milliseconds, percent, hertz, semitones, decibels, a choice's index, 0 or 1):
//
//   [KAVRO Delay preset]
//   format = 1
//   name = Slap Back
//   folder = Vocals
//
//   [parameters]
//   mode = 1
//   time_ms = 110
//   ...
//
// Reading is tolerant where versions differ and strict where a file is damaged:
// unknown IDs, keys and sections are skipped (a later version's additions), missing
// IDs are left out (a load gives them their defaults), out-of-range values are
// clamped; a file that is empty, too large, binary, not a preset, truncated or holds a
// line that means nothing is refused with one line saying why. No editor size or other
// per-instance state is written. Any thread.

#include "Presets.h"

#include <juce_core/juce_core.h>
#include <string>

namespace presets
{
inline constexpr int kFormatVersion = 1;
inline constexpr size_t kMaxFileBytes = 1024 * 1024;
inline constexpr const char* kFileExtension = ".kavropreset";

struct UserPreset
{
    juce::String name;
    juce::String folder;         // "" at the top of the presets folder
    int format = kFormatVersion; // the version the file was written in
    std::vector<Value> values;   // known parameter IDs only, within their ranges, in file order
};

struct ReadResult
{
    UserPreset preset;
    // Empty on success; otherwise what is wrong, as the rest of a sentence that starts
    // with the file's name: «is empty», «is not a KAVRO Delay preset».
    juce::String error;

    bool ok() const { return error.isEmpty(); }
};

// The text of a preset file.
std::string presetText (const UserPreset&);

// Reads the text of a preset file. A file without a name inside takes `fallbackName`.
ReadResult parsePreset (const void* data, size_t size, const juce::String& fallbackName);

// Reads a preset file from disk (at most kMaxFileBytes); its name falls back to the
// file's own name.
ReadResult readPresetFile (const juce::File&);

// A name as presets keep it: no control characters, no surrounding spaces, at most
// 100 characters.
juce::String cleanName (const juce::String&);
} // namespace presets
