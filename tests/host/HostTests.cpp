// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, the way
// a DAW does, and checks what a host sees: identity, parameters and their texts,
// programs, state round trips, latency and tail, the timing of an echo and the
// accepted bus layouts.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
const juce::String kUri = "https://kavro.audio/plugins/delay";

// What the host must see for each parameter: its name, the text of its default and
// its range in its own units (start, end, skew) with the default.
struct ExpectedParam
{
    const char* name;
    const char* defaultText;
    float start, end, skew, def;
};

const ExpectedParam kExpectedParams[] = {
    { "Mode", "Tape", 0, 4, 1, 1 },
    { "Stereo", "Ping-Pong", 0, 2, 1, 1 },
    { "Sync", "On", 0, 1, 1, 1 },
    { "Time (ms)", "375 ms", 1, 2000, 0.4f, 375 },
    { "Time (sync)", "1/8D", 0, 14, 1, 8 },
    { "Feedback", "40%", 0, 100, 1, 40 },
    { "Offset", "None", -50, 50, 1, 0 },
    { "High Pass", "120 Hz", 20, 4000, 0.3f, 120 },
    { "Low Pass", "9.00 kHz", 500, 20000, 0.3f, 9000 },
    { "Drive", "15%", 0, 100, 1, 15 },
    { "Pan", "Center", -100, 100, 1, 0 },
    { "Mod", "20%", 0, 100, 1, 20 },
    { "Pitch", "Off", -12, 12, 1, 0 },
    { "Diffuse", "0%", 0, 100, 1, 0 },
    { "Duck", "0%", 0, 100, 1, 0 },
    { "Reverse", "Off", 0, 1, 1, 0 },
    { "Hold", "Off", 0, 1, 1, 0 },
    { "Mix", "30%", 0, 100, 1, 30 },
    { "Width", "100%", 0, 150, 1, 100 },
    { "Output", "0.0 dB", -24, 24, 1, 0 },
    { "Gain Match", "Off", 0, 1, 1, 0 },
    { "Compare (Dry)", "Off", 0, 1, 1, 0 },
    { "Trails", "Off", 0, 1, 1, 0 },
};
constexpr int kNumParams = (int) std::size (kExpectedParams);

const char* const kPrograms[] = {
    "Start: Default",        "Vocals: Vocal Slap",   "Vocals: Quarter Throw",      "Vocals: Dotted Eighth",
    "Vocals: Dreamy Echo",   "BGV: Wide Doubler",    "Bass: Dub Bass Echo",        "Guitar: Guitar Slap",
    "Guitar: Ambient Multi-Head", "Guitar: Lead Guitar Echo", "Drums: Snare Echo", "Drums: Lo-Fi Drums",
    "Keys: Synth Ping-Pong", "Keys: Piano Space",    "FX: Dub Spiral",             "FX: Reverse Swell",
    "FX: Octave Up Echo",
};

enum ParamAt
{
    pMode, pStereo, pSync, pTimeMs, pTimeDiv, pFeedback, pOffset, pHpf, pLpf, pDrive, pPan,
    pMod, pPitch, pDiffuse, pDuck, pReverse, pHold, pMix, pWidth, pOutput, pGainMatch, pCompare, pTrails
};

struct Format
{
    const char* name;
    bool vst3;
};

// One plug-in instance loaded through a format, prepared and ready to process.
struct Loaded
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::PluginDescription description;
    bool vst3 = true;

    // Hosts list LV2 parameters in their own order, so parameters are found by name.
    juce::AudioProcessorParameter& param (int index)
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == kExpectedParams[index].name)
                return *p;
        throw std::runtime_error (std::string ("no parameter ") + kExpectedParams[index].name);
    }

    // The host's normalised value for a value in the parameter's own units: VST3
    // hosts see the plug-in's skewed ranges, LV2 hosts map the declared range linearly.
    float normalise (int index, float own) const
    {
        const auto& e = kExpectedParams[index];
        const float t = (own - e.start) / (e.end - e.start);
        return vst3 ? std::pow (t, e.skew) : t;
    }

    float own (int index)
    {
        const auto& e = kExpectedParams[index];
        const float v = param (index).getValue();
        return e.start + (vst3 ? std::pow (v, 1.0f / e.skew) : v) * (e.end - e.start);
    }

    void set (int index, float ownValue)
    {
        auto& p = param (index);
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalise (index, ownValue));
        p.endChangeGesture();
    }

    // What the plug-in sends back to a VST3 host comes from its own message thread a
    // moment after the host's call; the host shows it at once and passes it on to the
    // processor with its next block, as it keeps doing while a project is open.
    void settle()
    {
        process (512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        process (512);
    }

    // Runs n samples of silence (or the given input) in blocks of 512 and returns the
    // output; parameter changes reach the plug-in with its next block.
    juce::AudioBuffer<float> process (int n, const juce::AudioBuffer<float>* input = nullptr)
    {
        const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> out (channels, n);
        out.clear();
        juce::AudioBuffer<float> block (channels, 512);
        juce::MidiBuffer midi;
        for (int start = 0; start < n; start += 512)
        {
            const int len = std::min (512, n - start);
            block.setSize (channels, len, false, false, true);
            block.clear();
            if (input != nullptr)
                for (int ch = 0; ch < std::min (channels, input->getNumChannels()); ++ch)
                    block.copyFrom (ch, 0, *input, ch, start, len);
            plugin->processBlock (block, midi);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, start, block, ch, 0, len);
        }
        return out;
    }
};

