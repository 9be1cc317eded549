/*
 * Builds the plug-in's window and keeps it in step with the processor. The constructor binds the
 * controls to parameters, adds them to one fixed-size panel, lays that out once and starts the
 * timer; after that a change of size only changes the panel's transform in resized(). The timer
 * polls the processor for what changes without a click: zoom, status text, levels, Sync and
 * captions. Zoom runs both ways between the editor and the processor's editorZoom, with zoomSeen
 * marking the value both last agreed on. Mouse clicks pass through ClickFocus, which settles who
 * has the keyboard, and keys the controls leave arrive in keyPressed(). Gestures opened by tapping
 * must be closed again, by the timer, by a later tap or by the destructor.
 */
#include "editor/PluginEditor.h"
#include "editor/EditorModel.h"


namespace
{
// Dereferences the lookup without a test, so each ParamIndex used here must have its ID registered
// in apvts: getParameter() returns null for an unknown one.
juce::RangedAudioParameter& parameter (DelayProcessor& p, ParamIndex i)
{
    return *p.apvts.getParameter (paramId (i));
}

// Takes the right edge and the centre line instead of a corner. With right 1046, cy 38 and size
// 160 x 30 the result starts at x 886, y 23.
juce::Rectangle<int> centredAt (int right, int cy, int w, int h) { return { right - w, cy - h / 2, w, h }; }
} // namespace

juce::Font DelayEditor::statusFont (const juce::String& text, juce::Rectangle<float> window)
{
    // «1/16D 1125» is wider than the window at the full height: the text shrinks
    // (to 60 % at most), and only then would it be ellipsised, never lose a digit.
    const float height = juce::jlimit (0.1f, 10000.0f, 0.62f * window.getHeight());
    const auto font = juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), "Bold", height))
                          .withExtraKerningFactor (0.06f);
    // The 20 units are the 10 that paintPanel() trims from each side of the text box, so both have
    // to change together. The 156-unit window leaves 136 for the text, which may shrink from 24.8
    // to 14.88.
    return ui::fittedFont (font, text, std::max (window.getWidth() - 20.0f, 0.0f), 0.6f * height);
}

