// kavro_lv2_render: a small offline LV2 host over Debian's lilv, to prove the LV2
// bundle in a host that is not JUCE's own.
//
//   kavro_lv2_render BUNDLE URI IN.wav OUT.wav [--block N] [--tail SECONDS]
//                    [--bpm N] [--preset LABEL] [ID=VALUE ...]
//
// Loads the plug-in from BUNDLE (and nothing else), instantiates it at IN's sample
// rate with the features it requires, loads the preset by its label as hosts do
// (its state through the plug-in's state interface, its port values into the
// ports), sets the control port of every ID=VALUE (own units), sends the tempo as a
// time:Position in the first block, then runs IN followed by SECONDS of silence
// through it in blocks of N frames. OUT is a 32-bit float stereo WAV.
// Exit status 0 on success, 1 on any failure (with a message).
#include "Wav.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using wav::fail;

// ---- URID map shared by the host and the plug-in.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    // The empty string holds index 0, so the first URI mapped gets 1: LV2 keeps URID 0 for "no
    // mapping".
    std::vector<std::string> uris { "" };

    LV2_URID map (const char* uri)
    {
        // The candidate id is the size of `uris` before the push, which is the index the new
        // string then lands on. A URI already known is not inserted again and returns its first
        // id: mapping A, B, A gives 1, 2, 1.
        auto [it, added] = ids.emplace (uri, (LV2_URID) uris.size());
        if (added)
            uris.push_back (uri);
        return it->second;
    }

    // LV2 calls back through plain C function pointers, so these two are static and get the map
    // back from the handle.
    static LV2_URID mapFn (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
    static const char* unmapFn (LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        auto* m = static_cast<UridMap*> (h);
        // Ids from the end of the table upward were never handed out, and give null instead of an
        // out-of-range read.
        return id < m->uris.size() ? m->uris[id].c_str() : nullptr;
    }
};

// The command line in parsed form; the initial values here are the defaults for options left out.
struct Args
{
    // The order matters: parse() fills the first four by position from argv[1] to argv[4].
    std::string bundle, uri, in, out, preset;
    int block = 512;
    double tail = 2.0, bpm = 120.0;
    // Kept in command-line order and applied in that order, so the last of a repeated ID wins.
    std::vector<std::pair<std::string, float>> sets;
};

// Takes the four positional arguments, then options and ID=VALUE pairs in any order. An argument
// that is neither ends the run.
Args parse (int argc, char** argv)
{
    if (argc < 5)
        fail ("usage: kavro_lv2_render BUNDLE URI IN.wav OUT.wav [--block N] [--tail S] [--bpm N] [--preset LABEL] [ID=VALUE ...]");
    Args a { argv[1], argv[2], argv[3], argv[4] };
    for (int i = 5; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Fetches the word after an option. It advances the loop's own `i`, so that word is not
        // parsed again as an argument.
        auto value = [&] {
            if (i + 1 >= argc)
                fail (arg + " needs a value");
            return std::string (argv[++i]);
        };
        if (arg == "--block")
            a.block = std::atoi (value().c_str());
        else if (arg == "--tail")
            a.tail = std::atof (value().c_str());
        else if (arg == "--bpm")
            a.bpm = std::atof (value().c_str());
        else if (arg == "--preset")
            a.preset = value();
        else if (auto eq = arg.find ('='); eq != std::string::npos)
            a.sets.emplace_back (arg.substr (0, eq), (float) std::atof (arg.c_str() + eq + 1));
        else
            fail ("unknown argument " + arg);
    }
    // atoi() gives 0 for text without a number, so "--block abc" is refused here. A tail of 0 is
    // allowed and adds no silence.
    if (a.block < 1 || a.block > 65536 || a.tail < 0.0)
        fail ("bad --block or --tail");
    return a;
}

// The port loop in main() pushes one entry per port in index order, so ports[i], controls[i] and
// the plug-in's port i are the same port.
struct Port
{
    enum Kind { audioIn, audioOut, atomIn, atomOut, controlIn, controlOut } kind;
    std::string symbol;
};
} // namespace

