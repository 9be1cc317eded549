#include "EditorTestSupport.h"
#include "editor/EditorModel.h"
#include <gtest/gtest.h>

using namespace editortest;

namespace
{
juce::Rectangle<int> r (int x, int y, int w, int h) { return { x, y, w, h }; }

struct Setting
{
    ParamIndex param;
    float value;
};

// An editor over a processor with these settings and this host tempo, its timer ticked once.
struct Rig
{
    DelayProcessor p;
    std::unique_ptr<DelayEditor> e;

    Rig (std::initializer_list<Setting> settings, float bpm = 120.0f)
    {
        for (const auto& s : settings)
            setParam (p, s.param, s.value);
        p.hostBpm = bpm;
        e = std::make_unique<DelayEditor> (p);
        e->timerCallback();
    }
};

// The pixels of a component as they reach the screen at a device scale.
juce::Image snapshot (juce::Component& c, float scale)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

// The columns of an area (device pixels) holding bright LED ink: first and last.
juce::Range<int> inkColumns (const juce::Image& image, juce::Rectangle<int> area)
{
    int first = -1, last = -1;
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (image.getPixelAt (x, y).getGreen() > 200)
            {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    return { first, last + 1 };
}
} // namespace



TEST (Editor, FontsAreInstalled)
{
    // Without a font package JUCE silently draws no glyphs.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (juce::FontOptions (14.0f)), "KAVRO", 0, 0);
    EXPECT_GT (glyphs.getBoundingBox (0, -1, true).getWidth(), 10.0f);
    EXPECT_FALSE (juce::Font::findAllTypefaceNames().isEmpty());
}

TEST (Editor, LayoutBounds)
{
    DelayProcessor p;
    DelayEditor e (p);
    EXPECT_EQ (e.getWidth(), 1112);
    EXPECT_EQ (e.getHeight(), 560);

    struct Row { const char* what; juce::Rectangle<int> actual, expected; };
    const Row rows[] = {
        { "match", e.matchButton.getBounds(), r (886, 23, 160, 30) },
        { "compare", e.compareButton.getBounds(), r (738, 23, 140, 30) },
        { "abUndo", e.abUndoBar.getBounds(), r (672, 19, 58, 38) },
        { "presetBar", e.presetBar->getBounds(), r (472, 19, 194, 38) },
        { "statusArea", e.statusArea, r (310, 18, 156, 40) },
        { "tapArea", e.tapArea.getBounds(), r (310, 18, 156, 40) },
        { "timeArea", e.timeArea, r (56, 76, 392, 464) },
        { "toneArea", e.toneArea, r (460, 76, 200, 464) },
        { "creativeArea", e.creativeArea, r (672, 76, 240, 464) },
        { "masterArea", e.masterArea, r (924, 76, 132, 464) },
        { "echoMap", e.echoMap.getBounds(), r (74, 126, 356, 118) },
        { "mode", e.modeSelector.getBounds(), r (74, 254, 356, 30) },
        { "stereo", e.stereoSelector.getBounds(), r (74, 292, 264, 30) },
        { "sync", e.syncButton.getBounds(), r (346, 292, 84, 30) },
        { "timeMs", e.timeMsKnob.getBounds(), r (76, 330, 114, 192) },
        { "timeDiv", e.timeDivKnob.getBounds(), r (76, 330, 114, 192) },
        { "feedback", e.feedbackKnob.getBounds(), r (194, 330, 114, 192) },
        { "offset", e.offsetKnob.getBounds(), r (312, 330, 116, 192) },
        { "hpf", e.hpfKnob.getBounds(), r (473, 133, 84, 191) },
        { "lpf", e.lpfKnob.getBounds(), r (563, 133, 84, 191) },
        { "drive", e.driveKnob.getBounds(), r (473, 330, 84, 191) },
        { "pan", e.panKnob.getBounds(), r (563, 330, 84, 191) },
        { "mod", e.modKnob.getBounds(), r (689, 133, 100, 169) },
        { "pitch", e.pitchKnob.getBounds(), r (795, 133, 100, 169) },
        { "diffuse", e.diffuseKnob.getBounds(), r (689, 308, 100, 169) },
        { "duck", e.duckKnob.getBounds(), r (795, 308, 100, 169) },
        { "reverse", e.reverseButton.getBounds(), r (690, 490, 98, 34) },
        { "hold", e.holdButton.getBounds(), r (796, 490, 98, 34) },
        { "inMeter", e.inMeter.getBounds(), r (934, 126, 112, 18) },
        { "outMeter", e.outMeter.getBounds(), r (934, 148, 112, 18) },
        { "mix", e.mixKnob.getBounds(), r (934, 177, 112, 101) },
        { "width", e.widthKnob.getBounds(), r (934, 280, 112, 101) },
        { "output", e.outputKnob.getBounds(), r (934, 383, 112, 102) },
        { "trails", e.trailsButton.getBounds(), r (938, 490, 104, 34) }, // in line with reverse and hold
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.actual, row.expected) << row.what;

    // The preset bar lies below every other child.
    EXPECT_EQ (e.panel.getIndexOfChildComponent (e.presetBar.get()), 0);
}

// Each readout sits right under its own knob, at the same small gap everywhere, and is
// nearer its knob than any other knob's caption (with the readout at the foot of a
// tall knob area, «30%» under MIX sat against WIDTH's caption).
TEST (Editor, ReadoutsSitUnderTheirOwnKnobs)
{
    DelayProcessor p;
    DelayEditor e (p);
    const std::vector<ui::Knob*> knobs { &e.timeMsKnob, &e.feedbackKnob, &e.offsetKnob, &e.hpfKnob, &e.lpfKnob,
                                         &e.driveKnob, &e.panKnob, &e.modKnob, &e.pitchKnob, &e.diffuseKnob,
                                         &e.duckKnob, &e.mixKnob, &e.widthKnob, &e.outputKnob };
    const auto readoutOf = [] (ui::Knob& k) -> juce::Rectangle<int>
    {
        for (auto* c : k.slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                return label->getBoundsInParent() + k.slider.getPosition() + k.getPosition();
        return {};
    };
    const auto captionOf = [] (ui::Knob& k) { return juce::Rectangle<int> (k.getX(), k.getY(), k.getWidth(), 16); };

    float firstGap = -1.0f;
    for (auto* k : knobs)
    {
        const auto readout = readoutOf (*k);
        ASSERT_FALSE (readout.isEmpty()) << k->slider.getName();
        const auto layout = e.look.getSliderLayout (k->slider);
        const auto ring = ui::geom::knobRing (layout.sliderBounds.toFloat(), 0.0f, false);
        const float foot = ui::geom::knobFoot (ring) + (float) (k->slider.getY() + k->getY());
        const float gap = (float) readout.getY() - foot;
        EXPECT_GE (gap, 0.0f);
        EXPECT_LE (gap, 8.0f);
        if (firstGap < 0.0f)
            firstGap = gap;
        EXPECT_NEAR (gap, firstGap, 1.0f) << "the same gap under every knob";

        for (auto* other : knobs)
            if (other != k && std::abs (other->getBounds().getCentreX() - k->getBounds().getCentreX()) < k->getWidth())
            {
                const auto caption = captionOf (*other);
                if (caption.getY() >= readout.getBottom())
                    EXPECT_LT (gap, (float) (caption.getY() - readout.getBottom()));
            }
    }
}

TEST (Editor, TimeKnobSwapFollowsSync)
{
    DelayProcessor p;
    setParam (p, pSync, 0);
    DelayEditor e (p);
    EXPECT_TRUE (e.timeMsKnob.isVisible());
    EXPECT_FALSE (e.timeDivKnob.isVisible());

    setParam (p, pSync, 1); // automation, a preset or the button
    e.timerCallback();
    EXPECT_FALSE (e.timeMsKnob.isVisible());
    EXPECT_TRUE (e.timeDivKnob.isVisible());
}

TEST (Editor, TimerTickTextsAndCaptions)
{
    DelayProcessor p;
    DelayEditor e (p);
    EXPECT_TRUE (e.statusText.isEmpty());
    e.timerCallback();
    EXPECT_EQ (e.statusText, "1/8D 375");
    EXPECT_EQ (e.compareButton.getButtonText(), "COMPARE");
    EXPECT_EQ (e.matchButton.getButtonText(), "GAIN MATCH");
    EXPECT_EQ (e.holdButton.getButtonText(), "HOLD");

    // Buttons latch and their captions follow.
    e.compareButton.triggerClick();
    pumpMessages();
    e.matchButton.setToggleState (true, juce::sendNotificationSync);
    setParam (p, pHold, 1);
    p.matchGainDb = -0.04f;
    e.timerCallback();
    EXPECT_EQ (p.raw (pCompare), 1.0f);
    EXPECT_EQ (p.raw (pGainMatch), 1.0f);
    EXPECT_EQ (e.statusText, "HOLD");
    EXPECT_EQ (e.compareButton.getButtonText(), "HEARING DRY");
    EXPECT_EQ (e.matchButton.getButtonText(), "MATCH -0.0 dB");
    EXPECT_EQ (e.holdButton.getButtonText(), "HOLDING");
    e.compareButton.triggerClick();
    pumpMessages();
    e.timerCallback();
    EXPECT_EQ (p.raw (pCompare), 0.0f);
    EXPECT_EQ (e.compareButton.getButtonText(), "COMPARE");

    // Meters rise at once and fall 1.2 dB a tick.
    p.inputLevelDb = 10.0f;
    e.timerCallback();
    EXPECT_EQ (e.inMeter.levelDb, 6.0f);
    p.inputLevelDb = -100.0f;
    e.timerCallback();
    EXPECT_FLOAT_EQ (e.inMeter.levelDb, 4.8f);
}

TEST (Editor, PaintsWithoutChildrenMisplacedOrTextMissing)
{
    DelayProcessor p;
    DelayEditor e (p);
    e.timerCallback();
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (image.isValid());
    // The status window's LED text lights green pixels inside its box.
    int lit = 0;
    for (int y = e.statusArea.getY(); y < e.statusArea.getBottom(); ++y)
        for (int x = e.statusArea.getX(); x < e.statusArea.getRight(); ++x)
            if (image.getPixelAt (x, y).getGreen() > 200)
                ++lit;
    EXPECT_GT (lit, 20);
}

TEST (PresetBar, MenuStructureAndTick)
{
    DelayProcessor p;
    DelayEditor e (p);
    auto& bar = *e.presetBar;
    struct Count { int headers = 0, items = 0, ticked = 0, enabled = 0; juce::StringArray headerNames; };
    const auto count = [] (const juce::PopupMenu& m)
    {
        Count c;
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
            {
                ++c.headers;
                c.headerNames.add (item.text);
            }
            else if (item.itemID > 0 && item.itemID <= 17)
            {
                ++c.items;
                c.ticked += item.isTicked ? 1 : 0;
            }
            c.enabled += item.itemID > 0 && item.isEnabled ? 1 : 0;
        }
        return c;
    };
    auto c = count (bar.buildMenu());
    EXPECT_EQ (c.headers, 9);
    EXPECT_EQ (c.items, 17);
    EXPECT_EQ (c.ticked, 0);
    EXPECT_EQ (c.enabled, 17 + 5); // Save, Save As, Import, Export, Open Presets Folder; no Rename or Delete
    EXPECT_EQ (c.headerNames.joinIntoString (","), "START,VOCALS,BGV,BASS,GUITAR,DRUMS,KEYS,FX,USER");

    p.bank.load (4);
    EXPECT_EQ (count (bar.buildMenu()).ticked, 1);
}

TEST (PresetBar, ClicksStepAndEditsShow)
{
    DelayProcessor p;
    DelayEditor e (p);
    auto& bar = *e.presetBar;
    const auto click = [&bar] (float x) { pressAt (bar, x, 19.0f); };

    click (10);
    EXPECT_EQ (p.bank.current(), 16); // left from nothing: the last preset
    click ((float) bar.getWidth() - 5);
    EXPECT_EQ (p.bank.current(), 0);  // wraps to the first
    click ((float) bar.getWidth() - 5);
    EXPECT_EQ (p.bank.current(), 1);

    bar.timerCallback();
    EXPECT_FALSE (bar.edited);
    setParam (p, pCompare, 1);
    setParam (p, pGainMatch, 1);
    bar.timerCallback();
    EXPECT_FALSE (bar.edited); // compare and gain match never count
    setParam (p, pFeedback, 70);
    bar.timerCallback();
    EXPECT_TRUE (bar.edited);
    EXPECT_EQ (bar.categoryLine(), "VOCALS  -  EDITED");
    setParam (p, pFeedback, 10); // back to the loaded value
    bar.timerCallback();
    EXPECT_FALSE (bar.edited);
}

// A long folder name gives way on the bar's narrow line; "EDITED" stays in sight.
TEST (PresetBar, EditedStaysInSightBesideALongFolder)
{
    const auto font = juce::Font (juce::FontOptions (9.0f, juce::Font::bold)).withExtraKerningFactor (0.12f);
    const juce::String line ("USER / ARDOUR CHECKS  -  EDITED");
    const float width = 0.75f * font.getStringWidthFloat (line);

    const auto fitted = presets::PresetBar::fitCategoryLine (line, font, width);
    EXPECT_TRUE (fitted.startsWith ("USER / ")) << fitted;
    EXPECT_TRUE (fitted.endsWith ("...  -  EDITED")) << fitted;
    EXPECT_LE (font.getStringWidthFloat (fitted), width) << fitted;

    EXPECT_EQ (presets::PresetBar::fitCategoryLine (line, font, 2.0f * width), line) << "fits: as it is";
    EXPECT_EQ (presets::PresetBar::fitCategoryLine ("USER / ARDOUR CHECKS", font, width), "USER / ARDOUR CHECKS")
        << "no mark to keep: the drawing's own ellipsis";
}

// A menu left open on a bar that is no longer showing is closed on the next
// tick, and a bar or editor that goes away with its menu open takes it along.
TEST (PresetBar, MenuSafetyWhenHiddenOrDestroyed)
{
    DelayProcessor p;
    {
        DelayEditor e (p);
        auto& bar = *e.presetBar;
        bar.menuOpen = true; // as after a click in the middle
        bar.timerCallback();
        EXPECT_FALSE (bar.menuOpen);
    }

    {
        auto editor = std::make_unique<DelayEditor> (p);
        editor->presetBar->menuOpen = true;
        editor.reset(); // dismisses before anything is torn down
    }
    pumpMessages();
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

// A real menu, opened by a click in the middle of the bar on an editor that is on
// screen; the editor closes with the menu up, and nothing reaches it afterwards.
TEST (Editor, ClosesWithItsPresetMenuOpen)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    DelayProcessor p;
    auto editor = std::make_unique<DelayEditor> (p);
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& bar = *editor->presetBar;
    pressAt (bar, 125.0f, 19.0f);
    EXPECT_TRUE (bar.menuOpen);
    editor.reset(); // the menu is still up
    pumpMessages();
    EXPECT_EQ (p.bank.current(), -1); // the dismissed menu loaded nothing
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

// The open preset menu, rendered as the user sees it: the panel's dark background
// with a copper rim and highlight, never the framework's stock blue-grey.
TEST (Editor, PresetMenuDrawsInThePanelLook)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    DelayProcessor p;
    auto editor = std::make_unique<DelayEditor> (p);
    showOnScreen (*editor);
    pressAt (*editor->presetBar, 125.0f, 19.0f);
    pumpMessages();
    juce::Component::SafePointer<juce::Component> menu (openMenuWindow());
    ASSERT_NE (menu, nullptr);
    ASSERT_GT (menu->getWidth(), 100);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey)); // highlights the first item
    pumpMessages();
    ASSERT_NE (menu, nullptr);
    const auto image = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
    editor.reset();
    pumpMessages();

    const auto near = [] (juce::Colour c, int r, int g, int b)
    { return std::abs (c.getRed() - r) <= 6 && std::abs (c.getGreen() - g) <= 6 && std::abs (c.getBlue() - b) <= 6; };
    int background = 0, highlight = 0, stock = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            background += c == juce::Colour (0xff1a1a1b) ? 1 : 0;
            highlight += near (c, 78, 62, 47) ? 1 : 0; // copper at 30 % over the background
            stock += near (c, 0x32, 0x3e, 0x44) ? 1 : 0;
        }
    const int area = image.getWidth() * image.getHeight();
    EXPECT_GT (background, area / 2);
    EXPECT_GT (highlight, 1000);
    EXPECT_EQ (stock, 0);
    editor.reset();
    pumpMessages();
}