DelayEditor::DelayEditor (DelayProcessor& p)
    : AudioProcessorEditor (p),
      delayProcessor (p),
      compareButton (parameter (p, pCompare), "COMPARE"),
      matchButton (parameter (p, pGainMatch), "GAIN MATCH"),
      echoMap (p),
      modeSelector (parameter (p, pMode), { "DIGITAL", "TAPE", "ANALOG", "MULTI", "LO-FI" }, ui::colours::echo),
      stereoSelector (parameter (p, pStereo), { "STEREO", "PING-PONG", "WIDE" }, ui::colours::echo),
      syncButton (parameter (p, pSync), "SYNC"),
      timeMsKnob (p.apvts, paramId (pTimeMs), "Time", ui::colours::echo, false),
      timeDivKnob (p.apvts, paramId (pTimeDiv), "Time", ui::colours::echo, false),
      feedbackKnob (p.apvts, paramId (pFeedback), "Feedback", ui::colours::echo, false),
      offsetKnob (p.apvts, paramId (pOffset), "Offset", ui::colours::echo, true),
      hpfKnob (p.apvts, paramId (pHpf), "High Pass", ui::colours::tone, false),
      lpfKnob (p.apvts, paramId (pLpf), "Low Pass", ui::colours::tone, false),
      driveKnob (p.apvts, paramId (pDrive), "Drive", ui::colours::tone, false),
      panKnob (p.apvts, paramId (pPan), "Pan", ui::colours::tone, true),
      modKnob (p.apvts, paramId (pMod), "Mod", ui::colours::creative, false),
      pitchKnob (p.apvts, paramId (pPitch), "Pitch", ui::colours::creative, true),
      diffuseKnob (p.apvts, paramId (pDiffuse), "Diffuse", ui::colours::creative, false),
      duckKnob (p.apvts, paramId (pDuck), "Duck", ui::colours::creative, false),
      reverseButton (parameter (p, pReverse), "REVERSE"),
      holdButton (parameter (p, pHold), "HOLD"),
      mixKnob (p.apvts, paramId (pMix), "Mix", ui::colours::master, false),
      widthKnob (p.apvts, paramId (pWidth), "Width", ui::colours::master, false),
      outputKnob (p.apvts, paramId (pOutput), "Output", ui::colours::master, true),
      trailsButton (parameter (p, pTrails), "TRAILS")
{
    // The skin is one shared record that paintPanel() reads its accent and LED colours from, so it
    // is filled in before anything here can be painted.
    installPanelSkin();
    setLookAndFeel (&look);

    addAndMakeVisible (panel);
    // The actions come before the bar because the bar is given a reference to them. The members
    // are declared in the same order, so on closing the bar is destroyed first and its reference
    // never dangles.
    presetActions = std::make_unique<PresetActions> (delayProcessor, panel, notice);
    presetBar = std::make_unique<presets::PresetBar> (delayProcessor, *presetActions, ui::colours::echo);
    panel.addAndMakeVisible (*presetBar);
    panel.addAndMakeVisible (abUndoBar);

    compareButton.setColour (juce::ToggleButton::tickColourId, ui::colours::compare);
    matchButton.setColour (juce::ToggleButton::tickColourId, ui::colours::master);
    syncButton.setColour (juce::ToggleButton::tickColourId, ui::colours::echo);
    reverseButton.setColour (juce::ToggleButton::tickColourId, ui::colours::creative);
    holdButton.setColour (juce::ToggleButton::tickColourId, ui::colours::creative);
    trailsButton.setColour (juce::ToggleButton::tickColourId, ui::colours::master);

    compareButton.setTooltip ("Hear the unprocessed (dry) signal. Click again to return.");
    matchButton.setTooltip ("Automatically level-match the processed signal to the dry signal for a fair A/B");
    syncButton.setTooltip ("Lock the delay time to your project tempo (note values), or switch off for milliseconds");
    offsetKnob.slider.setTooltip ("Pushes one side later than the other: right of centre delays the right, left of centre delays the left");
    hpfKnob.slider.setTooltip ("Removes low end from the repeats - each echo gets thinner");
    lpfKnob.slider.setTooltip ("Removes highs from the repeats - each echo gets darker");
    driveKnob.slider.setTooltip ("Saturation inside the repeats");
    panKnob.slider.setTooltip ("Moves the echoes across the stereo field");
    modKnob.slider.setTooltip ("Wow & flutter / chorus movement in the repeats");
    pitchKnob.slider.setTooltip ("Each repeat shifts in pitch (semitones) - repeats climb or fall");
    diffuseKnob.slider.setTooltip ("Smears the echoes into a soft, reverb-like wash");
    duckKnob.slider.setTooltip ("Pushes the echoes down while the source plays, so they bloom in the gaps");
    reverseButton.setTooltip ("Echoes play backwards");
    holdButton.setTooltip ("Loops what's in the delay forever; new input is muted while holding");
    trailsButton.setTooltip ("When the plug-in is bypassed, the echoes already in the delay ring out instead of stopping");
    tapArea.setTooltip ("Click in time (or press T) to tap the delay time");
    tapArea.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    tapArea.onTap = [this] { tap(); };

    // The order of adding is also the stacking order, later ones on top. Both time knobs are made
    // visible here; the Sync state below hides one of them.
    for (auto* c : std::initializer_list<juce::Component*> {
             &compareButton, &matchButton, &echoMap, &modeSelector, &stereoSelector, &syncButton,
             &timeMsKnob, &timeDivKnob, &feedbackKnob, &offsetKnob, &hpfKnob, &lpfKnob, &driveKnob, &panKnob,
             &modKnob, &pitchKnob, &diffuseKnob, &duckKnob, &reverseButton, &holdButton, &inMeter, &outMeter,
             &mixKnob, &widthKnob, &outputKnob, &trailsButton, &tapArea })
        panel.addAndMakeVisible (c);

    // What a screen reader calls each control (the knobs take their captions).
    compareButton.setTitle ("Compare");
    matchButton.setTitle ("Gain Match");
    syncButton.setTitle ("Sync");
    reverseButton.setTitle ("Reverse");
    holdButton.setTitle ("Hold");
    trailsButton.setTitle ("Trails");
    modeSelector.setTitle ("Mode");
    stereoSelector.setTitle ("Stereo");

    // Tab walks the controls in reading order: the header, then TIME, TONE, CREATIVE
    // and MASTER, each top to bottom and left to right. The gaps leave room for the
    // header's other controls.
    panel.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    // JUCE visits lower numbers first and treats 0 as no explicit order. Steps of 10 run from 30
    // for Compare to 250 for Trails. Both time knobs have a number, but traversal skips the hidden
    // one.
    int order = 30;
    for (auto* c : std::initializer_list<juce::Component*> {
             &compareButton, &matchButton,
             &modeSelector, &stereoSelector, &syncButton, &timeMsKnob, &timeDivKnob, &feedbackKnob, &offsetKnob,
             &hpfKnob, &lpfKnob, &driveKnob, &panKnob,
             &modKnob, &pitchKnob, &diffuseKnob, &duckKnob, &reverseButton, &holdButton,
             &mixKnob, &widthKnob, &outputKnob, &trailsButton })
    {
        c->setExplicitFocusOrder (order);
        order += 10;
    }
    // A click on the panel's background gives the plug-in the keyboard (for Tab and
    // the keys its controls use); what it does not use goes on to the host.
    setWantsKeyboardFocus (true);
    // The true asks for events from the panel's children at every depth as well, so ClickFocus
    // sees clicks on controls and not just on the background.
    panel.addMouseListener (&clickFocus, true);

    panel.addChildComponent (notice); // on top; shows itself when it has something to say

    // Sets the starting state by hand, because timerCallback() touches the two knobs only when
    // Sync differs from syncShown. Without this both would stay visible on top of each other.
    syncShown = delayProcessor.raw (pSync) > 0.5f;
    timeDivKnob.setVisible (syncShown);
    timeMsKnob.setVisible (! syncShown);

    // The panel keeps these bounds at every zoom, so the layout runs only once here and resized()
    // never repeats it.
    panel.setBounds (0, 0, kPanelWidth, kPanelHeight);
    layOutPanel();

    // Any size from 75 to 200 %, the panel's proportions kept: by the corner, by the
    // host's window frame or from the size menu on the background. The size is the
    // processor's, so a reopened editor comes back as it was left.
    zoomSeen = zoom::clamp (delayProcessor.editorZoom.load());
    // Some hosts (Ardour, VST3 and LV2 alike) never let their window get smaller than
    // the size the editor had when they opened it, so a plug-in's editor opens at the
    // smallest size and takes its own as soon as the host has embedded it.
    const bool inAHost = p.wrapperType == juce::AudioProcessor::wrapperType_VST3
                      || p.wrapperType == juce::AudioProcessor::wrapperType_LV2;
    // Has to be set before setZoom() below: setSize() calls resized() at once, and only a positive
    // sizeAfterOpening stops that from storing the opening size. With a stored zoom of 1.5 the
    // editor opens at the minimum while editorZoom stays 1.5.
    if (inAHost && zoomSeen > zoom::kMin)
        sizeAfterOpening = zoomSeen;
    setZoom (sizeAfterOpening > 0.0f ? zoom::kMin : zoomSeen);
    setResizable (true, true);
    setWantsKeyboardFocus (true); // for T
    // At 75 to 200 % these limits are 834 x 420 and 2224 x 1120. They hold for sizes that go
    // through the constrainer; resized() still copes with any other size a host sets.
    setResizeLimits (juce::roundToInt (kPanelWidth * zoom::kMin), juce::roundToInt (kPanelHeight * zoom::kMin),
                     juce::roundToInt (kPanelWidth * zoom::kMax), juce::roundToInt (kPanelHeight * zoom::kMax));
    getConstrainer()->setFixedAspectRatio ((double) kPanelWidth / kPanelHeight);
    startTimer (33);
}

