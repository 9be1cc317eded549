// kavro-shot OUT.png [--preset NAME] [--set ID=VALUE ...] [--scale 1|2]
//
// Opens the editor on a processor that has just played a second of the demo
// phrase, so the meters and the echo map glow, ticks its timers and writes the
// panel to a PNG. Needs no window on screen.

#include "Render.h"
#include "editor/PluginEditor.h"

#include <iostream>

namespace
{
int fail (const std::string& message, int code = 1)
{
    std::cerr << "kavro-shot: " << message << "\n";
    return code;
}

struct TempoHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        return info;
    }
};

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
    float scale = 1.0f;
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
        else if (arg == "--scale" && hasValue)
        {
            const std::string s = argv[++i];
            if (s != "1" && s != "2")
                return fail ("--scale must be 1 or 2", 2);
            scale = s == "2" ? 2.0f : 1.0f;
        }
        else if (out.empty() && ! arg.empty() && arg[0] != '-')
            out = arg;
        else
            return fail ("usage: kavro-shot OUT.png [--preset NAME] [--set ID=VALUE ...] [--scale 1|2]", 2);
    }
    if (out.empty())
        return fail ("usage: kavro-shot OUT.png [--preset NAME] [--set ID=VALUE ...] [--scale 1|2]", 2);

    if (juce::Font::findAllTypefaceNames().isEmpty())
        return fail ("no font installed: text would not be drawn (install fonts-dejavu-core)");

    DelayProcessor processor;
    if (preset >= 0)
        processor.bank.load (preset);
    for (const auto& [index, value] : sets)
        setRaw (processor, index, value);

    // A second of the demo phrase, as a host would play it.
    TempoHead head;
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
