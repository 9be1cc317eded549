#pragma once
// How large the editor draws its 1112 x 560 panel, as a factor (1 = 100 %). Each
// processor keeps its own, so an instance reopens its editor at the size it was
// left at, and the state carries it whenever it is not 100 % (a session saved at
// the default size keeps the bytes it always had).

#include <juce_core/juce_core.h>
#include <cmath>

namespace zoom
{
inline constexpr float kMin = 0.75f;
inline constexpr float kMax = 2.0f;
inline constexpr float kDefault = 1.0f;

// The state's root attribute: the zoom in percent.
inline constexpr const char* kStateAttribute = "editor_zoom";

// Within the limits; anything that is not a finite number is the default.
inline float clamp (float z)
{
    return std::isfinite (z) ? juce::jlimit (kMin, kMax, z) : kDefault;
}

// The percent text stored in the state: at most two decimals, no trailing zeros
// («150», «137.41»), enough to give back the same window width in whole pixels.
inline juce::String toText (float z)
{
    return juce::String (std::round ((double) clamp (z) * 10000.0) / 100.0);
}

// The zoom of a stored percent text. Only a plain decimal number counts; any other
// text is the default, and numbers outside the limits are clamped.
inline float fromText (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789.") || t.indexOfChar ('.') != t.lastIndexOfChar ('.')
        || t == ".")
        return kDefault;
    return clamp ((float) (t.getDoubleValue() / 100.0));
}
} // namespace zoom
