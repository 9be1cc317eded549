#pragma once
// What the editor shows, as plain functions of parameter values: the echo
// picture, the captions and the meter ballistics. Kept apart from painting so
// every rule can be checked without a window.

#include <juce_core/juce_core.h>
#include <vector>

class DelayProcessor;

namespace editor
{
// Parameter values (raw, in their own units) that the echo picture depends on. Every
// time and tempo the editor shows is the one the plug-in plays.
struct EchoInputs
{
    int mode = 1, stereo = 1;
    float feedback = 40, offset = 0, pan = 0, pitch = 0;
    bool reverse = false, hold = false, sync = true;
    float timeDiv = 8;
    float timeMs = 375; // the delay time the engine plays
    float bpm = 120;    // the tempo synced times follow
};

EchoInputs readEchoInputs (const DelayProcessor&);
bool operator== (const EchoInputs&, const EchoInputs&);

struct Echo
{
    float timeMs;
    float level;
    int channel; // 0 left, 1 right
};

struct EchoPicture
{
    std::vector<Echo> echoes; // generation order, which is also drawing order
    float spanMs = 1000;      // the plot's width in ms
};

EchoPicture echoPicture (const EchoInputs&);
juce::String echoCaption (const EchoInputs&);
juce::String echoTimeText (const EchoInputs&);

// Bar width of the echo plot for N echoes over a plot plotW pixels wide.
float echoBarWidth (int numEchoes, float plotW);

// The status window: "HOLD", «1/8D 375» or «375 ms».
juce::String statusText (bool hold, bool sync, float timeDiv, float timeMs);

// GAIN MATCH caption: "GAIN MATCH" off, «MATCH +1.5 dB» on.
juce::String matchCaption (bool on, float matchGainDb);

// One tick of a meter: rises at once, falls 1.2 dB a tick.
float meterStep (float shownDb, float levelDb);

// One tick of the echo map's glow from the wet level.
float activityStep (float activity, float wetLevelDb);

// Preset bar click: the preset to load for a click at x (within kPresetArrowZone of
// either end), or -1 for the menu (or nothing, when there are no presets). Presets
// are counted in the order the arrows walk them.
inline constexpr float kPresetArrowZone = 24.0f;
int presetClickTarget (float x, int width, int current, int numPresets);
} // namespace editor
