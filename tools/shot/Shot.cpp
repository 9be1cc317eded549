// kavro-shot OUT.png [--preset NAME] [--slot A|B] [--set ID=VALUE ...] [--zoom PERCENT] [--bpm BPM] [--scale 1|2]
//
// Opens the editor on a processor that has just played a second of the demo
// phrase at the host tempo (120 BPM unless --bpm), so the meters and the echo map
// glow, ticks its timers and writes the panel to a PNG. --zoom sizes the editor
// as a user would (75 to 200 %: 150 gives 1668 x 840); --scale multiplies the
// device pixels on top, as a HiDPI screen does. Needs no window on screen.

#include "Render.h"
#include "editor/PluginEditor.h"

#include <iostream>
#include <optional>

namespace
{
int fail (const std::string& message, int code = 1)
{
    std::cerr << "kavro-shot: " << message << "\n";
    return code;
}

const char* const kUsage
    = "usage: kavro-shot OUT.png [--preset NAME] [--slot A|B] [--set ID=VALUE ...] [--zoom PERCENT] [--bpm BPM] [--scale 1|2]";

struct TempoHead : juce::AudioPlayHead
{
    double bpm = 120.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }
};

// A plain decimal number within [lo, hi], or nothing.
std::optional<double> numberIn (const std::string& text, double lo, double hi)
{
    const juce::String t (text);
    if (t.isEmpty() || ! t.containsOnly ("0123456789.") || t.indexOfChar ('.') != t.lastIndexOfChar ('.') || t == ".")
        return std::nullopt;
    const double v = t.getDoubleValue();
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

void setRaw (DelayProcessor& p, ParamIndex i, float value)
{
    auto* par = p.apvts.getParameter (paramId (i));
    par->setValueNotifyingHost (par->convertTo0to1 (value));
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    std::string out;
    int preset = -1;
    int slot = 0;
    float scale = 1.0f;
    float zoomFactor = zoom::kDefault;
    double bpm = 120.0;
    std::vector<std::pair<ParamIndex, float>> sets;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--preset" && hasValue)
        {
            preset = render::findPreset (argv[++i]);
            if (preset < 0)
                return fail ("unknown preset: " + std::string (argv[i]), 2);
        }
        else if (arg == "--set" && hasValue)
        {
            const std::string setting = argv[++i];
            const auto eq = setting.find ('=');
            const int index = eq == std::string::npos ? -1 : findParam (setting.substr (0, eq));
            if (index < 0)
                return fail ("--set wants ID=VALUE with a parameter ID, got: " + setting, 2);
            float value = 0;
            std::string error;
            if (! render::parseParamValue (kParams[(size_t) index], setting.substr (eq + 1), value, error))
                return fail (error, 2);
            sets.emplace_back ((ParamIndex) index, value);
        }
        else if (arg == "--slot" && hasValue)
        {
            // B starts as a copy of the preset; the settings after it make B its own.
            const std::string s = argv[++i];
            if (s != "A" && s != "B")
                return fail ("--slot must be A or B", 2);
            slot = s == "B" ? 1 : 0;
        }
        else if (arg == "--scale" && hasValue)
        {
            const std::string s = argv[++i];
            if (s != "1" && s != "2")
                return fail ("--scale must be 1 or 2", 2);
            scale = s == "2" ? 2.0f : 1.0f;
        }
        else if (arg == "--zoom" && hasValue)
        {
            const auto percent = numberIn (argv[++i], zoom::kMin * 100.0, zoom::kMax * 100.0);
            if (! percent)
                return fail ("--zoom must be a percentage from 75 to 200, got: " + std::string (argv[i]), 2);
            zoomFactor = (float) (*percent / 100.0);
        }
        else if (arg == "--bpm" && hasValue)
        {
            const auto tempo = numberIn (argv[++i], 1.0, 999.0);
            if (! tempo)
                return fail ("--bpm must be a tempo from 1 to 999, got: " + std::string (argv[i]), 2);
            bpm = *tempo;
        }
        else if (out.empty() && ! arg.empty() && arg[0] != '-')
            out = arg;
        else
            return fail (kUsage, 2);
    }
    if (out.empty())
        return fail (kUsage, 2);

    if (juce::Font::findAllTypefaceNames().isEmpty())
        return fail ("no font installed: text would not be drawn (install fonts-dejavu-core)");

    DelayProcessor processor;
    if (preset >= 0)
        processor.bank.load (preset);
    processor.ab.switchTo (slot);
    for (const auto& [index, value] : sets)
        setRaw (processor, index, value);
    processor.editorZoom = zoomFactor; // as a session saved at that size brings it

    // A second of the demo phrase, as a host would play it.
    TempoHead head;
    head.bpm = bpm;
    processor.setPlayHead (&head);
    const auto demo = render::makeDemoPhrase();
    const int block = 512;
    processor.setRateAndBufferSizeDetails (render::kDemoSampleRate, block);
    processor.prepareToPlay (render::kDemoSampleRate, block);
    juce::AudioBuffer<float> io (2, block);
    juce::MidiBuffer midi;
    DelayEditor editor (processor);
    for (int start = 0; start + block <= (int) render::kDemoSampleRate && start + block <= demo.getNumSamples(); start += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, demo, ch, start, block);
        processor.processBlock (io, midi);
        if ((start / block) % 3 == 0) // about every 33 ms of audio
            editor.timerCallback();
    }
    editor.timerCallback();
    editor.presetBar->timerCallback();
    processor.setPlayHead (nullptr);

    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (out);
    const juce::File temp = file.getSiblingFile ("." + file.getFileName() + ".part");
    {
        juce::FileOutputStream stream (temp);
        if (! stream.openedOk() || ! stream.setPosition (0) || ! stream.truncate().wasOk())
            return fail ("cannot write " + file.getFullPathName().toStdString());
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, stream))
            return fail ("cannot encode the screenshot");
    }
    if (! temp.moveFileTo (file))
    {
        temp.deleteFile();
        return fail ("cannot write " + file.getFullPathName().toStdString());
    }
    std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