Loaded load (const Format& f, double rate = 48000.0, int block = 512)
{
    Loaded l;
    l.vst3 = f.vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    if (f.vst3)
    {
        l.format = std::make_unique<juce::VST3PluginFormat>();
        // The bundle is two levels above the binary (Contents/x86_64-linux).
        const auto bundle = juce::File (KAVRO_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
        l.format->findAllTypesForFile (found, bundle.getFullPathName());
    }
    else
    {
        l.format = std::make_unique<juce::LV2PluginFormat>();
        // Makes our bundle known to the format's world next to the system ones.
        l.format->searchPathsForPlugins (juce::FileSearchPath (juce::File (KAVRO_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                                         false, false);
        l.format->findAllTypesForFile (found, kUri);
    }
    if (found.isEmpty())
        return l;
    l.description = *found[0];
    juce::String error;
    l.plugin = l.format->createInstanceFromDescription (l.description, rate, block, error);
    if (l.plugin != nullptr)
    {
        l.plugin->enableAllBuses();
        l.plugin->setRateAndBufferSizeDetails (rate, block);
        l.plugin->prepareToPlay (rate, block);
    }
    return l;
}

class Host : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        loaded = load (GetParam());
        ASSERT_NE (loaded.plugin, nullptr) << "could not load the " << GetParam().name << " plug-in";
    }

    Loaded loaded;
};

// The host's index of the program named `name`: JUCE's LV2 host lists presets in
// the order of their URIs (preset1, preset10, preset11, ...), not the plug-in's.
int programIndex (juce::AudioProcessor& p, const char* name)
{
    for (int i = 0; i < p.getNumPrograms(); ++i)
        if (p.getProgramName (i) == name)
            return i;
    return -1;
}

// The factory preset index stored in a state blob of the plug-in's own format.
int presetInPluginState (const juce::MemoryBlock& blob)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        return xml->getIntAttribute ("preset", -1);
    return -1;
}

// The preset index inside a state saved through JUCE's LV2 host: the plug-in's own
// blob sits base64-encoded in the Turtle text.
int presetInLv2State (const juce::MemoryBlock& state)
{
    const auto text = state.toString();
    const auto encoded = text.fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock blob;
    return blob.fromBase64Encoding (encoded) ? presetInPluginState (blob) : -1;
}

float peakOf (const juce::AudioBuffer<float>& b, int ch, int from, int to)
{
    float m = 0.0f;
    for (int i = from; i < to; ++i)
        m = std::max (m, std::abs (b.getSample (ch, i)));
    return m;
}
} // namespace

TEST_P (Host, IdentityLatencyAndTail)
{
    auto& p = *loaded.plugin;
    EXPECT_EQ (p.getName(), "KAVRO Delay");
    EXPECT_EQ (loaded.description.name, "KAVRO Delay");
    EXPECT_EQ (loaded.description.manufacturerName, "KAVRO Audio");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
    if (! GetParam().vst3) // LV2 has no way to report a tail; JUCE's LV2 host says 0
        return;
    // The tail follows the settings: seconds at the defaults, more with more feedback,
    // infinite (kInfiniteTail) while held.
    const double atDefaults = p.getTailLengthSeconds();
    EXPECT_GT (atDefaults, 3.0);
    EXPECT_LT (atDefaults, 10.0);
    loaded.set (pFeedback, 90.0f);
    loaded.process (512);
    EXPECT_GT (p.getTailLengthSeconds(), 4.0 * atDefaults);
    loaded.set (pHold, 1.0f);
    loaded.process (512);
    EXPECT_EQ (p.getTailLengthSeconds(), std::numeric_limits<double>::infinity());
    loaded.set (pHold, 0.0f);
    loaded.process (512);
    EXPECT_TRUE (std::isfinite (p.getTailLengthSeconds()));
}

