// The VST3 entry: JUCE's VST3 wrapper, compiled here as it ships, with an audio
// callback of our own in its component.
//
// JUCE's process() locks the processor's callback lock for every block, copies a
// channel map that owns a std::vector (an allocation and a free per block), and
// tells each changed parameter's listeners on the audio thread, under their locks.
// Our component is JUCE's with process(), setActive() and activateBus() overridden,
// so everything else (interfaces, COM identity and reference counts, the link to
// the controller, state, programs, buses) stays JUCE's. Its process() takes the
// host's changes lock-free (HostChanges; the bypass and program parameters are
// JUCE's own, set without their listeners, which JUCE's wrapper keeps quiet at this
// point anyway), hands JUCE's process() a block without audio so that it keeps
// the play head, the editor's "playing" flag and the changes it owes the host,
// and runs the processor in the host's own buffers.
//
// A subclass rather than an object forwarding to JUCE's: the host's Bypass and the
// program list are parameters JUCE's wrapper owns, reachable only with its classes
// in view, and the Bypass must be set from process() and saved by JUCE's getState().
// The factory is JUCE's too, wrapped: for the component class it makes ours.

// JUCE's wrapper defines the VST3 entry point; ours wraps it.
#define GetPluginFactory juceGetPluginFactory
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>
#undef GetPluginFactory

#include "PluginProcessor.h"

#include <cstring>

namespace vst3
{
using namespace Steinberg;

class AudioComponent final : public juce::JuceVST3Component
{
public:
    explicit AudioComponent (Vst::IHostApplication* host)
        : JuceVST3Component (host), processor (static_cast<DelayProcessor&> (getPluginInstance()))
    {
        juce::VSTComSmartPtr<juce::JuceAudioProcessor> wrapper;
        wrapper.loadFrom (static_cast<Vst::IComponent*> (this));
        jassert (wrapper != nullptr);
        for (int i = 0; i < kNumParams; ++i)
        {
            ids[(size_t) i] = wrapper->getVSTParamIDForIndex (i);
            jassert (wrapper->getParamForVSTParamID (ids[(size_t) i]) == processor.getParameters()[i]);
        }
        bypassId = wrapper->getBypassParamID();
        bypass = wrapper->getBypassParameter();
        programId = wrapper->getProgramParamID();
        program = dynamic_cast<juce::AudioParameterInt*> (wrapper->getProgramParameter());
        jassert (bypass != nullptr && program != nullptr);
    }

    tresult PLUGIN_API setActive (TBool state) override
    {
        const auto result = JuceVST3Component::setActive (state);
        if (state != 0 && result == kResultOk)
        {
            // The processor was prepared for this size: longer host blocks are split.
            // Deactivating frees nothing, so a block after it plays as before.
            const int size = std::max (1, processor.getBlockSize());
            scratch.setSize (2, size);
            blockLimit = size;
        }
        return result;
    }

    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        const auto result = JuceVST3Component::activateBus (type, dir, index, state);
        // As JUCE's wrapper: a bus the host has not switched on is silence in and untouched out.
        if (result == kResultTrue && type == Vst::kAudio && index == 0)
            (dir == Vst::kInput ? inputOn : outputOn).store (state != 0);
        return result;
    }

    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        if (data.inputParameterChanges != nullptr)
            takeChanges (*data.inputParameterChanges);

        // JUCE's process() with no audio and no incoming changes. Its answer is about
        // audio it was not given (one host gets a refusal for a block without
        // channels), so it is not passed on.
        Vst::ProcessData noAudio;
        noAudio.processMode = data.processMode;
        noAudio.symbolicSampleSize = data.symbolicSampleSize;
        noAudio.processContext = data.processContext;
        noAudio.outputParameterChanges = data.outputParameterChanges;
        JuceVST3Component::process (noAudio);

        if (data.numSamples > 0)
            processAudio (data);
        return kResultTrue;
    }

