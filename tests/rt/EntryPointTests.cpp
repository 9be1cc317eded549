// The audio thread counted from each format's own entry point, as a host calls it:
// LV2 run() and VST3 process() of the built binaries, loaded with dlopen. This
// executable exports the counting hooks of AllocHooks.cpp, so every allocation and
// lock the plug-in makes while the test's thread is armed lands in them, whatever
// code inside the binary makes it.
#include "AllocHooks.h"
#include "PluginProcessor.h"
#include "lv2/Lv2Ports.h"

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#define INIT_CLASS_IID
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vstspeaker.h>
#undef INIT_CLASS_IID

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstring>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 512;
// Block sizes a host may deliver after announcing 512 (an LV2 host may exceed it).
constexpr int kBlocks[] = { 512, 1, 7, 64, 511, 256, 0, 512, 3, 128, 1000 };

struct Tally
{
    rt::Counts counts;
    int calls = 0;

    void add (const rt::Counts& c)
    {
        counts.allocations += c.allocations;
        counts.frees += c.frees;
        counts.locks += c.locks;
        ++calls;
    }

    std::string describe() const
    {
        return std::to_string (counts.allocations) + " allocations, " + std::to_string (counts.frees) + " frees, "
             + std::to_string (counts.locks) + " locks in " + std::to_string (calls) + " calls";
    }
};

struct Library
{
    explicit Library (const char* path) : handle (dlopen (path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle != nullptr)
            dlclose (handle);
    }
    template <typename Fn>
    Fn symbol (const char* name) const
    {
        return handle != nullptr ? reinterpret_cast<Fn> (dlsym (handle, name)) : nullptr;
    }
    void* handle;
};

// ---- LV2 --------------------------------------------------------------------

struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    static LV2_URID map (LV2_URID_Map_Handle h, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (h)->ids;
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }
};

float plainAt (int param, float t)
{
    const auto& p = kParams[(size_t) param];
    return p.start + t * (p.end - p.start);
}

TEST (RtEntryPoints, Lv2RunNeverAllocatesOrLocks)
{
    Library lib (KAVRO_LV2_BINARY);
    auto* entry = lib.symbol<const LV2_Descriptor* (*) (uint32_t)> ("lv2_descriptor");
    ASSERT_NE (entry, nullptr) << dlerror();
    const LV2_Descriptor* d = entry (0);
    ASSERT_NE (d, nullptr);

    UridMap urids;
    LV2_URID_Map map { &urids, UridMap::map };
    const int32_t maxBlock = kMaxBlock;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, map.map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
          map.map (&urids, LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &map }, optionsFeature { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, nullptr };
    LV2_Handle h = d->instantiate (d, kRate, "", features);
    ASSERT_NE (h, nullptr);

    std::vector<float> controls (lv2::numPorts, 0.0f);
    for (int p = 0; p < kNumParams; ++p)
        controls[lv2::paramPort (p)] = kParams[(size_t) p].defaultValue;
    controls[lv2::enabled] = 1.0f;
    std::vector<std::vector<float>> audio (4, std::vector<float> (1024));
    std::vector<uint64_t> atoms (4096);
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (atoms.data());
    for (uint32_t port = 0; port < lv2::numPorts; ++port)
        d->connect_port (h, port, port <= lv2::audioOut2 ? audio[port].data() : port == lv2::events ? (void*) seq : &controls[port]);
    d->activate (h);

    // A state saved and restored half way, as a host reloading the session would:
    // the next run() then takes the ports as they are.
    const auto* state = static_cast<const LV2_State_Interface*> (d->extension_data (LV2_STATE__interface));
    ASSERT_NE (state, nullptr);
    struct Saved
    {
        std::string value;
        uint32_t key = 0, type = 0;
        static LV2_State_Status store (LV2_State_Handle h, uint32_t k, const void* v, size_t size, uint32_t t, uint32_t)
        {
            *static_cast<Saved*> (h) = { std::string (static_cast<const char*> (v), size), k, t };
            return LV2_STATE_SUCCESS;
        }
        static const void* retrieve (LV2_State_Handle h, uint32_t k, size_t* size, uint32_t* t, uint32_t* flags)
        {
            auto* s = static_cast<Saved*> (h);
            *size = s->value.size();
            *t = s->type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return k == s->key ? s->value.data() : nullptr;
        }
    } saved;

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    std::mt19937 rng (11);
    Tally tally;
    for (int k = 0; k < 400; ++k)
    {
        if (k == 200)
        {
            ASSERT_EQ (state->save (h, Saved::store, &saved, 0, nullptr), LV2_STATE_SUCCESS);
            ASSERT_EQ (state->restore (h, Saved::retrieve, &saved, 0, nullptr), LV2_STATE_SUCCESS);
        }
        const int n = kBlocks[k % std::size (kBlocks)];
        for (auto& ch : audio)
            for (auto& s : ch)
                s = (float) (rng() % 2001) / 1000.0f - 1.0f;
        // Automation on the ports, the tempo in every fifth block, the host's bypass
        // switched now and then (also mid-crossfade).
        for (int j = 0; j < 3; ++j)
        {
            const int p = (int) (rng() % kNumParams);
            controls[lv2::paramPort (p)] = plainAt (p, (float) (rng() % 1001) / 1000.0f);
        }
        controls[lv2::enabled] = (k / 7) % 3 == 1 || k % 50 == 3 ? 0.0f : 1.0f;
        LV2_Atom_Forge_Frame seqFrame;
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atoms.data()), atoms.size() * sizeof (uint64_t));
        lv2_atom_forge_sequence_head (&forge, &seqFrame, 0);
        if (k % 5 == 0)
        {
            LV2_Atom_Forge_Frame obj;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &obj, 0, map.map (&urids, LV2_TIME__Position));
            lv2_atom_forge_key (&forge, map.map (&urids, LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float (&forge, 60.0f + (float) (rng() % 200));
            lv2_atom_forge_pop (&forge, &obj);
        }
        lv2_atom_forge_pop (&forge, &seqFrame);

        rt::Counts c;
        {
            rt::Armed armed (c);
            d->run (h, (uint32_t) n);
        }
        tally.add (c);
    }
    EXPECT_EQ (tally.counts.total(), 0) << tally.describe();

    d->deactivate (h);
    d->cleanup (h);
}

