#pragma once
// The editor's X11 window inside a host's window (the LV2 UI): what a top-level
// window gets from its window manager and JUCE counts on, an embedded one has to be
// given: its events when JUCE's loop would miss them, the keyboard focus in the
// order JUCE expects, a size the host can shrink and grow, and a host window that
// follows when the editor changes its own size. Message thread (the host's UI
// thread) only.

#include <juce_audio_processors/juce_audio_processors.h>

namespace lv2
{
class EmbeddedWindow : private juce::ComponentListener
{
public:
    // The editor is on the desktop, a child of the host's window.
    explicit EmbeddedWindow (juce::AudioProcessorEditor& content);
    ~EmbeddedWindow() override;

    // Once per host idle call: takes the size the host gave the window, then lets
    // JUCE handle every pending event and message.
    void idle();

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;

    void followHost();
    void dispatchXEvents();
    void focusBeforeClick();
    void describeSize();
    void askHostWindowToFit();

    juce::AudioProcessorEditor& content;
    bool followingHost = false;
    bool fitPending = false;     // the content changed its size before the host's window was shown
    juce::Point<int> wantedSize; // the size the content last took itself, in pixels
    juce::Point<int> givenSize;  // the window's size on the server at the last idle call, in pixels
};
} // namespace lv2