private:
    // The last point of each queue, as JUCE's wrapper takes it.
    void takeChanges (Vst::IParameterChanges& changes)
    {
        const int32 count = changes.getParameterCount();
        for (int32 q = 0; q < count; ++q)
        {
            auto* queue = changes.getParameterData (q);
            if (queue == nullptr)
                continue;
            int32 offset = 0;
            Vst::ParamValue value = 0.0;
            if (queue->getPoint (queue->getPointCount() - 1, offset, value) != kResultTrue)
                continue;

            const auto id = queue->getParameterId();
            const auto v = (float) value;
            if (id == bypassId)
            {
                if (v != bypass->getValue())
                    bypass->setValue (v);
            }
            else if (id == programId)
            {
                if (auto& param = static_cast<juce::AudioProcessorParameter&> (*program); v != param.getValue())
                {
                    param.setValue (v);
                    processor.hostChanges.requestProgram (program->get());
                }
            }
            else if (const int i = indexOf (id); i >= 0)
            {
                processor.hostChanges.apply (i, v);
            }
        }
    }

    int indexOf (Vst::ParamID id) const
    {
        for (int i = 0; i < kNumParams; ++i)
            if (ids[(size_t) i] == id)
                return i;
        return -1;
    }

    // The host's channels of the main bus when it offers the bus as the processor has it.
    static float* const* channelsOf (Vst::AudioBusBuffers* buses, int32 count, bool on, int channels)
    {
        if (! on || buses == nullptr || count < 1 || buses[0].numChannels != channels || buses[0].channelBuffers32 == nullptr)
            return nullptr;
        for (int c = 0; c < channels; ++c)
            if (buses[0].channelBuffers32[c] == nullptr)
                return nullptr;
        return buses[0].channelBuffers32;
    }

    void processAudio (Vst::ProcessData& data)
    {
        const int n = data.numSamples;
        const int nIn = processor.getTotalNumInputChannels();
        const int nOut = processor.getTotalNumOutputChannels();
        const int nChannels = std::max (nIn, nOut);
        float* const* in = channelsOf (data.inputs, data.numInputs, inputOn, nIn);
        float* const* out = channelsOf (data.outputs, data.numOutputs, outputOn, nOut);

        const int limit = blockLimit.load();
        if (limit == 0 || nChannels > scratch.getNumChannels())
        {
            clearOutputs (data); // never prepared: nothing to play
            return;
        }

        // In the host's output buffers, unless an input shares the buffer of another
        // channel's output, which the copy below would overwrite before it is read.
        bool inPlace = out != nullptr && nOut == nChannels;
        for (int c = 0; inPlace && in != nullptr && c < nIn; ++c)
            for (int d = 0; d < nOut; ++d)
                inPlace = inPlace && (d == c || in[c] != out[d]);

        processor.setNonRealtime (data.processMode == Vst::kOffline);
        float* channels[2] {};
        for (int done = 0; done < n;)
        {
            const int len = std::min (limit, n - done);
            for (int c = 0; c < nChannels; ++c)
                channels[c] = inPlace ? out[c] + done : scratch.getWritePointer (c);
            for (int c = 0; c < nIn; ++c)
            {
                if (in == nullptr)
                    juce::FloatVectorOperations::clear (channels[c], len);
                else if (in[c] + done != channels[c])
                    std::memcpy (channels[c], in[c] + done, sizeof (float) * (size_t) len);
            }

            block.setDataToReferTo (channels, nChannels, len); // a view: nothing allocated
            if (processor.isSuspended())
                block.clear();
            else if (bypass->getValue() >= 0.5f)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);

            if (! inPlace && out != nullptr)
                for (int c = 0; c < nOut; ++c)
                    std::memcpy (out[c] + done, channels[c], sizeof (float) * (size_t) len);
            done += len;
        }

        if (out == nullptr && outputOn)
            clearOutputs (data); // the host's bus is not the processor's: silence, as JUCE's wrapper gives
    }

    static void clearOutputs (Vst::ProcessData& data)
    {
        for (int32 b = 0; data.outputs != nullptr && b < data.numOutputs; ++b)
            for (int32 c = 0; data.outputs[b].channelBuffers32 != nullptr && c < data.outputs[b].numChannels; ++c)
                if (auto* channel = data.outputs[b].channelBuffers32[c])
                    juce::FloatVectorOperations::clear (channel, data.numSamples);
    }

    DelayProcessor& processor;
    std::array<Vst::ParamID, kNumParams> ids {};
    Vst::ParamID bypassId = 0, programId = 0;
    juce::AudioProcessorParameter* bypass = nullptr;
    juce::AudioParameterInt* program = nullptr;

    // Set on the host's message thread, normally while the component is inactive.
    std::atomic<bool> inputOn { false }, outputOn { false };
    std::atomic<int> blockLimit { 0 }; // 0 until first activated
    juce::AudioBuffer<float> scratch;

    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};

// JUCE's factory, except that the component class makes our component.
class Factory final : public IPluginFactory3
{
public:
    explicit Factory (IPluginFactory* juceFactory)
    {
        wrapped.loadFrom (juceFactory);
        juceFactory->release();
        juce::JuceVST3Component::iid.toTUID (componentClass);
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (juce::doUIDsMatch (iid, IPluginFactory3::iid) || juce::doUIDsMatch (iid, IPluginFactory2::iid)
            || juce::doUIDsMatch (iid, IPluginFactory::iid) || juce::doUIDsMatch (iid, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<IPluginFactory3*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return (uint32) ++refCount; }
    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return wrapped->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return wrapped->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return wrapped->getClassInfo (index, info); }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override { return wrapped->getClassInfo2 (index, info); }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return wrapped->getClassInfoUnicode (index, info);
    }

    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        host.loadFrom (context);
        return wrapped->setHostContext (context);
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        if (cid == nullptr || iid == nullptr || obj == nullptr || ! juce::doUIDsMatch (cid, componentClass))
            return wrapped->createInstance (cid, iid, obj);

        // JUCE's message thread is up while the processor is built, as JUCE's factory has it.
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        const juce::SharedResourcePointer<juce::MessageThread> messageThread;
        *obj = nullptr;
        TUID wanted;
        std::memcpy (wanted, iid, sizeof (TUID));
        auto* component = new AudioComponent (host);
        const auto result = component->queryInterface (wanted, obj);
        component->release(); // the host's reference, if any, is the one queryInterface added
        return result == kResultOk ? kResultOk : kNoInterface;
    }

private:
    std::atomic<int> refCount { 1 };
    juce::VSTComSmartPtr<IPluginFactory3> wrapped;
    juce::VSTComSmartPtr<Vst::IHostApplication> host;
    TUID componentClass {};
};

Factory* factory = nullptr;

uint32 PLUGIN_API Factory::release()
{
    const int r = --refCount;
    if (r == 0)
    {
        if (factory == this)
            factory = nullptr;
        delete this;
    }
    return (uint32) r;
}
} // namespace vst3

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (vst3::factory == nullptr)
        vst3::factory = new vst3::Factory (juceGetPluginFactory());
    else
        vst3::factory->addRef();
    return vst3::factory;
}