// ---- VST3 -------------------------------------------------------------------

using namespace Steinberg;

// A parameter change list of one point per parameter, as hosts send automation.
class Changes : public Vst::IParameterChanges
{
public:
    struct Queue : public Vst::IParamValueQueue
    {
        Queue (Vst::ParamID i, double v) : id (i), value (v) {}
        Vst::ParamID id;
        double value;
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& v) override
        {
            if (index != 0)
                return kResultFalse;
            offset = 0;
            v = value;
            return kResultTrue;
        }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
    };

    std::vector<Queue> queues;

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }
};

// The VST3 parameter ID of a parameter: JUCE's wrapper hashes the parameter ID, top
// bit clear (hosts store sessions under these numbers). The host's Bypass and the
// program list have IDs of their own.
Vst::ParamID vst3Id (int param)
{
    return (Vst::ParamID) juce::String (kParams[(size_t) param].id).hashCode() & 0x7fffffffu;
}
constexpr Vst::ParamID kBypassId = 0x62797073; // 'byps'
constexpr Vst::ParamID kProgramId = 0x70727374; // 'prst'

// A VST3 host's set-up of the component: the layout, its buses switched on (a host
// plays only through buses it has activated), prepared for blocks of up to kMaxBlock.
struct Vst3Instance
{
    Library lib { KAVRO_VST3_BINARY };
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;

    explicit Vst3Instance (int inputs = 2, int outputs = 2)
    {
        auto* moduleEntry = lib.symbol<bool (*) (void*)> ("ModuleEntry");
        auto* getFactory = lib.symbol<IPluginFactory* (*)()> ("GetPluginFactory");
        if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (lib.handle))
            return;
        factory = getFactory();
        for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
        }
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;
        component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
        if (processor == nullptr)
            return;
        Vst::SpeakerArrangement in = inputs == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
        Vst::SpeakerArrangement out = outputs == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
        if (processor->setBusArrangements (&in, 1, &out, 1) != kResultTrue)
        {
            processor->release();
            processor = nullptr;
            return;
        }
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, kMaxBlock, kRate };
        processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);
    }

    ~Vst3Instance()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (auto* moduleExit = lib.symbol<bool (*)()> ("ModuleExit"))
            moduleExit();
    }
};

// One block as a host sends it: its buffers, changes and transport.
struct HostBlock
{
    std::vector<float*> in, out;
    Changes changes;
    Vst::ProcessContext context {};
    int32 mode = Vst::kRealtime;

    HostBlock()
    {
        context.sampleRate = kRate;
        context.tempo = 120.0;
        context.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kPlaying;
    }