// The states a user reaches where the echo map's caption ran into its time text.
// The time text's box (and the gap before it) must hold exactly the pixels it holds
// next to the shortest caption with the same timing, at 1x and on a 2x screen; the
// caption itself still shows.
TEST (Editor, EchoMapCaptionGivesWayToTheTimeText)
{
    struct Row { const char* what; std::initializer_list<Setting> settings; float bpm; };
    const Row rows[] = {
        { "Octave Up Echo", { { pMode, 0 }, { pStereo, 1 }, { pPitch, 12 } }, 120 },
        { "multi-head, ping-pong, reverse, pitch -12",
          { { pMode, 3 }, { pStereo, 1 }, { pReverse, 1 }, { pPitch, -12 } }, 120 },
        { "the same at 20 BPM, 1/16D", { { pMode, 3 }, { pStereo, 1 }, { pReverse, 1 }, { pPitch, -12 }, { pTimeDiv, 5 } }, 20 },
    };
    const Setting plain[] = { { pMode, 4 }, { pStereo, 0 }, { pReverse, 0 }, { pPitch, 0 } }; // «LO-FI  /  STEREO»

    for (const auto& row : rows)
        for (float scale : { 1.0f, 2.0f })
        {
            Rig dense (row.settings, row.bpm);
            Rig reference (row.settings, row.bpm);
            for (const auto& s : plain)
                setParam (reference.p, s.param, s.value);

            const auto font = ui::uiFont (11.0f, true);
            const auto timeText = editor::echoTimeText (editor::readEchoInputs (dense.p));
            const auto layout = EchoMap::captionLayout ({ 17, 11, 322, 14 }, font, timeText);
            const auto timeAndGap = layout.time.withLeft (layout.caption.getRight()).getSmallestIntegerContainer();
            const auto a = snapshot (dense.e->echoMap, scale);
            const auto b = snapshot (reference.e->echoMap, scale);

            int differing = 0;
            const auto box = (timeAndGap.toFloat() * scale).getSmallestIntegerContainer();
            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                    differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << row.what << " at " << scale << "x: caption ink inside the time text's box";

            const auto captionBox = (layout.caption * scale).getSmallestIntegerContainer();
            EXPECT_GT (inkColumns (a, captionBox).getLength(), 0.8f * (float) captionBox.getWidth()) << row.what;
        }
}

