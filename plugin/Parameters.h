#pragma once
// The plug-in's automatable parameters: one table declares them all. Everything
// else reaches a parameter through `ParamIndex` and `kParams`, never by repeating
// an ID, a range or a default.

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>

// One row of the time-division table behind `time_div`.
struct Division
{
    const char* name;
    float beats; // length in quarter-note beats
};

inline constexpr std::array<Division, 15> kDivs { {
    { "1/32", 0.125f },   { "1/16T", 1.0f / 6.0f }, { "1/32D", 0.1875f },
    { "1/16", 0.25f },    { "1/8T", 1.0f / 3.0f },  { "1/16D", 0.375f },
    { "1/8", 0.5f },      { "1/4T", 2.0f / 3.0f },  { "1/8D", 0.75f },
    { "1/4", 1.0f },      { "1/2T", 4.0f / 3.0f },  { "1/4D", 1.5f },
    { "1/2", 2.0f },      { "1/2D", 3.0f },         { "1/1", 4.0f },
} };

// Index of each parameter in host order (the order of `kParams`).
enum ParamIndex : int
{
    pMode, pStereo, pSync, pTimeMs, pTimeDiv, pFeedback, pOffset, pHpf, pLpf, pDrive, pPan,
    pMod, pPitch, pDiffuse, pDuck, pReverse, pHold, pMix, pWidth, pOutput, pGainMatch, pCompare,
    pTrails, // appended: sessions and automation store the others by position too
    kNumParams
};

enum class ParamKind { choice, toggle, real };

// How a float parameter turns its value (in its own units) into text.
enum class TextRule { none, percent, frequency, time, offset, pan, pitch, decibel };

struct ParamInfo
{
    const char* id;
    const char* name;
    ParamKind kind;
    float start, end, interval, skew; // ranges of float parameters
    float defaultValue;               // own units; choice index; 0/1 for switches
    const char* label;
    TextRule text;
    const char* const* choices;       // choice parameters only
    int numChoices;
};

extern const std::array<ParamInfo, kNumParams> kParams;

inline const char* paramId (ParamIndex i) { return kParams[(size_t) i].id; }

// Returns the index of a parameter ID, or -1.
int findParam (const juce::String& id);

// The value-to-text rule applied to a value in the parameter's own units.
juce::String valueToText (TextRule rule, float value);

// The parameter set in host order, every parameter at version hint 1.
juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout();

// A level in dB from a linear peak: floor -100.
inline float levelToDb (float peak)
{
    return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f;
}

// A linear gain from dB: exact silence at or below -100 dB.
inline float dbToGain (float db)
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}
