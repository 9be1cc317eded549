#pragma once
// Dialogs and notices drawn on the panel itself, in its look: they scale with the
// panel, stay inside the host's window (also an embedded LV2 UI) and take the
// keyboard there. Nothing waits for them: a dialog's buttons call back, and it stays
// up until one is pressed (Enter presses the first, Escape the cancelling one).
// Message thread only.

#include "uikit/UiKit.h"

#include <functional>

namespace dialogs
{
// The panel's look with colours for what dialogs use beyond the panel's own controls:
// buttons, lists, scroll bars, the file browser.
class Look : public ui::VantorLook
{
public:
    Look();
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    // Folders in the file browser in the panel's copper, not the framework's blue.
    const juce::Drawable* getDefaultFolderImage() override;

private:
    std::unique_ptr<juce::Drawable> folder;
};

// A dialog over the whole panel: the panel dims, the box sits in the middle with a
// title, a line of text, optional fields or other content, an error line and buttons.
class PanelDialog : public juce::Component, private juce::Timer
{
public:
    PanelDialog (const juce::String& title, const juce::String& message);
    ~PanelDialog() override;

    // A text field with a label; the first one takes the keyboard.
    juce::TextEditor& addTextField (const juce::String& label, const juce::String& text);
    // A text field with a button beside it that offers the choices.
    juce::TextEditor& addChoiceField (const juce::String& label, const juce::String& text,
                                      const juce::StringArray& choices);
    // Any other content (a file browser), this tall.
    void setContent (std::unique_ptr<juce::Component> content, int height);
    juce::Component* getContent() const { return content.get(); }

    // The first button is the default (Enter); a cancelling one answers Escape.
    juce::TextButton& addButton (const juce::String& text, std::function<void()> onClick, bool cancels = false);

    // Shows a problem with what was entered, in the dialog, and keeps it up.
    void showError (const juce::String&);
    juce::String getError() const { return error; }

    // Covers the parent and takes the keyboard.
    void showOver (juce::Component& parent);

    // A key typed while the dialog is up that reached the panel instead (the keyboard
    // can be away for a moment, as a menu closes): it goes to the dialog's field.
    bool takeStrayKey (const juce::KeyPress&);

    // Presses the default button (as Enter does) or the cancelling one (Escape).
    void pressDefault();
    void pressCancel();

    juce::String getTitle() const { return title; }
    juce::String getMessage() const { return message; }
    juce::TextButton* findButton (const juce::String& text) const;
    // The box itself, within the dimmed cover.
    juce::Rectangle<int> boxBounds() const;

    // Opened from a menu, the dialog loses the keyboard again when the menu goes and
    // hands it back to what had it before: for a second it takes it back.
    static constexpr int kFocusTries = 20;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override {} // the cover keeps clicks from the panel

private:
    struct Field
    {
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::TextEditor> editor;
        std::unique_ptr<juce::TextButton> choose; // offers `choices`
        juce::StringArray choices;
    };

    void focusFirst();
    void timerCallback() override;
    int focusTriesLeft = 0;

    Look look;
    juce::String title, message, error;
    std::vector<Field> fields;
    std::unique_ptr<juce::Component> content;
    int contentHeight = 0;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    int cancelIndex = -1;
};

// A one-line notice at the foot of the panel: what went wrong, or what was done.
// It goes away by itself after a few seconds, or when clicked.
class Notice : public juce::Component, private juce::Timer
{
public:
    Notice();
    void show (const juce::String& text);
    juce::String getText() const { return text; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    static constexpr int kShownMs = 5000;

private:
    void timerCallback() override;

    juce::String text;
};
} // namespace dialogs
