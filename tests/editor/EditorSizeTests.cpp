// The editor's size: 75 to 200 % of its panel, kept per instance in the processor
// and in the state (only when it is not 100 %), the panel scaled as a whole.
#include "EditorTestSupport.h"
#include <gtest/gtest.h>

using namespace editortest;

namespace
{
juce::MemoryBlock stateOf (DelayProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::String xmlText (const juce::MemoryBlock& state)
{
    return juce::String::fromUTF8 ((const char*) state.getData() + 8, (int) state.getSize() - 9);
}

// A state blob of the plug-in's own format around this XML text.
juce::MemoryBlock blobOf (const juce::String& xml)
{
    juce::MemoryBlock block;
    const auto utf8 = xml.toUTF8();
    const auto n = (juce::uint32) utf8.sizeInBytes() - 1;
    block.append ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian (n);
    block.append (&length, 4);
    block.append (utf8.getAddress(), n + 1);
    return block;
}

std::vector<float> valuesOf (DelayProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}

// Width and height.
juce::Point<int> sizeAt (float zoom) { return { juce::roundToInt (1112 * zoom), juce::roundToInt (560 * zoom) }; }
juce::Point<int> sizeOf (const juce::Component& c) { return { c.getWidth(), c.getHeight() }; }
} // namespace

TEST (EditorSize, StateCarriesItOnlyAwayFromTheDefault)
{
    DelayProcessor untouched;
    const auto original = stateOf (untouched);

    DelayProcessor p;
    {
        DelayEditor e (p);
        e.setZoom (1.5f);
        e.setZoom (1.0f);
    }
    EXPECT_EQ (stateOf (p), original); // a session at 100 % keeps today's bytes
    EXPECT_FALSE (xmlText (original).contains ("editor_zoom"));

    {
        DelayEditor e (p);
        e.setZoom (1.5f);
    }
    const auto zoomed = stateOf (p);
    EXPECT_TRUE (xmlText (zoomed).contains ("editor_zoom=\"150\""));

    DelayProcessor restored;
    restored.setStateInformation (zoomed.getData(), (int) zoomed.getSize());
    EXPECT_FLOAT_EQ (restored.editorZoom.load(), 1.5f);
    EXPECT_EQ (stateOf (restored), zoomed);

    // A state from before sizes (or saved at 100 %) brings the default back.
    restored.setStateInformation (original.getData(), (int) original.getSize());
    EXPECT_FLOAT_EQ (restored.editorZoom.load(), 1.0f);
}

// A size in the state that is not a plain number loads as 100 %, one outside the
// limits is clamped; either way everything else loads as it would without it, and
// saving again gives the same bytes.
TEST (EditorSize, MalformedSizesChangeNothingElse)
{
    DelayProcessor source;
    source.setCurrentProgram (7);
    setParam (source, pFeedback, 63.0f);
    const auto plain = xmlText (stateOf (source));

    DelayProcessor reference;
    const auto plainBlob = blobOf (plain);
    reference.setStateInformation (plainBlob.getData(), (int) plainBlob.getSize());

    struct Row { const char* text; float zoom; };
    const Row rows[] = {
        { "150", 1.5f }, { "137.41", 1.3741f }, { " 125 ", 1.25f }, { "75", 0.75f }, { "200", 2.0f },
        { "500", 2.0f }, { "10", 0.75f }, { "0", 0.75f },
        { "", 1.0f }, { "abc", 1.0f }, { "-150", 1.0f }, { "1e2", 1.0f }, { "nan", 1.0f }, { "inf", 1.0f },
        { "1.2.3", 1.0f }, { ".", 1.0f }, { "150%", 1.0f },
    };
    for (const auto& r : rows)
    {
        const auto xml = plain.replace ("<KAVRODelayState ", juce::String ("<KAVRODelayState editor_zoom=\"") + r.text + "\" ");
        ASSERT_NE (xml, plain);
        const auto blob = blobOf (xml);
        DelayProcessor p;
        p.editorZoom = 1.9f;
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (p.editorZoom.load(), r.zoom, 1e-6f) << "«" << r.text << "»";
        EXPECT_EQ (valuesOf (p), valuesOf (reference)) << r.text;
        EXPECT_EQ (p.bank.current(), 7) << r.text;

        const auto saved = stateOf (p);
        DelayProcessor again;
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (stateOf (again), saved) << r.text;
    }

    // A blob the processor refuses leaves the size alone too.
    DelayProcessor p;
    p.editorZoom = 1.25f;
    const auto refused = blobOf ("<OtherState editor_zoom=\"200\"/>");
    p.setStateInformation (refused.getData(), (int) refused.getSize());
    EXPECT_FLOAT_EQ (p.editorZoom.load(), 1.25f);
}

// The panel keeps its 1112 x 560 layout and is scaled as a whole: every child sits
// at its panel place times the zoom.
TEST (EditorSize, OpensAtTheRememberedSizeWithThePanelScaled)
{
    for (float z : { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f })
    {
        DelayProcessor p;
        p.editorZoom = z;
        DelayEditor e (p);
        EXPECT_EQ (sizeOf (e), sizeAt (z)) << z;
        EXPECT_FLOAT_EQ (e.getZoom(), (float) e.getWidth() / 1112.0f) << z;
        EXPECT_EQ (e.echoMap.getBounds(), juce::Rectangle<int> (74, 126, 356, 118)) << z;
        const auto onEditor = e.getLocalArea (&e.echoMap, e.echoMap.getLocalBounds().toFloat());
        EXPECT_NEAR (onEditor.getX(), 74 * e.getZoom(), 1e-3f) << z;
        EXPECT_NEAR (onEditor.getWidth(), 356 * e.getZoom(), 1e-3f) << z;
    }
}

// At any zoom the editor's pixels are exactly the panel drawn at that many device
// pixels: nothing is rendered small and enlarged. (The corner resizer, which keeps
// its size, is left out.)
TEST (EditorSize, ZoomedPixelsAreThePanelDrawnAtThatResolution)
{
    DelayProcessor p;
    DelayEditor atHundred (p);
    for (float z : { 1.5f, 2.0f })
    {
        DelayProcessor zp;
        zp.editorZoom = z;
        DelayEditor zoomed (zp);
        const auto a = zoomed.createComponentSnapshot (zoomed.getLocalBounds(), true, 1.0f);
        const auto b = atHundred.createComponentSnapshot (atHundred.getLocalBounds(), true, z);
        ASSERT_EQ (a.getBounds(), b.getBounds()) << z;
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (x < a.getWidth() - 40 || y < a.getHeight() - 40)
                    differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << z;
    }
}

// The corner, the host's frame or anything else that sets the editor's bounds goes
// through the constrainer: 75 to 200 %, the panel's proportions kept. The size
// reached is the processor's, so the next editor opens at it; a host scale factor
// multiplies on top without changing it.
TEST (EditorSize, ResizingIsConstrainedAndRemembered)
{
    DelayProcessor p;
    {
        DelayEditor e (p);
        EXPECT_TRUE (e.isResizable());
        e.setBoundsConstrained ({ 0, 0, 5000, 5000 });
        EXPECT_EQ (sizeOf (e), sizeAt (2.0f));
        e.setBoundsConstrained ({ 0, 0, 100, 60 });
        EXPECT_EQ (sizeOf (e), sizeAt (0.75f));
        e.setBoundsConstrained ({ 0, 0, 1668, 560 });
        EXPECT_NEAR ((double) e.getWidth() / e.getHeight(), 1112.0 / 560.0, 0.005);
        e.setBoundsConstrained ({ 0, 0, 1668, 840 });
        EXPECT_EQ (sizeOf (e), sizeAt (1.5f));
        EXPECT_FLOAT_EQ (p.editorZoom.load(), 1.5f);

        e.setScaleFactor (2.0f);
        EXPECT_EQ (sizeOf (e), sizeAt (1.5f));
        EXPECT_EQ (e.getScreenBounds().getWidth(), 2 * 1668);
        EXPECT_FLOAT_EQ (p.editorZoom.load(), 1.5f);
    }
    DelayEditor reopened (p);
    EXPECT_EQ (sizeOf (reopened), sizeAt (1.5f));

    // A host that ignores the proportions gets the panel at the smaller side's zoom.
    reopened.setSize (1668, 700);
    EXPECT_FLOAT_EQ (reopened.getZoom(), 1.25f);
}

// A host window of another shape: the panel at the largest size that fits, centred
// on whole pixels, the rest in the plate's own colour (no black, nothing left over).
TEST (EditorSize, AnotherShapeCentresThePanelOnThePlateColour)
{
    DelayProcessor p;
    DelayEditor e (p);
    for (auto [w, h, x, y, zoom] : { std::tuple { 1800, 784, 121, 0, 1.4f }, { 1112, 900, 0, 170, 1.0f }, { 700, 300, 0, 0, 0.75f } })
    {
        e.setSize (w, h);
        EXPECT_FLOAT_EQ (e.getZoom(), zoom) << w << " x " << h;
        const auto panel = e.panel.getBoundsInParent();
        EXPECT_EQ (panel.getPosition(), juce::Point<int> (x, y)) << w << " x " << h;
        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        const auto surround = juce::Colour (0xff0f1e17);
        for (auto [px, py] : { std::pair { x / 2, h / 2 }, { w - 1 - x / 2, h / 2 }, { w / 2, y / 2 }, { w / 2, h - 1 - y / 2 } })
            if ((px < x || px >= x + panel.getWidth()) || (py < y || py >= y + panel.getHeight()))
                EXPECT_EQ (image.getPixelAt (px, py), surround) << w << " x " << h << " at " << px << ", " << py;
    }
}

// Some VST3 hosts (Ardour) keep the size an editor opened at as their window's
// minimum: the VST3 editor opens at 75 % and takes its own size once a host shows it,
// without losing the size it keeps meanwhile.
TEST (EditorSize, AVst3EditorOpensSmallAndThenTakesItsSize)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    DelayProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    p.editorZoom = 1.5f;
    DelayEditor e (p);
    EXPECT_EQ (sizeOf (e), sizeAt (0.75f));
    EXPECT_FLOAT_EQ (p.editorZoom.load(), 1.5f);
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    showOnScreen (e);
    pumpMessages();
    EXPECT_EQ (sizeOf (e), sizeAt (1.5f));
}

