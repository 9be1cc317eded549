// The editor used as a person uses it, in real windows on a display with a window
// manager (desktop_suite.sh provides the display, openbox and a JACK dummy server):
// the LV2 in jalv.gtk3, the Standalone on JACK, and the VST3 in a host window of our
// own (kavro_vst3_window, which keeps its opening size as its minimum, as Ardour 7
// does). Input comes from the X server's XTest extension, so the programs get what a
// mouse and a keyboard would send; what they show is read back from the screen.
//
// Each host runs the same table of rows (rows()): an interaction and what must follow
// from it, on the screen and in the host's own values. New interactions are new rows.
#include "Desktop.h"
#include "ParameterText.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using desktop::Rect;
using desktop::Rgb;
using desktop::Screen;
using desktop::Shot;

namespace
{
constexpr int kPanelWidth = 1112, kPanelHeight = 560;
const Rgb kSurround { 0x0f, 0x1e, 0x17 }; // the editor's colour around a panel of another shape
const Rgb kPopupPlate { 0x1a, 0x1a, 0x1b }; // what the panel's look lays under menus and tooltips
constexpr const char* kLv2Uri = "https://kavro.audio/plugins/delay";

std::string env (const char* name, const char* otherwise = "")
{
    const char* v = std::getenv (name);
    return v != nullptr ? v : otherwise;
}

std::string workFolder (const std::string& name)
{
    const auto folder = env ("KAVRO_DESKTOP_WORK", "/tmp") + "/" + name;
    desktop::runCommand ({ "rm", "-rf", folder });
    desktop::runCommand ({ "mkdir", "-p", folder + "/home" });
    return folder;
}

float plainOf (ParamIndex p, float normalised)
{
    const auto& info = kParams[(size_t) p];
    switch (info.kind)
    {
        case ParamKind::choice: return std::round (normalised * (float) (info.numChoices - 1));
        case ParamKind::toggle: return normalised > 0.5f ? 1.0f : 0.0f;
        case ParamKind::real: break;
    }
    return juce::NormalisableRange<float> (info.start, info.end, info.interval, info.skew).convertFrom0to1 (normalised);
}

// ---- One host with the editor open.

struct Host
{
    virtual ~Host() = default;
    std::string name;
    std::string work;
    Screen& screen;
    unsigned long top = 0; // the host's top-level window

    Host (const std::string& n, Screen& s) : name (n), work (workFolder (n)), screen (s) {}

    // Where the editor's window (or area) is on the screen now.
    virtual std::optional<Rect> editor() = 0;
    // The window the editor takes the keyboard in: the plug-in's own inside a host's.
    unsigned long editorWindow() const { return screen.innermostOf (top); }
    // The host's value of a parameter, in its own units, when the host can tell now;
    // hosts without values of their own (the Standalone) tell none.
    virtual bool hasValues() const { return true; }
    virtual std::optional<float> hostValue (ParamIndex) { return std::nullopt; }
    // Whether the host tells its values only in a state it saves (jalv), which takes a
    // while: rows note what they expect, and a saved state checks it (checkHost).
    virtual bool valuesInSavedState() const { return false; }
    virtual std::map<ParamIndex, float> valuesSavedByHost() { return {}; }
    // Parameters that were inside a gesture whenever they changed (hosts that see gestures).
    virtual std::optional<bool> changedOnlyInGestures (ParamIndex) { return std::nullopt; }

    // The editor's area rescaled to the panel: where a panel point is on screen.
    struct Panel
    {
        Rect area;
        float zoom = 1.0f;
        int x0 = 0, y0 = 0;
        juce::Point<int> at (float px, float py) const
        {
            return { x0 + juce::roundToInt (px * zoom), y0 + juce::roundToInt (py * zoom) };
        }
        Rect box (float px, float py, float pw, float ph) const
        {
            const auto a = at (px, py);
            return { a.x, a.y, juce::roundToInt (pw * zoom), juce::roundToInt (ph * zoom) };
        }
        Rect box (const Rect& r) const { return box ((float) r.x, (float) r.y, (float) r.w, (float) r.h); }
    };

    Panel panel()
    {
        Panel p;
        p.area = *editor();
        p.zoom = juce::jlimit (0.75f, 2.0f, std::min ((float) p.area.w / kPanelWidth, (float) p.area.h / kPanelHeight));
        p.x0 = p.area.x + std::max (0, (int) std::floor (0.5f * ((float) p.area.w - kPanelWidth * p.zoom)));
        p.y0 = p.area.y + std::max (0, (int) std::floor (0.5f * ((float) p.area.h - kPanelHeight * p.zoom)));
        return p;
    }

    // Waits until the editor is shown at the given width (in pixels, give or take
    // rounding) and its picture has settled.
    bool waitForEditorWidth (int width, double seconds = 6.0)
    {
        return screen.waitUntil ([&] { auto e = editor(); return e && std::abs (e->w - width) <= 2; }, seconds);
    }

    struct Expected
    {
        ParamIndex param;
        std::string what;
        std::function<bool (float)> ok;
    };
    std::vector<Expected> noted; // for hosts that tell in a saved state, until it is saved

