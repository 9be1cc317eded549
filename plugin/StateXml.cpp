#include "StateXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace
{
// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF). JUCE's
// own check lets overlong forms through, and its parser then miscounts the bytes of a
// name holding one, so the name loses a character at every save.
bool validUtf8 (const unsigned char* s, size_t length)
{
    for (size_t i = 0; i < length;)
    {
        const unsigned c = s[i];
        size_t n = 0;
        unsigned lo = 0x80, hi = 0xbf;
        if (c < 0x80)
            n = 0;
        else if (c >= 0xc2 && c <= 0xdf)
            n = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            n = 2;
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            n = 3;
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
        }
        else
            return false;
        if (length - i <= n)
            return false;
        for (size_t k = 1; k <= n; ++k)
        {
            const unsigned b = s[i + k];
            if (b < (k == 1 ? lo : 0x80u) || b > (k == 1 ? hi : 0xbfu))
                return false;
        }
        i += n + 1;
    }
    return true;
}

bool startsWith (const char* text, size_t length, const char* prefix)
{
    const auto n = std::strlen (prefix);
    return length >= n && std::memcmp (text, prefix, n) == 0;
}

// Whether the XML text holds only the markup JUCE's own writer produces: an optional
// leading <?xml ...?> declaration, then elements (comments and CDATA sections are
// harmless and let through).
bool safeMarkup (const char* text, size_t length)
{
    size_t i = 0;
    while (i < length && juce::CharacterFunctions::isWhitespace (text[i]))
        ++i;
    if (startsWith (text + i, length - i, "<?xml"))
    {
        const auto* end = static_cast<const char*> (std::memchr (text + i, '>', length - i));
        if (end == nullptr || end[-1] != '?')
            return false;
        i = (size_t) (end - text) + 1;
    }
    for (; i < length; ++i)
    {
        if (text[i] != '<')
            continue;
        const auto* at = text + i;
        const auto rest = length - i;
        if (startsWith (at, rest, "<?"))
            return false;
        if (startsWith (at, rest, "<!") && ! startsWith (at, rest, "<!--") && ! startsWith (at, rest, "<![CDATA["))
            return false;
    }
    return true;
}
} // namespace

bool strictUtf8 (const char* text, size_t length)
{
    return validUtf8 (reinterpret_cast<const unsigned char*> (text), length);
}

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length > 0)
    {
        // The parser sees the text up to its first NUL.
        const auto* text = bytes + 8;
        const auto textLength = ::strnlen (text, (size_t) std::min (length, sizeInBytes - 8));
        if (! strictUtf8 (text, textLength) || ! safeMarkup (text, textLength))
            return nullptr;
    }
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
