#pragma once
// The command line of kavro-render. Parsing checks everything that can be checked
// without touching a file or building a processor (option syntax, preset names,
// parameter IDs, values and ranges), so every usage error is reported before any
// work starts, and the parser can be driven by a fuzzer on its own.

#include "Parameters.h"

#include <string>
#include <vector>

namespace render
{
// One `--set ID=VALUE`, resolved: the parameter and its value in its own units.
struct ParamSetting
{
    ParamIndex param = pMode;
    float value = 0.0f;
};

struct Options
{
    std::string input;       // empty: the built-in demo phrase
    std::string output;      // empty: NAME-kavro.wav next to the input, or out/demo.wav
    bool demo = false;       // --demo: render the built-in phrase; the one file name is OUT
    int preset = -1;         // factory preset index, -1 for none
    std::string userPreset;  // --preset naming no factory preset: a user preset, found when the job runs
    std::string presetFile;  // --preset-file: a preset file loaded in the preset's place
    std::string savePresetFile; // --save-preset: the resolved settings written as a preset file
    std::vector<ParamSetting> settings; // applied in command-line order, after the preset
    std::string stateFile;   // --state: a plug-in state blob applied before the preset
    std::string saveStateFile;
    double bpm = 120.0;
    int blockSize = 512;
    bool tailAuto = true;
    double tailSeconds = 0.0; // when not automatic
    int bits = 32;
    bool force = false;
    bool listPresets = false;
    bool listParams = false;
    bool help = false;
};

struct ParseResult
{
    Options options;
    std::string error; // empty on success; otherwise one line, without the program name

    bool ok() const { return error.empty(); }
};

ParseResult parseOptions (int argc, const char* const* argv);

// The factory preset named "Category: Name", "Name" (either without regard to case)
// or given by its index; -1 if there is none.
int findPreset (const std::string& nameOrIndex);

// Whether the text could name a preset at all (not empty, no index out of range).
bool couldNamePreset (const std::string& text);

// Reads a value for a parameter as the editor's readouts do (valueFromText: a number
// with or without its unit, a side, a choice name or index, on/off for a switch), but
// a value out of the parameter's range is an error. On failure returns false and sets
// `error` to one line.
bool parseParamValue (const ParamInfo& param, const std::string& text, float& value, std::string& error);

// The parameter's range as text, e.g. "1 to 2000 ms" or "0 to 4 or Digital, Tape, ...".
std::string describeRange (const ParamInfo& param);

std::string usageText();

// The delay tempo follows host tempos in this range; others act as its nearest end.
constexpr double kMinSyncBpm = 20.0;
constexpr double kMaxSyncBpm = 400.0;
constexpr int kMaxBlockSize = 65536;
constexpr double kMaxTailSeconds = 600.0;
} // namespace render
