// JUCE's Linux message thread needs the X11 declarations of juce_gui_basics.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "lv2/Lv2Instance.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <cstring>

namespace lv2
{
const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

namespace
{
// The block size the host announces, or a size run() splits longer blocks into.
int announcedBlockSize (const LV2_Feature* const* features, const LV2_URID_Map& map)
{
    constexpr int fallback = 4096;
    const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
    if (options == nullptr)
        return fallback;

    const LV2_URID maxLength = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalLength = map.map (map.handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID atomInt = map.map (map.handle, LV2_ATOM__Int);
    const LV2_URID atomLong = map.map (map.handle, LV2_ATOM__Long);
    int maxSize = 0, nominalSize = 0;
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        int64_t v = 0;
        if (o->type == atomInt && o->size == sizeof (int32_t))
            v = *static_cast<const int32_t*> (o->value);
        else if (o->type == atomLong && o->size == sizeof (int64_t))
            v = *static_cast<const int64_t*> (o->value);
        else
            continue;
        if (o->key == maxLength)
            maxSize = (int) juce::jlimit<int64_t> (0, 1 << 20, v);
        else if (o->key == nominalLength)
            nominalSize = (int) juce::jlimit<int64_t> (0, 1 << 20, v);
    }
    if (maxSize > 0)
        return maxSize;
    return nominalSize > 0 ? nominalSize : fallback;
}

// A number carried as any of the atom number types, or NaN.
double atomNumber (const LV2_Atom* atom, LV2_URID f, LV2_URID d, LV2_URID i, LV2_URID l)
{
    if (atom == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    if (atom->type == f)
        return ((const LV2_Atom_Float*) atom)->body;
    if (atom->type == d)
        return ((const LV2_Atom_Double*) atom)->body;
    if (atom->type == i)
        return ((const LV2_Atom_Int*) atom)->body;
    if (atom->type == l)
        return (double) ((const LV2_Atom_Long*) atom)->body;
    return std::numeric_limits<double>::quiet_NaN();
}

uint32_t bitsOf (float v)
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits;
}

// A port value restore() could not read: the port was not connected yet.
constexpr uint32_t unknownBits = 0xffffffffu;
} // namespace

juce::Optional<juce::AudioPlayHead::PositionInfo> HostTime::getPosition() const
{
    PositionInfo info;
    if (bpm > 0.0)
        info.setBpm (bpm);
    return info;
}

// JUCE's own message thread for this binary, which the UI takes over while it is open.
struct Instance::MessageThreadHolder
{
    juce::SharedResourcePointer<juce::MessageThread> thread;
};

std::unique_ptr<Instance> Instance::create (double sampleRate, const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
    if (map == nullptr || sampleRate <= 0.0)
        return nullptr;
    return std::unique_ptr<Instance> (new Instance (sampleRate, *map, announcedBlockSize (features, *map)));
}

Instance::Instance (double rate, const LV2_URID_Map& map, int blockSize)
    : messageThread (std::make_unique<MessageThreadHolder>()), sampleRate (rate), maxBlock (blockSize)
{
    const auto m = [&map] (const char* uri) { return map.map (map.handle, uri); };
    urid = { m (LV2_ATOM__Float),  m (LV2_ATOM__Double),   m (LV2_ATOM__Int),      m (LV2_ATOM__Long),
             m (LV2_ATOM__String), m (LV2_ATOM__Object),   m (LV2_ATOM__Blank),    m (LV2_TIME__Position),
             m (LV2_TIME__beatsPerMinute), m (kStateUri), m (kProgramUri) };

    {
        // The parameter tree starts a timer: built while the message thread waits.
        const juce::MessageManagerLock lock;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        delay = std::make_unique<DelayProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }
    for (int i = 0; i < kNumParams; ++i)
    {
        params[(size_t) i] = delay->apvts.getParameter (kParams[(size_t) i].id);
        rawValues[(size_t) i] = delay->apvts.getRawParameterValue (kParams[(size_t) i].id);
        jassert (params[(size_t) i] != nullptr && rawValues[(size_t) i] != nullptr);
    }
    seenPortBits.fill (bitsOf (std::numeric_limits<float>::quiet_NaN()));

    delay->setPlayHead (&hostTime);
    delay->setRateAndBufferSizeDetails (sampleRate, maxBlock);
    delay->addListener (this);
}

Instance::~Instance()
{
    delay->removeListener (this);
    const juce::MessageManagerLock lock;
    delay.reset();
}

void Instance::connect (uint32_t port, void* data)
{
    switch (port)
    {
        case audioIn1: audioIn[0] = static_cast<const float*> (data); return;
        case audioIn2: audioIn[1] = static_cast<const float*> (data); return;
        case audioOut1: audioOut[0] = static_cast<float*> (data); return;
        case audioOut2: audioOut[1] = static_cast<float*> (data); return;
        case events: eventsIn = static_cast<const LV2_Atom_Sequence*> (data); return;
        case latency: latencyOut = static_cast<float*> (data); return;
        case enabled: enabledIn = static_cast<const float*> (data); return;
        default:
            if (const int p = portParam (port); p >= 0)
                paramIn[(size_t) p] = static_cast<const float*> (data);
    }
}

void Instance::activate()
{
    delay->prepareToPlay (sampleRate, maxBlock);
    scratch.setSize (2, maxBlock);
}

void Instance::deactivate()
{
    delay->releaseResources();
}

void Instance::run (uint32_t frames)
{
    if (latencyOut != nullptr)
        *latencyOut = 0.0f;
    readEvents();
    applyHostValues();

    if (audioIn[0] == nullptr || audioIn[1] == nullptr || audioOut[0] == nullptr || audioOut[1] == nullptr)
        return;

    // The host's bypass: at or below 0 (a host without the port processes).
    const bool bypassed = enabledIn != nullptr && ! (*enabledIn > 0.0f);

    // Through the scratch buffer, so a host that hands the same memory to an input
    // and an output gets the same result, and in pieces no longer than the size the
    // processor was prepared for, so it never grows a buffer here.
    float* channels[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
    for (uint32_t done = 0; done < frames;)
    {
        const int n = (int) std::min<uint32_t> ((uint32_t) maxBlock, frames - done);
        for (int c = 0; c < 2; ++c)
            std::memcpy (channels[c], audioIn[(size_t) c] + done, sizeof (float) * (size_t) n);
        blockView.setDataToReferTo (channels, 2, n); // a view: nothing allocated or freed
        if (bypassed)
            delay->processBlockBypassed (blockView, midi);
        else
            delay->processBlock (blockView, midi);
        for (int c = 0; c < 2; ++c)
            std::memcpy (audioOut[(size_t) c] + done, channels[c], sizeof (float) * (size_t) n);
        done += (uint32_t) n;
    }
}

void Instance::readEvents()
{
    if (eventsIn == nullptr)
        return;
    LV2_ATOM_SEQUENCE_FOREACH (eventsIn, ev)
    {
        const auto* obj = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);
        if ((obj->atom.type != urid.atomObject && obj->atom.type != urid.atomBlank) || obj->body.otype != urid.timePosition)
            continue;
        const LV2_Atom* bpm = nullptr;
        lv2_atom_object_get (obj, urid.timeBpm, &bpm, 0);
        const double v = atomNumber (bpm, urid.atomFloat, urid.atomDouble, urid.atomInt, urid.atomLong);
        if (std::isfinite (v) && v > 0.0)
            hostTime.bpm = v;
    }
}

void Instance::applyHostValues()
{
    const bool adopt = adoptPorts.exchange (false);
    for (size_t i = 0; i < (size_t) kNumParams; ++i)
    {
        if (paramIn[i] == nullptr)
            continue;
        const float v = *paramIn[i];
        const uint32_t bits = bitsOf (v);
        if (adopt)
        {
            const uint32_t atRestore = portsAtRestore[i].load();
            seenPortBits[i] = atRestore == unknownBits ? bits : atRestore;
        }
        if (bits == seenPortBits[i])
            continue;
        seenPortBits[i] = bits;
        if (! std::isfinite (v))
            continue;

        auto& p = *params[i];
        // A toggled port is on above 0 (LV2's rule); the parameter keeps exactly 0 or 1.
        const float normalised = kParams[i].kind == ParamKind::toggle ? (v > 0.0f ? 1.0f : 0.0f) : p.convertTo0to1 (v);
        delay->hostChanges.apply ((int) i, normalised);
    }
}

float Instance::plainValue (int param) const
{
    return rawValues[(size_t) param]->load();
}

void Instance::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    if (! HostChanges::isNotifying() && juce::isPositiveAndBelow (index, kNumParams))
        changedForHost[(size_t) index].store (true);
}