// Restoring a state with another size while the editor is open resizes it within a tick.
TEST (EditorSize, ARestoredSizeReachesAnOpenEditor)
{
    DelayProcessor p;
    DelayEditor e (p);
    DelayProcessor other;
    other.editorZoom = 1.25f;
    const auto state = stateOf (other);
    p.setStateInformation (state.getData(), (int) state.getSize());
    e.timerCallback();
    EXPECT_EQ (sizeOf (e), sizeAt (1.25f));
}

// A right click on the panel's background offers the sizes; choosing one resizes.
TEST (EditorSize, SizeMenuOnThePanelBackground)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    DelayProcessor p;
    DelayEditor e (p);
    int ticked = -1;
    juce::StringArray items;
    const auto sizes = e.buildSizeMenu();
    for (juce::PopupMenu::MenuItemIterator it (sizes); it.next();)
        if (it.getItem().itemID > 0)
        {
            items.add (it.getItem().text);
            if (it.getItem().isTicked)
                ticked = it.getItem().itemID;
        }
    EXPECT_EQ (items.joinIntoString (","), "75 %,100 %,125 %,150 %,175 %,200 %");
    EXPECT_EQ (ticked, 100);

    // Whatever size a host gave, the nearest entry is ticked; a size between entries is
    // named in the header.
    struct Case
    {
        int width, height, ticked;
        const char* header;
    };
    for (const Case c : { Case { 1112, 560, 100, "PANEL SIZE" }, { 1501, 756, 125, "PANEL SIZE  135 %" },
                          { 1800, 784, 150, "PANEL SIZE  140 %" }, { 870, 438, 75, "PANEL SIZE  78 %" },
                          { 2224, 1120, 200, "PANEL SIZE" } })
    {
        e.setSize (c.width, c.height);
        const auto menu = e.buildSizeMenu();
        int tick = -1;
        juce::String header;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            if (it.getItem().isSectionHeader)
                header = it.getItem().text;
            else if (it.getItem().isTicked)
                tick = it.getItem().itemID;
        }
        EXPECT_EQ (tick, c.ticked) << c.width << " x " << c.height;
        EXPECT_EQ (header, c.header) << c.width << " x " << c.height;
    }
    e.setSize (1112, 560);

    showOnScreen (e);
    const juce::Point<int> background (250, 60); // the header, under the brand
    ASSERT_EQ (e.panel.getComponentAt (background), &e.panel);
    pressAt (e.panel, 250.0f, 60.0f, juce::ModifierKeys::rightButtonModifier);
    pumpMessages();
    juce::Component::SafePointer<juce::Component> menu (openMenuWindow());
    ASSERT_NE (menu, nullptr);
    for (int i = 0; i < 4 && menu != nullptr; ++i) // 75, 100, 125, 150
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_NE (menu, nullptr);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages();
    EXPECT_EQ (sizeOf (e), sizeAt (1.5f));
    EXPECT_FLOAT_EQ (p.editorZoom.load(), 1.5f);
}

