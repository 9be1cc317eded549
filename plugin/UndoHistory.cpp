/*
 * Turns the user's gestures and whole-setting changes into undo steps, each a pair of moments
 * before and after. The first gesture to begin captures the earlier moment; when the last one
 * ends, record() compares it with the present and stores a step if something changed. Undo and
 * redo both go through move(), which takes a step from one stack, applies it with go() and puts it
 * on the other. The mutex covers the two stacks, not the gesture bookkeeping.
 */
#include "UndoHistory.h"
#include "Gestures.h"
#include "HostChanges.h"

namespace
{
// Leaves out the file, snapshot and `edited`, so a difference in those alone makes no undo step.
bool sameSource (const presets::Loaded& a, const presets::Loaded& b)
{
    return a.source == b.source && a.index == b.index && a.name == b.name && a.folder == b.folder;
}
} // namespace

UndoHistory::UndoHistory (presets::Bank& b, AbSlots& slots) : bank (b), ab (slots)
{
    params = bank.state.processor.getParameters();
    depth.assign ((size_t) params.size(), 0);
    touched.assign ((size_t) params.size(), false);
    for (auto* p : params)
        p->addListener (this);
}

UndoHistory::~UndoHistory()
{
    for (auto* p : params)
        p->removeListener (this);
}

UndoHistory::Moment UndoHistory::capture() const
{
    Moment m;
    for (auto* p : params)
        m.values.push_back (p->getValue());
    m.loaded = bank.loaded();
    m.ab = ab.state();
    return m;
}

// Overlapping gestures become one step: A begins (1 open), B begins (2), A ends (1), B ends (0),
// and only then is a step recorded, covering both.
void UndoHistory::parameterGestureChanged (int index, bool starting)
{
    // Only the user's gestures, which the editor makes on the message thread: not the
    // plug-in's own, not the host's, nothing from the audio thread.
    if (! juce::MessageManager::existsAndIsCurrentThread() || gestures::PluginMade::active()
        || HostChanges::isNotifying() || ! juce::isPositiveAndBelow (index, (int) depth.size()))
        return;

    auto& d = depth[(size_t) index];
    if (starting)
    {
        if (openGestures == 0)
        {
            pending = capture();
            std::fill (touched.begin(), touched.end(), false);
        }
        ++d;
        ++openGestures;
        touched[(size_t) index] = true;
        return;
    }
    if (d == 0)
        return; // an end without its beginning
    --d;
    if (--openGestures == 0)
        record (std::move (pending), capture(), false);
}

// Records the open gesture as if it ended now. With the depths zeroed, its real end arrives later
// without a beginning and is ignored.
void UndoHistory::finishGesture()
{
    if (openGestures == 0)
        return;
    std::fill (depth.begin(), depth.end(), 0);
    openGestures = 0;
    record (std::move (pending), capture(), false);
}

void UndoHistory::record (Moment before, Moment after, bool session)
{
    Step step;
    step.touched.assign ((size_t) params.size(), false);
    bool changed = false;
    for (size_t i = 0; i < step.touched.size(); ++i)
    {
        // A load, switch or copy sets a whole setting, and its undo and redo do so too
        // (whatever the host changed meanwhile); a gesture only what it touched.
        const bool moved = before.values[i] != after.values[i];
        // In a gesture step, a parameter the host moved meanwhile but the user did not touch is
        // left out, so undo will not pull it back.
        step.touched[i] = session ? ! bank.isExcluded ((int) i) : moved && touched[i];
        changed = changed || (moved && step.touched[i]);
    }
    // Loading a preset that happens to match the current values still makes a step, because its
    // source differs.
    if (session)
        changed = changed || ! sameSource (before.loaded, after.loaded) || before.ab.active != after.ab.active
                  || before.ab.used != after.ab.used || before.ab.other.values != after.ab.other.values;
    if (! changed)
        return;

    step.session = session;
    step.before = std::move (before);
    step.after = std::move (after);
    const std::lock_guard<std::mutex> guard (lock);
    undoSteps.push_back (std::move (step));
    if (undoSteps.size() > kMaxSteps)
        undoSteps.pop_front();
    redoSteps.clear();
}

void UndoHistory::go (const Step& step, bool back)
{
    const auto& to = back ? step.before : step.after;
    {
        const gestures::PluginMade notTheUsers;
        for (size_t i = 0; i < step.touched.size(); ++i)
            if (step.touched[i])
                if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]); p != nullptr && p->getValue() != to.values[i])
                    presets::applyAsGesture (*p, to.values[i]);
    }
    if (step.session)
    {
        // Comes after the parameters are back, since setLoaded() may take its snapshot from the
        // current values.
        ab.setState (to.ab);
        bank.setLoaded (to.loaded);
    }
}

bool UndoHistory::canUndo() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return ! undoSteps.empty();
}

bool UndoHistory::canRedo() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return ! redoSteps.empty();
}

void UndoHistory::undo() { move (undoSteps, redoSteps, true); }
void UndoHistory::redo() { move (redoSteps, undoSteps, false); }

void UndoHistory::move (std::deque<Step>& from, std::deque<Step>& to, bool back)
{
    // An undo in mid-gesture first records that gesture and then takes it back. A redo in
    // mid-gesture finds nothing if the gesture changed a value, as recording empties the redo
    // stack.
    finishGesture();
    Step step;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (from.empty())
            return;
        step = std::move (from.back());
        from.pop_back();
    }
    go (step, back);
    const std::lock_guard<std::mutex> guard (lock);
    to.push_back (std::move (step));
}

void UndoHistory::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    undoSteps.clear();
    redoSteps.clear();
}
