// The editor's preset commands as a user meets them: the menu, the dialogs on the
// panel, the file browser, the notices, a dropped file; and the A/B and undo
// controls with their keys.
#include "EditorTestSupport.h"
#include "PresetFile.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
// An editor on a fresh processor, with an empty presets folder of its own.
struct Rig
{
    DelayProcessor p;
    std::unique_ptr<DelayEditor> e = std::make_unique<DelayEditor> (p);
    PresetActions& actions = *e->presetActions;
    juce::File& root = actions.root;

    Rig()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro-user-presets", {}, false);
        actions.openInFileManager = [] (const juce::File&) { return false; };
        actions.chooserFolder = root.getParentDirectory();
    }
    ~Rig()
    {
        const auto folder = root; // the editor takes `root` along
        e.reset();
        pumpMessages();
        folder.deleteRecursively();
    }

    dialogs::PanelDialog& dialog()
    {
        auto* d = actions.currentDialog();
        EXPECT_NE (d, nullptr);
        EXPECT_TRUE (d != nullptr && d->isVisible() && d->getParentComponent() == &e->panel);
        return *d;
    }

    juce::String noticeText() const { return e->notice.isVisible() ? e->notice.getText() : juce::String(); }
    juce::String bar() { e->presetBar->timerCallback(); return e->presetBar->categoryLine() + " | " + e->presetBar->nameLine(); }
    bool dialogShown() const { return actions.currentDialog() != nullptr; }
};

juce::TextEditor& field (dialogs::PanelDialog& d, int index)
{
    std::vector<juce::TextEditor*> found;
    for (auto* c : d.getChildren())
        if (auto* t = dynamic_cast<juce::TextEditor*> (c))
            found.push_back (t);
    return *found.at ((size_t) index);
}

void typeInto (dialogs::PanelDialog& d, int index, const juce::String& text)
{
    auto& editor = field (d, index);
    editor.setText (text, true);
}

juce::FileBrowserComponent& browserIn (dialogs::PanelDialog& d)
{
    auto* content = d.getContent();
    for (auto* c : content->getChildren())
        if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (c))
            return *b;
    throw std::runtime_error ("no file browser");
}

void gesture (DelayProcessor& p, ParamIndex i, float value)
{
    auto* par = p.apvts.getParameter (paramId (i));
    par->beginChangeGesture();
    par->setValueNotifyingHost (par->convertTo0to1 (value));
    par->endChangeGesture();
}

void writeFile (const juce::File& f, const std::string& bytes)
{
    f.getParentDirectory().createDirectory();
    if (bytes.empty())
        f.create(); // replaceWithData would delete it
    else
        f.replaceWithData (bytes.data(), bytes.size());
}
} // namespace

