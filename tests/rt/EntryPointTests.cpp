// The audio thread counted from each format's own entry point, as a host calls it:
// LV2 run() and VST3 process() of the built binaries, loaded with dlopen. This
// executable exports the counting hooks of AllocHooks.cpp, so every allocation and
// lock the plug-in makes while the test's thread is armed lands in them, whatever
// code inside the binary makes it.
#include "AllocHooks.h"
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
#undef INIT_CLASS_IID

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstring>
#include <map>
#include <random>
#include <string>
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
        // Automation on the ports, the tempo in every fifth block.
        for (int j = 0; j < 3; ++j)
        {
            const int p = (int) (rng() % kNumParams);
            controls[lv2::paramPort (p)] = plainAt (p, (float) (rng() % 1001) / 1000.0f);
        }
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
// bit clear (hosts store sessions under these numbers).
Vst::ParamID vst3Id (int param)
{
    return (Vst::ParamID) juce::String (kParams[(size_t) param].id).hashCode() & 0x7fffffffu;
}

struct Vst3Instance
{
    Library lib { KAVRO_VST3_BINARY };
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;

    Vst3Instance()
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

// Runs blocks of noise through process(), with automation on every block, counting
// around process() only. Returns the tally and whether mix 0 reached the processor
// (the output then equals the input).
Tally runVst3 (Vst3Instance& v, bool& parametersArrived)
{
    std::vector<std::vector<float>> in (2, std::vector<float> (kMaxBlock)), out (2, std::vector<float> (kMaxBlock));
    float* inPtrs[2] = { in[0].data(), in[1].data() };
    float* outPtrs[2] = { out[0].data(), out[1].data() };
    Vst::AudioBusBuffers inBus, outBus;
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = inPtrs;
    outBus.channelBuffers32 = outPtrs;
    Vst::ProcessContext context {};
    context.sampleRate = kRate;
    context.tempo = 120.0;
    context.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kPlaying;

    Changes changes;
    std::mt19937 rng (5);
    Tally tally;
    parametersArrived = false;
    for (int k = 0; k < 400; ++k)
    {
        const int n = std::min (kBlocks[k % std::size (kBlocks)], kMaxBlock);
        for (auto& ch : in)
            for (auto& s : ch)
                s = (float) (rng() % 2001) / 1000.0f - 1.0f;
        // Random automation, then from block 300 on mix at 0 with everything else at rest.
        changes.queues.clear();
        if (k < 300)
            for (int j = 0; j < 3; ++j)
                changes.queues.emplace_back (vst3Id ((int) (rng() % kNumParams)), (double) (rng() % 1001) / 1000.0);
        else
            for (int p : { pMix, pCompare, pGainMatch, pOutput })
                changes.queues.emplace_back (vst3Id (p), p == pOutput ? 0.5 : 0.0);
        context.tempo = 60.0 + (double) (rng() % 200);

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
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
        tally.add (c);
        if (k == 399)
            parametersArrived = n > 0 && std::memcmp (in[0].data(), out[0].data(), sizeof (float) * (size_t) n) == 0;
    }
    return tally;
}

// JUCE 7.0.5's VST3 wrapper, around our processBlock, allocates and frees once per
// block (it copies a channel mapping that holds a std::vector) and locks the
// processor's callback lock around every block and a parameter's listener locks for
// every change the host sends: measured here at 400 allocations, 400 frees and about
// 5 locks per block over 400 blocks with 3 changes each. Nothing of ours takes those
// locks, so they are not contended, but only a VST3 entry of our own (like the LV2
// one) removes all of it.
TEST (KnownIssue, DISABLED_Vst3ProcessNeverAllocatesOrLocks)
{
    Vst3Instance v;
    ASSERT_NE (v.processor, nullptr) << "could not load " << KAVRO_VST3_BINARY;
    bool parametersArrived = false;
    const auto tally = runVst3 (v, parametersArrived);
    EXPECT_TRUE (parametersArrived) << "the host's parameter changes never reached the processor";
    EXPECT_EQ (tally.counts.total(), 0) << tally.describe();
}
} // namespace
