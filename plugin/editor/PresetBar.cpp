/*
 * Draws the preset bar, builds its menu and turns clicks into calls on PresetActions. A click near
 * an end steps through the walk of factory and user presets; elsewhere it opens a menu whose item
 * numbers choose() translates back. The bar keeps no preset of its own: a timer asks the bank for
 * its state and repaints when the two text lines have changed. Menu numbers for user presets are
 * indices into the listing that buildMenu() has just refreshed, so the two must agree.
 */
#include "editor/PresetBar.h"
#include "editor/EditorModel.h"
#include "uikit/UiKit.h"

namespace presets
{
namespace
{
// categoryLine() appends this and fitCategoryLine() recognises it at the end of the line, so both
// must use the same text.
const juce::String kEditedMark ("  -  EDITED");

// The recess image in nine cells: its 28-pixel (2x) borders land on 14 pixels,
// the middle stretches. Empty cells are skipped.
void drawRecess (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> r)
{
    if (! image.isValid())
        return;
    const float iw = (float) image.getWidth(), ih = (float) image.getHeight();
    const float right = r.getRight(), bottom = r.getBottom();
    const float srcX[] = { 0.0f, 28.0f, iw - 28.0f, iw };
    const float srcY[] = { 0.0f, 28.0f, ih - 28.0f, ih };
    // The left and top edges are fixed at 0.5, so r must start there, as it does in paint(). For a
    // bar 200 wide, right is 199.5 and the columns run 0.5, 14.5, 185.5, 199.5.
    const float dstX[] = { 0.5f, 14.5f, right - 14.0f, right };
    const float dstY[] = { 0.5f, 14.5f, bottom - 14.0f, bottom };

    // drawImage uses the current opacity of the graphics context, so it is set to full here.
    g.setOpacity (1.0f);
    for (int row = 0; row < 3; ++row)
    {
        // In a low bar the borders meet and the middle row has no height left. With bottom at 27.5
        // it would run from 14.5 to 13.5, so it is left out.
        if (dstY[row + 1] <= dstY[row])
            continue;
        for (int col = 0; col < 3; ++col)
        {
            if (col == 1 && ! (right - 14.0f > 14.5f))
                continue;
            const juce::Rectangle<float> dst (dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]);
            const juce::Rectangle<float> src (srcX[col], srcY[row], srcX[col + 1] - srcX[col], srcY[row + 1] - srcY[row]);
            if (dst.isEmpty() || src.isEmpty())
                continue;
            const auto cell = image.getClippedImage (src.toNearestInt());
            g.drawImage (cell, dst, juce::RectanglePlacement::stretchToFit);
        }
    }
}
} // namespace

PresetBar::PresetBar (DelayProcessor& p, PresetActions& a, juce::Colour accentColour)
    : processor (p), actions (a), accent (accentColour)
{
    setTooltip ("Starting points for vocals, bass, guitar, drums and more, and your own presets. "
                "Click for the list and to save, or use the arrows.");
    // About six times a second, which is how loads and edits made elsewhere reach the bar.
    startTimer (166);
}

PresetBar::~PresetBar()
{
    // The menu is a window of its own and would otherwise stay open after the bar has gone.
    if (menuOpen)
        juce::PopupMenu::dismissAllActiveMenus();
}

void PresetBar::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void PresetBar::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