int main (int argc, char** argv)
{
    const Args args = parse (argc, argv);
    wav::Audio input = wav::readWav (args.in);
    // A mono file feeds the same samples to both inputs, so everything below can count on two
    // channels.
    if (input.channels.size() == 1)
        input.channels.push_back (input.channels[0]);
    if (input.channels.size() != 2)
        fail ("the input must be mono or stereo");

    // A world that knows the LV2 specifications and our bundle, nothing else installed.
    LilvWorld* world = lilv_world_new();
    lilv_world_load_specifications (world);
    lilv_world_load_plugin_classes (world);
    std::string bundleUri = "file://" + args.bundle;
    if (bundleUri.back() != '/')
        bundleUri += '/';
    std::string escaped; // spaces in the path become %20 in the URI
    for (char c : bundleUri)
        escaped += c == ' ' ? std::string ("%20") : std::string (1, c);
    LilvNode* bundleNode = lilv_new_uri (world, escaped.c_str());
    lilv_world_load_bundle (world, bundleNode);

    LilvNode* uriNode = lilv_new_uri (world, args.uri.c_str());
    // The plug-in belongs to the world and is not freed here; the URI nodes are ours and are freed
    // at the end.
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (plugin == nullptr)
        fail ("no plug-in " + args.uri + " in " + args.bundle);

    // The plug-in may keep pointers to the map and its features, so these live in main()'s scope,
    // beyond the instance's end.
    UridMap urids;
    LV2_URID_Map map { &urids, UridMap::mapFn };
    LV2_URID_Unmap unmap { &urids, UridMap::unmapFn };
    const auto uFloat = urids.map (LV2_ATOM__Float), uInt = urids.map (LV2_ATOM__Int);

    // The options hosts give: block bounds, sequence size, rate.
    const int32_t block = args.block, seqSize = 1 << 16;
    const float rate = (float) input.rate;
    // Each option holds a pointer to its value, so `block`, `seqSize` and `rate` must stay in
    // place while the instance lives. The entry with key 0 and a null value ends the list.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), uInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), uInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), uInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), uInt, &seqSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), uFloat, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap },
        optionsFeature { LV2_OPTIONS__options, (void*) options }, bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // LV2 finds the end of the list by the null pointer. The same list serves instantiation and
    // the restoring of a preset.
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &bounded, nullptr };

    // Every required feature must be one we offer.
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    LILV_FOREACH (nodes, it, required)
    {
        const std::string f = lilv_node_as_uri (lilv_nodes_get (required, it));
        bool offered = false;
        // The loop also visits the closing null entry, hence the null test before the URI is read.
        for (auto* feature : features)
            offered = offered || (feature != nullptr && f == feature->URI);
        if (! offered)
            fail ("the plug-in requires " + f);
    }
    lilv_nodes_free (required);

    LilvInstance* instance = lilv_plugin_instantiate (plugin, input.rate, features);
    if (instance == nullptr)
        fail ("instantiation failed");

    // Ports, by class. Every port must be connected, control ports to their defaults.
    LilvNode* cAudio = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* cControl = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* cAtom = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* cInput = lilv_new_uri (world, LV2_CORE__InputPort);
    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    std::vector<Port> ports;
    // Sized once and never resized: the plug-in holds the addresses of these elements from
    // connect_port() on, and reads later changes through them.
    std::vector<float> controls (numPorts, 0.0f);
    std::vector<std::vector<float>> audio;
    std::vector<std::vector<uint64_t>> atomBuffers; // 8-byte aligned
    std::vector<float*> audioIns, audioOuts;
    LV2_Atom_Sequence* atomIn = nullptr;
    audio.reserve (numPorts);
    atomBuffers.reserve (numPorts);
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, cInput);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        if (lilv_port_is_a (plugin, port, cAudio))
        {
            // `audioIns` and `audioOuts` point into these buffers, so none may be resized once
            // connected. Ports are collected in index order: the input with the lower index gets
            // channel 0.
            audio.emplace_back ((size_t) args.block, 0.0f);
            (isInput ? audioIns : audioOuts).push_back (audio.back().data());
            lilv_instance_connect_port (instance, i, audio.back().data());
            ports.push_back ({ isInput ? Port::audioIn : Port::audioOut, symbol });
        }
        else if (lilv_port_is_a (plugin, port, cAtom) && isInput)
        {
            // 65536 bytes make 8192 words. LV2 atoms need 64-bit alignment, which a vector of
            // uint64_t provides.
            atomBuffers.emplace_back ((size_t) seqSize / 8, 0);
            atomIn = reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers.back().data());
            lilv_instance_connect_port (instance, i, atomIn);
            ports.push_back ({ Port::atomIn, symbol });
        }
        else if (lilv_port_is_a (plugin, port, cControl))
        {
            // lilv reports NaN for a port without a default; such a port starts at 0.
            controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            // Control outputs need memory too, but their values are not read back. A latency
            // reported there is therefore not taken out of OUT.
            lilv_instance_connect_port (instance, i, &controls[i]);
            ports.push_back ({ isInput ? Port::controlIn : Port::controlOut, symbol });
        }
        else
            fail ("unexpected port " + symbol);
    }
    if (audioIns.size() != 2 || audioOuts.size() != 2 || atomIn == nullptr)
        fail ("expected two audio inputs, two audio outputs and an atom input");

    // The control input port of a symbol, as hosts address them.
    const auto controlPort = [&] (const std::string& symbol) -> float& {
        // Outputs are passed over, so a symbol that names one counts as unknown. The reference
        // leads into the connected memory, and writing through it sets the port.
        for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].kind == Port::controlIn && ports[i].symbol == symbol)
                return controls[i];
        fail ("no control input port " + symbol);
    };
    // lilv takes a plain function and a user pointer, which a capturing lambda cannot become. This
    // struct carries the lambda's reference as that pointer.
    struct PortSetter
    {
        decltype (controlPort)& find;
        static void set (const char* symbol, void* self, const void* value, uint32_t size, uint32_t)
        {
            // Values of another size than a float are skipped. A symbol with no control input ends
            // the run, through find().
            if (size == sizeof (float))
                std::memcpy (&static_cast<PortSetter*> (self)->find (symbol), value, sizeof (float));
        }
    } portSetter { controlPort };

    lilv_instance_activate (instance);

    // A preset goes through the plug-in's state interface, as hosts load them.
    if (! args.preset.empty())
    {
        LilvNode* presetClass = lilv_new_uri (world, "http://lv2plug.in/ns/ext/presets#Preset");
        LilvNode* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
        bool loaded = false;
        LILV_FOREACH (nodes, it, presets)
        {
            const LilvNode* preset = lilv_nodes_get (presets, it);
            // A bundle's manifest usually just names a preset and points to the file that
            // describes it. Loading that file first lets the label be found.
            lilv_world_load_resource (world, preset);
            LilvNodes* labels = lilv_world_find_nodes (world, preset, label, nullptr);
            // Compared before the labels are freed, because the string belongs to them. A preset
            // without a label does not match.
            const bool match = labels != nullptr && lilv_nodes_size (labels) > 0
                            && args.preset == lilv_node_as_string (lilv_nodes_get_first (labels));
            lilv_nodes_free (labels);
            if (! match)
                continue;
            LilvState* state = lilv_state_new_from_world (world, &map, preset);
            if (state == nullptr)
                fail ("cannot read preset " + args.preset);
            // Hands the stored state to the plug-in and each stored port value to PortSetter::set,
            // which writes it into `controls`.
            lilv_state_restore (state, instance, PortSetter::set, &portSetter, 0, features);
            lilv_state_free (state);
            loaded = true;
        }
        lilv_nodes_free (presets);
        if (! loaded)
            fail ("no preset labelled " + args.preset);
    }

    // After the preset, so that a value given on the command line overrides the preset's.
    for (const auto& [id, value] : args.sets)
        controlPort (id) = value;

    // The first block carries the tempo.
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    // The forge keeps a pointer to the frame, so the caller owns it.
    const auto resetInput = [&] (LV2_Atom_Forge_Frame& frame) {
        // Starts again at the head of the connected buffer, overwriting the previous block's
        // events. The sequence stays open until the caller pops its frame.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn), (size_t) seqSize);
        lv2_atom_forge_sequence_head (&forge, &frame, 0);
    };
    {
        LV2_Atom_Forge_Frame seqFrame, obj;
        resetInput (seqFrame);
        // Time 0 puts the event on the first sample of the block.
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &obj, 0, urids.map (LV2_TIME__Position));
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float (&forge, (float) args.bpm);
        // Speed 1 means the transport is rolling; together with frame 0 it describes playback from
        // the start of the song.
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed));
        lv2_atom_forge_float (&forge, 1.0f);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame));
        lv2_atom_forge_long (&forge, 0);
        // Innermost first: the object was opened inside the sequence, and the forge closes its
        // frames in reverse order.
        lv2_atom_forge_pop (&forge, &obj);
        lv2_atom_forge_pop (&forge, &seqFrame);
    }

    const size_t inFrames = input.frames();
    // The tail in frames, rounded to the nearest: 2 seconds at 48000 Hz add 96000.
    const size_t total = inFrames + (size_t) std::llround (args.tail * input.rate);
    wav::Audio output;
    output.rate = input.rate;
    output.channels.assign (2, std::vector<float> (total));
    for (size_t pos = 0; pos < total; pos += (size_t) args.block)
    {
        // The last block may be short: 1000 frames in blocks of 512 run as 512 and 488.
        const size_t n = std::min ((size_t) args.block, total - pos);
        // Past the end of the input the buffers are filled with zeros, which is the tail. Samples
        // beyond `n` are left over from the block before and lie outside the run.
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < n; ++i)
                audioIns[(size_t) c][i] = pos + i < inFrames ? input.channels[(size_t) c][pos + i] : 0.0f;
        lilv_instance_run (instance, (uint32_t) n);
        for (int c = 0; c < 2; ++c)
            std::copy (audioOuts[(size_t) c], audioOuts[(size_t) c] + n, output.channels[(size_t) c].begin() + (long) pos);
        LV2_Atom_Forge_Frame empty; // later blocks carry no messages
        resetInput (empty);
        // Closing it leaves a valid sequence without events, and takes the forge's pointer to
        // `empty` off its stack before that frame goes out of scope.
        lv2_atom_forge_pop (&forge, &empty);
    }

    // The reverse of the setup: deactivate, free the instance, then the nodes, and the world they
    // belong to last.
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    for (auto* n : { cAudio, cControl, cAtom, cInput, uriNode, bundleNode })
        lilv_node_free (n);
    lilv_world_free (world);

    // Checked before writing, so a render with a NaN or an infinity in it leaves no new OUT
    // behind.
    for (const auto& ch : output.channels)
        for (float v : ch)
            if (! std::isfinite (v))
                fail ("non-finite output");
    wav::writeWav (args.out, output);
    std::printf ("kavro_lv2_render: %zu frames at %.0f Hz in blocks of %d\n", total, input.rate, args.block);
    return 0;
}
