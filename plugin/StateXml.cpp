#include "StateXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace
{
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
        if (! juce::CharPointer_UTF8::isValidString (text, (int) textLength) || ! safeMarkup (text, textLength))
            return nullptr;
    }
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