    // Runs process() on n samples with the counters armed around it alone.
    rt::Counts process (Vst3Instance& v, int n)
    {
        Vst::AudioBusBuffers inBus, outBus;
        inBus.numChannels = (int32) in.size();
        inBus.channelBuffers32 = in.data();
        outBus.numChannels = (int32) out.size();
        outBus.channelBuffers32 = out.data();
        Vst::ProcessData data;
        data.processMode = mode;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = n;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &changes;
        data.processContext = &context;
        rt::Counts c;
        {
            rt::Armed armed (c);
            v.processor->process (data);
        }
        return c;
    }
};

bool outputIsInput (const std::vector<std::vector<float>>& in, const std::vector<std::vector<float>>& out, int n)
{
    for (size_t c = 0; c < in.size(); ++c)
        if (std::memcmp (in[c].data(), out[c].data(), sizeof (float) * (size_t) n) != 0)
            return false;
    return true;
}

// From process() down, whatever the host sends: block sizes from 0 to past the
// announced maximum, automation on every block, realtime and offline blocks, the
// host's Bypass on and off, and a program chosen by the host, which the plug-in
// loads on its message thread while the host keeps playing. Each change must be
// heard: a bypassed block passes the input, mix at 0 passes it too, and the chosen
// preset's echoes come back.
TEST (RtEntryPoints, Vst3ProcessNeverAllocatesOrLocks)
{
    Vst3Instance v;
    ASSERT_NE (v.processor, nullptr) << "could not load " << KAVRO_VST3_BINARY;
    constexpr int kLongest = 1000;
    std::vector<std::vector<float>> in (2, std::vector<float> (kLongest)), out (2, std::vector<float> (kLongest));
    HostBlock host;
    host.in = { in[0].data(), in[1].data() };
    host.out = { out[0].data(), out[1].data() };

    std::mt19937 rng (5);
    Tally tally;
    int k = 0;
    const auto play = [&] (auto&& automate) {
        const int n = kBlocks[(size_t) k % std::size (kBlocks)];
        for (auto& ch : in)
            for (auto& s : ch)
                s = (float) (rng() % 2001) / 1000.0f - 1.0f;
        host.changes.queues.clear();
        automate();
        host.mode = k % 13 == 4 ? Vst::kOffline : Vst::kRealtime;
        tally.add (host.process (v, n));
        ++k;
        return n;
    };

    // Random automation, tempo moving; the host's Bypass for thirty blocks (Trails off
    // then): once its 20 ms crossfade is over, the output is the input.
    bool bypassPassesInput = true;
    int bypassedFor = 0;
    while (k < 300)
    {
        const int n = play ([&] {
            for (int j = 0; j < 3; ++j)
                host.changes.queues.emplace_back (vst3Id ((int) (rng() % kNumParams)), (double) (rng() % 1001) / 1000.0);
            if (k >= 90 && k < 130)
                host.changes.queues.emplace_back (vst3Id (pTrails), 0.0);
            if (k == 100 || k == 130)
                host.changes.queues.emplace_back (kBypassId, k == 100 ? 1.0 : 0.0);
            host.context.tempo = 60.0 + (double) (rng() % 200);
        });
        if (k - 1 >= 100 && k - 1 < 130)
        {
            if (bypassedFor >= 1000 && ! outputIsInput (in, out, n))
                bypassPassesInput = false;
            bypassedFor += n;
        }
    }
    EXPECT_TRUE (bypassPassesInput) << "the host's Bypass did not reach the processor";

    // Mix at 0 with the master stages neutral: once the gain match has ramped back
    // (0.3 s), the output is the input.
    host.context.tempo = 120.0;
    int n = 0;
    while (k < 400 || n == 0)
        n = play ([&] {
            for (int p : { pMix, pCompare, pGainMatch, pOutput })
                host.changes.queues.emplace_back (vst3Id (p), p == pOutput ? 0.5 : 0.0);
        });
    EXPECT_TRUE (outputIsInput (in, out, n)) << "the host's parameter changes never reached the processor";

    // The host chooses "FX: Dub Spiral" (mix 35 %); its echoes come back once the
    // plug-in's message thread has loaded it.
    bool echoes = false;
    for (int waited = 0; waited < 300 && ! echoes; ++waited)
    {
        n = play ([&] {
            if (waited == 0)
                host.changes.queues.emplace_back (kProgramId, 14.0 / 16.0);
            host.changes.queues.emplace_back (vst3Id (pOutput), 0.5);
        });
        echoes = n > 0 && ! outputIsInput (in, out, n);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_TRUE (echoes) << "the host's program change was never loaded";

    EXPECT_EQ (tally.counts.total(), 0) << tally.describe();
}

// The processor plays in whatever buffers the host hands over, exactly as it plays
// on its own in the same layout: separate input and output buffers, the same
// buffers in place, inputs that are other channels' outputs, mono and mono to
// stereo, blocks past the announced size.
TEST (RtEntryPoints, Vst3PlaysTheHostsBuffersAsTheProcessorDoes)
{
    enum class Buffers { separate, inPlace, crossed };
    struct Case
    {
        const char* name;
        int inputs, outputs;
        Buffers buffers;
    };
    const Case cases[] = {
        { "stereo, separate buffers", 2, 2, Buffers::separate },
        { "stereo, in place", 2, 2, Buffers::inPlace },
        { "stereo, each input another channel's output", 2, 2, Buffers::crossed },
        { "mono", 1, 1, Buffers::separate },
        { "mono, in place", 1, 1, Buffers::inPlace },
        { "mono to stereo", 1, 2, Buffers::separate },
        { "mono to stereo, in place", 1, 2, Buffers::inPlace },
    };
    // Ping-pong with an offset and a pan, so the two sides differ.
    const std::pair<ParamIndex, float> settings[] = { { pStereo, 1 }, { pOffset, 30 }, { pPan, -40 }, { pSync, 0 },
                                                      { pTimeMs, 20 }, { pFeedback, 60 }, { pMod, 0 }, { pMix, 80 } };
    constexpr int kSizes[] = { 512, 7, 1000, 64, 1, 333 };

    for (const auto& c : cases)
    {
        Vst3Instance v (c.inputs, c.outputs);
        ASSERT_NE (v.processor, nullptr) << c.name;

        DelayProcessor reference;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.inputs));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.outputs));
        ASSERT_TRUE (reference.setBusesLayout (layout)) << c.name;
        reference.setRateAndBufferSizeDetails (kRate, kMaxBlock);
        reference.prepareToPlay (kRate, kMaxBlock);

        HostBlock host;
        for (auto [p, value] : settings)
        {
            auto* param = reference.apvts.getParameter (paramId (p));
            param->setValueNotifyingHost (param->convertTo0to1 (value));
            host.changes.queues.emplace_back (vst3Id (p), param->getValue());
        }

        // Host memory: A and B hold the input; outputs go to C and D, or back into
        // A and B, or crosswise into B and A.
        std::vector<std::vector<float>> memory (4, std::vector<float> (1000));
        host.in = { memory[0].data(), memory[1].data() };
        host.in.resize ((size_t) c.inputs);
        host.out = c.buffers == Buffers::separate ? std::vector<float*> { memory[2].data(), memory[3].data() }
                 : c.buffers == Buffers::inPlace  ? std::vector<float*> { memory[0].data(), memory[1].data() }
                                                  : std::vector<float*> { memory[1].data(), memory[0].data() };
        host.out.resize ((size_t) c.outputs);

        std::mt19937 rng (9);
        juce::AudioBuffer<float> expected (2, 1000);
        juce::MidiBuffer midi;
        float worst = 0.0f, loudest = 0.0f;
        long heapOrLocks = 0;
        for (int k = 0; k < 40; ++k)
        {
            const int n = kSizes[(size_t) k % std::size (kSizes)];
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < c.inputs; ++ch)
                    expected.setSample (ch, i, host.in[(size_t) ch][i] = (float) (rng() % 2001) / 1000.0f - 1.0f);
            // The reference plays the host's long block in the pieces it was prepared for.
            for (int done = 0; done < n; done += kMaxBlock)
            {
                float* pieces[2] = { expected.getWritePointer (0, done), expected.getWritePointer (1, done) };
                juce::AudioBuffer<float> piece (pieces, 2, std::min (kMaxBlock, n - done));
                reference.processBlock (piece, midi);
            }
            heapOrLocks += host.process (v, n).total();
            host.changes.queues.clear();
            for (int ch = 0; ch < c.outputs; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    worst = std::max (worst, std::abs (host.out[(size_t) ch][i] - expected.getSample (ch, i)));
                    loudest = std::max (loudest, std::abs (host.out[(size_t) ch][i]));
                }
        }
        EXPECT_EQ (worst, 0.0f) << c.name;
        EXPECT_GT (loudest, 0.1f) << c.name << ": there is sound to compare";
        EXPECT_EQ (heapOrLocks, 0) << c.name;
    }
}
} // namespace
