// The LV2 entry as hosts drive it: the entry points linked in, called through the
// descriptors; the Turtle and the presets of the built bundle read through lilv, as
// hosts read them. The processor behind an instance stands in for the editor.
#include "editor/PluginEditor.h"
#include "lv2/Lv2Instance.h"

#include <lilv/lilv.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

// Last: Xlib's macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

extern "C" const LV2_Descriptor* lv2_descriptor (uint32_t);
extern "C" const LV2UI_Descriptor* lv2ui_descriptor (uint32_t);

namespace
{
constexpr const char* kAtomString = "http://lv2plug.in/ns/ext/atom#String";

struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris { "" };
    LV2_URID_Map map { this, mapFn };
    LV2_URID_Unmap unmap { this, unmapFn };

    static LV2_URID mapFn (LV2_URID_Map_Handle h, const char* uri)
    {
        auto* m = static_cast<UridMap*> (h);
        auto [it, added] = m->ids.emplace (uri, (LV2_URID) m->uris.size());
        if (added)
            m->uris.push_back (uri);
        return it->second;
    }
    static const char* unmapFn (LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        auto* m = static_cast<UridMap*> (h);
        return id < m->uris.size() ? m->uris[id].c_str() : nullptr;
    }
};

// The host side of one instance: its ports and the calls a host makes.
struct Host
{
    UridMap urids;
    const LV2_Feature mapFeature { LV2_URID__map, &urids.map };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmap };
    const LV2_Feature* features[3] = { &mapFeature, &unmapFeature, nullptr };
    const LV2_Descriptor* d = lv2_descriptor (0);
    LV2_Handle handle = nullptr;
    std::vector<float> ports = std::vector<float> (lv2::numPorts, 0.0f);
    std::vector<std::vector<float>> audio = std::vector<std::vector<float>> (4, std::vector<float> (256, 0.0f));
    LilvInstance lilvView {}; // lets lilv restore states and presets into this instance

    Host()
    {
        handle = d->instantiate (d, 48000.0, "", features);
        for (int p = 0; p < kNumParams; ++p)
            port (p) = kParams[(size_t) p].defaultValue;
        ports[lv2::enabled] = 1.0f;
        for (uint32_t i = 0; i < lv2::numPorts; ++i)
            if (i != lv2::events) // optional here: no tempo
                d->connect_port (handle, i, i <= lv2::audioOut2 ? (void*) audio[i].data() : &ports[i]);
        d->activate (handle);
        lilvView = { d, handle, nullptr };
    }

    ~Host()
    {
        d->deactivate (handle);
        d->cleanup (handle);
    }

    float& port (int param) { return ports[lv2::paramPort (param)]; }
    lv2::Instance& instance() { return *static_cast<lv2::Instance*> (handle); }
    DelayProcessor& processor() { return instance().processor(); }
    float value (int param) { return processor().raw ((ParamIndex) param); }
    void run (uint32_t frames = 256) { d->run (handle, frames); }

    // What lilv calls back with a state's or a preset's port values.
    static void setPort (const char* symbol, void* self, const void* value, uint32_t size, uint32_t)
    {
        const int p = findParam (symbol);
        if (p >= 0 && size == sizeof (float))
            std::memcpy (&static_cast<Host*> (self)->port (p), value, sizeof (float));
    }

    const LV2_State_Interface& state() const
    {
        return *static_cast<const LV2_State_Interface*> (d->extension_data (LV2_STATE__interface));
    }
};

