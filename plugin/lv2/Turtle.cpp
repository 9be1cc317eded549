/*
 * Builds the text of the bundle's four Turtle files in memory; writing them to disk is left to the
 * caller. factoryPresetPorts loads the presets one by one into a processor and collects their port
 * values, and describeBundle takes that list and writes manifest, dsp, ui and presets in this
 * order. The small helpers above it turn floats, labels, file names and URIs into valid Turtle
 * terms, and audioPort and paramPort each write one bracketed port, leaving the separators to
 * describeBundle. A unit label with no LV2 counterpart stops the work early, with the reason in
 * the error field, so callers must look at that field before using the texts.
 */
#include "lv2/Turtle.h"
#include "lv2/Lv2Ports.h"
#include "PluginProcessor.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace lv2
{
namespace
{
// The project's licence (LICENSE at the top of the source tree).
constexpr const char* kLicenseUri = "https://spdx.org/licenses/GPL-3.0-or-later";

// Put at the head of each of the four files, since a prefix declared in one Turtle file does not
// carry over to another.
constexpr const char* kPrefixes =
    "@prefix atom:   <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:   <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:     <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset:   <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time:   <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix xsd:    <http://www.w3.org/2001/XMLSchema#> .\n\n";

// LV2's unit for a parameter's label; null for a label LV2 has no unit for.
const char* unitFor (const std::string& label)
{
    // Labels must match exactly, case included. A parameter given a new unit label needs a row
    // here, or paramPort fails and the bundle is not described.
    static const std::pair<const char*, const char*> units[] = {
        { "ms", "units:ms" }, { "%", "units:pc" }, { "Hz", "units:hz" }, { "st", "units:semitone12TET" }, { "dB", "units:db" },
    };
    for (const auto& [l, unit] : units)
        if (label == l)
            return unit;
    return nullptr;
}

// A decimal literal that reads back as the same float ("4.0", never the integer "4").
std::string number (float v)
{
    // Large enough for the longest float: a sign, 39 digits, the point and 12 decimals make 53
    // characters.
    char text[64] = {};
    // Tries one decimal first and adds more until the text reads back as v. For 0.25, one decimal
    // gives 0.2, which is a different float, so the second pass writes 0.25 and stops. Starting at
    // one decimal is what keeps the point in 4.0. If no pass matches, the text with 12 decimals
    // stands.
    for (int decimals = 1; decimals <= 12; ++decimals)
    {
        std::snprintf (text, sizeof text, "%.*f", decimals, (double) v);
        if (std::strtof (text, nullptr) == v)
            break;
    }
    return text;
}

// A Turtle string literal. Quotes and backslashes get a backslash in front, so a"b becomes "a\"b";
// other characters, line breaks included, pass unchanged, so the text must be a single line.
std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Adds the angle brackets and escapes nothing, so u must already be a valid URI. File names go
// through fileUri instead.
std::string uri (const std::string& u) { return "<" + u + ">"; }

// A choice's label as a scale point. Ardour 7.3 files a port's scale points under a
// comparison that takes a label ending in a number for the same as any label that
// continues it ("1/8" and "1/8D"), so one of them drops out of its list. Such a label
// gets a trailing space, which keeps it apart there and reads the same everywhere.
std::string scalePointLabel (const ParamInfo& p, int choice)
{
    const std::string label = p.choices[choice];
    // Only a label ending in a digit can be confused this way. The cast keeps isdigit defined for
    // bytes above 127, where char may be negative.
    if (label.empty() || ! std::isdigit ((unsigned char) label.back()))
        return label;
    for (int other = 0; other < p.numChoices; ++other)
    {
        // Looks for a longer label that starts with this one and goes on with something other than
        // a digit. "1/8" next to "1/8D" becomes "1/8 " with the space. "1/1" next to "1/16" stays
        // as it is, because the next character, 6, makes it a different number.
        const std::string o = p.choices[other];
        if (o.size() > label.size() && o.compare (0, label.size(), label) == 0
            && ! std::isdigit ((unsigned char) o[label.size()]))
            return label + " ";
    }
    return label;
}

// A file name as a URI relative to the bundle. Bytes other than ASCII letters, digits, dot,
// underscore and hyphen are percent-encoded, so "my delay.so" becomes <my%20delay.so>. A slash is
// encoded too: pass a bare name, not a path.
std::string fileUri (const std::string& name)
{
    std::string out;
    for (unsigned char c : name)
    {
        if (std::isalnum (c) || c == '.' || c == '_' || c == '-')
            out += (char) c;
        else
        {
            // Room for the percent sign, two hex digits and the closing zero; c is unsigned, so it
            // never needs more than two digits.
            char hex[4];
            std::snprintf (hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return "<" + out + ">";
}

// Presets count from 1 in their URIs: index 0 gives ":preset1". The manifest and presets.ttl both
// take the URI from here, and they must agree for a host to find the preset's values.
std::string presetUri (int index) { return uri (std::string (kPluginUri) + ":preset" + std::to_string (index + 1)); }

// channel counts from 1, giving symbols such as audio_in_1; channel 1 is designated left and any
// other right. The text ends at the closing bracket, and the caller adds the comma between ports.
void audioPort (std::ostream& o, uint32_t index, bool input, int channel)
{
    const std::string side = input ? "in" : "out";
    o << "[\n\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
      << "\t\tlv2:index " << index << " ;\n"
      << "\t\tlv2:symbol \"audio_" << side << "_" << channel << "\" ;\n"
      << "\t\tlv2:name \"Audio " << (input ? "In " : "Out ") << channel << "\" ;\n"
      << "\t\tpg:group " << uri (std::string (kPluginUri) + (input ? ":input" : ":output")) << " ;\n"
      << "\t\tlv2:designation pg:" << (channel == 1 ? "left" : "right") << " ;\n\t]";
}

// One control input port per parameter, in plain units.
bool paramPort (std::ostream& o, int index, std::string& error)
{
    // The port index below needs the qualified lv2::paramPort, because inside this namespace the
    // plain name means this function.
    const auto& p = kParams[(size_t) index];
    std::vector<std::string> properties;
    o << "[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << lv2::paramPort (index) << " ;\n"
      << "\t\tlv2:symbol " << quoted (p.id) << " ;\n"
      << "\t\tlv2:name " << quoted (p.name) << " ;\n"
      << "\t\tlv2:default " << number (p.defaultValue) << " ;\n"
      << "\t\tlv2:minimum " << number (p.start) << " ;\n"
      << "\t\tlv2:maximum " << number (p.end) << " ;\n";
    switch (p.kind)
    {
        // A choice's port value is its position in the list, so the scale points run 0.0, 1.0, 2.0
        // and so on, in table order.
        case ParamKind::choice:
            properties = { "lv2:integer", "lv2:enumeration" };
            o << "\t\tlv2:scalePoint ";
            for (int c = 0; c < p.numChoices; ++c)
                o << (c > 0 ? " , " : "") << "[ rdfs:label " << quoted (scalePointLabel (p, c)) << " ; rdf:value "
                  << number ((float) c) << " ]";
            o << " ;\n";
            break;
        case ParamKind::toggle:
            properties = { "lv2:toggled" };
            break;
        case ParamKind::real:
            // A step of 1 or more is announced as whole numbers only; a step of 0.1 is not.
            if (p.interval >= 1.0f)
                properties.push_back ("lv2:integer");
            if (p.skew < 1.0f) // the knob gives the low end more travel
                properties.push_back ("pprops:logarithmic");
            if (*p.label != 0)
            {
                const char* unit = unitFor (p.label);
                if (unit == nullptr)
                {
                    // Returns with the port's bracket still open in the stream, so the caller must
                    // drop that text rather than go on writing.
                    error = std::string ("no LV2 unit for the label \"") + p.label + "\" of " + p.id;
                    return false;
                }
                o << "\t\tunits:unit " << unit << " ;\n";
            }
            break;
    }
    // Turtle does not allow a predicate without an object, so a parameter with no properties gets
    // no portProperty line at all.
    if (! properties.empty())
    {
        o << "\t\tlv2:portProperty ";
        for (size_t k = 0; k < properties.size(); ++k)
            o << (k > 0 ? " , " : "") << properties[k];
        o << " ;\n";
    }
    o << "\t]";
    return true;
}
} // namespace

BundleText describeBundle (const std::string& binary, const std::vector<PresetPorts>& presets)
{
    BundleText out;
    const std::string plugin = uri (kPluginUri);
    const std::string ui = uri (kUiUri);
    const std::string input = uri (std::string (kPluginUri) + ":input");
    const std::string output = uri (std::string (kPluginUri) + ":output");

    std::ostringstream manifest;
    // The class here too: hosts take it from the manifest when they list plug-ins.
    manifest << kPrefixes << plugin << "\n\ta lv2:Plugin , lv2:DelayPlugin ;\n\tlv2:binary " << fileUri (binary)
             << " ;\n\trdfs:seeAlso <dsp.ttl> .\n\n"
             << ui << "\n\ta ui:X11UI ;\n\tlv2:binary " << fileUri (binary) << " ;\n\trdfs:seeAlso <ui.ttl> .\n";
    // Hosts discover presets through the manifest, so each one is named here, and seeAlso points
    // to the file with its values.
    for (size_t i = 0; i < presets.size(); ++i)
        manifest << "\n" << presetUri ((int) i) << "\n\ta pset:Preset ;\n\tlv2:appliesTo " << plugin
                 << " ;\n\trdfs:label " << quoted (presets[i].label) << " ;\n\trdfs:seeAlso <presets.ttl> .\n";
    out.manifest = manifest.str();

    // The major number is read only to reach the other two, as LV2 has no property for it. "1.4.2"
    // gives minorVersion 4 and microVersion 2; parts that do not parse stay 0.
    int major = 0, minor = 0, micro = 0;
    std::sscanf (JucePlugin_VersionString, "%d.%d.%d", &major, &minor, &micro);

    std::ostringstream dsp;
    dsp << kPrefixes;
    // The two properties the plug-in keeps its state under.
    dsp << uri (kStateUri) << "\n\ta rdf:Property ;\n\trdfs:label \"Plug-in state\" ;\n\trdfs:range atom:String .\n\n";
    dsp << uri (kProgramUri) << "\n\ta rdf:Property ;\n\trdfs:label \"Factory preset\" ;\n\trdfs:range atom:Int .\n\n";
    dsp << input << "\n\ta pg:StereoGroup , pg:InputGroup ;\n\tlv2:name \"Input\" ;\n\tlv2:symbol \"input\" .\n\n";
    dsp << output << "\n\ta pg:StereoGroup , pg:OutputGroup ;\n\tlv2:name \"Output\" ;\n\tlv2:symbol \"output\" .\n\n";
    dsp << plugin << "\n\ta lv2:Plugin , lv2:DelayPlugin , doap:Project ;\n"
        << "\tdoap:name " << quoted (JucePlugin_Name) << " ;\n"
        << "\tdoap:license " << uri (kLicenseUri) << " ;\n"
        << "\tdoap:maintainer [\n\t\ta foaf:Organization ;\n\t\tfoaf:name " << quoted (JucePlugin_Manufacturer)
        << " ;\n\t\tfoaf:homepage " << uri (JucePlugin_ManufacturerWebsite) << " ;\n\t\tfoaf:mbox "
        << uri (JucePlugin_ManufacturerEmail) << " ;\n\t] ;\n"
        << "\tdoap:release [ doap:revision " << quoted (JucePlugin_VersionString) << " ] ;\n"
        << "\tlv2:minorVersion " << minor << " ;\n\tlv2:microVersion " << micro << " ;\n"
        << "\tlv2:requiredFeature urid:map ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , opts:options ;\n"
        << "\topts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tpg:mainInput " << input << " ;\n\tpg:mainOutput " << output << " ;\n"
        << "\tui:ui " << ui << " ;\n"
        << "\tlv2:port ";
    // The ports come in the order of their indices, which are taken from the same Port enum that
    // the plug-in's code uses.
    audioPort (dsp, audioIn1, true, 1);
    dsp << " , ";
    audioPort (dsp, audioIn2, true, 2);
    dsp << " , ";
    audioPort (dsp, audioOut1, false, 1);
    dsp << " , ";
    audioPort (dsp, audioOut2, false, 2);
    dsp << " , [\n\t\ta lv2:InputPort , atom:AtomPort ;\n\t\tatom:bufferType atom:Sequence ;\n"
        << "\t\tatom:supports time:Position ;\n\t\tlv2:index " << (uint32_t) events
        << " ;\n\t\tlv2:symbol \"events\" ;\n\t\tlv2:name \"Events\" ;\n\t] , [\n"
        << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:index " << (uint32_t) latency
        << " ;\n\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n"
        << "\t\tlv2:designation lv2:latency ;\n\t\tlv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
        << "\t\tunits:unit units:frame ;\n\t]";
    for (int p = 0; p < kNumParams; ++p)
    {
        dsp << " , ";
        // On failure out holds the manifest and the error, while dsp, ui and presets stay empty.
        if (! paramPort (dsp, p, out.error))
            return out;
    }
    // The last port, so its text ends the plug-in's whole description with a full stop.
    dsp << " , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << (uint32_t) enabled
        << " ;\n\t\tlv2:symbol \"enabled\" ;\n\t\tlv2:name \"Enabled\" ;\n"
        << "\t\tlv2:default 1 ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
        << "\t\tlv2:designation lv2:enabled ;\n\t\tlv2:portProperty lv2:toggled , lv2:integer ;\n\t] .\n";
    out.dsp = dsp.str();

    std::ostringstream uiText;
    // The UI's instantiate returns null without instance access or a parent window, hence both are
    // required features.
    uiText << kPrefixes << ui << "\n\ta ui:X11UI ;\n"
           << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
           << "\tlv2:optionalFeature ui:touch ;\n"
           << "\tlv2:extensionData ui:idleInterface .\n";
    out.ui = uiText.str();

    std::ostringstream presetText;
    presetText << kPrefixes;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        presetText << presetUri ((int) i) << "\n\ta pset:Preset ;\n\tlv2:appliesTo " << plugin
                   << " ;\n\trdfs:label " << quoted (preset.label) << " ;\n\tlv2:port ";
        // Presets name ports by symbol, which is the parameter ID, just as paramPort writes it.
        // The preset needs at least one value, since lv2:port must be followed by an object.
        for (size_t k = 0; k < preset.values.size(); ++k)
            presetText << (k > 0 ? " , " : "") << "[\n\t\tlv2:symbol " << quoted (kParams[(size_t) preset.values[k].first].id)
                       << " ;\n\t\tpset:value " << number (preset.values[k].second) << " ;\n\t]";
        // Hosts that restore state learn the preset's index too, which the editor shows.
        presetText << " ;\n\tstate:state [\n\t\t" << uri (kProgramUri) << " \"" << preset.program
                   << "\"^^xsd:int ;\n\t] .\n\n";
    }
    out.presets = presetText.str();
    return out;
}

std::vector<PresetPorts> factoryPresetPorts()
{
    std::vector<PresetPorts> out;
    DelayProcessor processor;
    for (int i = 0; i < processor.bank.size(); ++i)
    {
        // Must come before the values are read below. The same processor takes the presets in
        // turn, each load replacing the last.
        processor.bank.load (i);
        PresetPorts preset { processor.bank.programName (i).toStdString(), i, {} };
        // Parameters the bank excludes are left out, so choosing a preset in a host does not move
        // their ports.
        for (int p = 0; p < kNumParams; ++p)
            if (! processor.bank.excluded.contains (kParams[(size_t) p].id))
                preset.values.emplace_back (p, processor.raw ((ParamIndex) p));
        out.push_back (std::move (preset));
    }
    return out;
}
} // namespace lv2