// Commands use the enum values, factory presets their index plus 1, and user presets kUserItems
// plus their index. Zero stays free because the menu reports it when nothing was chosen.
// kUserItems has to lie above the factory numbers, as choose() tests those first.
juce::PopupMenu PresetBar::buildMenu()
{
    // Must come before loadedEntry(): refreshing replaces the entries, and the ticks below compare
    // addresses within the new listing.
    const auto& users = actions.refresh();
    const auto loaded = processor.bank.loaded();
    const auto* loadedUser = actions.loadedEntry();
    const bool own = loaded.source == Loaded::Source::user;

    juce::PopupMenu menu;
    // Naming the preset shows what will be overwritten. Without a user preset loaded, save() goes
    // on to Save As.
    menu.addItem (save, own ? "Save " + loaded.name.quoted() : juce::String ("Save"));
    menu.addItem (saveAs, juce::String::fromUTF8 ("Save As\u2026"));
    menu.addItem (rename, juce::String::fromUTF8 ("Rename\u2026"), loadedUser != nullptr);
    menu.addItem (remove, juce::String::fromUTF8 ("Delete\u2026"), loadedUser != nullptr);
    menu.addSeparator();
    menu.addItem (importFile, juce::String::fromUTF8 ("Import\u2026"));
    menu.addItem (exportFile, juce::String::fromUTF8 ("Export\u2026"));
    menu.addItem (openFolder, "Open Presets Folder");

    const int current = loaded.source == Loaded::Source::factory ? loaded.index : -1;
    juce::String category;
    for (int i = 0; i < processor.bank.size(); ++i)
    {
        const auto& preset = processor.bank.presets[(size_t) i];
        // A header is added whenever the category differs from that of the preset before, so
        // presets of one category must stand together in the bank to share a header.
        if (preset.category != category)
        {
            menu.addSectionHeader (preset.category.toUpperCase());
            category = preset.category;
        }
        menu.addItem (i + 1, preset.name, true, i == current);
    }

    menu.addSectionHeader ("USER");
    if (users.presets.empty())
        menu.addItem (kUserItems - 1, "Saved presets appear here", false, false);
    juce::PopupMenu folder;
    juce::String folderName;
    // Adds the submenu collected so far and starts an empty one. Before the first folder the name
    // is empty and nothing is added.
    const auto closeFolder = [&]
    {
        if (folderName.isNotEmpty())
            menu.addSubMenu (folderName, folder, true, nullptr, loadedUser != nullptr && loadedUser->folder == folderName);
        folder = {};
    };
    // Entries of one folder are expected in a row. For A/x, A/y, B/z, submenu A is added when z
    // arrives, and B by the call after the loop.
    for (size_t i = 0; i < users.presets.size(); ++i)
    {
        const auto& entry = users.presets[i];
        const bool ticked = loadedUser == &entry;
        if (entry.folder.isEmpty())
        {
            menu.addItem (kUserItems + (int) i, entry.name, true, ticked);
            continue;
        }
        if (entry.folder != folderName)
        {
            closeFolder();
            folderName = entry.folder;
        }
        folder.addItem (kUserItems + (int) i, entry.name, true, ticked);
    }
    // No entry follows the last folder to trigger this, so without the call it would be missing
    // from the menu.
    closeFolder();
    return menu;
}

void PresetBar::choose (int id)
{
    // Uses the listing as it stands, without reading the folder again: the numbers are indices
    // into it, and a fresh listing could shift them to other presets.
    const auto& users = actions.listing();
    if (id >= 1 && id <= processor.bank.size())
        actions.loadFactory (id - 1);
    else if (id >= kUserItems && id - kUserItems < (int) users.presets.size())
        actions.loadUser (users.presets[(size_t) (id - kUserItems)]);
    else if (id == save)
        actions.save();
    else if (id == saveAs)
        actions.saveAs();
    else if (id == rename)
        actions.rename();
    else if (id == remove)
        actions.remove();
    else if (id == importFile)
        actions.importFile();
    else if (id == exportFile)
        actions.exportFile();
    else if (id == openFolder)
        actions.openFolder();
    else
        return;
    // Updates the edited flag and the shown text now instead of at the next tick.
    timerCallback();
    repaint();
}

void PresetBar::mouseDown (const juce::MouseEvent& e)
{
    // Makes the arrows walk over the files now in the folder; position and size below both come
    // from this listing.
    actions.refresh();
    // A result of 0 or more is the walk position to load. A negative one means that the click
    // opens the menu.
    const int target = editor::presetClickTarget ((float) e.x, getWidth(), actions.walkPosition(), actions.walkSize());
    if (target >= 0)
    {
        actions.loadAt (target);
        timerCallback();
        repaint();
        return;
    }

    menuOpen = true;
    // The menu answers later, when the bar may already have been deleted; the pointer is null
    // then.
    juce::Component::SafePointer<PresetBar> safe (this);
    // A menu window takes the menu's own look-and-feel, not its target's.
    auto menu = buildMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (getWidth())
                            .withMaximumNumColumns (2),
                        [safe] (int result)
                        {
                            if (safe == nullptr)
                                return;
                            safe->menuOpen = false;
                            // Zero means that the menu was closed without a choice.
                            if (result != 0)
                                safe->choose (result);
                        });
}

// Gives "USER / VOCALS" for a user preset in the folder Vocals, followed by the mark if edited.
// With nothing loaded it is empty, which paint() takes as the sign to draw one line. The edited
// flag is the one from the last timerCallback().
juce::String PresetBar::categoryLine() const
{
    const auto l = processor.bank.loaded();
    juce::String line;
    switch (l.source)
    {
        case Loaded::Source::none: return {};
        case Loaded::Source::factory: line = processor.bank.presets[(size_t) l.index].category.toUpperCase(); break;
        case Loaded::Source::user: line = l.folder.isEmpty() ? juce::String ("USER") : "USER / " + l.folder.toUpperCase(); break;
        case Loaded::Source::file: line = "FILE"; break;
    }
    if (edited)
        line << kEditedMark;
    return line;
}

// Shortens the part before the mark, so that the mark itself isn't cut off: "USER / LEAD VOCALS"
// may become "USER / LEA..." with the mark after it. Lines without the mark are returned whole,
// and drawText shortens them if needed.
juce::String PresetBar::fitCategoryLine (const juce::String& line, const juce::Font& font, float width)
{
    if (! line.endsWith (kEditedMark) || font.getStringWidthFloat (line) <= width)
        return line;
    auto source = line.dropLastCharacters (kEditedMark.length());
    const juce::String cut = "..." + kEditedMark;
    // Ends with source empty if even the dots and the mark are too wide; those two are then
    // returned regardless.
    while (source.isNotEmpty() && font.getStringWidthFloat (source + cut) > width)
        source = source.dropLastCharacters (1);
    return source.trimEnd() + cut;
}

