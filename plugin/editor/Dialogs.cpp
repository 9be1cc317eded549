/*
 * Puts up a themed dialog over a parent component, and a short notice that hides itself. A caller
 * adds fields, content and buttons to the dialog first, then calls showOver, which sizes it, shows
 * it and takes the keyboard. Return and Escape end in the button callbacks, whether they arrive
 * through a text field or the dialog itself. Layout and painting both start from boxBounds, so
 * their row heights must change together. The dialog carries its own look, which its child
 * components inherit.
 */
#include "editor/Dialogs.h"

namespace dialogs
{
namespace
{
const juce::Colour kBox { 0xff1a1a1b };
const juce::Colour kWell { 0xff111112 };
const juce::Colour kRim = ui::colours::copper.withAlpha ((juce::uint8) 0x80);
const juce::Colour kHighlight = ui::colours::copper.withAlpha ((juce::uint8) 0x4c);
const juce::Colour kError { 0xffff8a70 };

constexpr int kBoxWidth = 420;
constexpr int kPad = 18;
constexpr int kTitleHeight = 22;
constexpr int kRowHeight = 26;
constexpr int kButtonHeight = 26;
} // namespace

// Colours are set by id, so stock JUCE widgets inside a dialog, the file browser's among them,
// pick them up by inheritance. A colour set on a widget itself still wins, as with the field
// labels.
Look::Look()
{
    using namespace ui::colours;
    setColour (juce::TextButton::buttonColourId, kWell);
    setColour (juce::TextButton::buttonOnColourId, kHighlight);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, text);
    setColour (juce::TextEditor::highlightColourId, kHighlight);
    setColour (juce::TextEditor::highlightedTextColourId, text);
    setColour (juce::TextEditor::outlineColourId, kRim);
    setColour (juce::TextEditor::focusedOutlineColourId, copper);
    setColour (juce::TextEditor::backgroundColourId, kWell);
    setColour (juce::Label::textWhenEditingColourId, text);
    setColour (juce::ComboBox::backgroundColourId, kWell);
    setColour (juce::ComboBox::outlineColourId, kRim);
    setColour (juce::ComboBox::focusedOutlineColourId, copper);
    setColour (juce::ComboBox::buttonColourId, kWell);
    setColour (juce::ListBox::backgroundColourId, kWell);
    setColour (juce::ListBox::outlineColourId, kRim);
    setColour (juce::ListBox::textColourId, text);
    setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::ScrollBar::thumbColourId, copper.withAlpha ((juce::uint8) 0x99));
    setColour (juce::ScrollBar::trackColourId, kWell);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, kHighlight);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, text);
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, text);
    setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, kWell);
    setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, text);
    setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, copper);
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, kWell);
    setColour (juce::FileBrowserComponent::filenameBoxTextColourId, text);
    setColour (juce::ResizableWindow::backgroundColourId, kBox);
}

// The colour passed in is ignored; the button's state alone picks the fill. Pressed wins over
// highlighted, and a disabled button keeps its fill but gets a fainter rim.
void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    const auto r = button.getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (down ? kHighlight.withMultipliedAlpha (1.5f) : highlighted ? kHighlight : kWell);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (button.isEnabled() ? (button.hasKeyboardFocus (false) ? ui::colours::copper : kRim)
                                    : kRim.withMultipliedAlpha (0.4f));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

// The drawing is built on the first call and kept. The look owns it, so the returned pointer is
// good only while the look lives.
const juce::Drawable* Look::getDefaultFolderImage()
{
    if (folder == nullptr)
    {
        juce::Path shape;
        shape.startNewSubPath (0.0f, 2.0f);
        shape.lineTo (7.0f, 2.0f);
        shape.lineTo (9.0f, 4.0f);
        shape.lineTo (20.0f, 4.0f);
        shape.lineTo (20.0f, 16.0f);
        shape.lineTo (0.0f, 16.0f);
        shape.closeSubPath();
        auto path = std::make_unique<juce::DrawablePath>();
        path->setPath (shape);
        path->setFill (ui::colours::copper.withAlpha ((juce::uint8) 0xb3));
        path->setStrokeFill (ui::colours::copper);
        path->setStrokeThickness (1.0f);
        folder = std::move (path);
    }
    return folder.get();
}