// Save As, Save, Rename and Delete through their dialogs, each answer checked on disk
// and in the bar; a name in use is never replaced without asking.
TEST (PresetDialogs, SaveAsSaveRenameDelete)
{
    Rig r;
    r.p.bank.load (14);
    gesture (r.p, pFeedback, 60);
    EXPECT_EQ (r.bar(), "FX  -  EDITED | DUB SPIRAL");

    r.actions.saveAs();
    auto* d = &r.dialog();
    EXPECT_EQ (d->getTitle(), "Save preset");
    EXPECT_EQ (field (*d, 0).getText(), "Dub Spiral");
    typeInto (*d, 0, "  ");
    d->pressDefault();
    EXPECT_EQ (d->getError(), "Give the preset a name");
    EXPECT_EQ (r.actions.currentDialog(), d); // still up

    typeInto (*d, 0, juce::String::fromUTF8 ("Spiral ✓"));
    typeInto (*d, 1, "Dubs");
    d->pressDefault();
    const auto file = r.root.getChildFile (juce::String::fromUTF8 ("Dubs/Spiral ✓.kavropreset"));
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (r.dialogShown());
    EXPECT_EQ (r.noticeText(), juce::String::fromUTF8 ("Saved 'Spiral ✓'"));
    EXPECT_EQ (r.bar(), juce::String::fromUTF8 ("USER / DUBS | SPIRAL ✓"));
    const auto saved = file.loadFileAsString();

    // The same name again: asked, and Cancel keeps the file.
    gesture (r.p, pFeedback, 70);
    r.actions.saveAs();
    typeInto (r.dialog(), 0, juce::String::fromUTF8 ("Spiral ✓"));
    r.dialog().pressDefault();
    EXPECT_EQ (r.dialog().getTitle(), "Replace preset?");
    r.dialog().pressCancel();
    EXPECT_FALSE (r.dialogShown());
    EXPECT_EQ (file.loadFileAsString(), saved);
    EXPECT_EQ (r.bar(), juce::String::fromUTF8 ("USER / DUBS  -  EDITED | SPIRAL ✓"));

    // Save writes over the loaded preset at once.
    r.actions.save();
    EXPECT_NE (file.loadFileAsString(), saved);
    EXPECT_EQ (presets::readPresetFile (file).preset.values[(size_t) pFeedback].value, 70.0f);
    EXPECT_EQ (r.bar(), juce::String::fromUTF8 ("USER / DUBS | SPIRAL ✓"));

    // Rename keeps the edit mark; a name in use is refused in the dialog.
    gesture (r.p, pMix, 44);
    ASSERT_TRUE (presets::savePreset (r.root, { "Taken", "Dubs", 1, {} }, false).ok());
    r.actions.rename();
    typeInto (r.dialog(), 0, "Taken");
    r.dialog().pressDefault();
    EXPECT_EQ (r.dialog().getError(), "A preset named 'Taken' in 'Dubs' exists already");
    typeInto (r.dialog(), 0, "Spiral Two");
    r.dialog().pressDefault();
    EXPECT_FALSE (file.exists());
    const auto renamed = r.root.getChildFile ("Dubs/Spiral Two.kavropreset");
    EXPECT_EQ (presets::readPresetFile (renamed).preset.name, "Spiral Two");
    EXPECT_EQ (r.bar(), "USER / DUBS  -  EDITED | SPIRAL TWO");
    EXPECT_EQ (r.noticeText(), juce::String::fromUTF8 ("Renamed 'Spiral ✓' to 'Spiral Two'"));

    // Delete asks first.
    r.actions.remove();
    EXPECT_EQ (r.dialog().getTitle(), "Delete preset?");
    r.dialog().pressCancel();
    EXPECT_TRUE (renamed.existsAsFile());
    r.actions.remove();
    r.dialog().pressDefault();
    EXPECT_FALSE (renamed.exists());
    EXPECT_EQ (r.noticeText(), "Deleted 'Spiral Two'");
    pumpMessages(); // the dialogs closed from their own buttons go now
}

// The keyboard stays with a dialog: taken back when a closing menu hands it to the
// panel, keys typed meanwhile still reach the field, Tab moves on, and the panel's
// keys (undo) wait.
TEST (PresetDialogs, TheKeyboardStaysWithTheDialog)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    Rig r;
    showOnScreen (*r.e);
    gesture (r.p, pFeedback, 70);
    r.actions.saveAs();
    auto& d = r.dialog();
    auto* peer = r.e->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto type = [peer] (juce::juce_wchar c, juce::ModifierKeys mods = {})
    { return peer->handleKeyPress (juce::KeyPress ((int) c, mods, c)); };

    EXPECT_TRUE (field (d, 0).hasKeyboardFocus (false));
    r.e->panel.grabKeyboardFocus(); // as a closing menu hands it back to what had it
    EXPECT_TRUE (type ('M'));
    for (int i = 0; i < 15; ++i) // the dialog's timer runs
    {
        juce::Thread::sleep (10);
        pumpMessages();
    }
    EXPECT_TRUE (field (d, 0).hasKeyboardFocus (false));
    EXPECT_TRUE (type ('e'));
    EXPECT_EQ (field (d, 0).getText(), "Me");

    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_TRUE (field (d, 1).hasKeyboardFocus (false));
    EXPECT_TRUE (type ('z', juce::ModifierKeys::commandModifier));
    EXPECT_FLOAT_EQ (r.p.raw (pFeedback), 70.0f); // no undo behind the dialog
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    pumpMessages(); // the field passes Escape on asynchronously
    EXPECT_FALSE (r.dialogShown());
}