juce::String PresetBar::nameLine() const
{
    const auto l = processor.bank.loaded();
    switch (l.source)
    {
        case Loaded::Source::none: return "PRESETS";
        case Loaded::Source::factory: return processor.bank.presets[(size_t) l.index].name.toUpperCase();
        case Loaded::Source::user:
        case Loaded::Source::file: break;
    }
    return l.name.toUpperCase();
}

void PresetBar::timerCallback()
{
    // If the bar is hidden while its menu is open, the menu is closed with it.
    if (menuOpen && ! isShowing())
    {
        juce::PopupMenu::dismissAllActiveMenus();
        menuOpen = false;
    }

    // Has to precede categoryLine(), which reads this flag.
    edited = processor.bank.edited();
    const auto key = categoryLine() + "\n" + nameLine();
    // Repaints when either line differs from what was last shown, so an idle bar costs no drawing.
    if (key != shownKey)
    {
        shownKey = key;
        repaint();
    }
}

void PresetBar::paint (juce::Graphics& g)
{
    // One pixel less than the component, so that the outline starting at 0.5 stays inside: a width
    // of 200 runs from 0.5 to 199.5.
    const float W = std::max (0.0f, (float) getWidth() - 1.0f);
    const float H = std::max (0.0f, (float) getHeight() - 1.0f);
    const juce::Rectangle<float> r (0.5f, 0.5f, W, H);

    g.setColour (juce::Colour (0xff0b0a09));
    // A plain dark plate under the recess image, which remains visible if that image isn't valid.
    g.fillRoundedRectangle (r.reduced (2.0f), 6.0f);

    drawRecess (g, art::embedded ("recess2_png"), r);

    if (hover)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x80));
        g.drawRoundedRectangle (r.reduced (2.5f), 6.0f, 1.0f);
    }

    // Arrow zones at both ends; the text lives between them.
    const float A = std::max (W - 8.0f, 0.0f);
    const float cy = 0.5f + H / 2.0f;
    // The text starts at 4.5 + L, so taking 4 off the zone puts the edge of the text half a pixel
    // past kPresetArrowZone.
    const float L = std::min (A, editor::kPresetArrowZone - 4.0f);
    // The right zone gets at most what the left one leaves, so the two don't overlap in a narrow
    // bar.
    const float R = std::min (A - L, editor::kPresetArrowZone - 4.0f);
    const float leftCx = 4.5f + L / 2.0f;
    const float rightCx = 4.5f + A - R / 2.0f;

    g.setColour (ui::colours::dim);
    juce::Path arrows;
    arrows.addTriangle (leftCx + 2.7f, cy - 4.5f, leftCx + 2.7f, cy + 4.5f, leftCx - 3.6f, cy);
    arrows.addTriangle (rightCx - 2.7f, cy - 4.5f, rightCx - 2.7f, cy + 4.5f, rightCx + 3.6f, cy);
    g.fillPath (arrows);

    const juce::Rectangle<float> text (4.5f + L, 0.5f, std::max (A - L - R, 0.0f), H);
    const auto nameFont = juce::Font (juce::FontOptions (13.0f, juce::Font::bold)).withExtraKerningFactor (0.08f);
    const auto categoryFont = juce::Font (juce::FontOptions (9.0f, juce::Font::bold)).withExtraKerningFactor (0.12f);

    const auto category = categoryLine();
    if (category.isEmpty())
    {
        g.setColour (ui::colours::dim);
        g.setFont (nameFont);
        g.drawFittedText (nameLine(), text.toNearestInt(), juce::Justification::centred, 1, 0.8f);
        return;
    }

    g.setColour (accent.withAlpha ((juce::uint8) 0xd9));
    g.setFont (categoryFont);
    // The box ends where the name begins. With H at 40 it starts at 3.5 and is 13.8 high, ending
    // at 17.3, which is also nameTop.
    g.drawText (fitCategoryLine (category, categoryFont, text.getWidth()), juce::Rectangle<float> (text.getX(), 3.5f, text.getWidth(), std::max (0.42f * H - 3.0f, 0.0f)),
                juce::Justification::centred, true);

    const float nameTop = 0.5f + 0.42f * H;
    g.setColour (ui::colours::text);
    g.setFont (nameFont);
    // A long name is squeezed to 70 percent of its width at most before it is cut short.
    g.drawFittedText (nameLine(),
                      juce::Rectangle<float> (text.getX(), nameTop, text.getWidth(), 0.5f + H - nameTop).toNearestInt(),
                      juce::Justification::centred, 1, 0.7f);
}
} // namespace presets