// Half the button's height, up to 12: a button 18 high gets 9, the dialog's own 26 gets 12. The
// width measured in resized relies on that 12.
juce::Font Look::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return ui::engraved (juce::jmin (12.0f, (float) buttonHeight * 0.5f), true, 0.1f);
}

PanelDialog::PanelDialog (const juce::String& t, const juce::String& m) : title (t), message (m)
{
    setLookAndFeel (&look);
    setWantsKeyboardFocus (true);
}

PanelDialog::~PanelDialog()
{
    // JUCE requires that no component still uses a look when it is destroyed, and this one is a
    // member, so it is detached first.
    setLookAndFeel (nullptr);
}

// The dialog owns the editor. The returned reference survives later additions, because the vector
// moves only the owning pointers, not the editor.
juce::TextEditor& PanelDialog::addTextField (const juce::String& labelText, const juce::String& text)
{
    auto editor = std::make_unique<juce::TextEditor>();
    editor->setText (text, false);
    editor->setFont (ui::uiFont (14.0f, false));
    editor->setIndents (6, 5);
    // A focused text editor handles Return and Escape itself, so they are wired here to the same
    // actions as in keyPressed.
    editor->onReturnKey = [this] { pressDefault(); };
    editor->onEscapeKey = [this] { pressCancel(); };
    // An error belongs to the text that caused it, so the first edit clears it.
    editor->onTextChange = [this] { showError ({}); };
    auto& ref = *editor;

    auto label = std::make_unique<juce::Label> (labelText, labelText.toUpperCase());
    label->setFont (ui::engraved (10.0f, true, 0.15f));
    label->setColour (juce::Label::textColourId, ui::colours::dim);
    addAndMakeVisible (*label);
    addAndMakeVisible (ref);
    fields.push_back ({ std::move (label), std::move (editor), nullptr, {} });
    return ref;
}

juce::TextEditor& PanelDialog::addChoiceField (const juce::String& labelText, const juce::String& text,
                                               const juce::StringArray& choices)
{
    auto& editor = addTextField (labelText, text);
    // This reference points into the vector and goes stale when another field is added. The click
    // handler therefore captures the editor and button pointers, which stay put.
    auto& f = fields.back();
    f.choices = choices;
    f.choose = std::make_unique<juce::TextButton> (juce::String::fromUTF8 ("\u25be")); // ▾
    f.choose->setTooltip ("Choose one");
    // With no choices the button is disabled, but the user can still type a value.
    f.choose->setEnabled (! choices.isEmpty());
    f.choose->setWantsKeyboardFocus (false);
    auto* editorPtr = &editor;
    auto* button = f.choose.get();
    f.choose->onClick = [this, editorPtr, button, choices]
    {
        juce::PopupMenu menu;
        // Menu ids start at 1 because JUCE reports 0 for a dismissed menu. The third choice has id
        // 3 and is read back as choices[2].
        for (int i = 0; i < choices.size(); ++i)
            menu.addItem (i + 1, choices[i], true, choices[i] == editorPtr->getText());
        menu.setLookAndFeel (&look);
        // The menu is asynchronous, so the dialog may be gone when the answer comes; the safe
        // pointer is null by then.
        juce::Component::SafePointer<juce::TextEditor> safe (editorPtr);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (button).withMinimumWidth (160),
                            [safe, choices] (int result)
                            {
                                // Setting the text with notification makes a pick count as an
                                // edit, so it clears the error as typing does.
                                if (safe != nullptr && result > 0)
                                    safe->setText (choices[result - 1], true);
                            });
    };
    addAndMakeVisible (*f.choose);
    return editor;
}

// Takes ownership and destroys earlier content. The height is reserved by boxBounds, which also
// switches to the wider box; nothing is laid out here, so call this before showOver.
void PanelDialog::setContent (std::unique_ptr<juce::Component> c, int height)
{
    content = std::move (c);
    contentHeight = height;
    addAndMakeVisible (*content);
}

// Order matters: the first enabled button answers Return, and the last one added sits at the right
// edge.
juce::TextButton& PanelDialog::addButton (const juce::String& text, std::function<void()> onClick, bool cancels)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->onClick = std::move (onClick);
    // The index is taken before the button is stored, so it equals its coming position: 1 for the
    // second button. A later cancelling button replaces an earlier one.
    if (cancels)
        cancelIndex = (int) buttons.size();
    addAndMakeVisible (*button);
    buttons.push_back (std::move (button));
    return *buttons.back();
}