// Two instances saving one name at once: the second to finish is asked, never
// silently replaces the first.
TEST (PresetDialogs, TwoInstancesSaveOneName)
{
    Rig first, second;
    second.root = first.root;
    first.actions.saveAs();
    typeInto (first.dialog(), 0, "Same");
    second.actions.saveAs();
    typeInto (second.dialog(), 0, "Same");
    gesture (second.p, pMix, 77);
    second.dialog().pressDefault();
    const auto file = first.root.getChildFile ("Same.kavropreset");
    const auto secondsFile = file.loadFileAsString();

    first.dialog().pressDefault();
    EXPECT_EQ (first.dialog().getTitle(), "Replace preset?");
    first.dialog().pressCancel();
    EXPECT_EQ (file.loadFileAsString(), secondsFile);
    EXPECT_EQ (first.p.bank.loaded().source, presets::Loaded::Source::none);
    pumpMessages();
}

// Bad files and files gone behind the editor's back: one line of notice, nothing else
// changes. A good dropped file loads and is offered to the presets.
TEST (PresetDialogs, BadFilesDropsAndVanishedPresets)
{
    Rig r;
    r.p.bank.load (3);
    gesture (r.p, pMix, 22);
    const auto before = r.p.getParameters()[pMix]->getValue();
    const auto folder = r.root.getParentDirectory().getNonexistentChildFile ("kavro-drops", {}, false);
    const std::string good = "[KAVRO Delay preset]\nname = Dropped\nfolder = Shared\n\n[parameters]\nmix = 66\n";

    struct Row { const char* file; std::string bytes; const char* notice; };
    const Row rows[] = {
        { "empty.kavropreset", "", "'empty.kavropreset' is empty" },
        { "binary.kavropreset", std::string ("\0\1\2\3", 4), "'binary.kavropreset' is not a text file, so not a KAVRO Delay preset" },
        { "cut.kavropreset", good.substr (0, good.size() - 3), "'cut.kavropreset' is truncated: its last line 'mix =' is cut off" },
        { "huge.kavropreset", good + std::string (presets::kMaxFileBytes, '#'), "'huge.kavropreset' is larger than 1 MB, too large for a preset" },
    };
    for (const auto& row : rows)
    {
        const auto f = folder.getChildFile (row.file);
        writeFile (f, row.bytes);
        EXPECT_TRUE (r.e->isInterestedInFileDrag ({ f.getFullPathName() }));
        r.e->filesDropped ({ f.getFullPathName() }, 10, 10);
        EXPECT_EQ (r.noticeText(), row.notice);
        EXPECT_EQ (r.p.getParameters()[pMix]->getValue(), before) << row.file;
        EXPECT_EQ (r.bar(), "VOCALS  -  EDITED | DOTTED EIGHTH") << row.file;
        EXPECT_FALSE (r.dialogShown());
    }
    EXPECT_FALSE (r.e->isInterestedInFileDrag ({ "/tmp/song.wav" }));

    // A good file: loaded, then offered to the presets.
    const auto dropped = folder.getChildFile ("dropped.kavropreset");
    writeFile (dropped, good);
    r.e->filesDropped ({ "/tmp/song.wav", dropped.getFullPathName() }, 10, 10);
    EXPECT_FLOAT_EQ (r.p.raw (pMix), 66.0f);
    EXPECT_EQ (r.bar(), "FILE | DROPPED");
    EXPECT_EQ (r.dialog().getTitle(), "Add to your presets?");
    r.dialog().pressDefault();
    EXPECT_TRUE (r.root.getChildFile ("Shared/Dropped.kavropreset").existsAsFile());
    EXPECT_EQ (r.bar(), "USER / SHARED | DROPPED");
    r.p.history.undo(); // the drop was one step
    EXPECT_EQ (r.bar(), "VOCALS  -  EDITED | DOTTED EIGHTH");

    // Listed, then deleted behind the editor's back.
    auto& bar = *r.e->presetBar;
    bar.buildMenu();
    ASSERT_EQ (r.actions.listing().presets.size(), 1u);
    r.root.getChildFile ("Shared/Dropped.kavropreset").deleteFile();
    bar.choose (presets::PresetBar::kUserItems);
    EXPECT_EQ (r.noticeText(), "'Dropped' cannot be loaded: its file no longer exists");
    EXPECT_EQ (r.bar(), "VOCALS  -  EDITED | DOTTED EIGHTH");

    // A presets folder that cannot be made.
    writeFile (folder.getChildFile ("blocker"), "x");
    r.root = folder.getChildFile ("blocker/presets");
    r.actions.saveAs();
    typeInto (r.dialog(), 0, "Nowhere");
    r.dialog().pressDefault();
    EXPECT_TRUE (r.noticeText().startsWith ("Cannot create the presets folder")) << r.noticeText();
    EXPECT_EQ (r.bar(), "VOCALS  -  EDITED | DOTTED EIGHTH");
    r.actions.openFolder();
    EXPECT_TRUE (r.noticeText().startsWith ("Cannot create the presets folder")) << r.noticeText();

    folder.deleteRecursively();
    pumpMessages();
}

