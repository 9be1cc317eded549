// Rates, block sizes, layouts, presets and extreme settings on full-scale noise,
// hostile input and silence: the output stays finite and bounded, and it falls
// silent again once the input stops (unless the loop is held).
#include "StressRun.h"

#include <gtest/gtest.h>

namespace
{
using sim::Blocks;
using sim::Pump;
using sim::RunSetup;
using sim::Setting;

std::string identifier (const std::string& text)
{
    std::string out;
    for (char c : text)
        out += std::isalnum ((unsigned char) c) ? std::string (1, c) : c == '+' ? "plus" : c == '-' ? "minus" : "_";
    return out;
}

const Setting& settingNamed (const std::string& name)
{
    static const auto all = [] {
        auto s = sim::presetSettings();
        for (auto& e : sim::extremeSettings())
            s.push_back (e);
        return s;
    }();
    for (const auto& s : all)
        if (s.name == name)
            return s;
    throw std::runtime_error ("no setting " + name);
}

std::string describe (const RunSetup& setup)
{
    return setup.setting.name + " at " + std::to_string ((int) setup.rate) + " Hz, blocks " + setup.blocks.name + ", "
         + setup.layout.name;
}

// Finite and bounded throughout; silent within the tail budget, or still sounding
// when the loop is held.
void expectSettles (const RunSetup& setup)
{
    const auto out = sim::run (setup);
    ASSERT_TRUE (out.finite) << describe (setup) << ": non-finite output after " << out.samples << " samples";
    EXPECT_LE (out.peak, out.bound) << describe (setup);
    if (setup.setting.holds)
        EXPECT_LT (out.silentAfter, 0.0) << describe (setup) << ": a held loop fell silent";
    else
        EXPECT_GE (out.silentAfter, 0.0) << describe (setup) << ": still sounding " << setup.maxTailSeconds
                                         << " s after the input stopped";
}

std::vector<Setting> everySetting()
{
    auto s = sim::presetSettings();
    for (auto& e : sim::extremeSettings())
        s.push_back (e);
    return s;
}

const auto nameOf = [] (const auto& info) { return identifier (info.param.name); };
} // namespace

// Every preset and every extreme at 48 kHz with block sizes that change every block.
// Full feedback decays at 0.98 per repeat, so some tails take minutes of audio.
class EverySetting : public testing::TestWithParam<Setting>
{
};

TEST_P (EverySetting, NoiseBurstSettlesToSilence)
{
    RunSetup setup;
    setup.setting = GetParam();
    setup.blocks = { "0...512 of 512", 512, 0, 512 };
    setup.maxTailSeconds = GetParam().holds ? 3.0 : 420.0;
    expectSettles (setup);
}

// Silence in gives exact silence out, in every layout, whether the host writes
// zeros or marks the buffer as cleared.
TEST_P (EverySetting, SilenceGivesExactSilenceInEveryLayout)
{
    for (const auto& layout : sim::acceptedLayouts())
        for (auto input : { Pump::Input::silence, Pump::Input::cleared })
        {
            RunSetup setup;
            setup.setting = GetParam();
            setup.layout = layout;
            setup.input = input;
            setup.inputSeconds = 0.5;
            setup.maxTailSeconds = 0.0;
            const auto out = sim::run (setup);
            EXPECT_EQ (out.peak, 0.0f) << describe (setup);
        }
}

INSTANTIATE_TEST_SUITE_P (Stress, EverySetting, testing::ValuesIn (everySetting()), nameOf);

// Noise with NaN, infinities and denormals mixed in, in every layout: the bad samples
// never reach the loop, so the output stays finite and the tail still dies.
class HostileInput : public testing::TestWithParam<Setting>
{
};

TEST_P (HostileInput, StaysFiniteInEveryLayout)
{
    for (const auto& layout : sim::acceptedLayouts())
    {
        RunSetup setup;
        setup.setting = GetParam();
        setup.layout = layout;
        setup.input = Pump::Input::hostile;
        setup.blocks = { "0...4096 of 4096", 4096, 0, 4096 };
        setup.maxTailSeconds = 60.0;
        expectSettles (setup);
    }
}

INSTANTIATE_TEST_SUITE_P (Stress, HostileInput, testing::ValuesIn (sim::presetSettings()), nameOf);