juce::TextButton* PanelDialog::findButton (const juce::String& text) const
{
    for (auto& b : buttons)
        if (b->getButtonText() == text)
            return b.get();
    return nullptr;
}

void PanelDialog::showError (const juce::String& text)
{
    if (text == error)
        return;
    error = text;
    repaint();
}

// The parent does not take ownership, so the caller must keep the dialog alive. It has to be in
// the parent before focusFirst, which does nothing while the dialog is not showing.
void PanelDialog::showOver (juce::Component& parent)
{
    setBounds (parent.getLocalBounds());
    parent.addAndMakeVisible (this);
    sendLookAndFeelChange(); // content made before it had this look takes its colours now
    toFront (false);
    focusFirst();
    if (! fields.empty())
        fields.front().editor->selectAll(); // typing replaces the suggestion
    focusTriesLeft = kFocusTries;
    startTimer (50);
}

void PanelDialog::timerCallback()
{
    // A menu this dialog was opened from gives the keyboard back to what had it before,
    // a moment after the dialog took it: for a while the dialog takes it back.
    if (--focusTriesLeft <= 0)
        stopTimer();
    // Focus on any child counts, so a user who has already moved to another field is not pulled
    // back to the first.
    if (! hasKeyboardFocus (true))
        focusFirst();
}

void PanelDialog::focusFirst()
{
    if (! isShowing())
        return;
    if (! fields.empty())
        fields.front().editor->grabKeyboardFocus();
    else
        grabKeyboardFocus();
}

// Presses the first enabled button only. If that one has no callback, the search still ends there
// and nothing happens.
void PanelDialog::pressDefault()
{
    for (auto& b : buttons)
        if (b->isEnabled())
        {
            if (b->onClick)
                b->onClick();
            return;
        }
}

void PanelDialog::pressCancel()
{
    // An index outside the list makes Escape do nothing. Unlike pressDefault, this does not ask
    // whether the button is enabled.
    if (juce::isPositiveAndBelow (cancelIndex, (int) buttons.size()))
        if (auto& b = buttons[(size_t) cancelIndex]; b->onClick)
            b->onClick();
}

// Handles a key that reached something other than the dialog. A hidden dialog declines it; a
// showing one offers it to a text field, then to keyPressed, which accepts whatever is left.
bool PanelDialog::takeStrayKey (const juce::KeyPress& key)
{
    if (! isShowing())
        return false;
    if (fields.empty())
        return keyPressed (key);
    // The receiving field is chosen before focusFirst runs, since that call moves the focus to the
    // first field.
    auto* field = fields.front().editor.get();
    for (auto& f : fields)
        if (f.editor->hasKeyboardFocus (false))
            field = f.editor.get();
    focusFirst();
    return field->keyPressed (key) || keyPressed (key);
}

bool PanelDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        pressDefault();
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        pressCancel();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        // Focus moves only if it is already inside the dialog. Tab is consumed either way, so it
        // cannot walk into the panel behind.
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf (focused))
            focused->moveKeyboardFocusToSibling (! key.getModifiers().isShiftDown());
        return true;
    }
    return true; // the panel's keys wait while a dialog is up
}

// Adds up the same rows that resized hands out. One field without message or content needs 48 for
// padding and title, 48 for the field and 62 for error line, buttons and padding: 158 in all. A
// message adds 34.
juce::Rectangle<int> PanelDialog::boxBounds() const
{
    const int messageLines = message.isEmpty() ? 0 : 2;
    int h = kPad + kTitleHeight + messageLines * 17 + 8;
    h += (int) fields.size() * (14 + kRowHeight + 8);
    h += content != nullptr ? contentHeight + 8 : 0;
    h += 18 + kButtonHeight + kPad; // the error line, the buttons
    // Content widens the box up to 640 but leaves 20 pixels on each side: a parent 600 wide gives
    // 560.
    const int w = content != nullptr ? std::min (getWidth() - 40, 640) : kBoxWidth;
    return juce::Rectangle<int> (w, std::min (h, getHeight() - 20)).withCentre (getLocalBounds().getCentre());
}