// The host's bypass is the plug-in's own: it crossfades (no step from the processed
// signal to the dry one), then passes the input exactly. In VST3 it is the wrapper's
// Bypass parameter, in LV2 the port designated lv2:enabled, which JUCE's hosting shows
// as a Bypass parameter.
TEST_P (Host, BypassCrossfadesToTheExactInput)
{
    auto& p = *loaded.plugin;
    loaded.set (pMix, 100.0f); // the processed signal is the repeats alone: far from the input
    loaded.process (4096);
    auto* bypass = p.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    juce::AudioBuffer<float> tone (2, 512);
    juce::MidiBuffer midi;
    float largestStep = 0.0f, previous = 0.0f;
    bool exact = true;
    for (int b = 0; b < 200; ++b)
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (b * 512 + i)));
        const juce::AudioBuffer<float> in (tone);
        if (b == 100)
            bypass->setValueNotifyingHost (1.0f);
        if (b < 100)
            p.processBlock (tone, midi);
        else
            p.processBlockBypassed (tone, midi);
        for (int i = 0; i < 512; ++i)
        {
            if (b >= 100)
                largestStep = std::max (largestStep, std::abs (tone.getSample (0, i) - previous));
            previous = tone.getSample (0, i);
        }
        if (b >= 103)
            for (int ch = 0; ch < 2; ++ch)
            {
                exact = exact && std::memcmp (tone.getReadPointer (ch), in.getReadPointer (ch), 512 * sizeof (float)) == 0;
            }
    }
    EXPECT_TRUE (exact) << "the bypassed output is not the input";
    EXPECT_LT (largestStep, 0.02f); // a slow sine: a switch without a crossfade would jump
}

TEST_P (Host, ParametersHaveTheirNamesDefaultsAndTexts)
{
    const auto& params = loaded.plugin->getParameters();
    for (int i = 0; i < kNumParams; ++i)
    {
        const auto& e = kExpectedParams[i];
        auto& p = loaded.param (i);
        if (GetParam().vst3) // VST3 keeps the plug-in's order; LV2 hosts choose their own
            EXPECT_EQ (params[i]->getName (100), e.name) << "parameter " << i;
        EXPECT_NEAR (p.getDefaultValue(), loaded.normalise (i, e.def), 1e-4f) << e.name;
        EXPECT_NEAR (p.getValue(), p.getDefaultValue(), 1e-6f) << e.name;
        if (GetParam().vst3)
            EXPECT_EQ (p.getText (p.getDefaultValue(), 100), e.defaultText) << e.name;
        else if (e.end - e.start > 14) // LV2 carries plain numbers for continuous parameters
            EXPECT_EQ (p.getText (p.getDefaultValue(), 100), juce::String (e.def)) << e.name;
    }
    // Beyond the parameters, the host's bypass (JUCE's VST3 wrapper adds it with the
    // program list; the LV2's port designated lv2:enabled, which JUCE's host names so).
    juce::StringArray extras;
    for (auto* p : params)
        if (std::none_of (std::begin (kExpectedParams), std::end (kExpectedParams),
                          [p] (const auto& e) { return p->getName (100) == e.name; }))
            extras.add (p->getName (100));
    EXPECT_EQ (extras.joinIntoString (", "), GetParam().vst3 ? "Bypass, Program" : "Bypass");
}