// Import and Export through the file browser on the panel.
TEST (PresetDialogs, ImportAndExport)
{
    Rig r;
    const auto outside = r.root.getParentDirectory().getNonexistentChildFile ("kavro-exchange", {}, false);
    outside.createDirectory();
    r.p.bank.load (12);

    r.actions.exportFile();
    auto& browser = browserIn (r.dialog());
    EXPECT_EQ (browser.getSelectedFile (0).getFileName(), "Synth Ping-Pong.kavropreset");
    browser.setRoot (outside);
    browser.setFileName ("For Sam");
    r.dialog().pressDefault();
    const auto exported = outside.getChildFile ("For Sam.kavropreset");
    ASSERT_TRUE (exported.existsAsFile()) << r.noticeText();
    EXPECT_EQ (presets::readPresetFile (exported).preset.name, "For Sam");

    r.actions.exportFile(); // once more: asked before replacing
    browserIn (r.dialog()).setFileName (exported.getFullPathName());
    r.dialog().pressDefault();
    EXPECT_EQ (r.dialog().getTitle(), "Replace file?");
    r.dialog().pressDefault();
    EXPECT_EQ (r.noticeText(), "Exported 'For Sam' to " + exported.getFullPathName());

    r.p.bank.load (0);
    r.actions.importFile();
    browserIn (r.dialog()).setFileName (exported.getFullPathName());
    r.dialog().pressDefault();
    EXPECT_TRUE (r.root.getChildFile ("For Sam.kavropreset").existsAsFile());
    EXPECT_EQ (r.bar(), "USER | FOR SAM");
    EXPECT_FLOAT_EQ (r.p.raw (pStereo), 1.0f);
    EXPECT_FLOAT_EQ (r.p.raw (pFeedback), 45.0f);

    r.actions.importFile(); // not a preset: a notice, nothing imported
    const auto text = outside.getChildFile ("notes.kavropreset");
    writeFile (text, "just notes\n");
    browserIn (r.dialog()).setFileName (text.getFullPathName());
    r.dialog().pressDefault();
    EXPECT_EQ (r.noticeText(), "'notes.kavropreset' is not a KAVRO Delay preset (it does not begin with [KAVRO Delay preset])");
    EXPECT_EQ (r.actions.refresh().presets.size(), 1u);

    outside.deleteRecursively();
    pumpMessages();
}

