#pragma once
// Keys the editor does not use belong to the host: its transport (Space), its
// shortcuts. Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

namespace editor
{
// Sends a key nothing in the editor used on to the window the host embedded the
// editor in. False where there is none (the Standalone) and where the platform's
// window passes unused keys on by itself (macOS, Windows).
bool passKeyToHost (juce::AudioProcessorEditor& editor, const juce::KeyPress&);
} // namespace editor