// The status window draws every glyph of its text: shrunk to fit when needed, the
// ink spans the whole text and stays inside the window's text box.
TEST (Editor, StatusWindowShowsItsWholeText)
{
    struct Row { std::initializer_list<Setting> settings; float bpm; const char* text; };
    const Row rows[] = {
        { {}, 120, "1/8D 375" },
        { { { pTimeDiv, 5 } }, 20, "1/16D 1125" },
        { { { pTimeDiv, 1 } }, 20, "1/16T 500" },
        { { { pTimeDiv, 13 } }, 40, "1/2D 4000" },  // 4500 ms at 40 BPM; the engine plays 4 s
        { { { pSync, 0 }, { pTimeMs, 2000 } }, 120, "2000 ms" },
        { { { pHold, 1 } }, 120, "HOLD" },
    };
    for (const auto& row : rows)
    {
        Rig rig (row.settings, row.bpm);
        auto& e = *rig.e;
        ASSERT_EQ (e.statusText, row.text);
        const auto image = snapshot (e.panel, 1.0f);
        const auto textBox = e.statusArea.reduced (10, 0);
        const auto ink = inkColumns (image, e.statusArea);
        const float width = compat::stringWidth (DelayEditor::statusFont (e.statusText, e.statusArea.toFloat()), e.statusText);
        EXPECT_LE (width, (float) textBox.getWidth()) << row.text;
        EXPECT_GE (ink.getStart(), textBox.getX() - 3) << row.text; // the glow reaches 2.5 px out
        EXPECT_LE (ink.getEnd(), textBox.getRight() + 3) << row.text;
        EXPECT_GT ((float) ink.getLength(), width - 6.0f) << row.text; // a dropped glyph is 12 px or more
    }
}