// The menu lists the user presets after the factory ones, a folder as a submenu, and
// carries out the commands; the arrows walk on from the factory presets into them.
TEST (PresetBar, UserPresetsInTheMenuAndTheWalk)
{
    Rig r;
    ASSERT_TRUE (presets::savePreset (r.root, { "Top", "", 1, { { "mix", 11.0f } } }, false).ok());
    ASSERT_TRUE (presets::savePreset (r.root, { "Deep", "Dubs", 1, { { "mix", 12.0f } } }, false).ok());
    auto& bar = *r.e->presetBar;

    const auto menu = bar.buildMenu();
    juce::StringArray user;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID >= presets::PresetBar::kUserItems && it.getItem().itemID < presets::PresetBar::save)
            user.add (it.getItem().text);
    EXPECT_EQ (user.joinIntoString ("|"), "Top|Deep");

    r.p.bank.load (16);
    pressAt (bar, (float) bar.getWidth() - 5, 19.0f);
    EXPECT_EQ (r.bar(), "USER | TOP");
    EXPECT_FLOAT_EQ (r.p.raw (pMix), 11.0f);
    pressAt (bar, (float) bar.getWidth() - 5, 19.0f);
    EXPECT_EQ (r.bar(), "USER / DUBS | DEEP");
    pressAt (bar, (float) bar.getWidth() - 5, 19.0f);
    EXPECT_EQ (r.bar(), "START | DEFAULT"); // round to the first factory preset
    pressAt (bar, 5.0f, 19.0f);
    EXPECT_EQ (r.bar(), "USER / DUBS | DEEP");

    bar.choose (presets::PresetBar::openFolder);
    EXPECT_EQ (r.noticeText(), "Cannot open a file manager; the presets are in " + r.root.getFullPathName());
    bool opened = false;
    r.actions.openInFileManager = [&] (const juce::File& f) { return opened = f == r.root; };
    bar.choose (presets::PresetBar::openFolder);
    EXPECT_TRUE (opened);
}

// A knob dragged and a value typed are one step each; the keys and the plates undo,
// redo, switch and copy.
TEST (Editor, UndoKeysAndSlotPlates)
{
    Rig r;
    auto& slider = r.e->feedbackKnob.slider;
    const auto at = [&slider] (float dy, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const juce::Point<float> pos (slider.getWidth() * 0.5f, slider.getHeight() * 0.5f + dy);
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0, 0, 0, 0, &slider,
                                 &slider, now, { slider.getWidth() * 0.5f, slider.getHeight() * 0.5f }, now, 1, dy != 0.0f);
    };
    slider.mouseDown (at (0));
    for (float dy = -5; dy >= -60; dy -= 5)
        slider.mouseDrag (at (dy));
    slider.mouseUp (at (-60, {}));
    const float dragged = r.p.raw (pFeedback);
    EXPECT_GT (dragged, 45.0f);

    juce::Label* box = nullptr;
    for (auto* c : r.e->mixKnob.slider.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            box = l;
    ASSERT_NE (box, nullptr);
    box->setText ("64", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (r.p.raw (pMix), 64.0f);

    const auto key = [&r] (int code, juce::ModifierKeys mods) { return r.e->keyPressed (juce::KeyPress (code, mods, 0)); };
    const auto ctrl = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier;
    EXPECT_TRUE (key ('z', ctrl));
    EXPECT_FLOAT_EQ (r.p.raw (pMix), 30.0f);
    EXPECT_FLOAT_EQ (r.p.raw (pFeedback), dragged);
    EXPECT_TRUE (key ('z', ctrl));
    EXPECT_FLOAT_EQ (r.p.raw (pFeedback), 40.0f); // the whole drag at once
    EXPECT_TRUE (key ('z', ctrl | shift));
    EXPECT_FLOAT_EQ (r.p.raw (pFeedback), dragged);
    EXPECT_TRUE (key ('y', ctrl));
    EXPECT_FLOAT_EQ (r.p.raw (pMix), 64.0f);
    EXPECT_FALSE (key ('z', {}));  // a plain Z is the host's
    EXPECT_FALSE (key ('t', ctrl));

    // The plates, as clicks arrive.
    auto& plates = r.e->abUndoBar;
    const auto click = [] (juce::Button& b) { b.triggerClick(); pumpMessages(); };
    EXPECT_TRUE (plates.a.lit);
    click (plates.b);
    EXPECT_TRUE (plates.b.lit);
    EXPECT_FALSE (plates.a.lit);
    EXPECT_EQ (plates.copy.getButtonText(), juce::String::fromUTF8 ("B→A"));
    gesture (r.p, pMix, 10);
    click (plates.a);
    EXPECT_FLOAT_EQ (r.p.raw (pMix), 64.0f);
    click (plates.copy); // A into B
    click (plates.b);
    EXPECT_FLOAT_EQ (r.p.raw (pMix), 64.0f);
    click (plates.undo);
    click (plates.undo);
    EXPECT_TRUE (plates.a.lit);
    click (plates.undo); // the switch to A: B as it was left
    EXPECT_FLOAT_EQ (r.p.raw (pMix), 10.0f);
    EXPECT_TRUE (plates.b.lit);
    click (plates.undo); // B's own edit
    EXPECT_FLOAT_EQ (r.p.raw (pMix), 64.0f);
    click (plates.redo);
    EXPECT_FLOAT_EQ (r.p.raw (pMix), 10.0f);
    EXPECT_TRUE (plates.b.lit);
}

// Keys typed on screen reach the undo through the window once the panel has been
// clicked, also where the host's window, not the editor, holds the keyboard.
TEST (Editor, UndoKeysArriveThroughTheWindow)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    Rig r;
    juce::Component host; // a host's window around the editor
    host.setSize (r.e->getWidth(), r.e->getHeight());
    host.addAndMakeVisible (*r.e);
    host.addToDesktop (0);
    host.setVisible (true);
    host.setWantsKeyboardFocus (true);
    host.grabKeyboardFocus();
    auto* peer = host.getPeer();
    ASSERT_NE (peer, nullptr);

    gesture (r.p, pFeedback, 70);
    const auto ctrlZ = juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0);
    EXPECT_FALSE (peer->handleKeyPress (ctrlZ)); // the host's until the panel is clicked
    EXPECT_FLOAT_EQ (r.p.raw (pFeedback), 70.0f);

    const auto t = juce::Time::currentTimeMillis();
    const juce::Point<float> background (454.0f, 200.0f); // between the TIME and TONE plates
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, background, juce::ModifierKeys::leftButtonModifier,
                            1.0f, 0.0f, t);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, background, {}, 1.0f, 0.0f, t + 20);
    EXPECT_TRUE (peer->handleKeyPress (ctrlZ));
    EXPECT_FLOAT_EQ (r.p.raw (pFeedback), 40.0f);
    host.removeChildComponent (r.e.get());
}