void PanelDialog::resized()
{
    auto box = boxBounds().reduced (kPad);
    box.removeFromTop (kTitleHeight + (message.isEmpty() ? 0 : 2 * 17) + 8);
    for (auto& f : fields)
    {
        // A label insets its own text, so starting 4 pixels further left brings the caption close
        // to the editor's edge.
        f.label->setBounds (box.removeFromTop (14).withTrimmedLeft (-4));
        auto row = box.removeFromTop (kRowHeight);
        if (f.choose != nullptr)
        {
            f.choose->setBounds (row.removeFromRight (kRowHeight));
            row.removeFromRight (4);
        }
        f.editor->setBounds (row);
        box.removeFromTop (8);
    }
    if (content != nullptr)
    {
        content->setBounds (box.removeFromTop (contentHeight));
        box.removeFromTop (8);
    }
    auto row = box.removeFromBottom (kButtonHeight);
    // Walking backwards while cutting from the right keeps the buttons in the order they were
    // added.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
    {
        // Measured in the font getTextButtonFont returns at this height. A caption 50 wide would
        // give 78 and gets the minimum of 84; one 70 wide gets 98.
        const int w = std::max (84, (int) std::ceil (compat::stringWidth (ui::engraved (12.0f, true, 0.1f), (*it)->getButtonText())) + 28);
        (*it)->setBounds (row.removeFromRight (w));
        row.removeFromRight (8);
    }
}

void PanelDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x99));

    const auto box = boxBounds().toFloat();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRoundedRectangle (box.translated (0.0f, 3.0f).expanded (2.0f), 8.0f);
    g.setColour (kBox);
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (kRim);
    g.drawRoundedRectangle (box.reduced (0.5f), 6.0f, 1.0f);

    auto inner = box.reduced ((float) kPad);
    g.setColour (ui::colours::copper);
    g.setFont (ui::engraved (13.0f, true, 0.2f));
    g.drawText (title.toUpperCase(), inner.removeFromTop ((float) kTitleHeight), juce::Justification::centredLeft, true);
    if (message.isNotEmpty())
    {
        g.setColour (ui::colours::text);
        g.setFont (ui::uiFont (14.0f, false));
        // The 34 pixels are the two lines of 17 that boxBounds reserves; longer text is squeezed
        // or cut to fit them.
        g.drawFittedText (message, inner.removeFromTop (34.0f).toNearestInt(), juce::Justification::topLeft, 2, 0.9f);
    }

    if (error.isNotEmpty())
    {
        // Measured up from the bottom so it lands in the 18 pixels reserved above the buttons,
        // however many fields there are. It starts from the box again because inner has lost its
        // top rows.
        const auto line = box.reduced ((float) kPad).removeFromBottom ((float) kButtonHeight + 18.0f).removeFromTop (16.0f);
        g.setColour (kError);
        g.setFont (ui::uiFont (13.0f, false));
        g.drawText (error, line, juce::Justification::centredLeft, true);
    }
}

Notice::Notice()
{
    // The notice takes clicks itself, so that mouseDown can dismiss it.
    setInterceptsMouseClicks (true, false);
    setVisible (false);
}

// Empty text hides the notice. New text replaces the old at once and restarts the countdown, so
// messages do not queue.
void Notice::show (const juce::String& newText)
{
    text = newText;
    setVisible (text.isNotEmpty());
    toFront (false);
    repaint();
    if (text.isNotEmpty())
        startTimer (kShownMs);
}

void Notice::timerCallback()
{
    // JUCE timers repeat, so it is stopped here to make the hiding happen once.
    stopTimer();
    setVisible (false);
}

void Notice::mouseDown (const juce::MouseEvent&)
{
    timerCallback();
}

void Notice::paint (juce::Graphics& g)
{
    const auto font = ui::uiFont (14.0f, false);
    // The extra 40 matches the 20 trimmed from each side when the text is drawn: text 200 wide
    // gets a plate of 240. Past the component's width the plate stops growing and the text ends in
    // an ellipsis.
    const float w = std::min ((float) getWidth(), compat::stringWidth (font, text) + 40.0f);
    const auto r = juce::Rectangle<float> (w, (float) getHeight()).withCentre (getLocalBounds().toFloat().getCentre()).reduced (0.5f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRoundedRectangle (r.translated (0.0f, 2.0f), 6.0f);
    g.setColour (kBox);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (kRim);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
    g.setColour (ui::colours::text);
    g.setFont (font);
    g.drawText (text, r.reduced (20.0f, 0.0f), juce::Justification::centred, true);
}
} // namespace dialogs