// Every sample rate, with a rotating choice of block pattern so that each rate
// sees small, large, variable and oversized blocks across the settings.
class EveryRate : public testing::TestWithParam<double>
{
};

TEST_P (EveryRate, SettlesWithEveryBlockPattern)
{
    const std::vector<Blocks> patterns { { "64", 64, 64 }, { "0...4096 of 4096", 4096, 0, 4096 },
                                         { "2048 of 512", 512, 2048 }, { "1...300 of 64", 64, 0, 300 } };
    const char* settings[] = { "Start: Default", "Vocals: Dreamy Echo", "Guitar: Ambient Multi-Head",
                               "FX: Reverse Swell", "FX: Octave Up Echo", "Drums: Lo-Fi Drums",
                               "everything at once", "pitch -12", "hold multi-head" };
    const int rateIndex = (int) (std::find (std::begin (sim::kRates), std::end (sim::kRates), GetParam()) - std::begin (sim::kRates));
    int k = rateIndex;
    for (const char* name : settings)
    {
        RunSetup setup;
        setup.rate = GetParam();
        setup.setting = settingNamed (name);
        setup.blocks = patterns[(size_t) (k++ % (int) patterns.size())];
        setup.maxTailSeconds = setup.setting.holds ? 2.0 : 60.0;
        expectSettles (setup);
    }
}

INSTANTIATE_TEST_SUITE_P (Stress, EveryRate, testing::ValuesIn (sim::kRates),
                          [] (const auto& info) { return std::to_string ((int) info.param); });

// Every block size, fixed, variable and longer than announced, at two rates.
class EveryBlockSize : public testing::TestWithParam<Blocks>
{
};

TEST_P (EveryBlockSize, SettlesAtTwoRates)
{
    for (double rate : { 44100.0, 96000.0 })
        for (const char* name : { "Start: Default", "everything at once", "FX: Reverse Swell" })
        {
            RunSetup setup;
            setup.rate = rate;
            setup.blocks = GetParam();
            setup.setting = settingNamed (name);
            setup.maxTailSeconds = 60.0;
            expectSettles (setup);
        }
}

INSTANTIATE_TEST_SUITE_P (Stress, EveryBlockSize,
                          testing::Values (Blocks { "1", 1, 1 }, Blocks { "7", 7, 7 }, Blocks { "64", 64, 64 },
                                           Blocks { "512", 512, 512 }, Blocks { "4096", 4096, 4096 },
                                           Blocks { "8192", 8192, 8192 }, Blocks { "512_of_64", 64, 512 },
                                           Blocks { "8192_of_512", 512, 8192 },
                                           Blocks { "0_to_512_of_512", 512, 0, 512 },
                                           Blocks { "0_to_2048_of_64", 64, 0, 2048 }),
                          [] (const auto& info) { return info.param.name; });

// With the parameters standing still, how the host cuts the stream into blocks must
// not change a single output sample: every state of the engine and the master stages
// carries across block boundaries. (Gain match measures per block, so it stays off.)
TEST (BlockInvariance, OutputDoesNotDependOnBlockSizes)
{
    for (const char* name : { "Start: Default", "Guitar: Ambient Multi-Head", "FX: Reverse Swell", "Drums: Lo-Fi Drums",
                              "FX: Octave Up Echo", "Vocals: Dreamy Echo", "BGV: Wide Doubler" })
    {
        auto reference = sim::render ({ 48000.0, { "512", 512, 512 }, settingNamed (name) }, 1.5);
        for (const Blocks& blocks : { Blocks { "1", 1, 1 }, Blocks { "7", 7, 7 }, Blocks { "0...700 of 512", 512, 0, 700 } })
        {
            auto other = sim::render ({ 48000.0, blocks, settingNamed (name) }, 1.5);
            ASSERT_EQ (other.size(), reference.size());
            size_t firstDiff = 0;
            while (firstDiff < reference.size() && other[firstDiff] == reference[firstDiff])
                ++firstDiff;
            EXPECT_EQ (firstDiff, reference.size()) << name << " with blocks " << blocks.name
                                                    << ": first differing sample (interleaved) " << firstDiff;
        }
    }
}
