#pragma once
// What a producer types for a parameter, read in the parameter's own units, and how
// far one key press or wheel detent moves it. One set of rules for the editor's
// readouts, the hosts' text entry and kavro-render's --set.

#include "Parameters.h"

#include <optional>
#include <string_view>

// The value a text names for the parameter, in its own units (choice index, 0 or 1
// for a switch), not yet limited to its range; nothing when the text means nothing
// for it. Case and spaces around units do not matter:
//   numbers with the parameter's unit or none: "250", "250 ms", "0.25 s", "-3 dB",
//   "40 %", "9k", "9 kHz", "+7", "-12 st";
//   sides and centres: "L 20", "R+12", "None", "Center"; "Off" for Pitch;
//   choice names or indices: "Tape", "multi", "1/8D", "1/4 T", "1/8 dotted", "3";
//   switches: on/off, true/false, yes/no, 1/0.
std::optional<double> valueFromText (const ParamInfo&, std::string_view text);

// The value `steps` steps up (or down, when negative) from `value`, kept in range and
// on the parameter's grid: 1 % for percentages, 1 ms for Time, a semitone for
// Pitch, a semitone's ratio for frequencies, 0.5 dB for levels, one choice at a
// time. A fine step is a tenth of that where the parameter has one.
float steppedValue (const ParamInfo&, float value, int steps, bool fine);

// A text that is one finite decimal number, spaces around it allowed ("93.5", "+3",
// "-2e1"); nothing for anything else (hex, "inf", a unit).
std::optional<double> numberFromText (std::string_view);
// A text that is one whole number ("512", "+3", "-1"), spaces around it allowed.
std::optional<long long> integerFromText (std::string_view);

// The parameter of that ID in the table, or nullptr.
const ParamInfo* findParamInfo (std::string_view id);
