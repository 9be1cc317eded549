#pragma once
// Helpers for the renderer's tests: a scratch folder, audio fixtures written at test
// time, and a runner for the real kavro-render binary (without a display).

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rt
{
namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with everything in it at the end of the scope.
struct TempDir
{
    TempDir();
    ~TempDir();
    fs::path operator/ (const std::string& name) const { return path / name; }
    fs::path path;
};

// Writes `audio` as WAV or AIFF (chosen by the extension) with the given bit depth.
void writeAudio (const fs::path& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits = 24);

struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    int bits = 0;
    bool floatingPoint = false;
};

// Reads an audio file; the buffer is empty if it cannot be read.
Audio readAudio (const fs::path& file);

std::string readBytes (const fs::path& file);
void writeBytes (const fs::path& file, const std::string& bytes);

// Every file in a folder (not following subfolders) with its contents.
std::map<std::string, std::string> snapshot (const fs::path& folder);

struct RunResult
{
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

// Runs kavro-render with the arguments in `cwd`, DISPLAY unset. With `killWhen`, the
// process is sent SIGTERM as soon as that returns true (polled every 10 ms, for at most 10 s).
RunResult runRender (const std::vector<std::string>& args, const fs::path& cwd,
                     const std::function<bool()>& killWhen = {});

// An impulse of height 0.5 at `at` in otherwise silent audio.
juce::AudioBuffer<float> impulse (int channels, int length, int at);
} // namespace rt
