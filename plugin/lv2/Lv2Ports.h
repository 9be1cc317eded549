#pragma once
// The LV2 entry's identity and port layout, shared by the plug-in, its UI and the
// Turtle writer so that the binary and its description cannot disagree.
//
// Hosts store sessions under the plug-in URI and the port symbols (the parameter
// IDs), and earlier versions stored their state under the two property URIs below:
// never change them.

#include "Parameters.h"
#include <cstdint>

#define KAVRO_LV2_URI "https://kavro.audio/plugins/delay"

namespace lv2
{
inline constexpr const char* kPluginUri = KAVRO_LV2_URI;
inline constexpr const char* kUiUri = KAVRO_LV2_URI ":UI";
// The whole plug-in state, as the text form of juce::MemoryBlock::toBase64Encoding.
inline constexpr const char* kStateUri = KAVRO_LV2_URI ":StateString";
// A factory preset's index: what presets carry besides their port values.
inline constexpr const char* kProgramUri = KAVRO_LV2_URI ":Program";

enum Port : uint32_t
{
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,
    events,  // atom input: the host's time:Position
    latency, // control output, always 0
    firstParam,
    // The host's bypass (lv2:enabled): 1 processes, 0 (or less) bypasses, with the plug-in's
    // own crossfade and Trails. After the parameters, whose ports keep their places.
    enabled = firstParam + kNumParams,
    numPorts
};

inline constexpr uint32_t paramPort (int param) { return firstParam + (uint32_t) param; }

// The parameter a port carries, or -1.
inline constexpr int portParam (uint32_t port)
{
    return port >= firstParam && port < enabled ? (int) (port - firstParam) : -1;
}
} // namespace lv2
