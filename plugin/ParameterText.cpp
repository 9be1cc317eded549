/*
 * Turns typed text into a parameter value and moves a value by steps. Text goes through
 * valueFromText, which trims and lowers it once and then picks a reader by parameter kind: switch
 * words, choice names, or a number with a unit or side. The readers expect that lowered form,
 * since their word lists are lower case and compared exactly. An empty optional means the text was
 * not understood; a returned value may still lie outside the parameter's range, so callers clamp
 * it. Stepping takes the other path, through stepSize or a frequency ratio, and ends in onGrid,
 * which does limit the result.
 */
#include "ParameterText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace
{
// The casts matter: the cctype functions are undefined for negative values, which a plain char
// holding a UTF-8 byte can be.
bool isSpace (char c) { return std::isspace ((unsigned char) c) != 0; }
bool isAlpha (char c) { return std::isalpha ((unsigned char) c) != 0; }
bool isDigit (char c) { return std::isdigit ((unsigned char) c) != 0; }

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view trimmed (std::string_view s)
{
    while (! s.empty() && isSpace (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && isSpace (s.back()))
        s.remove_suffix (1);
    return s;
}

std::string lowered (std::string_view s)
{
    std::string out (s);
    for (auto& c : out)
        c = (char) std::tolower ((unsigned char) c);
    return out;
}

bool startsWith (std::string_view s, std::string_view prefix) { return s.substr (0, prefix.size()) == prefix; }
bool endsWith (std::string_view s, std::string_view suffix)
{
    // Without the size check the subtraction would wrap round for a text shorter than the suffix.
    // startsWith needs none, because substr shortens the count by itself.
    return s.size() >= suffix.size() && s.substr (s.size() - suffix.size()) == suffix;
}

// A finite decimal number at the start of s, with an optional sign; `rest` receives
// what follows it. from_chars is locale-independent and, after the checks here,
// reads no hex, "inf" or "nan".
std::optional<double> leadingNumber (std::string_view s, std::string_view& rest)
{
    bool negative = false;
    // from_chars accepts no leading '+', so the sign is taken off by hand. The next check wants a
    // digit or a point straight after it, which refuses "+-3" as well as "inf".
    if (! s.empty() && (s.front() == '+' || s.front() == '-'))
    {
        negative = s.front() == '-';
        s.remove_prefix (1);
    }
    if (s.empty() || ! (isDigit (s.front()) || s.front() == '.'))
        return std::nullopt;

    double v = 0.0;
    const auto [ptr, ec] = std::from_chars (s.data(), s.data() + s.size(), v, std::chars_format::general);
    // An exponent too large for a double, as in "1e999", or a lone "." reports an error here.
    // `rest` is written only on success, so callers test the result before looking at it.
    if (ec != std::errc() || ! std::isfinite (v))
        return std::nullopt;
    rest = s.substr ((size_t) (ptr - s.data()));
    return negative ? -v : v;
}

std::optional<long long> wholeInteger (std::string_view s)
{
    if (! s.empty() && s.front() == '+')
        s.remove_prefix (1);
    long long v = 0;
    const auto [ptr, ec] = std::from_chars (s.data(), s.data() + s.size(), v);
    // The end pointer must reach the end of the text, so "3.5" and "12a" are refused, as is a
    // number too large for long long.
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

// The factor a unit written after a number stands for, in the parameter's own units.
std::optional<double> unitFactor (TextRule rule, std::string_view unit)
{
    // A bare number is already in the parameter's units. A unit belonging to another rule gives
    // nothing rather than being ignored, so "5 hz" typed for a time is refused.
    if (unit.empty())
        return 1.0;
    const auto oneOf = [unit] (std::initializer_list<std::string_view> names)
    {
        return std::find (names.begin(), names.end(), unit) != names.end();
    };
    switch (rule)
    {
        case TextRule::percent:
        case TextRule::offset:
        case TextRule::pan:
            if (unit == "%") return 1.0;
            break;
        case TextRule::time:
            if (oneOf ({ "ms", "msec", "msecs" })) return 1.0;
            if (oneOf ({ "s", "sec", "secs", "second", "seconds" })) return 1000.0;
            break;
        case TextRule::frequency:
            if (unit == "hz") return 1.0;
            if (oneOf ({ "k", "khz" })) return 1000.0;
            break;
        case TextRule::pitch:
            if (oneOf ({ "st", "semi", "semis", "semitone", "semitones" })) return 1.0;
            break;
        case TextRule::decibel:
            if (unit == "db") return 1.0;
            break;
        case TextRule::none:
            break;
    }
    return std::nullopt;
}

std::optional<double> numberWithUnit (TextRule rule, std::string_view t)
{
    std::string_view rest;
    const auto number = leadingNumber (t, rest);
    if (! number)
        return std::nullopt;
    const auto factor = unitFactor (rule, trimmed (rest));
    if (! factor)
        return std::nullopt;
    // For example "0.25 s" under the time rule is 0.25 * 1000 = 250, and "9k" under the frequency
    // rule is 9000.
    return *number * *factor;
}

// "L 20", "R+12", "20 R", "left 35": a side before or after the amount. The side
// gives the sign; an amount without one keeps its own.
std::optional<double> sidedNumber (TextRule rule, std::string_view t)
{
    int side = 0;
    const auto strip = [&t, &side] (std::string_view word, int sign)
    {
        // A side word counts only when no letter touches it, so the "l" of "loud" is not taken for
        // left.
        if (startsWith (t, word) && (t.size() == word.size() || ! isAlpha (t[word.size()])))
            t = trimmed (t.substr (word.size()));
        else if (endsWith (t, word) && (t.size() == word.size() || ! isAlpha (t[t.size() - word.size() - 1])))
            t = trimmed (t.substr (0, t.size() - word.size()));
        else
            return false;
        side = sign;
        return true;
    };
    // The first match ends the chain, so one side at most is removed. In "l 20 r" the "r" stays
    // behind, is no known unit, and the whole text is refused.
    strip ("left", -1) || strip ("right", 1) || strip ("l", -1) || strip ("r", 1);

    const auto amount = numberWithUnit (rule, t);
    if (! amount || side == 0)
        return amount;
    // The side overrides a typed sign: "l +20%" gives -20, which is how valueToText writes a
    // negative offset.
    return side * std::abs (*amount);
}

bool isCentre (std::string_view t)
{
    for (std::string_view word : { "c", "center", "centre", "centered", "centred", "middle", "mid" })
        if (t == word)
            return true;
    return false;
}

std::optional<double> realFromText (const ParamInfo& param, std::string_view t)
{
    switch (param.text)
    {
        // The words accepted for zero include those valueToText prints for it ("Off", "None",
        // "Center"), so a displayed value can be typed back.
        case TextRule::pitch:
            if (t == "off")
                return 0.0;
            break;
        case TextRule::offset:
            if (t == "none" || t == "off" || isCentre (t))
                return 0.0;
            return sidedNumber (param.text, t);
        case TextRule::pan:
            if (isCentre (t))
                return 0.0;
            return sidedNumber (param.text, t);
        case TextRule::percent:
        case TextRule::frequency:
        case TextRule::time:
        case TextRule::decibel:
        case TextRule::none:
            break;
    }
    return numberWithUnit (param.text, t);
}

// A choice name reduced to what tells it apart: lower case, without spaces, hyphens
// or underscores ("Multi-Head" and "multi head" are both "multihead").
std::string choiceKey (std::string_view s)
{
    std::string key;
    for (char c : s)
        if (! isSpace (c) && c != '-' && c != '_')
            key += (char) std::tolower ((unsigned char) c);
    return key;
}

// Note values as people write them: "1/8 dotted", "1/8.", "1/4 triplet" are "1/8d",
// "1/8d" and "1/4t".
std::string noteKey (std::string key)
{
    // Only keys that look like a fraction are rewritten; other choice names pass through
    // unchanged. The key must come from choiceKey, with its spaces gone, so that "1/8 dotted"
    // arrives as "1/8dotted" and leaves as "1/8d".
    if (key.empty() || ! isDigit (key.front()) || key.find ('/') == std::string::npos)
        return key;
    for (auto [word, letter] : { std::pair<std::string_view, const char*> { "dotted", "d" }, { "dot", "d" }, { ".", "d" },
                                 { "triplets", "t" }, { "triplet", "t" }, { "trip", "t" } })
        if (endsWith (key, word))
            return key.substr (0, key.size() - word.size()) + letter;
    return key;
}

std::optional<double> choiceFromText (const ParamInfo& param, std::string_view t)
{
    const auto key = noteKey (choiceKey (t));
    for (int i = 0; i < param.numChoices; ++i)
        if (key == choiceKey (param.choices[i]))
            return (double) i;

    // Full names are tried before indices. The index is read from t, not from key, because
    // choiceKey drops hyphens and would turn "-1" into "1". It is not checked against numChoices.
    if (const auto index = wholeInteger (t))
        return (double) *index;

    // The beginning of one name only: "multi", "ping", "lo".
    if (key.empty() || ! isAlpha (key.front()))
        return std::nullopt;
    // The check above keeps fractions and empty keys out of this search: a text of "-" has an
    // empty key, which every name would begin with.
    int found = -1;
    for (int i = 0; i < param.numChoices; ++i)
        if (startsWith (choiceKey (param.choices[i]), key))
        {
            // A second name with the same beginning makes the text ambiguous, so neither is
            // chosen.
            if (found >= 0)
                return std::nullopt;
            found = i;
        }
    return found >= 0 ? std::optional<double> (found) : std::nullopt;
}

std::optional<double> switchFromText (std::string_view t)
{
    for (std::string_view on : { "on", "true", "yes", "1" })
        if (t == on)
            return 1.0;
    for (std::string_view off : { "off", "false", "no", "0" })
        if (t == off)
            return 0.0;
    return std::nullopt;
}

float onGrid (const ParamInfo& param, double v)
{
    // Grid points are counted from start, not from zero. Clamping comes last, so a step past
    // either end stops exactly on that end.
    if (param.interval > 0.0f)
        v = param.start + param.interval * std::round ((v - param.start) / param.interval);
    return (float) std::clamp (v, (double) param.start, (double) param.end);
}

// One step in the parameter's units, for the rules that step by adding.
double stepSize (const ParamInfo& param, bool fine)
{
    // Ten grid steps serve a real parameter without a text rule; steppedValue handles frequencies
    // before calling here.
    double coarse = 10.0 * param.interval;
    switch (param.text)
    {
        case TextRule::percent:
        case TextRule::time:
        case TextRule::offset:
        case TextRule::pan:
        case TextRule::pitch:
            coarse = 1.0;
            break;
        case TextRule::decibel:
            coarse = 0.5;
            break;
        case TextRule::frequency:
        case TextRule::none:
            break;
    }
    // A fine step is never smaller than the grid, or onGrid could round it away. For Output, 0.5 /
    // 10 = 0.05 is raised to the 0.1 grid; for Pitch, 0.1 becomes 1, so fine and coarse are the
    // same.
    return fine ? std::max (coarse / 10.0, (double) param.interval) : coarse;
}
} // namespace

std::optional<double> valueFromText (const ParamInfo& param, std::string_view text)
{
    const std::string t = lowered (trimmed (text));
    if (t.empty())
        return std::nullopt;
    switch (param.kind)
    {
        case ParamKind::toggle: return switchFromText (t);
        case ParamKind::choice: return choiceFromText (param, t);
        case ParamKind::real:   return realFromText (param, t);
    }
    return std::nullopt;
}

float steppedValue (const ParamInfo& param, float value, int steps, bool fine)
{
    // Choices and switches move by whole indices, ignore `fine`, and stop at the first and last
    // entry instead of wrapping round.
    if (param.kind != ParamKind::real)
        return onGrid (param, std::round (value) + steps);

    if (param.text != TextRule::frequency)
        return onGrid (param, value + steps * stepSize (param, fine));

    // Frequencies step by a ratio (a semitone, or a tenth of one), so a step sounds
    // alike at 40 Hz and at 4 kHz; at least one grid step, so it always moves.
    const float next = onGrid (param, value * std::pow (2.0, steps / (fine ? 120.0 : 12.0)));
    // Near the bottom of the range a fine step can round back to where it began: 20 Hz * 2^(1/120)
    // is about 20.12, which the 1 Hz grid returns to 20, so the value goes to 21 instead. At the
    // end of the range the clamp still holds it in place.
    if (next == onGrid (param, value) && steps != 0)
        return onGrid (param, value + (steps > 0 ? 1.0 : -1.0) * std::max (param.interval, 1.0f));
    return next;
}

std::optional<double> numberFromText (std::string_view text)
{
    std::string_view rest;
    const auto v = leadingNumber (trimmed (text), rest);
    // Anything left over refuses the text: "0x10" reads as 0 with "x10" remaining.
    return v && rest.empty() ? v : std::nullopt;
}

std::optional<long long> integerFromText (std::string_view text) { return wholeInteger (trimmed (text)); }

const ParamInfo* findParamInfo (std::string_view id)
{
    // The match is exact and case-sensitive. The pointer refers to a row of the global table, so
    // the caller must not delete it.
    for (const auto& p : kParams)
        if (id == p.id)
            return &p;
    return nullptr;
}
