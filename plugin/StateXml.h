#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Decodes a state block as the host hands it back ("VC2!", a length, then XML text),
// refusing what JUCE's XML parser cannot take safely: text that is not strictly
// valid UTF-8 (it reads past the end of invalid text and miscounts overlong forms),
// a processing instruction after the leading declaration (text after one inside an
// element never finishes parsing) and any DOCTYPE or other markup declaration
// (entity expansion). Our own states contain none of these.
// Returns nullptr for anything refused or unreadable.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

// True when the bytes are strictly valid UTF-8: no overlong forms, surrogates or code
// points past U+10FFFF (preset files are held to the same rule).
bool strictUtf8 (const char* text, size_t length);
