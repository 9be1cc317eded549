// kavro-gallery OUT.png
//
// Paints every widget and painter of the UI kit in its states onto a piece of
// rack plate and writes it as one PNG at twice the logical size, as a 2x screen
// would show it. Renders offscreen: no window is opened. Exits non-zero when no
// typeface is found, since JUCE would otherwise silently leave out all text.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PluginEditor.h"
#include "uikit/UiKit.h"

#include <iostream>

namespace
{
// A parameter tree of its own, so each widget can show a different value.
class GalleryParameters : public juce::AudioProcessor
{
public:
    // The state is built with no undo manager (nullptr), and layout() is static because it runs
    // while the object is still being constructed.
    GalleryParameters() : state (*this, nullptr, "GALLERY", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        // Adds one float parameter that uses its id as its name too. The value must lie within lo
        // to hi, because it doubles as the default and nothing else sets the parameter before it
        // is painted.
        auto addFloat = [&] (const juce::String& id, float lo, float hi, float value, const juce::String& unit)
        {
            juce::AudioParameterFloatAttributes text;
            // Shows the value as a whole number followed by the unit, so 700 in uni1 reads "700
            // ms". The unit is captured by value because the function outlives this call.
            text = text.withStringFromValueFunction ([unit] (float v, int)
                                                     { return juce::String (juce::roundToInt (v)) + unit; });
            l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                                juce::NormalisableRange<float> (lo, hi), value, text));
        };
        // The three uni values put a knob at its minimum, 700 / 2000 = 35 % of its range, and its
        // maximum. The bi values sit on, left of and right of the centre of ranges that are
        // symmetric about zero.
        addFloat ("uni0", 0, 100, 0, " %");
        addFloat ("uni1", 0, 2000, 700, " ms");
        addFloat ("uni2", 0, 100, 100, " %");
        addFloat ("bi0", -100, 100, 0, "");
        addFloat ("bi1", -12, 12, -8, " st");
        addFloat ("bi2", -24, 24, 17, " dB");
        addFloat ("off", 0, 100, 60, " %");
        addFloat ("small", 0, 100, 45, " %");
        // The default index equals the loop counter, so mode0 starts on the first choice and mode4
        // on the last. Five rows therefore show each selection once.
        for (int i = 0; i < 5; ++i)
            l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode" + juce::String (i), 1 }, "Mode",
                                                                 juce::StringArray { "Digital", "Tape", "Analog", "Multi-Head", "Lo-Fi" }, i));
        return l;
    }

    // From here on the overrides only satisfy the abstract base class. No audio passes through
    // this processor; it exists to own the parameter tree.
    const juce::String getName() const override { return "gallery"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

// The size in logical units. The image is twice this in each direction, and the coordinates in
// resized and paint are written for exactly this size.
constexpr int kWidth = 1060, kHeight = 680;

class Gallery : public juce::Component
{
public:
    explicit Gallery (GalleryParameters& p)
    {
        // Child components without a look of their own inherit this one from the parent, so it is
        // set once here.
        setLookAndFeel (&look);

        // The order of these calls fixes each knob's index, which resized relies on: 0 to 6 form
        // the row and 7 is the small one. The id must name a parameter in GalleryParameters.
        auto knob = [&] (const char* id, const char* caption, juce::Colour accent, bool bipolar)
        {
            knobs.push_back (std::make_unique<ui::Knob> (p.state, id, caption, accent, bipolar));
            addAndMakeVisible (*knobs.back());
        };
        knob ("uni0", "Uni 0", ui::colours::echo, false);
        knob ("uni1", "Uni 35", ui::colours::echo, false);
        knob ("uni2", "Uni 100", ui::colours::echo, false);
        knob ("bi0", "Bi centre", ui::colours::tone, true);
        knob ("bi1", "Bi left", ui::colours::creative, true);
        knob ("bi2", "Bi right", ui::colours::master, true);
        knob ("off", "Disabled", ui::colours::tone, false);
        // Applies to the knob added last, so it has to stay directly after the "off" call.
        knobs.back()->setEnabled (false);
        knob ("small", "Small", ui::colours::creative, false);

        const char* toggleNames[] = { "Off", "On", "Hover", "Down", "On hover" };
        const juce::Colour toggleAccents[] = { ui::colours::echo, ui::colours::compare, ui::colours::creative,
                                               ui::colours::master, ui::colours::tone };
        for (int i = 0; i < 5; ++i)
        {
            toggles.push_back (std::make_unique<juce::ToggleButton> (toggleNames[i]));
            auto& t = *toggles.back();
            t.setColour (juce::ToggleButton::tickColourId, toggleAccents[i]);
            // Switches on "On" and "On hover". No notification is sent, as nothing listens.
            t.setToggleState (i == 1 || i == 4, juce::dontSendNotification);
            addAndMakeVisible (t);
        }
        // With no window there is no real mouse, so the hover and pressed looks are forced by
        // hand. Index 4 combines the forced hover with the toggle state set in the loop.
        toggles[2]->setState (juce::Button::buttonOver);
        toggles[3]->setState (juce::Button::buttonDown);
        toggles[4]->setState (juce::Button::buttonOver);

        for (int i = 0; i < 5; ++i)
        {
            // Each row is bound to its own mode parameter. The five labels must match the order
            // and number of the choices in layout(), though they are shortened to fit. Even rows
            // take the echo accent and odd rows the creative one.
            selectors.push_back (std::make_unique<ui::Segmented> (
                *p.state.getParameter ("mode" + juce::String (i)),
                juce::StringArray { "DIGITAL", "TAPE", "ANALOG", "MULTI", "LO-FI" },
                i % 2 == 0 ? ui::colours::echo : ui::colours::creative));
            addAndMakeVisible (*selectors.back());
        }

        // Runs from a very low level to one above 0 dB. Only 6.0 is greater than zero, so the last
        // meter is labelled "OUT" and the other three "IN".
        const float levels[] = { -60.0f, -20.0f, -3.0f, 6.0f };
        for (auto level : levels)
        {
            meters.push_back (std::make_unique<ui::LevelMeter> (level > 0 ? "OUT" : "IN"));
            // Written directly, since no audio runs to feed the meter.
            meters.back()->levelDb = level;
            addAndMakeVisible (*meters.back());
        }
        // Must stay last: changing the size calls resized at once, and that indexes into all four
        // vectors.
        setSize (kWidth, kHeight);
    }

    // The look is a member and is destroyed before the Component base class, so the base must no
    // longer point to it by then.
    ~Gallery() override { setLookAndFeel (nullptr); }

    void resized() override
    {
        // Knob row: the editor's sizes (114 x 192 in TIME, 84 x 191 in TONE, 112 x 114 in MASTER).
        for (int i = 0; i < 7; ++i)
            knobs[(size_t) i]->setBounds (48 + i * 118, 118, 114, 192);
        // The last knob sits in the separate "Small" section: x runs from 898 to 1010 inside a
        // frame from 890 to 1022.
        knobs[7]->setBounds (898, 150, 112, 114);

        for (int i = 0; i < 5; ++i)
            toggles[(size_t) i]->setBounds (48 + i * 176, 358, 160, 30);
        // Five rows of 30 at a pitch of 36 end at 466 + 4 * 36 + 30 = 640, within the section
        // frame that ends at 654. Changing the pitch means checking the frame in paint.
        for (int i = 0; i < 5; ++i)
            selectors[(size_t) i]->setBounds (48, 466 + i * 36, 356, 30);
        for (int i = 0; i < 4; ++i)
            meters[(size_t) i]->setBounds (444, 466 + i * 24, 112, 18);

        // A pointer resting over the second segment of the first row.
        auto& first = *selectors[0];
        // The event is handed straight to the widget. The row is 356 wide, so five even segments
        // are 71.2 each and x = 100 lands in the second, from 71.2 to 142.4.
        first.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 100.0f, 10.0f }, {},
                                           0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &first, &first, {}, {}, {}, 0, false));
    }

    void paint (juce::Graphics& g) override
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        art::tile (g, art::embedded ("rack_plate_png"), { 0, 0, w, h }, { -137.0f, -61.0f });
        // A faint light at the top left fades to a shadow at the bottom: alpha 0x0d is 13 / 255,
        // about 5 %, and 0x4c is 76 / 255, about 30 %. The casts pick the overload that takes
        // alpha as 0 to 255 rather than 0 to 1.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x0d), 0, 0,
                                                 juce::Colours::black.withAlpha ((juce::uint8) 0x4c), 0.3f * w, h, false));
        g.fillRect (0.0f, 0.0f, w, h);

        ui::rackSlot (g, { 18.0f, 30.0f });
        ui::rackSlot (g, { 18.0f, h - 30.0f });
        ui::rackSlot (g, { w - 18.0f, 30.0f });
        ui::rackSlot (g, { w - 18.0f, h - 30.0f });

        ui::plateText (g, "KAVRO UI KIT", { 40.0f, 14.0f, 400.0f, 30.0f }, juce::Justification::bottomLeft,
                       ui::engraved (24.0f, true, 0.14f), ui::plateInk());
        ui::plateText (g, "GALLERY OF WIDGETS AND PAINTERS", { 40.0f, 46.0f, 400.0f, 14.0f },
                       juce::Justification::centredLeft, ui::engraved (9.5f, true, 0.3f), ui::plateInkDim());

        // These frames and the bounds in resized are separate sets of numbers that must be changed
        // together. Under a title the widgets start 48 or more below the frame's top; the untitled
        // toggle section needs only 18.
        ui::paintSection (g, { 36, 70, 842, 256 }, "Knobs", "unipolar, bipolar, disabled", ui::colours::echo);
        ui::paintSection (g, { 890, 70, 132, 256 }, "Small", "subtitle left out", ui::colours::creative);
        ui::paintSection (g, { 36, 340, 986, 66 }, {}, {}, ui::colours::tone);
        ui::paintSection (g, { 36, 418, 380, 236 }, "Selectors", "each selection", ui::colours::echo);
        ui::paintSection (g, { 428, 418, 144, 236 }, "Master", {}, ui::colours::master);

        // The status window, as the editor draws it.
        const juce::Rectangle<float> led (610.0f, 470.0f, 156.0f, 40.0f);
        // The display is built in layers: window, glow, sharp text, then glass. The glass has to
        // come last so that it lies over the text.
        ui::paintLedWindow (g, led);
        // The font height follows the window: 0.62 * 40 gives 24.8.
        const auto mono = juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), "Bold", 0.62f * led.getHeight()))
                              .withExtraKerningFactor (0.06f);
        g.setFont (mono);
        const auto box = led.reduced (10.0f, 0.0f);
        // The glow is made by drawing the same text at eight small offsets in a nearly transparent
        // colour (26 / 255, about 10 %). Where the copies overlap the colour adds up, so it is
        // strongest close to the letters.
        const juce::Point<float> offsets[] = { { -1.5f, 0 }, { 1.5f, 0 }, { 0, -1.5f }, { 0, 1.5f },
                                               { -2.5f, -1 }, { 2.5f, 1 }, { -1, 2.5f }, { 1, -2.5f } };
        g.setColour (ui::skin().led.withAlpha ((juce::uint8) 0x1a));
        for (auto o : offsets)
            g.drawText ("350 MS", box.translated (o.x, o.y), juce::Justification::centred, false);
        // The sharp text goes over the glow, a quarter of the way towards white so that it stands
        // out from it.
        g.setColour (ui::skin().led.interpolatedWith (juce::Colours::white, 0.25f));
        g.drawText ("350 MS", box, juce::Justification::centred, false);
        ui::paintLedGlass (g, led);

        const juce::Rectangle<float> emptyLed (610.0f, 540.0f, 156.0f, 40.0f);
        ui::paintLedWindow (g, emptyLed);
        ui::paintLedGlass (g, emptyLed);

        ui::plateText (g, "LED WINDOW / EMPTY", { 610.0f, 596.0f, 200.0f, 14.0f }, juce::Justification::centredLeft,
                       ui::engraved (9.5f, true, 0.3f), ui::plateInkDim());
    }

