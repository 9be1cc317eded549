#pragma once

// The plug-in is written against the JUCE 8 names for fonts and text measuring
// and builds on JUCE 7.0.5. Everything that differs between the two lives here,
// so moving to JUCE 8 touches only this file.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8

namespace juce
{
// JUCE 8 describes a font with FontOptions and builds the Font from it; JUCE 7
// builds the Font directly. This carries the options this project uses and
// turns into a Font wherever one is expected, so `juce::Font (FontOptions (...))`
// reads the same on both versions.
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float fontHeight) : height (fontHeight) {}
    FontOptions (float fontHeight, int styleFlags) : height (fontHeight), flags (styleFlags) {}
    FontOptions (const String& typefaceName, float fontHeight, int styleFlags)
        : name (typefaceName), height (fontHeight), flags (styleFlags) {}
    FontOptions (const String& typefaceName, const String& typefaceStyle, float fontHeight)
        : name (typefaceName), style (typefaceStyle), height (fontHeight) {}

    [[nodiscard]] FontOptions withName (const String& x) const          { auto o = *this; o.name = x; return o; }
    [[nodiscard]] FontOptions withStyle (const String& x) const         { auto o = *this; o.style = x; return o; }
    [[nodiscard]] FontOptions withHeight (float x) const                { auto o = *this; o.height = x; return o; }
    [[nodiscard]] FontOptions withKerningFactor (float x) const         { auto o = *this; o.kerning = x; return o; }

    operator Font() const
    {
        auto font = name.isEmpty() ? Font (height, flags)
                                   : (style.isEmpty() ? Font (name, height, flags)
                                                      : Font (name, style, height));
        if (name.isEmpty() && style.isNotEmpty())
            font = font.withTypefaceStyle (style);
        return kerning != 0.0f ? font.withExtraKerningFactor (kerning) : font;
    }

private:
    String name, style;
    float height = 14.0f;
    int flags = Font::plain;
    float kerning = 0.0f;
};
} // namespace juce

#endif

namespace compat
{
// JUCE 8: juce::GlyphArrangement::getStringBounds / getStringWidth. Both lay the
// text out as one line at the origin, whitespace included.
inline juce::Rectangle<float> stringBounds (const juce::Font& font, const juce::String& text)
{
   #if JUCE_MAJOR_VERSION < 8
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true);
   #else
    return juce::GlyphArrangement::getStringBounds (font, text);
   #endif
}

inline float stringWidth (const juce::Font& font, const juce::String& text)
{
    return stringBounds (font, text).getWidth();
}
} // namespace compat