DelayEditor::Panel::Panel (DelayEditor& owner) : editor (owner)
{
    // Opaque means JUCE paints nothing behind the panel, so paintPanel() has to cover its whole
    // area on every repaint.
    setOpaque (true);
}

void DelayEditor::Panel::paint (juce::Graphics& g) { editor.paintPanel (g); }

void DelayEditor::Panel::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        editor.showSizeMenu (e.getScreenPosition());
}

// Decides who should have the keyboard after the press and remembers it in focusOfClick. The
// asynchronous update then runs after the current event, when the window may have moved the focus
// elsewhere.
void DelayEditor::ClickFocus::mouseDown (const juce::MouseEvent& e)
{
    // JUCE has given the keyboard to what was clicked (a knob, its caption's knob, a
    // readout's knob) or left it where it was; in the second case it goes to the editor.
    auto* clicked = e.originalComponent;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // The panel is ruled out by name because it is the parent of the controls: with a knob
    // focused, a click on the plate would otherwise count as related through isParentOf() and the
    // knob would keep the keyboard.
    const bool related = focused != nullptr && clicked != nullptr && clicked != &editor.panel
                      && (focused == clicked || focused->isParentOf (clicked) || clicked->isParentOf (focused));
    if (! related && editor.isShowing())
        editor.grabKeyboardFocus();
    // Read again after the possible grab, so it holds the outcome of the click and not the earlier
    // owner. It is a SafePointer, so a component deleted before the update simply reads as null.
    focusOfClick = juce::Component::getCurrentlyFocusedComponent();
    triggerAsyncUpdate();
}

void DelayEditor::ClickFocus::mouseUp (const juce::MouseEvent&)
{
    // A release may have given it on (a readout opened for typing).
    auto* now = juce::Component::getCurrentlyFocusedComponent();
    // If the window has already handed the focus back, the current owner is the wrong one to
    // remember, so the target from the press is kept. If the update has run since the press,
    // focusOfClick is null, the test is false and the present owner is recorded.
    if (! handedBackByWindow (now))
        focusOfClick = now;
    triggerAsyncUpdate();
}

// Being different from focusOfClick is not enough, since the focus may have moved for a good
// reason. It also has to sit on the very component the window remembers as its last focused one.
bool DelayEditor::ClickFocus::handedBackByWindow (juce::Component* now) const
{
    auto* peer = editor.getPeer();
    return focusOfClick != nullptr && now != focusOfClick && peer != nullptr && now == peer->getLastFocusedSubcomponent();
}

