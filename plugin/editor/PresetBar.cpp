#include "editor/PresetBar.h"
#include "editor/EditorModel.h"
#include "uikit/UiKit.h"

namespace presets
{
namespace
{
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
    const float dstX[] = { 0.5f, 14.5f, right - 14.0f, right };
    const float dstY[] = { 0.5f, 14.5f, bottom - 14.0f, bottom };

    g.setOpacity (1.0f);
    for (int row = 0; row < 3; ++row)
    {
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

PresetBar::PresetBar (Bank& b, juce::Colour accentColour) : bank (b), accent (accentColour)
{
    setTooltip ("Starting points for vocals, bass, guitar, drums and more. Click for the list, or use the arrows.");
    startTimer (166);
}

PresetBar::~PresetBar()
{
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

void PresetBar::loadFromBar (int index)
{
    bank.load (index);
    edited = false;
    repaint();
}

juce::PopupMenu PresetBar::buildMenu() const
{
    juce::PopupMenu menu;
    const int current = bank.current();
    juce::String category;
    for (int i = 0; i < bank.size(); ++i)
    {
        const auto& preset = bank.presets[(size_t) i];
        if (preset.category != category)
        {
            menu.addSectionHeader (preset.category.toUpperCase());
            category = preset.category;
        }
        menu.addItem (i + 1, preset.name, true, i == current);
    }
    return menu;
}

void PresetBar::mouseDown (const juce::MouseEvent& e)
{
    const int n = bank.size();
    if (n == 0)
        return;

    const int target = editor::presetClickTarget ((float) e.x, getWidth(), bank.current(), n);
    if (target >= 0)
    {
        loadFromBar (target);
        return;
    }

    menuOpen = true;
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
                                   if (result > 0)
                                       safe->loadFromBar (result - 1);
                               });
}

void PresetBar::timerCallback()
{
    if (menuOpen && ! isShowing())
    {
        juce::PopupMenu::dismissAllActiveMenus();
        menuOpen = false;
    }

    const bool nowEdited = editor::presetEdited (bank.current(), bank.snapshot, bank.values());
    const int c = bank.current();
    if (nowEdited != edited || c != shownIndex)
    {
        edited = nowEdited;
        shownIndex = c;
        repaint();
    }
}

void PresetBar::paint (juce::Graphics& g)
{
    const float W = std::max (0.0f, (float) getWidth() - 1.0f);
    const float H = std::max (0.0f, (float) getHeight() - 1.0f);
    const juce::Rectangle<float> r (0.5f, 0.5f, W, H);

    g.setColour (juce::Colour (0xff0b0a09));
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
    const float L = std::min (A, 26.0f);
    const float R = std::min (A - L, 26.0f);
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

    const int c = bank.current();
    if (c < 0 || c >= bank.size())
    {
        g.setColour (ui::colours::dim);
        g.setFont (nameFont);
        g.drawFittedText ("PRESETS", text.toNearestInt(), juce::Justification::centred, 1, 0.8f);
        return;
    }

    const auto& preset = bank.presets[(size_t) c];
    auto category = preset.category.toUpperCase();
    if (edited)
        category << "  -  EDITED";
    g.setColour (accent.withAlpha ((juce::uint8) 0xd9));
    g.setFont (categoryFont);
    g.drawText (category, juce::Rectangle<float> (text.getX(), 3.5f, text.getWidth(), std::max (0.42f * H - 3.0f, 0.0f)),
                juce::Justification::centred, true);

    const float nameTop = 0.5f + 0.42f * H;
    g.setColour (ui::colours::text);
    g.setFont (nameFont);
    g.drawFittedText (preset.name.toUpperCase(),
                      juce::Rectangle<float> (text.getX(), nameTop, text.getWidth(), 0.5f + H - nameTop).toNearestInt(),
                      juce::Justification::centred, 1, 0.8f);
}
} // namespace presets
