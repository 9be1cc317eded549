#pragma once
// Offline rendering through the plug-in: a source of input audio runs through a
// fresh DelayProcessor the way a host plays a track (bus layout for the input's
// channel count, prepareToPlay, fixed-size blocks, a playing transport at a fixed
// tempo), followed by the delay's tail. Everything here runs on the calling thread,
// which must be JUCE's message thread (the processor's parameter tree uses it).

#include "PluginProcessor.h"
#include "RenderOptions.h"
#include "UserPresets.h"

#include <functional>
#include <ostream>
#include <string>

namespace render
{
// Input audio read block by block. `read` fills `numChannels` channels with n samples
// starting at `start`; it returns false when the audio cannot be read.
struct Source
{
    int numChannels = 2;
    double sampleRate = 48000.0;
    juce::int64 length = 0;
    std::function<bool (float* const* dest, juce::int64 start, int n)> read;
};

// A source that reads from a buffer; the buffer must outlive it.
Source bufferSource (const juce::AudioBuffer<float>& buffer, double sampleRate);

// The built-in demo: a few seconds of plucked notes and drum hits, stereo, at
// kDemoSampleRate, peaking at -6 dBFS. The same samples on every call.
constexpr double kDemoSampleRate = 48000.0;
juce::AudioBuffer<float> makeDemoPhrase();

struct RenderSettings
{
    double bpm = 120.0;
    int blockSize = 512;
    bool tailAuto = true;
    double tailSeconds = 0.0;
};

// The automatic tail: the output runs on until it has fallen below -120 dBFS for good,
// which is the tail the plug-in reports to hosts (the same rule), or sooner when the
// output has stayed below that level for longer than an echo can take to come round.
// A tail that does not end (a held loop) stops at the cap.
constexpr float kQuietLevel = 1e-6f; // -120 dBFS
constexpr double kMinQuietSeconds = 0.5;
constexpr double kMaxAutoTailSeconds = 60.0;

// How long the output must stay quiet before the automatic tail may stop: at least
// kMinQuietSeconds and longer than the longest one repeat can take to come round with
// the current settings (the delay with its modulation, the reverse and pitch windows,
// the diffusion).
double quietSpellSeconds (const DelayProcessor& processor);

struct RenderStats
{
    juce::int64 length = 0; // samples per channel written
    juce::int64 tailLength = 0; // of which after the input
    float peak = 0.0f;
    double sumSquares = 0.0; // over both channels
};

// Receives the rendered stereo output in order, n samples per call; returns false to
// stop with a write error.
using Sink = std::function<bool (const float* const* channels, int n)>;
// Reports samples done and the expected total so far.
using Progress = std::function<void (juce::int64 done, juce::int64 expected)>;

// Runs the source and then the tail through the processor, which must be freshly
// made and configured. Returns an error message, or "" on success.
std::string renderThrough (DelayProcessor& processor, const Source& source, const RenderSettings& settings,
                           const Sink& sink, const Progress& progress, RenderStats& stats);

// A preset read from a file for the job: a user preset --preset named, or --preset-file.
struct FilePreset
{
    presets::UserPreset preset;
    presets::Loaded::Source source = presets::Loaded::Source::file;
    juce::File file;
};

// Loads the state blob (if any), then the preset (a factory one, or one read from a
// file, which sets every parameter it holds, the monitoring switches too: a render
// has no monitoring of its own to keep), then the settings, each value set through
// the host interface so it reaches the audio thread's atomics.
void configure (DelayProcessor& processor, const Options& options, const juce::MemoryBlock* state,
                const FilePreset* preset = nullptr);

// The user preset a --preset names: "User: Folder: Name", "Folder: Name" or "Name",
// without regard to case. Returns "" and sets `found`, or says why there is none.
std::string findUserPreset (const std::string& name, const presets::UserListing&, presets::UserEntry& found);

// Checks a plug-in state blob the way the processor will read it. Returns "" if the
// processor accepts it, else why not.
std::string checkStateBlob (const juce::MemoryBlock& blob);

// The factory presets with their indices, then the user presets of `root` as
// "User: Folder: Name"; a preset file that cannot be read is named on `err` with why.
void listPresets (std::ostream& out, std::ostream& err, const juce::File& root);
void listParams (std::ostream& out);

// The whole job from parsed options: read, render, write, summarise. Returns the exit
// status (0 success, 1 runtime failure, 2 usage error) after writing any error as one
// line to `err`.
int runJob (const Options& options, std::ostream& out, std::ostream& err);
} // namespace render