// Pixels: the playing slot's plate is lit in the echo colour, an undo that can act is
// drawn brighter than one that cannot, and a dialog is in the panel's colours.
TEST (Editor, SlotPlatesAndDialogsDrawInThePanelLook)
{
    Rig r;
    const auto litPixels = [] (juce::Component& c)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 2.0f);
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto px = image.getPixelAt (x, y);
                n += px.getRed() > 200 && px.getGreen() > 140 && px.getBlue() < 110 ? 1 : 0; // echo amber
            }
        return n;
    };
    const auto brightest = [] (juce::Component& c)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 2.0f);
        float b = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                b = std::max (b, image.getPixelAt (x, y).getPerceivedBrightness());
        return b;
    };
    auto& plates = r.e->abUndoBar;
    EXPECT_GT (litPixels (plates.a), 20);
    EXPECT_EQ (litPixels (plates.b), 0);
    const float idleUndo = brightest (plates.undo);
    r.p.history.perform ([&r] { r.p.ab.switchTo (1); });
    plates.refresh();
    EXPECT_EQ (litPixels (plates.a), 0);
    EXPECT_GT (litPixels (plates.b), 20);
    EXPECT_GT (brightest (plates.undo), idleUndo + 0.15f);

    // The dialogs: a name to enter, and the file browser.
    for (auto open : { &PresetActions::saveAs, &PresetActions::exportFile })
    {
        (r.actions.*open)();
        auto& d = r.dialog();
        const auto image = r.e->panel.createComponentSnapshot (r.e->panel.getLocalBounds(), true, 1.0f);
        int box = 0, stock = 0;
        const auto near = [] (juce::Colour c, juce::uint32 argb)
        {
            const juce::Colour w (argb);
            return std::abs (c.getRed() - w.getRed()) <= 6 && std::abs (c.getGreen() - w.getGreen()) <= 6
                && std::abs (c.getBlue() - w.getBlue()) <= 6;
        };
        const auto area = d.boxBounds();
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                box += near (c, 0xff1a1a1b) ? 1 : 0;
                // The framework's own widget colours: blue-grey fills and the blue highlight.
                stock += near (c, 0xff323e44) || near (c, 0xff263238) || near (c, 0xff42a2c8) ? 1 : 0;
            }
        EXPECT_GT (box, 20000) << d.getTitle();
        EXPECT_EQ (stock, 0) << d.getTitle();
        d.pressCancel();
    }
    pumpMessages();
}