void Instance::markAllChangedForHost()
{
    for (auto& changed : changedForHost)
        changed.store (true);
}

LV2_State_Status Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock block;
    delay->getStateInformation (block);
    // JUCE's own text form of the block, as every session saved so far holds it.
    const auto text = block.toBase64Encoding();
    return store (handle, urid.state, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, urid.atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;

    // A factory preset names its program; a saved state carries the whole block.
    const void* program = retrieve (handle, urid.program, &size, &type, &flags);
    const bool preset = program != nullptr && type == urid.atomInt && size == sizeof (int32_t);
    if (preset)
    {
        int32_t index;
        std::memcpy (&index, program, sizeof index);
        delay->setCurrentProgram (index);
    }
    else
    {
        const void* data = retrieve (handle, urid.state, &size, &type, &flags);
        if (data == nullptr)
            return LV2_STATE_ERR_NO_PROPERTY;
        if (type != urid.atomString)
            return LV2_STATE_ERR_BAD_TYPE;
        const auto* text = static_cast<const char*> (data);
        juce::MemoryBlock block;
        if (! block.fromBase64Encoding (juce::String::fromUTF8 (text, (int) strnlen (text, size))))
            return LV2_STATE_ERR_UNKNOWN;
        delay->setStateInformation (block.getData(), (int) block.getSize());
    }

    // What the ports hold now must not undo what was restored: a saved state may come
    // from a session whose ports never held these values (every earlier build kept its
    // parameters out of ports). A preset's own ports are set by the host with it, to the
    // values just loaded, so there only a port the host sets otherwise applies. The host
    // learns the restored values through the UI.
    for (size_t i = 0; i < (size_t) kNumParams; ++i)
    {
        const bool presetPort = preset && ! delay->bank.excluded.contains (kParams[i].id);
        portsAtRestore[i].store (presetPort ? bitsOf (plainValue ((int) i))
                                 : paramIn[i] != nullptr ? bitsOf (*paramIn[i])
                                                         : unknownBits);
    }
    adoptPorts.store (true);
    markAllChangedForHost();
    return LV2_STATE_SUCCESS;
}
} // namespace lv2