// LV2 carries no value-to-text conversion: only VST3 hosts show the plug-in's texts.
TEST (Vst3Texts, ValueTextsAtTheEndsOfTheRanges)
{
    auto loaded = load ({ "VST3", true });
    ASSERT_NE (loaded.plugin, nullptr);
    struct Case
    {
        int param;
        float normalised;
        const char* text;
    };
    const Case cases[] = {
        { pTimeMs, 0.0f, "1.0 ms" },   { pTimeMs, 1.0f, "2.00 s" },  { pTimeDiv, 0.0f, "1/32" }, { pTimeDiv, 1.0f, "1/1" },
        { pOffset, 0.0f, "L +50%" },   { pOffset, 1.0f, "R +50%" },  { pPan, 0.0f, "L 100" },    { pPan, 1.0f, "R 100" },
        { pPitch, 0.0f, "-12 st" },    { pPitch, 1.0f, "+12 st" },   { pHpf, 1.0f, "4.00 kHz" }, { pLpf, 1.0f, "20.0 kHz" },
        { pOutput, 0.0f, "-24.0 dB" }, { pOutput, 1.0f, "24.0 dB" }, { pWidth, 1.0f, "150%" },   { pMode, 1.0f, "Lo-Fi" },
        { pStereo, 1.0f, "Wide" },     { pHold, 1.0f, "On" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (loaded.param (c.param).getText (c.normalised, 100), c.text) << kExpectedParams[c.param].name;
}

TEST_P (Host, ProgramsAreTheFactoryPresets)
{
    auto& p = *loaded.plugin;
    juce::StringArray names, expected (kPrograms, (int) std::size (kPrograms));
    for (int i = 0; i < p.getNumPrograms(); ++i)
        names.add (p.getProgramName (i));
    if (! GetParam().vst3) // JUCE's LV2 host sorts the presets by URI
    {
        names.sortNatural();
        expected.sortNatural();
    }
    EXPECT_EQ (names.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

TEST_P (Host, ProgramChangesMoveTheParameters)
{
    auto& p = *loaded.plugin;
    struct Case
    {
        const char* program;
        std::vector<std::pair<int, float>> values; // in the parameter's own units
    };
    // Each preset's listed values, and parameters it returns to their defaults.
    const Case cases[] = {
        { "FX: Dub Spiral", { { pFeedback, 85 }, { pTimeDiv, 11 }, { pDrive, 45 }, { pMix, 35 }, { pMode, 1 } } },
        { "Vocals: Vocal Slap", { { pSync, 0 }, { pTimeMs, 110 }, { pFeedback, 10 }, { pStereo, 0 }, { pHpf, 300 },
                                  { pLpf, 6000 }, { pMix, 18 }, { pDrive, 15 } } },
        { "FX: Octave Up Echo", { { pMode, 0 }, { pTimeDiv, 8 }, { pPitch, 12 }, { pFeedback, 40 }, { pMix, 25 },
                                  { pHpf, 120 }, { pSync, 1 } } },
        { "Start: Default", { { pFeedback, 40 }, { pMix, 30 }, { pPitch, 0 }, { pMode, 1 }, { pTimeDiv, 8 } } },
    };
    for (const auto& c : cases)
    {
        const int index = programIndex (p, c.program);
        ASSERT_GE (index, 0) << c.program;
        p.setCurrentProgram (index);
        loaded.settle();
        EXPECT_EQ (p.getCurrentProgram(), index) << c.program;
        for (auto [param, value] : c.values)
        {
            const auto& e = kExpectedParams[param];
            EXPECT_NEAR (loaded.own (param), value, 1e-3f * (e.end - e.start)) << c.program << ": " << e.name;
        }
    }
}

// A transport that is rolling: a VST3 host's values then reach the processor only
// with its blocks, never from the controller.
struct Rolling : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        return info;
    }
};

// What a VST3 host reads back equals what the plug-in holds after each way values
// change behind the host's back: the host's own program change (JUCE's wrapper keeps
// quiet about its effects), a value set between the steps of a switch, a choice or
// the semitone knob (the plug-in snaps it), and a state restore that leaves a switch
// where the host had put it off its step. Stopped and rolling.
class Vst3HostView : public testing::TestWithParam<bool>
{
};

TEST_P (Vst3HostView, FollowsWhatThePluginHolds)
{
    auto l = load ({ "VST3", true });
    ASSERT_NE (l.plugin, nullptr);
    Rolling rolling;
    if (GetParam())
        l.plugin->setPlayHead (&rolling);
    const auto hostShows = [&l] (int param, float normalised) {
        EXPECT_EQ (l.param (param).getValue(), normalised) << kExpectedParams[param].name;
    };

    l.plugin->setCurrentProgram (programIndex (*l.plugin, "FX: Dub Spiral"));
    l.settle();
    EXPECT_NEAR (l.own (pFeedback), 85.0f, 0.05f);
    hostShows (pTimeDiv, 11.0f / 14.0f);
    hostShows (pDrive, 0.45f);

    struct Between
    {
        int param;
        float set, shown;
    };
    const Between cases[] = { { pSync, 0.3f, 0.0f },  { pReverse, 0.78f, 1.0f },         { pMode, 0.55f, 0.5f },
                              { pStereo, 0.8f, 1.0f }, { pTimeDiv, 0.6f, 8.0f / 14.0f }, { pPitch, 0.68f, 16.0f / 24.0f } };
    for (const auto& c : cases)
        l.param (c.param).setValueNotifyingHost (c.set);
    l.settle();
    for (const auto& c : cases)
        hostShows (c.param, c.shown);

    // The state holds Reverse on; the host then leaves it at 0.6, which is on too, so
    // restoring changes nothing the plug-in uses, and yet the host must read 1.
    juce::MemoryBlock state;
    l.plugin->getStateInformation (state);
    l.param (pReverse).setValueNotifyingHost (0.6f);
    l.plugin->setStateInformation (state.getData(), (int) state.getSize());
    hostShows (pReverse, 1.0f);
    l.plugin->setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Transport, Vst3HostView, testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "Rolling" : "Stopped"; });

TEST_P (Host, StateRestoresIntoAFreshInstance)
{
    auto& a = *loaded.plugin;
    const int program = programIndex (a, "Keys: Synth Ping-Pong");
    a.setCurrentProgram (program);
    loaded.settle();
    loaded.set (pFeedback, 63.2f);
    loaded.set (pPan, -20.0f);
    loaded.set (pCompare, 1.0f);
    loaded.set (pMode, 3.0f);
    loaded.process (512); // parameter changes reach the plug-in at its next block

    juce::MemoryBlock state;
    a.getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto fresh = load (GetParam());
    ASSERT_NE (fresh.plugin, nullptr);
    fresh.plugin->setStateInformation (state.getData(), (int) state.getSize());
    fresh.process (512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    for (int i = 0; i < kNumParams; ++i)
        EXPECT_NEAR (fresh.param (i).getValue(), loaded.param (i).getValue(), 1e-6f) << kExpectedParams[i].name;
    EXPECT_NEAR (fresh.own (pFeedback), 63.2f, 0.05f);
    EXPECT_NEAR (fresh.own (pPan), -20.0f, 0.05f);
    EXPECT_NEAR (fresh.own (pCompare), 1.0f, 1e-6f);
    EXPECT_NEAR (fresh.own (pMode), 3.0f, 1e-6f);
    EXPECT_NEAR (fresh.own (pTimeDiv), 6.0f, 1e-6f); // from the preset
    EXPECT_NEAR (fresh.own (pMix), 25.0f, 0.05f);

    // The program travels too, and saving again gives the same state.
    if (GetParam().vst3)
        EXPECT_EQ (fresh.plugin->getCurrentProgram(), program);
    else
        EXPECT_EQ (presetInLv2State (state), 12); // the plug-in's own index of the preset
    juce::MemoryBlock again;
    fresh.plugin->getStateInformation (again);
    EXPECT_TRUE (again == state);
}

// Digital, no feedback, no modulation, open filters, free time 100 ms, all wet: an
// impulse comes back once, 100 ms plus the two samples by which the read head trails
// the write head, and never again.
TEST_P (Host, ImpulseReturnsOnceAfterTheDelayTime)
{
    for (auto [param, value] : { std::pair { pMode, 0.0f }, { pStereo, 0.0f }, { pFeedback, 0.0f }, { pSync, 0.0f },
                                 { pTimeMs, 100.0f }, { pMod, 0.0f }, { pMix, 100.0f }, { pHpf, 20.0f }, { pLpf, 20000.0f } })
        loaded.set (param, value);
    loaded.process (48000); // the delay time glides from its prepared 375 ms to 100 ms

    juce::AudioBuffer<float> impulse (2, 24000);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    const auto out = loaded.process (24000, &impulse);

    for (int ch = 0; ch < 2; ++ch)
    {
        int at = 0;
        for (int i = 1; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (ch, i)) > std::abs (out.getSample (ch, at)))
                at = i;
        const float peak = std::abs (out.getSample (ch, at));
        EXPECT_GT (peak, 0.3f) << "channel " << ch;
        // The echo starts at 4802; the two low-passes of the tone chain smear it
        // forwards, so its peak may land a sample or two later.
        EXPECT_LT (peakOf (out, ch, 0, 4802), 0.1f * peak) << "channel " << ch;
        EXPECT_GE (std::abs (out.getSample (ch, 4802)), 0.1f * peak) << "channel " << ch;
        EXPECT_GE (at, 4802) << "channel " << ch;
        EXPECT_LE (at, 4804) << "channel " << ch;
        EXPECT_LT (peakOf (out, ch, 9000, out.getNumSamples()), 1e-5f) << "no second echo, channel " << ch;
    }
}

// A host releases the plug-in before it changes the layout, then asks.
TEST_P (Host, BusLayoutsAcceptedAndRefused)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set in, out;
        bool vst3, lv2;
    };
    // LV2 declares two fixed audio ports on each side. A VST3 host may switch any bus
    // off whatever the plug-in accepts: JUCE's wrapper then feeds silence (see below).
    const Case cases[] = {
        { "stereo>stereo", Set::stereo(), Set::stereo(), true, true },
        { "mono>mono", Set::mono(), Set::mono(), true, false },
        { "mono>stereo", Set::mono(), Set::stereo(), true, false },
        { "stereo>mono", Set::stereo(), Set::mono(), false, false },
        { "disabled>stereo", Set::disabled(), Set::stereo(), true, false },
        { "stereo>disabled", Set::stereo(), Set::disabled(), true, false },
        { "5.1>5.1", Set::create5point1(), Set::create5point1(), false, false },
        { "quad>stereo", Set::quadraphonic(), Set::stereo(), false, false },
    };
    loaded.plugin->releaseResources();
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (loaded.plugin->checkBusesLayoutSupported (layout), GetParam().vst3 ? c.vst3 : c.lv2) << c.name;
    }
}