void DelayEditor::ClickFocus::handleAsyncUpdate()
{
    // The test is true only for a non-null focusOfClick, so the dereference after it holds. A
    // component that is not showing cannot take the keyboard and is left alone.
    if (handedBackByWindow (juce::Component::getCurrentlyFocusedComponent()) && focusOfClick->isShowing())
        focusOfClick->grabKeyboardFocus();
    // Each click is corrected at most once. Left set, the pointer could pull the focus back on a
    // later update that has nothing to do with this click.
    focusOfClick = nullptr;
}

std::unique_ptr<juce::ComponentTraverser> DelayEditor::Panel::createKeyboardFocusTraverser()
{
    // Tab walks the panel's controls. A click on what is no control (the plate, the
    // echo map, a meter) gives the keyboard to the editor, not to the panel's first
    // control, which JUCE would otherwise pick: a Space meant for the host would
    // toggle Compare.
    struct Traverser : juce::KeyboardFocusTraverser
    {
        explicit Traverser (juce::Component& p) : panel (p) {}
        juce::Component* getDefaultComponent (juce::Component* parent) override
        {
            // Only the question about the panel itself is answered with null. Other parents keep
            // JUCE's default, and the inherited getAllComponents() still lists the panel's
            // controls for keyPressed().
            return parent == &panel ? nullptr : juce::KeyboardFocusTraverser::getDefaultComponent (parent);
        }
        juce::Component& panel;
    };
    return std::make_unique<Traverser> (*this);
}

// Tests run from the most to the least specific: an open dialog, undo and redo, tap, Tab, then the
// host. Returning true ends the key's journey, so a key handled here never reaches the host as
// well.
bool DelayEditor::keyPressed (const juce::KeyPress& key)
{
    // An open dialog gets every key that arrives here, and its answer is final. Ctrl+Z or T
    // therefore cannot change the sound underneath it.
    if (auto* dialog = presetActions->currentDialog())
        return dialog->takeStrayKey (key);

    const auto mods = key.getModifiers();
    // JUCE's command key is Cmd on macOS and Ctrl elsewhere. Alt is excluded because AltGr can
    // arrive as Ctrl plus Alt, and typing a character with it must not undo anything.
    const bool command = mods.isCommandDown() && ! mods.isAltDown();
    const bool z = key.getKeyCode() == 'Z' || key.getKeyCode() == 'z';
    const bool y = key.getKeyCode() == 'Y' || key.getKeyCode() == 'y';
    // Ctrl+Shift+Y is not taken: it fails this test and the later ones and goes on to the host.
    if (command && (z || (y && ! mods.isShiftDown())))
    {
        if (z && ! mods.isShiftDown())
            delayProcessor.history.undo();
        else
            delayProcessor.history.redo();
        // History changes reach the header directly here, so its two bars are brought up to date
        // in the same key press. The key counts as used whatever undo or redo found to do.
        abUndoBar.refresh();
        presetBar->timerCallback();
        return true;
    }
    // Compares the typed character, so T works with or without Shift or Caps Lock. With Ctrl, Cmd
    // or Alt held it is a shortcut and falls through to the host.
    if (juce::CharacterFunctions::toUpperCase (key.getTextCharacter()) == 'T'
        && ! (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown()))
    {
        tap();
        return true;
    }
    // A control that has the keyboard passes Tab on to JUCE's traversal; before one
    // has, Tab enters the panel at its first control and Shift+Tab at its last.
    if (key.isKeyCode (juce::KeyPress::tabKey) && ! ui::isHostShortcut (key) && ! panel.hasKeyboardFocus (true))
    {
        // The list holds plain pointers to components the editor owns, so it stays valid after the
        // temporary traverser is gone. It follows the explicit focus order, which makes front()
        // the first stop and back() the last.
        const auto controls = panel.createKeyboardFocusTraverser()->getAllComponents (&panel);
        if (! controls.empty())
        {
            auto* c = key.getModifiers().isShiftDown() ? controls.back() : controls.front();
            c->grabKeyboardFocus();
            if (auto* ring = dynamic_cast<ui::FocusRing*> (c))
                ring->usedByKeyboard();
            return true;
        }
    }
    if (key.isKeyCode (juce::KeyPress::tabKey))
        return false; // JUCE moves the focus with it
    return editor::passKeyToHost (*this, key);
}

// Only asks for a size; resized() works out the real zoom from the whole pixels that result. A
// zoom of 1.1 gives 1223 x 616, which is read back as about 1.0998.
void DelayEditor::setZoom (float newZoom)
{
    const float z = zoom::clamp (newZoom);
    setSize (juce::roundToInt (kPanelWidth * z), juce::roundToInt (kPanelHeight * z));
}