// Changes a parameter from the plug-in's side, as its editor or preset bar does.
void setFromPlugin (DelayProcessor& p, int param, float plain)
{
    auto* parameter = p.apvts.getParameter (kParams[(size_t) param].id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    parameter->endChangeGesture();
}

// One state property, as a host keeps it between save and restore.
struct Stored
{
    std::string text;
    uint32_t key = 0, type = 0, flags = 0;
    static LV2_State_Status store (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                                   uint32_t flags)
    {
        auto* s = static_cast<Stored*> (h);
        *s = { std::string (static_cast<const char*> (value), size), key, type, flags };
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto* s = static_cast<Stored*> (h);
        if (key != s->key)
            return nullptr;
        *size = s->text.size();
        *type = s->type;
        *flags = s->flags;
        return s->text.data();
    }
};

// Restores a block of the plug-in's own state format as a host restores a session.
void restoreState (Host& host, const juce::MemoryBlock& blob)
{
    const auto text = blob.toBase64Encoding();
    Stored stored { text.toStdString() + std::string (1, '\0'), host.urids.map.map (host.urids.map.handle, lv2::kStateUri),
                    host.urids.map.map (host.urids.map.handle, kAtomString), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE };
    ASSERT_EQ (host.state().restore (host.handle, Stored::retrieve, &stored, 0, nullptr), LV2_STATE_SUCCESS);
}

std::string readFile (const char* path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A lilv world that knows the LV2 specifications and the built bundle.
struct World
{
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;

    World()
    {
        // LV2's own core bundle, for the plug-in classes.
        LilvNode* core = lilv_new_uri (world, "file:///usr/lib/lv2/core.lv2/");
        lilv_world_load_bundle (world, core);
        lilv_node_free (core);
        lilv_world_load_specifications (world);
        lilv_world_load_plugin_classes (world);
        std::string uri = "file://";
        for (char c : std::string (KAVRO_LV2_BUNDLE) + "/")
            uri += c == ' ' ? std::string ("%20") : std::string (1, c);
        LilvNode* bundle = lilv_new_uri (world, uri.c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        LilvNode* pluginUri = lilv_new_uri (world, lv2::kPluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
        lilv_node_free (pluginUri);
    }
    ~World() { lilv_world_free (world); }

    LilvNode* uri (const char* u) { return lilv_new_uri (world, u); }
};
} // namespace

// Every value a host may write to a port, in the plug-in's terms: the host's values
// reach the processor at the next block, in range and on the parameter's steps.
TEST (Lv2Ports, HostValuesReachTheProcessorAtTheNextBlock)
{
    struct Case
    {
        int param;
        float port, expected;
    };
    const Case cases[] = {
        { pFeedback, 70.0f, 70.0f }, { pTimeMs, 250.0f, 250.0f }, { pHpf, 5000.0f, 4000.0f }, // clamped
        { pMode, 3.0f, 3.0f },       { pMode, 2.6f, 3.0f },       { pTimeDiv, 14.0f, 14.0f },
        { pSync, 0.0f, 0.0f },       { pReverse, 0.3f, 1.0f }, // toggled: on above 0
        { pOutput, -24.0f, -24.0f }, { pPitch, -7.0f, -7.0f },
    };
    Host host;
    host.run();
    for (const auto& c : cases)
    {
        host.port (c.param) = c.port;
        host.run();
        EXPECT_EQ (host.value (c.param), c.expected) << kParams[(size_t) c.param].id << " = " << c.port;
    }
    host.port (pMix) = std::numeric_limits<float>::quiet_NaN();
    host.run();
    EXPECT_EQ (host.value (pMix), 30.0f) << "a port that holds no number changes nothing";
}

// Two writers: the host owns the ports, the plug-in (its editor, its preset bar)
// changes values too. A port the host has not touched never undoes the plug-in.
TEST (Lv2Ports, AStalePortNeverUndoesThePluginsOwnChange)
{
    Host host;
    host.port (pFeedback) = 70.0f;
    host.run();
    setFromPlugin (host.processor(), pFeedback, 20.0f);
    host.processor().setCurrentProgram (14); // FX: Dub Spiral, from the preset bar
    for (int i = 0; i < 3; ++i)
        host.run();
    EXPECT_EQ (host.value (pFeedback), 85.0f);
    EXPECT_EQ (host.value (pTimeDiv), 11.0f);

    host.port (pFeedback) = 30.0f; // the host moves it again
    host.run();
    EXPECT_EQ (host.value (pFeedback), 30.0f);
    EXPECT_EQ (host.value (pTimeDiv), 11.0f);
}

TEST (Lv2State, RoundTripKeepsEveryValueIncludingWhatTheHostSet)
{
    Host a;
    a.port (pFeedback) = 63.2f;
    a.port (pMode) = 3.0f;
    a.port (pCompare) = 1.0f;
    a.run();
    setFromPlugin (a.processor(), pPan, -20.0f);

    Stored stored;
    ASSERT_EQ (a.state().save (a.handle, Stored::store, &stored, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_STREQ (a.urids.unmap.unmap (a.urids.unmap.handle, stored.key), lv2::kStateUri);
    EXPECT_STREQ (a.urids.unmap.unmap (a.urids.unmap.handle, stored.type), kAtomString);
    EXPECT_EQ (stored.flags, (uint32_t) (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));

    Host b;
    stored.key = b.urids.map.map (b.urids.map.handle, lv2::kStateUri);
    stored.type = b.urids.map.map (b.urids.map.handle, kAtomString);
    ASSERT_EQ (b.state().restore (b.handle, Stored::retrieve, &stored, 0, nullptr), LV2_STATE_SUCCESS);
    b.run(); // b's ports still hold the defaults: they must not undo the state
    for (int p = 0; p < kNumParams; ++p)
        EXPECT_EQ (b.value (p), a.value (p)) << kParams[(size_t) p].id;
    EXPECT_EQ (b.value (pPan), -20.0f);
    EXPECT_EQ (b.value (pFeedback), 63.2f);
}

// A session saved with the earlier build (JUCE's LV2 wrapper, which kept every
// parameter out of the ports) comes back exactly, though the host's ports say otherwise.
TEST (Lv2State, ASessionOfTheEarlierBuildRestores)
{
    World w;
    Host host;
    LilvState* state = lilv_state_new_from_string (w.world, &host.urids.map, readFile (KAVRO_EARLIER_STATE).c_str());
    ASSERT_NE (state, nullptr);
    lilv_state_restore (state, &host.lilvView, Host::setPort, &host, 0, host.features);
    lilv_state_free (state);
    host.run();

    const std::pair<int, float> expected[] = { { pFeedback, 63.2f }, { pPan, -20.0f }, { pCompare, 1.0f }, { pMode, 3.0f },
                                               { pTimeDiv, 6.0f },     { pStereo, 1.0f }, { pMix, 25.0f } };
    for (auto [param, value] : expected)
        EXPECT_NEAR (host.value (param), value, 1e-4f) << kParams[(size_t) param].id;
    EXPECT_EQ (host.processor().getCurrentProgram(), 12); // Keys: Synth Ping-Pong
}

// Each factory preset, loaded as lilv-based hosts load it (the plug-in's state
// interface, then the preset's port values into the ports), over an instance the
// host has already moved: the plug-in holds the bank's values and the ports show them.
TEST (Lv2Presets, EveryPresetLoadsIntoThePluginAndThePorts)
{
    World w;
    ASSERT_NE (w.plugin, nullptr);
    DelayProcessor reference;
    LilvNode* presetClass = w.uri (LV2_PRESETS__Preset);
    LilvNode* label = w.uri (LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related (w.plugin, presetClass);
    int loaded = 0;
    LILV_FOREACH (nodes, it, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, it);
        lilv_world_load_resource (w.world, preset);
        LilvNode* name = lilv_world_get (w.world, preset, label, nullptr);
        ASSERT_NE (name, nullptr);
        int index = -1;
        for (int i = 0; i < reference.getNumPrograms(); ++i)
            if (reference.getProgramName (i) == lilv_node_as_string (name))
                index = i;
        ASSERT_GE (index, 0) << lilv_node_as_string (name);
        reference.setCurrentProgram (index);

        Host host;
        host.port (pFeedback) = 12.0f;
        host.port (pMode) = 0.0f;
        host.port (pCompare) = 1.0f;
        host.run();
        LilvState* state = lilv_state_new_from_world (w.world, &host.urids.map, preset);
        ASSERT_NE (state, nullptr);
        lilv_state_restore (state, &host.lilvView, Host::setPort, &host, 0, host.features);
        lilv_state_free (state);
        host.run();

        for (int p = 0; p < kNumParams; ++p)
        {
            const char* id = kParams[(size_t) p].id;
            const float expected = p == pCompare ? 1.0f : reference.raw ((ParamIndex) p); // compare keeps its value
            EXPECT_EQ (host.value (p), expected) << lilv_node_as_string (name) << ": " << id;
            EXPECT_EQ (host.port (p), host.value (p)) << lilv_node_as_string (name) << ": the port of " << id;
        }
        EXPECT_EQ (host.processor().getCurrentProgram(), index);
        lilv_node_free (name);
        ++loaded;
    }
    EXPECT_EQ (loaded, reference.getNumPrograms());
    lilv_nodes_free (presets);
    lilv_node_free (label);
    lilv_node_free (presetClass);
}

// What hosts read from the Turtle is the parameter table: one control port per
// parameter with its name, float range and default, choices as named lists at their
// plain values, switches as toggles, units, and logarithmic knobs where skewed.
TEST (Lv2Turtle, HostsReadTheParameterTable)
{
    World w;
    ASSERT_NE (w.plugin, nullptr);
    LilvNode* lv2 = w.uri (LV2_CORE_PREFIX);
    const auto has = [&] (const LilvPort* port, const char* property) {
        LilvNode* p = w.uri (property);
        const bool yes = lilv_port_has_property (w.plugin, port, p);
        lilv_node_free (p);
        return yes;
    };
    LilvNode* unitNode = w.uri (LV2_UNITS__unit);
    for (int p = 0; p < kNumParams; ++p)
    {
        const auto& row = kParams[(size_t) p];
        LilvNode* symbol = lilv_new_string (w.world, row.id);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (w.plugin, symbol);
        lilv_node_free (symbol);
        ASSERT_NE (port, nullptr) << row.id;
        EXPECT_EQ (lilv_port_get_index (w.plugin, port), lv2::paramPort (p)) << row.id;
        LilvNode* name = lilv_port_get_name (w.plugin, port);
        EXPECT_STREQ (lilv_node_as_string (name), row.name);
        lilv_node_free (name);

        LilvNode *def, *min, *max;
        lilv_port_get_range (w.plugin, port, &def, &min, &max);
        for (auto [node, value] : { std::pair { def, row.defaultValue }, { min, row.start }, { max, row.end } })
        {
            ASSERT_NE (node, nullptr) << row.id;
            EXPECT_TRUE (lilv_node_is_float (node)) << row.id << ": " << lilv_node_as_string (node);
            EXPECT_EQ (lilv_node_as_float (node), value) << row.id;
            lilv_node_free (node);
        }

        const bool choice = row.kind == ParamKind::choice, toggle = row.kind == ParamKind::toggle;
        EXPECT_EQ (has (port, LV2_CORE__enumeration), choice) << row.id;
        EXPECT_EQ (has (port, LV2_CORE__toggled), toggle) << row.id;
        EXPECT_EQ (has (port, LV2_PORT_PROPS__logarithmic), row.kind == ParamKind::real && row.skew < 1.0f) << row.id;
        LilvScalePoints* points = lilv_port_get_scale_points (w.plugin, port);
        std::map<float, std::string> named;
        LILV_FOREACH (scale_points, it, points)
        {
            const LilvScalePoint* sp = lilv_scale_points_get (points, it);
            named[lilv_node_as_float (lilv_scale_point_get_value (sp))] = lilv_node_as_string (lilv_scale_point_get_label (sp));
        }
        lilv_scale_points_free (points);
        EXPECT_EQ ((int) named.size(), choice ? row.numChoices : 0) << row.id;
        for (int c = 0; choice && c < row.numChoices; ++c)
        {
            // A label may carry a trailing space, and must where it ends in a number
            // that another label continues: Ardour 7.3 takes "1/8" and "1/8D" for one.
            const std::string label = named[(float) c], name = row.choices[c];
            EXPECT_EQ (label.substr (0, label.find_last_not_of (' ') + 1), name) << row.id << " at " << c;
            for (const auto& [value, other] : named)
                if (other.size() > label.size() && other.compare (0, label.size(), label) == 0)
                    EXPECT_FALSE (std::isdigit ((unsigned char) label.back()) && ! std::isdigit ((unsigned char) other[label.size()]))
                        << row.id << ": Ardour 7.3 shows only one of \"" << label << "\" and \"" << other << "\"";
        }

        LilvNodes* units = lilv_port_get_value (w.plugin, port, unitNode);
        EXPECT_EQ (units != nullptr && lilv_nodes_size (units) == 1, *row.label != 0) << row.id;
        lilv_nodes_free (units);
    }

    const LilvPluginClass* cls = lilv_plugin_get_class (w.plugin);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (cls)), LV2_CORE__DelayPlugin);
    LilvNode* license = w.uri ("http://usefulinc.com/ns/doap#license");
    LilvNodes* licenses = lilv_plugin_get_value (w.plugin, license);
    EXPECT_EQ (licenses != nullptr ? lilv_nodes_size (licenses) : 0u, 1u);
    lilv_nodes_free (licenses);
    EXPECT_EQ (lilv_plugin_get_num_ports (w.plugin), (uint32_t) lv2::numPorts);
    EXPECT_EQ (lilv_plugin_get_latency_port_index (w.plugin), (uint32_t) lv2::latency);

    // The UI: an X11 UI that asks for nothing deprecated (ui:resize, ui:noUserResize: it
    // is resizable) and for what it uses.
    LilvUIs* uis = lilv_plugin_get_uis (w.plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const LilvUI* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    EXPECT_STREQ (lilv_node_as_uri (lilv_ui_get_uri (ui)), lv2::kUiUri);
    LilvNode* x11 = w.uri (LV2_UI__X11UI);
    EXPECT_TRUE (lilv_ui_is_a (ui, x11));
    lilv_world_load_resource (w.world, lilv_ui_get_uri (ui)); // hosts load a UI's data when they show it
    std::set<std::string> said;
    for (const char* predicate : { LV2_CORE__requiredFeature, LV2_CORE__optionalFeature, LV2_CORE__extensionData })
    {
        LilvNode* pred = w.uri (predicate);
        LilvNodes* objects = lilv_world_find_nodes (w.world, lilv_ui_get_uri (ui), pred, nullptr);
        LILV_FOREACH (nodes, it, objects)
            said.insert (std::string (predicate) + " " + lilv_node_as_uri (lilv_nodes_get (objects, it)));
        lilv_nodes_free (objects);
        lilv_node_free (pred);
    }
    EXPECT_EQ (said, (std::set<std::string> { LV2_CORE__requiredFeature " " LV2_UI__idleInterface,
                                              LV2_CORE__requiredFeature " " LV2_UI__parent,
                                              LV2_CORE__requiredFeature " " LV2_INSTANCE_ACCESS_URI,
                                              LV2_CORE__optionalFeature " " LV2_UI__touch,
                                              LV2_CORE__extensionData " " LV2_UI__idleInterface }));
    lilv_uis_free (uis);
    for (auto* n : { license, unitNode, lv2, x11 })
        lilv_node_free (n);
}

// ---- The UI: the editor in the host's window, carrying values both ways.

struct UiHost
{
    Host& host;
    std::vector<std::pair<uint32_t, float>> writes;  // write_function calls
    std::vector<std::pair<uint32_t, bool>> touches; // touch calls, and where they fell among the writes
    std::vector<size_t> touchAt;
    int width = 0, height = 0;

    explicit UiHost (Host& h) : host (h) {}

    // A host applies what the UI writes to the port.
    static void write (LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        auto* self = static_cast<UiHost*> (c);
        ASSERT_EQ (format, 0u);
        ASSERT_EQ (size, sizeof (float));
        float v;
        std::memcpy (&v, buffer, sizeof v);
        self->writes.emplace_back (port, v);
        self->host.ports[port] = v;
    }
    static void touch (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
    {
        auto* self = static_cast<UiHost*> (h);
        self->touches.emplace_back (port, grabbed);
        self->touchAt.push_back (self->writes.size());
    }
    static int resize (LV2UI_Feature_Handle h, int w, int ht)
    {
        auto* self = static_cast<UiHost*> (h);
        self->width = w;
        self->height = ht;
        ++self->resizes;
        return 0;
    }
    int resizes = 0;

    float written (int param) const
    {
        for (auto it = writes.rbegin(); it != writes.rend(); ++it)
            if (it->first == lv2::paramPort (param))
                return it->second;
        return std::numeric_limits<float>::quiet_NaN();
    }
};

TEST (Lv2Ui, TheEditorAndTheHostKeepEachOtherInformed)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    // A bare test display has no window manager, and JUCE sets window-manager
    // properties without checking that their atoms exist (see tests/editor/main.cpp).
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_STATE",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_MOTIF_WM_HINTS",
                              "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA" })
        XInternAtom (display, name, 0);
    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 700, 0, 0, 0);
    XMapWindow (display, parent);
    XFlush (display);

    Host host;
    host.run();
    UiHost uiHost (host);
    LV2UI_Touch touch { &uiHost, UiHost::touch };
    LV2UI_Resize resize { &uiHost, UiHost::resize };
    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, host.handle },
        parentFeature { LV2_UI__parent, (void*) (uintptr_t) parent }, touchFeature { LV2_UI__touch, &touch },
        resizeFeature { LV2_UI__resize, &resize };
    const LV2_Feature* features[] = { &instanceAccess, &parentFeature, &touchFeature, &resizeFeature, nullptr };

    const LV2UI_Descriptor* d = lv2ui_descriptor (0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->URI, lv2::kUiUri);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (d->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = d->instantiate (d, lv2::kPluginUri, "", UiHost::write, &uiHost, &widget, features);
    ASSERT_NE (ui, nullptr);
    EXPECT_NE (widget, nullptr);
    // It opens at the smallest size (hosts keep the opening size as their window's
    // least) and reports that; then it takes its own size, 100 %.
    EXPECT_EQ (uiHost.width, 834);
    EXPECT_EQ (uiHost.height, 420);
    // The host tells a new UI every port's value.
    for (int p = 0; p < kNumParams; ++p)
        d->port_event (ui, lv2::paramPort (p), sizeof (float), 0, &host.port (p));
    const auto cycle = [&] {
        for (int i = 0; i < 3; ++i)
        {
            host.run();
            idle->idle (ui);
        }
    };
    cycle();
    EXPECT_TRUE (uiHost.writes.empty()) << "nothing changed, so the UI has nothing to say";

    auto* editor = dynamic_cast<DelayEditor*> (host.processor().getActiveEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1112);
    EXPECT_EQ (uiHost.resizes, 1) << "a size the editor takes itself is not reported as a minimum";

    // A knob turned in the editor: the host hears it at once.
    editor->feedbackKnob.slider.setValue (55.0, juce::sendNotificationSync);
    ASSERT_EQ (uiHost.writes.size(), 1u);
    EXPECT_EQ (uiHost.writes[0], std::make_pair ((uint32_t) lv2::paramPort (pFeedback), 55.0f));
    cycle();
    EXPECT_EQ (host.value (pFeedback), 55.0f);
    EXPECT_EQ (uiHost.writes.size(), 1u) << "and it is said once";

    // A click is one gesture: the value falls inside the host's touch.
    editor->holdButton.setToggleState (true, juce::sendNotificationSync);
    const auto holdPort = (uint32_t) lv2::paramPort (pHold);
    ASSERT_EQ (uiHost.writes.size(), 2u);
    EXPECT_EQ (uiHost.writes[1], std::make_pair (holdPort, 1.0f));
    EXPECT_EQ (uiHost.touches, (std::vector<std::pair<uint32_t, bool>> { { holdPort, true }, { holdPort, false } }));
    EXPECT_EQ (uiHost.touchAt, (std::vector<size_t> { 1, 2 }));
    cycle();
    EXPECT_EQ (host.value (pHold), 1.0f);

    // Automation from the host: the editor's knob follows, and nothing is echoed.
    host.port (pFeedback) = 12.0f;
    host.port (pMode) = 4.0f;
    for (int p : { pFeedback, pMode })
        d->port_event (ui, lv2::paramPort (p), sizeof (float), 0, &host.port (p));
    cycle();
    EXPECT_EQ (editor->feedbackKnob.slider.getValue(), 12.0);
    EXPECT_EQ (host.value (pMode), 4.0f);
    EXPECT_EQ (uiHost.writes.size(), 2u) << "nothing goes back to the host";

    // The preset bar and a state restored by the host: the host learns every value.
    host.processor().setCurrentProgram (14); // FX: Dub Spiral, as the preset bar loads it
    cycle();
    for (int p = 0; p < kNumParams; ++p)
        EXPECT_EQ (host.port (p), host.value (p)) << "after the preset bar: " << kParams[(size_t) p].id;
    EXPECT_EQ (uiHost.written (pFeedback), 85.0f);

    juce::MemoryBlock blob;
    {
        DelayProcessor other;
        other.setCurrentProgram (5); // BGV: Wide Doubler
        other.getStateInformation (blob);
    }
    restoreState (host, blob);
    cycle();
    for (int p = 0; p < kNumParams; ++p)
        EXPECT_EQ (host.port (p), host.value (p)) << "after a state restore: " << kParams[(size_t) p].id;
    EXPECT_EQ (host.value (pTimeMs), 25.0f);

    // The editor resized from inside (its corner or its size menu): the host's top-level
    // window is asked to change by as much, as a user would drag its frame.
    const auto parentSize = [&] {
        XWindowAttributes a {};
        XGetWindowAttributes (display, parent, &a);
        return std::make_pair (a.width, a.height);
    };
    const auto before = parentSize();
    editor->setZoom (1.5f);
    for (int i = 0; i < 400 && parentSize() == before; ++i)
    {
        juce::Thread::sleep (5);
        cycle();
    }
    EXPECT_EQ (parentSize(), std::make_pair (before.first + 1668 - 1112, before.second + 840 - 560));

    // The host resizes the UI's window: the editor follows, keeping its proportions.
    // (First the editor's own resize has to reach the X server: it travels on JUCE's
    // connection, and would otherwise land after the host's.)
    const auto serverWidth = [&] {
        XWindowAttributes a {};
        XGetWindowAttributes (display, (Window) (uintptr_t) widget, &a);
        return a.width;
    };
    for (int i = 0; i < 400 && serverWidth() != 1668; ++i)
    {
        juce::Thread::sleep (5);
        cycle();
    }
    ASSERT_EQ (serverWidth(), 1668);
    const int resizesBefore = uiHost.resizes;
    XResizeWindow (display, (Window) (uintptr_t) widget, 834, 420);
    XSync (display, 0);
    for (int i = 0; i < 400 && editor->getWidth() != 834; ++i) // the X server answers in its own time
    {
        juce::Thread::sleep (5);
        cycle();
    }
    EXPECT_EQ (editor->getWidth(), 834);
    EXPECT_EQ (editor->getHeight(), 420);
    // A size the host gave is not reported back: hosts take a UI's reported size for
    // their window's minimum. The window's size hints give the editor's least size as
    // the minimum and its size as the natural one.
    EXPECT_EQ (uiHost.resizes, resizesBefore);
    cycle();
    XSizeHints hints {};
    long supplied = 0;
    ASSERT_TRUE (XGetWMNormalHints (display, (Window) (uintptr_t) widget, &hints, &supplied));
    EXPECT_TRUE ((hints.flags & PMinSize) && (hints.flags & PBaseSize));
    EXPECT_EQ (std::make_pair (hints.min_width, hints.min_height), std::make_pair (834, 420));
    EXPECT_EQ (std::make_pair (hints.base_width, hints.base_height), std::make_pair (834, 420));

    d->cleanup (ui);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