// The layouts a VST3 host may choose, applied and played: mono sides, and an input
// switched off, which must give silence rather than stale or foreign samples.
TEST (Vst3Layouts, EveryAcceptedLayoutProcesses)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set in, out;
        bool silent;
    };
    const Case cases[] = { { "mono>mono", Set::mono(), Set::mono(), false },
                           { "mono>stereo", Set::mono(), Set::stereo(), false },
                           { "disabled>stereo", Set::disabled(), Set::stereo(), true } };
    for (const auto& c : cases)
    {
        auto l = load ({ "VST3", true });
        ASSERT_NE (l.plugin, nullptr);
        l.plugin->releaseResources();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        ASSERT_TRUE (l.plugin->setBusesLayout (layout)) << c.name;
        l.plugin->prepareToPlay (48000.0, 512);
        l.set (pMix, 100.0f);
        juce::AudioBuffer<float> input (2, 24000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, std::sin ((float) i * 0.05f) * 0.5f);
        const auto out = l.process (24000, &input);
        EXPECT_EQ (out.getNumChannels(), std::max (c.in.size(), c.out.size())) << c.name;
        float peak = 0.0f;
        for (int ch = 0; ch < c.out.size(); ++ch)
            peak = std::max (peak, peakOf (out, ch, 0, out.getNumSamples()));
        if (c.silent)
            EXPECT_EQ (peak, 0.0f) << c.name;
        else
            EXPECT_GT (peak, 0.1f) << c.name;
    }
}