    // The private data folder the host's programs keep their user presets in.
    std::string presetsFolder() const { return work + "/data/kavro-delay/presets"; }
    std::map<std::string, std::string> environment() const
    {
        return { { "HOME", work + "/home" }, { "XDG_DATA_HOME", work + "/data" } };
    }
};

// ---- The rows: each interaction and what must follow.

struct Row
{
    const char* what;
    std::function<void (Host&)> run;
};

// Places on the panel (1112 x 560 panel coordinates), read from an editor built here
// from the same code, so the rows follow the layout wherever it moves.
struct Place
{
    float x, y;
};

struct Places
{
    Place digital, modeRow, headerBackground, sync;
    Place feedbackKnob, mixKnob, widthKnob, highPassKnob, diffuseKnob; // the rings' centres
    Place widthReadout, timeReadout, modReadout;             // the readouts' centres
    Place presetBar, plateA, plateB, status;                 // the header's (centres)
    Rect modeSelector, abCluster, statusWindow;
};

const Places& places()
{
    static const Places all = [] {
        const juce::ScopedJuceInitialiser_GUI juce;
        DelayProcessor processor;
        processor.apvts.getParameter (paramId (pSync))->setValueNotifyingHost (0.0f); // the time in ms shown
        DelayEditor editor (processor);
        auto& panel = editor.panel;
        const auto centreOf = [&] (juce::Component& c) {
            const auto r = panel.getLocalArea (&c, c.getLocalBounds()).toFloat();
            return Place { r.getCentreX(), r.getCentreY() };
        };
        const auto ring = [&] (ui::Knob& k) {
            auto& s = k.slider;
            const auto area = s.getLookAndFeel().getSliderLayout (s).sliderBounds.toFloat();
            const auto r = panel.getLocalArea (&s, area);
            return Place { r.getCentreX(), r.getCentreY() };
        };
        const auto readout = [&] (ui::Knob& k) {
            for (auto* child : k.slider.getChildren())
                if (dynamic_cast<juce::Label*> (child) != nullptr)
                    return centreOf (*child);
            return Place { 0, 0 };
        };
        const auto boxOf = [&] (juce::Component& c) {
            const auto r = panel.getLocalArea (&c, c.getLocalBounds());
            return Rect { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
        };
        Places p;
        p.modeSelector = boxOf (editor.modeSelector);
        const auto& mode = p.modeSelector;
        p.digital = { (float) mode.x + mode.w / 10.0f, (float) mode.y + mode.h / 2.0f };
        p.headerBackground = { 250, 60 };
        EXPECT_EQ (panel.getComponentAt (250, 60), &panel) << "the panel's background at (250, 60)";
        p.sync = centreOf (editor.syncButton);
        p.feedbackKnob = ring (editor.feedbackKnob);
        p.mixKnob = ring (editor.mixKnob);
        p.widthKnob = ring (editor.widthKnob);
        p.highPassKnob = ring (editor.hpfKnob);
        p.diffuseKnob = ring (editor.diffuseKnob);
        p.presetBar = centreOf (*editor.presetBar);
        p.plateA = centreOf (editor.abUndoBar.a);
        p.plateB = centreOf (editor.abUndoBar.b);
        p.status = centreOf (editor.tapArea);
        p.abCluster = boxOf (editor.abUndoBar);
        p.statusWindow = boxOf (editor.tapArea);
        p.widthReadout = readout (editor.widthKnob);
        p.timeReadout = readout (editor.timeMsKnob);
        p.modReadout = readout (editor.modKnob);
        return p;
    }();
    return all;
}

constexpr float kKnobBox = 90; // a knob's ring and pointer, around its centre

Rect around (const Host::Panel& p, Place c, float size)
{
    return p.box (c.x - size / 2, c.y - size / 2, size, size);
}

// Checks the host's value of a parameter now or, for hosts that tell it only in a
// saved state, notes it for the next checkHost (at the latest when the row ends).
void expectHost (Host& h, ParamIndex p, const std::string& what, std::function<bool (float)> ok)
{
    if (! h.hasValues())
        return;
    if (h.valuesInSavedState())
    {
        h.noted.push_back ({ p, what, std::move (ok) });
        return;
    }
    std::optional<float> v;
    const bool reached = h.screen.waitUntil ([&] { v = h.hostValue (p); return v && ok (*v); }, 3.0);
    EXPECT_TRUE (reached) << h.name << ": the host's " << kParams[(size_t) p].id << " is "
                          << (v ? std::to_string (*v) : std::string ("not told")) << ", expected " << what;
    if (auto inside = h.changedOnlyInGestures (p))
        EXPECT_TRUE (*inside) << h.name << ": " << kParams[(size_t) p].id << " changed outside a gesture";
}

// Has a host that tells its values in a saved state save one, and checks what the row
// noted; a row calls it where a later action will change a value it noted.
void checkHost (Host& h)
{
    if (h.noted.empty())
        return;
    const auto saved = h.valuesSavedByHost();
    EXPECT_FALSE (saved.empty()) << h.name << ": the host saved no state";
    for (auto& e : h.noted)
        if (const auto it = saved.find (e.param); it != saved.end())
            EXPECT_TRUE (e.ok (it->second)) << h.name << " holds " << kParams[(size_t) e.param].id << " = " << it->second
                                            << ", expected " << e.what;
        else if (! saved.empty())
            ADD_FAILURE() << h.name << ": no " << kParams[(size_t) e.param].id << " in the host's saved state";
    h.noted.clear();
}

// The host's value after an action, for rows that compare two; none where the host
// tells none (the Standalone).
std::optional<float> hostValueAfter (Host& h, ParamIndex p, const std::string& what, std::function<bool (float)> ok)
{
    auto seen = std::make_shared<std::optional<float>>();
    expectHost (h, p, what, [seen, ok] (float v) { *seen = v; return ok (v); });
    checkHost (h);
    return *seen;
}

// Does something to a region of the editor and waits for it to be drawn anew.
Shot changeAndWait (Host& h, Rect region, const std::function<void()>& act, const std::string& what)
{
    const auto before = h.screen.settled (region);
    act();
    const bool redrawn = h.screen.waitUntil ([&] { return h.screen.grab (region).differingShare (before) > 0.002; }, 3.0);
    EXPECT_TRUE (redrawn) << h.name << ": nothing was drawn anew after " << what;
    if (! redrawn)
        h.screen.grab (*h.editor()).savePng (h.work + "/not-redrawn.png");
    return h.screen.settled (region);
}

// The lines of text in a popup menu, top to bottom: [first row, last row] each, the
// leftmost bright pixel of each (a tick stands left of its entry's text), and whether
// it is a section header (the look letters those in copper, entries in pale ink).
struct MenuLine
{
    int top, bottom, left;
    bool header = false;
    int middle() const { return (top + bottom) / 2; }
};

std::vector<MenuLine> menuLines (const Shot& menu)
{
    std::vector<MenuLine> lines;
    bool inLine = false;
    for (int y = menu.area.y + 2; y < menu.area.bottom() - 2; ++y)
    {
        int left = -1, warmth = -255;
        for (int x = menu.area.x + 2; x < menu.area.right() - 2; ++x)
            if (const auto c = menu.at (x, y); c.r + c.g + c.b > 330)
            {
                left = left < 0 ? x : left;
                warmth = std::max (warmth, c.r - c.b);
            }
        if (left >= 0 && ! inLine)
            lines.push_back ({ y, y, left });
        if (left >= 0)
        {
            lines.back().bottom = y;
            lines.back().left = std::min (lines.back().left, left);
            lines.back().header = lines.back().header || warmth > 70; // copper's red is ~100 over its blue, the ink's ~40
        }
        inLine = left >= 0;
    }
    return lines;
}

// Points at a menu entry and clicks it once the menu has drawn it highlighted. JUCE's
// menus take no click in the first 250 ms after they open (a click that opened one
// must not pick an entry), so it waits for that too.
void pickMenuEntry (Screen& screen, Rect menu, int y, desktop::Clock::time_point opened = {})
{
    const Rect entry { menu.x + 4, y - 3, menu.w - 8, 7 };
    const auto before = screen.grab (entry);
    screen.moveTo (menu.x + menu.w / 2, y);
    screen.waitUntil ([&] { return screen.grab (entry).differingShare (before) > 0.05; }, 2.0);
    screen.waitUntil ([&] { return desktop::Clock::now() - opened > std::chrono::milliseconds (300); }, 1.0);
    screen.press (1);
    screen.release (1);
}

// A menu a click opened: its window, where it is and when it opened; for the editor's
// menus, also how it looks once drawn and its lines of text.
struct OpenMenu
{
    unsigned long window = 0;
    Rect area;
    desktop::Clock::time_point opened;
    Shot shot;
    std::vector<MenuLine> lines;
};

std::optional<OpenMenu> openMenu (Screen& screen, const std::function<void()>& click)
{
    const auto before = screen.popups();
    click();
    OpenMenu menu;
    screen.waitUntil ([&] {
        for (auto w : screen.popups())
            if (std::find (before.begin(), before.end(), w) == before.end())
                if (const auto place = screen.placeOf (w))
                    menu = { w, *place };
        return menu.window != 0;
    }, 3.0);
    menu.opened = desktop::Clock::now();
    return menu.window != 0 ? std::optional<OpenMenu> (menu) : std::nullopt;
}

std::optional<OpenMenu> openEditorMenu (Host& h, const std::function<void()>& click, const std::string& what)
{
    auto menu = openMenu (h.screen, click);
    if (! menu)
    {
        ADD_FAILURE() << h.name << ": no menu window after " << what;
        return std::nullopt;
    }
    // Mapped is not yet drawn: the menu is there when its lines are, and they have settled.
    h.screen.waitUntil ([&] { return ! menuLines (h.screen.grab (menu->area)).empty(); }, 3.0);
    menu->shot = h.screen.settled (menu->area);
    menu->lines = menuLines (menu->shot);
    return menu;
}

void pick (Screen& screen, const OpenMenu& menu, const MenuLine& line)
{
    pickMenuEntry (screen, menu.area, line.middle(), menu.opened);
    screen.waitUntil ([&] { return ! screen.placeOf (menu.window); }, 2.0);
}

void closeMenu (Screen& screen, const OpenMenu& menu)
{
    screen.key ("Escape");
    screen.waitUntil ([&] { return ! screen.placeOf (menu.window); }, 2.0);
}

// Opens the size menu on the panel's background: its header and six entries (75 ... 200 %).
std::optional<OpenMenu> openSizeMenu (Host& h)
{
    const auto p = h.panel().at (places().headerBackground.x, places().headerBackground.y);
    auto menu = openEditorMenu (h, [&] { h.screen.click (p.x, p.y, 3); }, "a right click on the panel's background");
    if (menu && menu->lines.size() != 7)
    {
        menu->shot.savePng (h.work + "/size-menu.png");
        ADD_FAILURE() << h.name << ": the size menu shows " << menu->lines.size() << " lines of text, not a header and six entries";
        return std::nullopt;
    }
    return menu;
}

// The entry the menu ticks (75 ... 200), or 0: the one whose text starts furthest left.
int tickedEntry (const std::vector<MenuLine>& lines)
{
    int leftmost = 1 << 30, ticked = 0, others = 1 << 30;
    for (int i = 1; i < 7; ++i)
        if (lines[(size_t) i].left < leftmost)
        {
            others = std::min (others, leftmost);
            leftmost = lines[(size_t) i].left;
            ticked = 50 + 25 * i;
        }
        else
            others = std::min (others, lines[(size_t) i].left);
    return others - leftmost > 4 ? ticked : 0;
}

// A click on a knob's readout opens it for typing (it is drawn anew as a text field);
// the text and Return then set the value.
void typeIntoReadout (Host& h, Place readout, const std::string& text, const std::string& knob)
{
    const auto p = h.panel();
    const auto r = p.at (readout.x, readout.y);
    const auto area = around (p, readout, 60);
    changeAndWait (h, area, [&] { h.screen.click (r.x, r.y); }, "a click on " + knob + "'s readout");
    changeAndWait (h, area, [&] {
        h.screen.type (text);
        h.screen.key ("Return");
    }, "typing " + text + " into " + knob + "'s readout");
}

void chooseSize (Host& h, int percent)
{
    auto menu = openSizeMenu (h);
    ASSERT_TRUE (menu) << h.name << ": no size menu (a header and six entries) after a right click on the panel";
    pick (h.screen, *menu, menu->lines[(size_t) (percent - 50) / 25]);
    // The size taken, and kept: a host that refuses puts the editor back at once.
    const auto there = [&] { return std::abs (h.panel().zoom * 100.0f - (float) percent) < 0.5f; };
    const auto before = h.screen.grab ({ 0, 0, 1920, 1080 });
    h.screen.waitUntil (there, 6.0);
    h.screen.settled (*h.screen.placeOf (h.top));
    if (! there())
    {
        before.savePng (h.work + "/size-menu-open.png");
        h.screen.grab ({ 0, 0, 1920, 1080 }).savePng (h.work + "/size-menu-after.png");
    }
    EXPECT_TRUE (there()) << h.name << ": choosing " << percent << " % gives the panel at " << h.panel().zoom * 100.0f
                          << " % (editor " << h.editor()->w << " x " << h.editor()->h << ")";
}

// The host's window resized so that the editor gets this size.
void resizeHostFor (Host& h, int width, int height)
{
    const auto outer = *h.screen.placeOf (h.top), inner = *h.editor();
    h.screen.resize (h.top, width + outer.w - inner.w, height + outer.h - inner.h);
}

// The whole editor is painted: no unpainted (black) pixels, and a panel of another
// shape than the editor's sits centred on the surround colour.
// Whether a shot of the editor is all painted: no part left black (never painted) or
// white (the host's background where a larger size is not painted yet).
bool allPainted (const Shot& s) { return s.blackestCell() < 0.9 && s.whitestCell() < 0.5; }

// Waits until the editor is painted all over at its present size, then until it is quiet.
Shot paintedEditor (Host& h, double seconds = 5.0)
{
    h.screen.waitUntil ([&] { auto e = h.editor(); return e && allPainted (h.screen.grab (*e)); }, seconds);
    return h.screen.settled (*h.editor());
}

void expectFullyPainted (Host& h, const std::string& when)
{
    const auto p = h.panel();
    h.screen.waitUntil ([&] { return allPainted (h.screen.grab (p.area)); }, 5.0);
    const auto shot = h.screen.settled (p.area);
    EXPECT_LT (shot.blackestCell(), 0.9) << h.name << ": an unpainted (black) part in the editor " << when;
    EXPECT_LT (shot.whitestCell(), 0.5) << h.name << ": a part of the editor left unpainted (the host's white) " << when;
    const int marginX = p.x0 - p.area.x, marginY = p.y0 - p.area.y;
    if (marginX > 4)
        for (auto x : { p.area.x + 1, p.area.right() - 2 })
            EXPECT_GT (h.screen.grab ({ x, p.area.y, 1, p.area.h }).shareNear (kSurround, 6), 0.98)
                << h.name << ": the editor's side beside the panel is not the surround colour " << when;
    if (marginY > 4)
        for (auto y : { p.area.y + 1, p.area.bottom() - 2 })
            EXPECT_GT (h.screen.grab ({ p.area.x, y, p.area.w, 1 }).shareNear (kSurround, 6), 0.98)
                << h.name << ": the editor's edge beside the panel is not the surround colour " << when;
    shot.savePng (h.work + "/" + when + ".png");
}


// ---- What the hands do on the panel.

juce::Point<int> at (const Host::Panel& p, Place c) { return p.at (c.x, c.y); }

std::function<bool (float)> near (float wanted, float tolerance = 0.01f)
{
    return [=] (float v) { return std::abs (v - wanted) <= tolerance; };
}

float defaultOf (ParamIndex p) { return kParams[(size_t) p].defaultValue; }

// Keys typed before the editor's window has the input focus would go to the host.
void waitForTheKeyboard (Host& h)
{
    EXPECT_TRUE (h.screen.waitUntil ([&] { return h.screen.focusIsWithin (h.editorWindow()); }, 3.0))
        << h.name << ": the editor's window does not have the keyboard";
}

// A click on the panel's background gives the editor the keyboard (for its own keys).
void giveEditorTheKeyboard (Host& h)
{
    const auto c = at (h.panel(), places().headerBackground);
    h.screen.click (c.x, c.y);
    waitForTheKeyboard (h);
}

// A double click puts a knob at its default; a drag that follows starts 12 pixels
// aside, so that JUCE does not count its press as a third click (which resets too).
void resetKnob (Host& h, Place knob)
{
    const auto c = at (h.panel(), knob);
    h.screen.doubleClick (c.x, c.y);
    h.screen.settled (around (h.panel(), knob, kKnobBox));
}

void dragKnobUp (Host& h, Place knob, int pixels, bool shift, const std::string& what)
{
    const auto p = h.panel();
    const auto c = at (p, knob);
    if (shift)
        h.screen.hold ("Shift_L", true);
    changeAndWait (h, around (p, knob, kKnobBox), [&] { h.screen.drag (c.x - 12, c.y, c.x - 12, c.y - pixels); }, what);
    if (shift)
        h.screen.hold ("Shift_L", false);
}

// A shortcut with Ctrl (and Shift), held until the editor has drawn its effect.
void shortcut (Host& h, Rect effect, const std::string& key, bool shift, const std::string& what)
{
    h.screen.hold ("Control_L", true);
    if (shift)
        h.screen.hold ("Shift_L", true);
    changeAndWait (h, effect, [&] { h.screen.key (key); }, what);
    if (shift)
        h.screen.hold ("Shift_L", false);
    h.screen.hold ("Control_L", false);
}

const std::vector<presets::Preset>& factory()
{
    static const auto bank = presets::factoryPresets();
    return bank;
}

// A preset's value of a parameter: its own, or the default it takes at the load.
float presetValue (const presets::Preset& preset, ParamIndex p)
{
    for (auto& v : preset.values)
        if (v.id == paramId (p))
            return v.value;
    return defaultOf (p);
}

bool presetSets (const presets::Preset& preset, ParamIndex p)
{
    return std::any_of (preset.values.begin(), preset.values.end(), [p] (auto& v) { return v.id == paramId (p); });
}

// The factory preset that sets nothing of its own: every parameter at its default.
int defaultsPreset()
{
    const auto& bank = factory();
    return (int) (std::find_if (bank.begin(), bank.end(), [] (auto& preset) { return preset.values.empty(); }) - bank.begin());
}

std::optional<OpenMenu> openPresetMenu (Host& h)
{
    const auto bar = at (h.panel(), places().presetBar);
    return openEditorMenu (h, [&] { h.screen.click (bar.x, bar.y); }, "a click on the preset bar");
}

// Chooses a factory preset from the preset bar's menu: after the commands, each
// category under a section header, the presets in the bank's order.
void chooseFactoryPreset (Host& h, int index)
{
    auto menu = openPresetMenu (h);
    ASSERT_TRUE (menu);
    std::vector<MenuLine> entries;
    bool inBank = false;
    for (auto& line : menu->lines)
    {
        inBank = inBank || line.header;
        if (inBank && ! line.header)
            entries.push_back (line);
    }
    if ((int) entries.size() <= index)
    {
        menu->shot.savePng (h.work + "/preset-menu.png");
        closeMenu (h.screen, *menu);
        FAIL() << h.name << ": the preset menu shows " << entries.size() << " entries under its headers, not the "
               << factory().size() << " factory presets and the user's";
    }
    pick (h.screen, *menu, entries[(size_t) index]);
    h.screen.settled (h.panel().box (places().statusWindow)); // the status window shows the preset's time
}

// Taps four times at a steady interval; returns when the last tap was.
desktop::Clock::time_point tapFourTimes (const std::function<void()>& tap, int intervalMs)
{
    auto next = desktop::Clock::now();
    for (int i = 0; i < 4; ++i, next += std::chrono::milliseconds (intervalMs))
    {
        std::this_thread::sleep_until (next); // the rhythm itself, not a wait for the screen
        tap();
    }
    return next - std::chrono::milliseconds (intervalMs);
}

std::vector<Row> rows()
{
    return {
        { "a click selects a mode", [] (Host& h) {
             const auto p = h.panel();
             changeAndWait (h, p.box (places().modeSelector),
                            [&] { auto c = p.at (places().digital.x, places().digital.y); h.screen.click (c.x, c.y); },
                            "a click on DIGITAL");
             expectHost (h, pMode, "0 (Digital)", [] (float v) { return v == 0.0f; });
         } },
        { "a drag turns a knob", [] (Host& h) {
             const auto p = h.panel();
             const auto c = p.at (places().feedbackKnob.x, places().feedbackKnob.y);
             changeAndWait (h, around (p, places().feedbackKnob, kKnobBox), [&] { h.screen.drag (c.x, c.y, c.x, c.y - 60); },
                            "a drag up on FEEDBACK");
             expectHost (h, pFeedback, "above 40 %", [] (float v) { return v > 41.0f; });
         } },
        { "the wheel turns a knob", [] (Host& h) {
             const auto p = h.panel();
             const auto c = p.at (places().mixKnob.x, places().mixKnob.y);
             changeAndWait (h, around (p, places().mixKnob, kKnobBox), [&] { h.screen.wheel (c.x, c.y, 3); }, "the wheel over MIX");
             expectHost (h, pMix, "above 30 %", [] (float v) { return v > 30.5f; });
         } },
        { "a double click puts a knob back to its default", [] (Host& h) {
             const auto p = h.panel();
             const auto c = p.at (places().mixKnob.x, places().mixKnob.y);
             changeAndWait (h, around (p, places().mixKnob, kKnobBox), [&] { h.screen.doubleClick (c.x, c.y); }, "a double click on MIX");
             expectHost (h, pMix, "30 %", [] (float v) { return std::abs (v - 30.0f) < 0.01f; });
         } },
        { "a value typed into a readout", [] (Host& h) {
             typeIntoReadout (h, places().widthReadout, "55", "WIDTH");
             expectHost (h, pWidth, "55 %", [] (float v) { return std::abs (v - 55.0f) < 0.01f; });
         } },
        { "the size menu gives 75 %", [] (Host& h) {
             chooseSize (h, 75);
             expectFullyPainted (h, "at-75");
         } },
        { "the host's window grows to another shape", [] (Host& h) {
             // 140 % of the height, wider than the panel. The editor fills the window, or the
             // host keeps the editor's proportions itself (in one side or the other).
             resizeHostFor (h, 1800, 784);
             EXPECT_TRUE (h.screen.waitUntil ([&] {
                 auto e = h.editor();
                 return e && (std::abs (e->h - 784) <= 2 || std::abs (e->w - 1800) <= 2) && h.panel().zoom > 1.39f;
             }, 6.0)) << h.name << ": the editor is " << h.editor()->w << " x " << h.editor()->h << " in a host window for 1800 x 784";
             expectFullyPainted (h, "wide");
             // A size between the menu's entries ticks the nearest one.
             const float shown = h.panel().zoom * 100.0f;
             int nearest = 75;
             for (int entry = 100; entry <= 200; entry += 25)
                 nearest = std::abs (shown - (float) entry) < std::abs (shown - (float) nearest) ? entry : nearest;
             auto menu = openSizeMenu (h);
             ASSERT_TRUE (menu) << h.name << ": no size menu";
             EXPECT_EQ (tickedEntry (menu->lines), nearest) << h.name << ": at " << shown << " % the menu ticks the nearest entry";
             closeMenu (h.screen, *menu);
         } },
        { "the host's window shrinks to 75 %", [] (Host& h) {
             resizeHostFor (h, 834, 420);
             EXPECT_TRUE (h.screen.waitUntil ([&] { return std::abs (h.panel().zoom - 0.75f) < 0.005f; }, 6.0))
                 << h.name << ": the host's window does not shrink to 75 % (the panel is at " << h.panel().zoom * 100 << " %)";
             expectFullyPainted (h, "shrunk");
             if (auto least = h.screen.minimumSizeOf (h.top))
                 EXPECT_LE (least->first, 834 + h.screen.placeOf (h.top)->w - h.editor()->w)
                     << h.name << ": the host's minimum is above 75 %";
         } },
        { "minimised and restored, it is painted at once", [] (Host& h) {
             resizeHostFor (h, kPanelWidth, kPanelHeight);
             h.screen.waitUntil ([&] { return std::abs (h.panel().zoom - 1.0f) < 0.005f; }, 6.0);
             const auto before = paintedEditor (h);
             h.screen.minimise (h.top);
             h.screen.waitUntil ([&] { return ! h.screen.placeOf (h.top); }, 3.0);
             h.screen.restore (h.top);
             const auto restored = desktop::Clock::now();
             const auto now = [&] { auto e = h.editor(); return e ? h.screen.grab (*e) : Shot {}; };
             const bool painted = h.screen.waitUntil ([&] { return now().differingShare (before) < 0.01; }, 3.0);
             const auto ms = std::chrono::duration<double, std::milli> (desktop::Clock::now() - restored).count();
             EXPECT_TRUE (painted) << h.name << ": not painted as before 3 s after being restored";
             if (! painted)
                 before.savePng (h.work + "/before-minimised.png");
             std::cout << "[ " << h.name << " ] painted " << ms << " ms after being restored" << std::endl;
             now().savePng (h.work + "/restored.png");
         } },
        { "hovering shows a tooltip", [] (Host& h) {
             // The tooltip is drawn on the panel, below the pointer, on its own dark colour.
             const auto p = h.panel();
             const auto c = p.at (places().highPassKnob.x, places().highPassKnob.y);
             const Rect below { c.x - 60, c.y + 4, 500, 40 };
             const double before = h.screen.grab (below).shareNear (kPopupPlate, 1);
             h.screen.moveTo (c.x - 3, c.y);
             h.screen.moveTo (c.x, c.y);
             const bool shown = h.screen.waitUntil ([&] { return h.screen.grab (below).shareNear (kPopupPlate, 1) > before + 0.1; }, 3.0);
             EXPECT_TRUE (shown) << h.name << ": no tooltip over HIGH PASS";
             if (! shown)
                 h.screen.grab (below).savePng (h.work + "/no-tooltip.png");
         } },
        { "a Shift-drag turns a knob ten times finer", [] (Host& h) {
             // The same 40 pixels up, plain and then with Shift, from the default.
             resetKnob (h, places().feedbackKnob);
             const auto start = hostValueAfter (h, pFeedback, "its default", near (defaultOf (pFeedback)));
             dragKnobUp (h, places().feedbackKnob, 40, false, "a drag up on FEEDBACK");
             const auto plain = hostValueAfter (h, pFeedback, "above its default", [] (float v) { return v > defaultOf (pFeedback); });
             dragKnobUp (h, places().feedbackKnob, 40, true, "a Shift-drag up on FEEDBACK");
             const auto fine = hostValueAfter (h, pFeedback, "above the plain drag's",
                                               [plain] (float v) { return ! plain || v > *plain; });
             if (start && plain && fine)
                 EXPECT_NEAR ((*fine - *plain) / (*plain - *start), 0.1f, 0.03f)
                     << h.name << ": a plain drag moved FEEDBACK from " << *start << " to " << *plain << ", the Shift-drag on to " << *fine;
         } },
        { "keys step the knob that was clicked; Tab goes on to the next", [] (Host& h) {
             const auto p = h.panel();
             const auto mix = at (p, places().mixKnob);
             h.screen.click (mix.x, mix.y);
             waitForTheKeyboard (h);
             // Keys a moment after the click, as a person's are: in a host's window the
             // editor gives the keyboard back to the clicked knob only once the window
             // has heard that it has the focus again.
             h.screen.settled (around (p, places().mixKnob, kKnobBox));
             changeAndWait (h, around (p, places().mixKnob, kKnobBox), [&] {
                 for (auto key : { "Home", "Up", "Up" })
                     h.screen.key (key);
             }, "Home, Up, Up on MIX");
             const auto& mixInfo = kParams[(size_t) pMix];
             const float two = steppedValue (mixInfo, steppedValue (mixInfo, mixInfo.start, 1, false), 1, false);
             expectHost (h, pMix, "two steps above its bottom", near (two));
             changeAndWait (h, around (p, places().widthKnob, kKnobBox), [&] {
                 for (auto key : { "Tab", "End", "Down" })
                     h.screen.key (key);
             }, "Tab, End, Down after MIX");
             const auto& widthInfo = kParams[(size_t) pWidth];
             expectHost (h, pWidth, "a step below its top", near (steppedValue (widthInfo, widthInfo.end, -1, false)));
         } },
        { "a right click on a knob opens its menu; Reset to default", [] (Host& h) {
             const auto p = h.panel();
             const auto c = at (p, places().diffuseKnob);
             changeAndWait (h, around (p, places().diffuseKnob, kKnobBox), [&] { h.screen.wheel (c.x, c.y, 2); }, "the wheel over DIFFUSE");
             auto menu = openEditorMenu (h, [&] { h.screen.click (c.x, c.y, 3); }, "a right click on DIFFUSE");
             ASSERT_TRUE (menu);
             // In the panel's look, our entries first: Reset to default, Type a value...
             EXPECT_GT (menu->shot.shareNear (kPopupPlate, 2), 0.35) << h.name << ": the knob's menu is not in the panel's look";
             if (menu->lines.size() < 2 || menu->lines[0].header)
             {
                 menu->shot.savePng (h.work + "/knob-menu.png");
                 closeMenu (h.screen, *menu);
                 FAIL() << h.name << ": the knob's menu shows " << menu->lines.size() << " lines of text, not its two entries first";
             }
             pick (h.screen, *menu, menu->lines[0]);
             expectHost (h, pDiffuse, "its default", near (defaultOf (pDiffuse)));
         } },
        { "Type a value... from a knob's menu", [] (Host& h) {
             // The menu has the keyboard while it is up: the readout it opens must get it
             // back, not the knob that had it before.
             const auto p = h.panel();
             const auto c = at (p, places().diffuseKnob);
             const auto knobAndReadout = around (p, places().diffuseKnob, kKnobBox * 1.6f);
             auto menu = openEditorMenu (h, [&] { h.screen.click (c.x, c.y, 3); }, "a right click on DIFFUSE");
             ASSERT_TRUE (menu);
             if (menu->lines.size() < 2 || menu->lines[1].header)
             {
                 closeMenu (h.screen, *menu);
                 FAIL() << h.name << ": no Type a value... in the knob's menu";
             }
             changeAndWait (h, knobAndReadout, [&] { pick (h.screen, *menu, menu->lines[1]); }, "Type a value... on DIFFUSE");
             changeAndWait (h, knobAndReadout, [&] {
                 h.screen.type ("25");
                 h.screen.key ("Return");
             }, "typing 25 into DIFFUSE's readout");
             expectHost (h, pDiffuse, "25 %", near (25.0f));
         } },
        { "the preset bar's menu loads a factory preset", [] (Host& h) {
             // The last preset that sets both FEEDBACK and MIX; then the one that sets
             // nothing, which leaves the defaults for the rows after.
             const auto& bank = factory();
             int chosen = (int) bank.size() - 1;
             while (chosen > 0 && ! (presetSets (bank[(size_t) chosen], pFeedback) && presetSets (bank[(size_t) chosen], pMix)))
                 --chosen;
             for (const int index : { chosen, defaultsPreset() })
             {
                 chooseFactoryPreset (h, index);
                 for (auto param : { pFeedback, pMix })
                 {
                     const float wanted = presetValue (bank[(size_t) index], param);
                     expectHost (h, param, std::to_string (wanted) + " (" + bank[(size_t) index].name.toStdString() + ")", near (wanted));
                 }
                 checkHost (h);
             }
         } },
        { "Ctrl+Z undoes a knob's drag and Ctrl+Shift+Z redoes it", [] (Host& h) {
             const auto knob = around (h.panel(), places().mixKnob, kKnobBox);
             resetKnob (h, places().mixKnob);
             dragKnobUp (h, places().mixKnob, 30, false, "a drag up on MIX");
             const auto dragged = hostValueAfter (h, pMix, "above its default", [] (float v) { return v > defaultOf (pMix); });
             giveEditorTheKeyboard (h);
             shortcut (h, knob, "z", false, "Ctrl+Z");
             expectHost (h, pMix, "its default again", near (defaultOf (pMix)));
             checkHost (h);
             giveEditorTheKeyboard (h);
             shortcut (h, knob, "z", true, "Ctrl+Shift+Z");
             expectHost (h, pMix, "the dragged value again", [dragged] (float v) { return dragged ? std::abs (v - *dragged) < 0.01f : v > defaultOf (pMix); });
         } },
        { "B keeps a setting of its own, and A brings A's back", [] (Host& h) {
             const auto p = h.panel();
             const auto a = at (p, places().plateA), b = at (p, places().plateB);
             const auto cluster = p.box (places().abCluster);
             h.screen.click (a.x, a.y); // A plays (it may already)
             h.screen.settled (cluster);
             resetKnob (h, places().feedbackKnob);
             changeAndWait (h, cluster, [&] { h.screen.click (b.x, b.y); }, "a click on B");
             dragKnobUp (h, places().feedbackKnob, 30, false, "a drag up on FEEDBACK in B");
             expectHost (h, pFeedback, "above its default in B", [] (float v) { return v > defaultOf (pFeedback); });
             checkHost (h);
             changeAndWait (h, cluster, [&] { h.screen.click (a.x, a.y); }, "a click on A");
             expectHost (h, pFeedback, "A's (its default) again", near (defaultOf (pFeedback)));
         } },
        { "tapping the status window or T sets the time", [] (Host& h) {
             // With Sync off (a factory preset that has it off), the time is the taps'
             // interval, give or take what synthetic input and a host's idle calls add.
             const auto& bank = factory();
             const auto unsynced = std::find_if (bank.begin(), bank.end(), [] (auto& preset) {
                 return presetSets (preset, pSync) && presetValue (preset, pSync) < 0.5f;
             });
             ASSERT_NE (unsynced, bank.end()) << "no factory preset with Sync off";
             chooseFactoryPreset (h, (int) (unsynced - bank.begin()));
             const auto status = at (h.panel(), places().status);
             auto last = tapFourTimes ([&] { h.screen.click (status.x, status.y); }, 500);
             expectHost (h, pTimeMs, "500 ms, within 15 %", near (500.0f, 75.0f));
             checkHost (h);
             // A new series once the last has ended: T, with the editor holding the keyboard.
             giveEditorTheKeyboard (h);
             std::this_thread::sleep_until (last + std::chrono::milliseconds ((int) editor::TapTempo::kRestartMs + 100));
             last = tapFourTimes ([&] { h.screen.key ("t"); }, 400);
             expectHost (h, pTimeMs, "400 ms, within 15 %", near (400.0f, 60.0f));
             checkHost (h);
             chooseFactoryPreset (h, defaultsPreset()); // Sync on again for the rows after
         } },
        { "Save As... in the preset menu saves a preset file under the name typed", [] (Host& h) {
             // A ':' cannot stand in every file system's names: the file's name maps it,
             // the name inside keeps it.
             const std::string name = "Desk: Take 2";
             auto menu = openPresetMenu (h);
             ASSERT_TRUE (menu);
             ASSERT_GE (menu->lines.size(), 2u) << h.name << ": no Save and Save As... in the preset menu";
             // The dialog dims the panel: away from the menu, where the mode buttons are.
             changeAndWait (h, h.panel().box (places().modeSelector), [&] { pick (h.screen, *menu, menu->lines[1]); },
                            "Save As... in the preset menu");
             waitForTheKeyboard (h);
             h.screen.type (name);
             h.screen.key ("Return");
             const auto file = presets::presetFileIn (juce::File (h.presetsFolder()), {}, name);
             const bool saved = h.screen.waitUntil ([&] { return file.existsAsFile(); }, 3.0);
             if (! saved)
                 h.screen.grab (*h.editor()).savePng (h.work + "/not-saved.png");
             ASSERT_TRUE (saved) << h.name << ": no " << file.getFullPathName() << " after typing a name into Save As... and Return";
             EXPECT_EQ (presets::readPresetFile (file).preset.name, juce::String (name)) << h.name;
         } },
    };
}

void runRows (Host& h)
{
    // Room to grow: the host's window at the top left of the screen.
    h.screen.move (h.top, 0, 0);
    h.screen.waitUntil ([&] { auto w = h.screen.placeOf (h.top); return w && w->x < 20 && w->y < 40; }, 3.0);
    h.screen.settled (*h.screen.placeOf (h.top));
    for (auto& row : rows())
    {
        SCOPED_TRACE (row.what);
        const auto started = desktop::Clock::now();
        row.run (h);
        checkHost (h);
        std::cout << "[ " << h.name << " ] " << row.what << ": "
                  << std::chrono::duration_cast<std::chrono::milliseconds> (desktop::Clock::now() - started).count() << " ms" << std::endl;
        h.screen.moveTo (5, 5); // nothing hovered between rows
    }
}

// ---- The hosts.

struct Lv2InJalv : Host
{
    std::unique_ptr<desktop::Program> jalv;
    unsigned long embedded = 0;

    explicit Lv2InJalv (Screen& s) : Host ("lv2-jalv", s)
    {
        jalv = std::make_unique<desktop::Program> (
            std::vector<std::string> { "jalv.gtk3", kLv2Uri },
            [&] { auto e = environment(); e["LV2_PATH"] = env ("KAVRO_LV2_BUNDLE_DIR"); return e; }(),
            work + "/jalv.log");
        top = screen.waitForTopLevel ("KAVRO Delay", 20.0);
        screen.waitUntil ([&] { embedded = screen.innermostOf (top); return embedded != top && editor() && editor()->w >= 834; }, 10.0);
    }

    std::optional<Rect> editor() override { return embedded != 0 ? screen.placeOf (embedded) : std::nullopt; }
    bool valuesInSavedState() const override { return true; }
    int saves = 0;

    // jalv keeps its control values to itself until it saves a state: File > Save,
    // a folder name, Return. The state's port values are what jalv holds.
    std::map<ParamIndex, float> valuesSavedByHost() override
    {
        const auto folder = work + "/saved-" + std::to_string (++saves);
        const auto frame = *screen.placeOf (top);
        const auto menu = openMenu (screen, [&] { screen.click (frame.x + 18, frame.y + 11); }); // the menu bar's File
        if (! menu)
            return {};
        pickMenuEntry (screen, menu->area, menu->area.y + 14); // Save
        const auto dialog = screen.waitForTopLevel ("Save State", 5.0);
        if (dialog == 0)
            return {};
        screen.settled (*screen.placeOf (dialog)); // drawn, and so ready for the name
        screen.type (folder);
        const auto state = folder + "/state.ttl";
        for (int i = 0; i < 3 && ! std::ifstream (state).good(); ++i)
        {
            screen.key ("Return"); // the first one may just close the name's completion
            screen.waitUntil ([&] { return std::ifstream (state).good(); }, 1.5);
        }
        // Written whole, and the dialog gone (a click meant for the editor would close it).
        std::map<ParamIndex, float> values;
        screen.waitUntil ([&] {
            values = portValues (state);
            return values.size() == (size_t) kNumParams && ! screen.placeOf (dialog);
        }, 3.0);
        return values;
    }

    static std::map<ParamIndex, float> portValues (const std::string& stateFile)
    {
        std::ifstream in (stateFile);
        std::stringstream text;
        text << in.rdbuf();
        const std::regex port (R"re(lv2:symbol\s+"(\w+)"\s*;\s*pset:value\s+([-0-9.e]+))re");
        std::map<ParamIndex, float> values;
        const auto all = text.str();
        for (std::sregex_iterator it (all.begin(), all.end(), port), end; it != end; ++it)
            if (const int p = findParam ((*it)[1].str()); p >= 0)
                values[(ParamIndex) p] = std::stof ((*it)[2].str());
        return values;
    }
};

struct Vst3Window : Host
{
    std::unique_ptr<desktop::Program> app;

    explicit Vst3Window (Screen& s) : Host ("vst3-window", s)
    {
        app = std::make_unique<desktop::Program> (
            std::vector<std::string> { env ("KAVRO_VST3_WINDOW"), env ("KAVRO_VST3_BUNDLE") },
            environment(), work + "/vst3-window.log");
        top = screen.waitForTopLevel ("KAVRO VST3 window", 20.0);
        screen.waitUntil ([&] { return editor() && editor()->w >= kPanelWidth; }, 10.0);
    }

    std::optional<Rect> editor() override
    {
        const auto& lines = app->lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        {
            std::istringstream in (*it);
            std::string word;
            Rect r;
            if (in >> word && word == "editor" && in >> r.x >> r.y >> r.w >> r.h)
                return r;
        }
        return std::nullopt;
    }

    std::optional<float> hostValue (ParamIndex p) override
    {
        const auto& lines = app->lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        {
            std::istringstream in (*it);
            std::string word;
            int index;
            float normalised;
            if (in >> word && word == "value" && in >> index >> normalised && index == (int) p)
                return plainOf (p, normalised);
        }
        return std::nullopt;
    }

    std::optional<bool> changedOnlyInGestures (ParamIndex p) override
    {
        bool inside = false, always = true;
        float last = -1.0f;
        for (auto& line : app->lines())
        {
            std::istringstream in (line);
            std::string word, what;
            int index;
            if (! (in >> word >> index) || index != (int) p)
                continue;
            if (word == "gesture" && in >> what)
                inside = what == "begin";
            else if (float v; word == "value" && in >> v)
            {
                // A host re-reads every value when told the program changed (JUCE's hosting
                // tells its listeners of each again): only a new value is a change.
                always = always && (inside || v == last);
                last = v;
            }
        }
        return always;
    }
};

struct Standalone : Host
{
    std::unique_ptr<desktop::Program> app;
    std::string jackServer = env ("JACK_DEFAULT_SERVER");
    bool hasValues() const override { return false; }

    explicit Standalone (Screen& s, bool muteInput = false) : Host ("standalone", s)
    {
        // A user who has unmuted the input once (JUCE mutes it until then).
        desktop::runCommand ({ "mkdir", "-p", work + "/home/.config" });
        std::ofstream (work + "/home/.config/KAVRO Delay.settings")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"shouldMuteInput\" val=\""
            << (muteInput ? 1 : 0) << "\"/>\n</PROPERTIES>\n";
        start();
    }

    void start()
    {
        app = std::make_unique<desktop::Program> (std::vector<std::string> { env ("KAVRO_STANDALONE") },
                                                  environment(), work + "/standalone.log");
        top = screen.waitForTopLevel ("KAVRO Delay", 20.0);
        screen.waitUntil ([&] { return editor() && editor()->w >= kPanelWidth; }, 10.0);
    }

    // The editor sits at the top left of the window's content, inside JUCE's border and
    // below its title bar (measured when it opens at 100 %), in its own proportions; the
    // window may be wider (its title bar's least width).
    std::optional<Rect> editor() override
    {
        auto w = screen.placeOf (top);
        if (! w)
            return std::nullopt;
        if (border < 0)
        {
            border = (w->w - kPanelWidth) / 2;
            titleBar = w->h - kPanelHeight - border;
        }
        const int contentWidth = w->w - 2 * border, contentHeight = w->h - titleBar - border;
        const float zoom = std::min ((float) contentWidth / kPanelWidth, (float) contentHeight / kPanelHeight);
        return Rect { w->x + border, w->y + titleBar, juce::roundToInt (zoom * kPanelWidth), juce::roundToInt (zoom * kPanelHeight) };
    }

    int border = -1, titleBar = -1;

    std::string settings()
    {
        std::ifstream in (work + "/home/.config/KAVRO Delay.settings");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

struct DesktopSuite : testing::Test
{
    Screen screen;

    void SetUp() override
    {
        if (! screen.ok())
            GTEST_SKIP() << "no X display (desktop_suite.sh provides one)";
    }
};
} // namespace

TEST_F (DesktopSuite, Lv2InJalv)
{
    Lv2InJalv host (screen);
    ASSERT_NE (host.top, 0u) << "jalv.gtk3 showed no window; see " << host.work << "/jalv.log";
    ASSERT_TRUE (host.editor()) << "no editor in jalv's window";
    expectFullyPainted (host, "opened");
    runRows (host);
}

TEST_F (DesktopSuite, Vst3InAHostWindow)
{
    Vst3Window host (screen);
    ASSERT_NE (host.top, 0u) << "the host window did not open; see " << host.work << "/vst3-window.log";
    ASSERT_TRUE (host.editor()) << "the host window told no editor place";
    expectFullyPainted (host, "opened");
    runRows (host);
}

TEST_F (DesktopSuite, StandaloneOnJack)
{
    Standalone host (screen);
    ASSERT_NE (host.top, 0u) << "the Standalone showed no window; see " << host.work << "/standalone.log";

    // It found the JACK server and plays through it: its ports are there for everyone.
    const auto ports = desktop::runCommand ({ "jack_lsp" });
    EXPECT_NE (ports.find ("KAVRO Delay:in_1"), std::string::npos) << ports;
    EXPECT_NE (ports.find ("KAVRO Delay:out_2"), std::string::npos) << ports;

    runRows (host);

    // The sound follows the editor: DIGITAL, no modulation (it moves the echo), SYNC
    // off, 250 typed into TIME's readout, and an impulse sent through the Standalone
    // comes back as an echo 250 ms later (its peak a few samples on: the repeats' tone
    // filters).
    const auto digital = at (host.panel(), places().digital);
    host.screen.click (digital.x, digital.y);
    typeIntoReadout (host, places().modReadout, "0", "MOD");
    const auto sync = host.panel().at (places().sync.x, places().sync.y);
    host.screen.click (sync.x, sync.y);
    typeIntoReadout (host, places().timeReadout, "250", "TIME");
    // The delay glides to a new time: the echo is measured until two in a row agree.
    std::string heard;
    float delayMs = -1.0f, previous = -2.0f;
    for (int i = 0; i < 6 && std::abs (delayMs - previous) > 0.01f; ++i)
    {
        previous = delayMs;
        heard = desktop::runCommand ({ env ("KAVRO_JACK_PROBE"), "KAVRO Delay", "1" });
        const auto at = heard.find ("delay_ms ");
        delayMs = at != std::string::npos ? std::stof (heard.substr (at + 9)) : -1.0f;
    }
    EXPECT_NEAR (delayMs, 250.05f, 0.06f) << "the probe heard: " << heard;

    // It remembers the device it played through.
    EXPECT_EQ (host.app->terminate(), 0) << "SIGTERM ends it like the close button";
    const auto settings = host.settings();
    EXPECT_NE (settings.find ("deviceType=\"JACK\""), std::string::npos) << settings;
}
