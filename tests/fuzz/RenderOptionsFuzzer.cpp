// libFuzzer harness for kavro-render's command-line parser. The input is split at
// NUL bytes into arguments. A parse either fails with a message, or yields options
// that the renderer can use as they are: every value inside its documented range.
#include "RenderOptions.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Aborting is what makes libFuzzer report the run as a crash and keep the input that caused it.
[[noreturn]] void failWith (const std::string& what)
{
    std::fprintf (stderr, "render options fuzzer: %s\n", what.c_str());
    std::abort();
}

// Does not return when ok is false, so later lines may rely on what was checked.
void check (bool ok, const char* what)
{
    if (! ok)
        failWith (what);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* juceInit = new juce::ScopedJuceInitialiser_GUI(); // preset names are juce::Strings
    (void) juceInit;

    // The first entry takes the program name's place, as in main, which leaves room for at most 39
    // arguments from the input.
    std::vector<std::string> args { "kavro-render" };
    std::string current;
    for (size_t i = 0; i < size && args.size() < 40; ++i)
    {
        // Empty arguments are kept between NULs but not at the end: the bytes a, NUL, NUL, b give
        // "a", "" and "b", while a, NUL gives only "a".
        if (data[i] == 0)
        {
            args.push_back (current);
            current.clear();
        }
        else
            current += (char) data[i];
    }
    if (! current.empty())
        args.push_back (current);
    // These pointers borrow the strings' storage, so args must not change from here on.
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back (a.c_str());
    // Ends the array with a null as main's argv does; args.size() leaves it out of the count.
    argv.push_back (nullptr);

    const auto r = render::parseOptions ((int) args.size(), argv.data());
    const auto again = render::parseOptions ((int) args.size(), argv.data());
    check (r.error == again.error, "the same command line parsed twice gives different results");

    if (! r.ok())
    {
        // A newline in the error is tolerated only if an argument contained one, since the message
        // may quote it.
        bool newlineInArgs = false;
        for (const auto& a : args)
            newlineInArgs = newlineInArgs || a.find ('\n') != std::string::npos;
        check (newlineInArgs || r.error.find ('\n') == std::string::npos, "the error is not one line");
        return 0;
    }

    const auto& o = r.options;
    // With help set, the other options are not checked.
    if (o.help)
        return 0;
    check (o.blockSize >= 1 && o.blockSize <= render::kMaxBlockSize, "block size out of range");
    check (std::isfinite (o.bpm) && o.bpm > 0.0, "tempo not positive");
    check (o.bits == 16 || o.bits == 24 || o.bits == 32, "bits");
    check (o.tailAuto || (std::isfinite (o.tailSeconds) && o.tailSeconds >= 0.0 && o.tailSeconds <= render::kMaxTailSeconds),
           "tail out of range");
    // -1 stands for no factory preset.
    check (o.preset >= -1 && o.preset < 17, "preset index out of range");
    check (o.preset < 0 || o.userPreset.empty(), "a factory and a user preset at once");
    check (o.presetFile.empty() || (o.preset < 0 && o.userPreset.empty()), "--preset with --preset-file");
    check (! o.demo || o.input.empty(), "--demo with an input file");
    for (const auto& s : o.settings)
    {
        // Must come before the kParams lookup, which uses the index.
        check (s.param >= 0 && s.param < kNumParams, "setting names no parameter");
        const auto& param = kParams[(size_t) s.param];
        check (std::isfinite (s.value) && s.value >= param.start && s.value <= param.end, "setting out of the parameter's range");
    }
    return 0;
}