private:
    // Declared before the widgets so that it is destroyed after them.
    ui::VantorLook look;
    // Held by pointer because components cannot be copied or moved and the parent keeps their
    // addresses, which must stay valid while the vector grows.
    std::vector<std::unique_ptr<ui::Knob>> knobs;
    std::vector<std::unique_ptr<juce::ToggleButton>> toggles;
    std::vector<std::unique_ptr<ui::Segmented>> selectors;
    std::vector<std::unique_ptr<ui::LevelMeter>> meters;
};

// Measures a sample in both fonts the gallery depends on, the UI face and the default monospaced
// one of the LED window. A width of one unit or less in either counts as missing.
bool typefaceFound()
{
    // JUCE draws nothing at all for text when the system has no usable font.
    return compat::stringWidth (ui::uiFont (14.0f, false), "KAVRO") > 1.0f
        && compat::stringWidth (juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), 14.0f,
                                                                  juce::Font::plain)), "350 MS") > 1.0f;
}
} // namespace

// Returns 2 for wrong usage, 1 when there is no font or the file cannot be written, and 0 on
// success.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kavro-gallery OUT.png\n";
        return 2;
    }

    // JUCE must be running before fonts or components are used. As the first JUCE object in main
    // it is also destroyed last.
    juce::ScopedJuceInitialiser_GUI gui;
    if (! typefaceFound())
    {
        std::cerr << "kavro-gallery: no typeface found; install a font package (fonts-dejavu-core)\n";
        return 1;
    }

    // Comes before the gallery is built and painted, because painting reads ui::skin().
    DelayEditor::installPanelSkin();
    // Declared outside the block below so that the parameters outlive the widgets attached to
    // them.
    GalleryParameters parameters;
    // A software image keeps its pixels in ordinary memory, so no graphics device is needed. It is
    // cleared to transparent, at 2120 x 1360 pixels.
    juce::Image image (juce::Image::ARGB, kWidth * 2, kHeight * 2, true, juce::SoftwareImageType());
    {
        // The scope ends the drawing context and the gallery before the image is encoded.
        Gallery gallery (parameters);
        juce::Graphics g (image);
        // Everything is laid out in logical units and scaled here, so text and curves are drawn at
        // full resolution rather than enlarged afterwards.
        g.addTransform (juce::AffineTransform::scale (2.0f));
        gallery.paintEntireComponent (g, false);
    }

    // A relative argument is resolved against the working directory; an absolute one is used as it
    // is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    // A JUCE file stream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "kavro-gallery: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    // The path goes to stdout and all messages go to stderr, so a script can capture the path
    // alone.
    std::cout << file.getFullPathName() << "\n";
    return 0;
}