// The strict comparison lets the earlier, smaller entry win a tie: 1.125 lies 12.5 from both 100
// and 125 and gives 100.
int DelayEditor::nearestSizeEntry (float zoom)
{
    int nearest = kSizeEntries.front();
    for (int percent : kSizeEntries)
        if (std::abs (zoom * 100.0f - (float) percent) < std::abs (zoom * 100.0f - (float) nearest))
            nearest = percent;
    return nearest;
}

juce::PopupMenu DelayEditor::buildSizeMenu() const
{
    // The entry nearest to the size the host gave is ticked; a size between the
    // entries (a host's frame dragged) is named in the header.
    const int ticked = nearestSizeEntry (shownZoom);
    // Rounded before it is compared, so a zoom that is off by a pixel's rounding still counts as
    // its entry. At 1.0998 this is 110 while the ticked entry is 100, so the header names 110 %.
    const auto percent = std::round (shownZoom * 100.0f);
    juce::PopupMenu menu;
    menu.addSectionHeader (percent == (float) ticked ? juce::String ("PANEL SIZE")
                                                      : "PANEL SIZE  " + juce::String ((int) percent) + " %");
    for (int entry : kSizeEntries)
        menu.addItem (entry, juce::String (entry) + " %", true, entry == ticked);
    return menu;
}

void DelayEditor::showSizeMenu (juce::Point<int> screenPosition)
{
    auto menu = buildSizeMenu();
    menu.setLookAndFeel (&look);
    // The menu answers later, when the editor may already be gone, so the callback holds a
    // SafePointer and not this. A result of 0 means the menu was closed without a choice; 125
    // becomes a zoom of 1.25.
    juce::Component::SafePointer<DelayEditor> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (&panel)
                            .withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                        [safe] (int percent)
                        {
                            if (safe != nullptr && percent > 0)
                                safe->setZoom ((float) percent / 100.0f);
                        });
}

// An empty string means no tip. Tips are held back while a mouse button is down, so they do not
// cover a drag, and for components a modal one is blocking.
juce::String DelayEditor::PanelTooltips::getTipFor (juce::Component& c)
{
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || c.isCurrentlyBlockedByAnotherModalComponent())
        return {};
    auto* client = dynamic_cast<juce::TooltipClient*> (&c);
    return client != nullptr ? client->getTooltip() : juce::String();
}

// Static, because it writes the kit's shared record and nothing in the instance. Each new editor
// writes the same values again.
void DelayEditor::installPanelSkin()
{
    auto& skin = ui::skin();
    skin.rackPlate = true;
    skin.lightPlate = false;
    skin.ink = juce::Colour (0xffdfe8e0);
    skin.inkDim = juce::Colour (0xff98b2a2);
    skin.accent = juce::Colour (0xff98ddb0);
    skin.led = juce::Colour (0xff5dff8e);
    skin.pointer = juce::Colour (0xff1d2420);
    skin.plate = juce::Image(); // the embedded rack plate is used
}

// Detaches everything that could still reach the members about to go. clickFocus is declared after
// the panel and destroyed before it, so the panel must drop its pointer first; open menus use
// look, and so does the editor until setLookAndFeel (nullptr). A tap series still running gets its
// closing gesture here, as the timer can no longer give it.
DelayEditor::~DelayEditor()
{
    delayProcessor.history.finishGesture(); // a drag the closing window cut short
    panel.removeMouseListener (&clickFocus);
    juce::PopupMenu::dismissAllActiveMenus();
    stopTimer();
    endTapGesture();
    setLookAndFeel (nullptr);
}

// The smaller of the two ratios decides. At 1400 x 560 they are 1.259 and 1, so the zoom is 1 and
// x is half of the spare 288, which is 144.
void DelayEditor::resized()
{
    // A host may give another shape: the panel then fits the smaller side, centred
    // on whole pixels.
    shownZoom = zoom::clamp (std::min ((float) getWidth() / kPanelWidth, (float) getHeight() / kPanelHeight));
    const float x = std::floor (0.5f * ((float) getWidth() - kPanelWidth * shownZoom));
    const float y = std::floor (0.5f * ((float) getHeight() - kPanelHeight * shownZoom));
    // The offsets turn negative when the editor is smaller than the minimum zoom needs: at 600 x
    // 300 the panel is 834 wide and x would be -117. Holding them at 0 keeps the header's left end
    // in view and cuts off the right and bottom.
    panel.setTransform (juce::AffineTransform::scale (shownZoom).translated (std::max (x, 0.0f), std::max (y, 0.0f)));
    if (sizeAfterOpening > 0.0f)
        return; // not the size this instance keeps
    // Both sides get the same value, so the next timer tick sees no difference and does not resize
    // the editor again.
    zoomSeen = shownZoom;
    delayProcessor.editorZoom = shownZoom;
}

void DelayEditor::paint (juce::Graphics& g)
{
    // Subtracting the panel's transformed bounds leaves only the margins, which are empty at the
    // panel's own aspect ratio.
    juce::RectangleList<int> uncovered (getLocalBounds());
    uncovered.subtract (panel.getBoundsInParent());
    g.setColour (juce::Colour (kSurroundColour));
    g.fillRectList (uncovered);
}