// Both formats wrap the same processor: the same settings render the same audio.
TEST (Formats, Vst3AndLv2RenderIdentically)
{
    auto vst3 = load ({ "VST3", true });
    auto lv2 = load ({ "LV2", false });
    ASSERT_NE (vst3.plugin, nullptr);
    ASSERT_NE (lv2.plugin, nullptr);
    juce::AudioBuffer<float> input (2, 48000);
    juce::Random random (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, i < 12000 ? random.nextFloat() * 2.0f - 1.0f : 0.0f);
    for (auto* l : { &vst3, &lv2 })
    {
        l->plugin->setCurrentProgram (programIndex (*l->plugin, "Guitar: Ambient Multi-Head"));
        l->process (512);
        l->set (pPitch, -7.0f);
        l->set (pReverse, 1.0f);
        l->set (pTimeMs, 250.0f);
        l->set (pSync, 0.0f);
        l->process (512);
    }
    const auto a = vst3.process (48000, &input);
    const auto b = lv2.process (48000, &input);
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    EXPECT_EQ (worst, 0.0f);
    EXPECT_GT (peakOf (a, 0, 24000, 48000), 1e-3f) << "the echoes are there to compare";
}

INSTANTIATE_TEST_SUITE_P (Formats, Host, testing::Values (Format { "VST3", true }, Format { "LV2", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // JUCE's LV2 host also reads ~/.lv2: an installed copy of the plug-in must not
    // stand in for the one just built.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-host-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
