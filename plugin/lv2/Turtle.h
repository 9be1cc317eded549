#pragma once
// The LV2 bundle's Turtle, written from the parameter table and the factory bank
// when the plug-in is built, so nothing in it repeats an ID, a range, a default or
// a preset value by hand.

#include <string>
#include <vector>

namespace lv2
{
// A factory preset as LV2 hosts load it: the value of every port it sets.
struct PresetPorts
{
    std::string label;
    int program = 0;
    std::vector<std::pair<int, float>> values; // parameter index, value in its own units
};

struct BundleText
{
    std::string manifest, dsp, ui, presets;
    std::string error; // set when the table holds something LV2 cannot say
};

// `binary` is the plug-in's file name inside the bundle.
BundleText describeBundle (const std::string& binary, const std::vector<PresetPorts>& presets);

// Loads each factory preset into a fresh processor and reads back the ports it sets.
std::vector<PresetPorts> factoryPresetPorts();
} // namespace lv2