void DelayEditor::parentHierarchyChanged()
{
    AudioProcessorEditor::parentHierarchyChanged();
    takeSizeAfterOpening();
}

// Runs on every change of the parent hierarchy and does nothing until there is a native window.
// Several calls may be queued before the first one runs, so the test is repeated inside the
// callback.
void DelayEditor::takeSizeAfterOpening()
{
    // Once the host shows the editor in its window, after the call that embedded it.
    if (sizeAfterOpening <= 0.0f || getPeer() == nullptr)
        return;
    juce::Component::SafePointer<DelayEditor> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (safe == nullptr || safe->sizeAfterOpening <= 0.0f)
            return;
        // Cleared before setZoom(), because resized() stores the size only once sizeAfterOpening
        // is 0. Clearing it also turns any further queued callback into a no-op.
        const float z = std::exchange (safe->sizeAfterOpening, 0.0f);
        safe->setZoom (z);
    });
}

// Cuts areas off a shrinking rectangle, so the order of the calls is the layout: each removeFrom
// call takes from what the ones before it left. The areas it stores are used again by paintPanel()
// and refreshStatus().
void DelayEditor::layOutPanel()
{
    const int W = kPanelWidth, H = kPanelHeight;

    // Header, right to left, centred on y = 38.
    int right = W - 66;
    // Hands out header slots leftwards by moving right past each one and its gap. Match takes x
    // 886 to 1046, Compare 738 to 878, and the status window ends up at 310 to 466.
    const auto place = [&right] (int w, int h, int gapAfter)
    {
        auto r = centredAt (right, 38, w, h);
        right -= w + gapAfter;
        return r;
    };
    matchButton.setBounds (place (160, 30, 8));
    compareButton.setBounds (place (140, 30, 8));
    abUndoBar.setBounds (place (58, 38, 6));
    presetBar->setBounds (place (194, 38, 6));
    statusArea = place (156, 40, 0);
    tapArea.setBounds (statusArea);
    notice.setBounds (156, H - 62, W - 312, 30);

    // The body is 1000 x 464. TIME, TONE and MASTER have fixed widths, and CREATIVE gets the rest:
    // 1000 - 392 - 132 - 200 less three gaps of 12 is 240.
    auto body = juce::Rectangle<int> (56, 76, W - 112, H - 20 - 76);
    timeArea = body.removeFromLeft (392);
    body.removeFromLeft (12);
    masterArea = body.removeFromRight (132);
    body.removeFromRight (12);
    toneArea = body.removeFromLeft (200);
    body.removeFromLeft (12);
    creativeArea = body;

    {
        auto c = timeArea.reduced (18, 16);
        c.removeFromTop (34);
        echoMap.setBounds (c.removeFromTop (118));
        c.removeFromTop (10);
        modeSelector.setBounds (c.removeFromTop (30));
        c.removeFromTop (8);
        auto strip = c.removeFromTop (30);
        syncButton.setBounds (strip.removeFromRight (84));
        strip.removeFromRight (8);
        stereoSelector.setBounds (strip);
        c.removeFromTop (6);
        // Of the 356 units, two knobs get 118 each and the last takes what is left, 120, so the
        // integer division loses nothing at the right edge.
        const int third = c.getWidth() / 3;
        const auto timeBounds = c.removeFromLeft (third).reduced (2);
        // Both time knobs share one place, which works because Sync keeps exactly one of them
        // visible.
        timeMsKnob.setBounds (timeBounds);
        timeDivKnob.setBounds (timeBounds);
        feedbackKnob.setBounds (c.removeFromLeft (third).reduced (2));
        offsetKnob.setBounds (c.reduced (2));
    }

    // Splits its own copy of the rectangle into quarters, in the order top left, top right, bottom
    // left, bottom right. An odd unit goes to the right or the bottom. In TONE, 180 x 394 gives
    // cells of 90 x 197.
    const auto grid = [] (juce::Rectangle<int> c, ui::Knob& a, ui::Knob& b, ui::Knob& d, ui::Knob& e)
    {
        auto top = c.removeFromTop (c.getHeight() / 2);
        a.setBounds (top.removeFromLeft (top.getWidth() / 2).reduced (3));
        b.setBounds (top.reduced (3));
        d.setBounds (c.removeFromLeft (c.getWidth() / 2).reduced (3));
        e.setBounds (c.reduced (3));
    };

    {
        auto c = toneArea.reduced (10, 16);
        c.removeFromTop (38);
        grid (c, hpfKnob, lpfKnob, driveKnob, panKnob);
    }

    {
        auto c = creativeArea.reduced (14, 16);
        c.removeFromTop (38);
        auto buttons = c.removeFromBottom (34);
        reverseButton.setBounds (buttons.removeFromLeft (buttons.getWidth() / 2).reduced (4, 0));
        holdButton.setBounds (buttons.reduced (4, 0));
        c.removeFromBottom (10);
        grid (c, modKnob, pitchKnob, diffuseKnob, duckKnob);
    }

    {
        auto c = masterArea.reduced (8, 16);
        c.removeFromTop (34);
        inMeter.setBounds (c.removeFromTop (18).reduced (2, 0));
        c.removeFromTop (4);
        outMeter.setBounds (c.removeFromTop (18).reduced (2, 0));
        c.removeFromTop (10);
        // Taken from the bottom before the knobs are placed, so the three knobs divide only the
        // space that remains above it.
        trailsButton.setBounds (c.removeFromBottom (34).reduced (6, 0)); // in line with REVERSE and HOLD
        c.removeFromBottom (4);
        const int third = c.getHeight() / 3;
        mixKnob.setBounds (c.removeFromTop (third).reduced (2, 1));
        widthKnob.setBounds (c.removeFromTop (third).reduced (2, 1));
        outputKnob.setBounds (c.reduced (2, 1));
    }
}

void DelayEditor::paintPanel (juce::Graphics& g)
{
    const float W = (float) kPanelWidth, H = (float) kPanelHeight;

    // The plate texture, made once for the screen's scale: tiled as a plain copy.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The stored scale starts at 0, so the first paint makes the image. Later it is made again
    // only when the scale changes, through a new zoom or another screen; other repaints reuse it.
    if (plate.scale != scale)
        plate = { art::forDevice (art::embedded ("rack_plate_png"), scale), scale };
    art::tileForDevice (g, plate.image, scale, { 0.0f, 0.0f, W, H }, { -137.0f, -61.0f });

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x0d), 0.0f, 0.0f,
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x4c), 0.3f * W, H, false));
    g.fillRect (0.0f, 0.0f, W, H);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
    g.fillRect (0.0f, 0.0f, W, 1.5f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
    g.fillRect (0.0f, H - 2.0f, W, 2.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillRect (0.0f, 0.0f, 1.0f, H);
    g.fillRect (W - 1.0f, 0.0f, 1.0f, H);

    for (auto pt : { juce::Point<float> (18, 30), { 18, H - 30 }, { W - 18, 30 }, { W - 18, H - 30 } })
        ui::rackSlot (g, pt);

    const float bw = std::max (W - 132.0f, 0.0f);
    const auto brandFont = ui::engraved (28.0f, true, 0.14f);
    ui::plateText (g, "KAVRO", { 66.0f, 10.0f, bw, 32.0f }, juce::Justification::bottomLeft, brandFont, ui::plateInk());

    // The first word is measured so the second starts 14 units after it whatever font is in use.
    // The second one's width is held at 0 or more in case the first leaves no room.
    const float k = std::ceil (compat::stringWidth (brandFont, "KAVRO"));
    const float x2 = 66.0f + k + 14.0f;
    ui::plateText (g, "DELAY", { x2, 10.0f, std::max (66.0f + bw - x2, 0.0f), 30.0f }, juce::Justification::bottomLeft,
                   ui::engraved (17.0f, true, 0.42f), ui::skin().accent);

    ui::plateText (g, juce::String ("Tape, analog + digital echoes").toUpperCase(), { 66.0f, 46.0f, bw, 14.0f },
                   juce::Justification::centredLeft, ui::engraved (9.5f, true, 0.3f), ui::plateInkDim());

    // Status window: LED face with a soft glow under glass.
    const auto status = statusArea.toFloat();
    ui::paintLedWindow (g, status);
    g.setFont (statusFont (statusText, status));
    const auto textBox = status.withTrimmedLeft (10.0f).withTrimmedRight (10.0f);
    const auto led = ui::skin().led;
    // The glow is eight copies of the text at about 10 % opacity, shifted by up to 2.7 units. They
    // go down first so the bright text drawn afterwards stays sharp on top.
    g.setColour (led.withAlpha ((juce::uint8) 0x1a));
    for (auto offset : { juce::Point<float> (-1.5f, 0), { 1.5f, 0 }, { 0, -1.5f }, { 0, 1.5f },
                         { -2.5f, -1 }, { 2.5f, 1 }, { -1, 2.5f }, { 1, -2.5f } })
        g.drawText (statusText, textBox + offset, juce::Justification::centred, true);
    g.setColour (led.interpolatedWith (juce::Colours::white, 0.25f));
    g.drawText (statusText, textBox, juce::Justification::centred, true);
    ui::paintLedGlass (g, status);

    ui::paintSection (g, timeArea, "TIME", "when and where", ui::colours::echo);
    ui::paintSection (g, toneArea, "TONE", "in the repeats", ui::colours::tone);
    ui::paintSection (g, creativeArea, "CREATIVE", "bend it", ui::colours::creative);
    ui::paintSection (g, masterArea, "MASTER", "", ui::colours::master);
}

// Called on each tick and after each tap. It compares the new text with the one shown and repaints
// only around the status window, and only when they differ.
void DelayEditor::refreshStatus()
{
    const auto shown = editor::readEchoInputs (delayProcessor);
    auto text = editor::statusText (shown.hold, shown.sync, shown.timeDiv, shown.timeMs);
    if (tapParam >= 0 && tapTempo.taps() == 1)
        text = "TAP"; // the first tap: the next one sets the time
    if (text != statusText)
    {
        statusText = text;
        panel.repaint (statusArea.expanded (6).getIntersection (panel.getLocalBounds()));
    }
}

void DelayEditor::timerCallback()
{
    auto& p = delayProcessor;

    // A restored state brings its own size.
    if (const float z = zoom::clamp (p.editorZoom.load()); z != zoomSeen)
    {
        // Noted before setZoom(), since resized() is not called if the pixel size stays the same,
        // and the difference would then be found again on every tick. If the size does change,
        // resized() replaces it with the zoom really reached.
        zoomSeen = z;
        setZoom (z);
    }

    // Comes before the status refresh, so a series that ends after a single tap loses its TAP text
    // in the same tick.
    endTapSeriesIfOver (juce::Time::getMillisecondCounterHiRes());
    refreshStatus();

    // These move every tick while audio plays; each repaints only what changes.
    echoMap.update (editor::activityStep (echoMap.activity, p.wetLevelDb.load()));
    // Each meter's current level is the starting point for its next step, so the meter itself
    // holds the state between ticks.
    inMeter.show (editor::meterStep (inMeter.levelDb, p.inputLevelDb.load()));
    outMeter.show (editor::meterStep (outMeter.levelDb, p.outputLevelDb.load()));

    const bool sync = p.raw (pSync) > 0.5f;
    if (sync != syncShown)
    {
        syncShown = sync;
        timeDivKnob.setVisible (sync);
        timeMsKnob.setVisible (! sync);
    }

    // Captions follow the toggle state and not the click, so a change made by the host or a preset
    // shows up too.
    compareButton.setButtonText (compareButton.getToggleState() ? "HEARING DRY" : "COMPARE");
    matchButton.setButtonText (editor::matchCaption (matchButton.getToggleState(), p.matchGainDb.load()));
    holdButton.setButtonText (holdButton.getToggleState() ? "HOLDING" : "HOLD");
}

void DelayEditor::tap()
{
    tap (juce::Time::getMillisecondCounterHiRes());
}

// The first tap of a series has no interval: it only picks the parameter and opens the gesture.
// Each later tap that yields an interval writes a value inside that same gesture, so the host
// receives the series as one edit.
void DelayEditor::tap (double nowMs)
{
    auto& p = delayProcessor;
    // A new series can start before the timer has noticed the end of the old one. This has to be
    // asked before tap() records the new tap, or the two would share a gesture.
    if (! tapTempo.running (nowMs))
        endTapGesture();
    const auto interval = tapTempo.tap (nowMs);
    const bool sync = p.raw (pSync) > 0.5f;
    // With no interval yet, 0 is passed in just to learn which parameter is meant; the value that
    // comes with it is not used.
    const auto target = editor::tapTarget (interval.value_or (0.0), sync, p.playedTempoBpm());
    if (tapParam != target.param)
    {
        // The series' gesture, on the time it sets (Sync switched mid-series moves it).
        endTapGesture();
        tapParam = target.param;
        parameter (p, target.param).beginChangeGesture();
    }
    if (interval.has_value())
    {
        auto& param = parameter (p, target.param);
        // Hosts work with normalised values, so the target is converted to the 0 to 1 range first.
        param.setValueNotifyingHost (param.convertTo0to1 (target.value));
    }
    refreshStatus(); // the status window answers at once
}

void DelayEditor::endTapSeriesIfOver (double nowMs)
{
    if (tapParam >= 0 && ! tapTempo.running (nowMs))
        endTapGesture();
}

// Does nothing when no gesture is open, so it can be called from anywhere. Resetting tapParam
// keeps each begin matched by exactly one end.
void DelayEditor::endTapGesture()
{
    if (tapParam < 0)
        return;
    parameter (delayProcessor, (ParamIndex) tapParam).endChangeGesture();
    tapParam = -1;
}

// One preset file among the dragged ones is enough to accept the drag; filesDropped() repeats the
// test and skips the rest.
bool DelayEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (f.endsWithIgnoreCase (presets::kFileExtension))
            return true;
    return false;
}

void DelayEditor::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& f : files)
        if (f.endsWithIgnoreCase (presets::kFileExtension))
        {
            // Only the first preset file in the list is loaded, and the return leaves out any
            // others. The bar is brought up to date right after it, as it is after an undo.
            presetActions->loadDropped (juce::File (f));
            presetBar->timerCallback();
            return;
        }
}
