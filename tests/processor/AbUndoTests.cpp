// The A/B slots and the undo history, as sequences of what a user does and what the
// parameters then hold.
#include "ProcessorFixture.h"
#include "PresetFile.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
// A change made as the editor's controls make them: one gesture, or a drag of many
// values inside one (with the nested gestures JUCE's slider attachment adds).
void gesture (DelayProcessor& p, ParamIndex i, std::initializer_list<float> values)
{
    auto* par = p.apvts.getParameter (paramId (i));
    par->beginChangeGesture();
    for (float v : values)
    {
        par->beginChangeGesture();
        par->setValueNotifyingHost (par->convertTo0to1 (v));
        par->endChangeGesture();
    }
    par->endChangeGesture();
}

void gesture (DelayProcessor& p, ParamIndex i, float value) { gesture (p, i, { value }); }

// What a host's automation does: no gesture.
void automate (DelayProcessor& p, ParamIndex i, float value) { setParam (p, i, value); }

juce::String loadedName (const DelayProcessor& p)
{
    const auto l = p.bank.loaded();
    switch (l.source)
    {
        case presets::Loaded::Source::none: return "-";
        case presets::Loaded::Source::factory: return p.bank.presets[(size_t) l.index].name;
        default: return l.name;
    }
}

struct Step
{
    const char* what;
    std::function<void (DelayProcessor&)> act;
    float feedback, mix;
    int active;           // 0 A, 1 B
    const char* loaded;   // the loaded preset's name, "-" for none
    bool edited;
};

void play (DelayProcessor& p, const std::vector<Step>& steps)
{
    for (const auto& s : steps)
    {
        s.act (p);
        EXPECT_FLOAT_EQ (p.raw (pFeedback), s.feedback) << s.what;
        EXPECT_FLOAT_EQ (p.raw (pMix), s.mix) << s.what;
        EXPECT_EQ (p.ab.active(), s.active) << s.what;
        EXPECT_EQ (loadedName (p), s.loaded) << s.what;
        EXPECT_EQ (p.bank.edited(), s.edited) << s.what;
        EXPECT_EQ (p.raw (pCompare), 1.0f) << s.what; // monitoring is no part of a setting
    }
}

juce::MemoryBlock stateOf (DelayProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// What the parameter tree alone writes: the state before slots and edits were kept.
juce::MemoryBlock treeState (DelayProcessor& p)
{
    juce::MemoryBlock b;
    auto tree = p.apvts.copyState();
    if (p.raw (pTrails) <= 0.5f) // as sessions from before Trails: no entry for it
        tree.removeChild (tree.getChildWithProperty ("id", paramId (pTrails)), nullptr);
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, b);
    return b;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& b)
{
    return juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
}
} // namespace

TEST (AbSlots, SwitchAndCopySequence)
{
    DelayProcessor p;
    setParam (p, pCompare, 1);
    const auto perform = [] (auto action) { return [action] (DelayProcessor& d) { d.history.perform ([&] { action (d); }); }; };
    play (p, {
        { "load Dub Spiral in A", [] (DelayProcessor& d) { d.bank.load (14); }, 85, 35, 0, "Dub Spiral", false },
        { "A: feedback 60", [] (DelayProcessor& d) { gesture (d, pFeedback, 60); }, 60, 35, 0, "Dub Spiral", true },
        { "to B: a copy of A", perform ([] (DelayProcessor& d) { d.ab.switchTo (1); }), 60, 35, 1, "Dub Spiral", true },
        { "B: load Vocal Slap", [] (DelayProcessor& d) { d.bank.load (1); }, 10, 18, 1, "Vocal Slap", false },
        { "B: mix 50", [] (DelayProcessor& d) { gesture (d, pMix, 50); }, 10, 50, 1, "Vocal Slap", true },
        { "to A", perform ([] (DelayProcessor& d) { d.ab.switchTo (0); }), 60, 35, 0, "Dub Spiral", true },
        { "to A again: nothing", perform ([] (DelayProcessor& d) { d.ab.switchTo (0); }), 60, 35, 0, "Dub Spiral", true },
        { "to B", perform ([] (DelayProcessor& d) { d.ab.switchTo (1); }), 10, 50, 1, "Vocal Slap", true },
        { "B: mix back to 18", [] (DelayProcessor& d) { gesture (d, pMix, 18); }, 10, 18, 1, "Vocal Slap", false },
        { "copy B to A", perform ([] (DelayProcessor& d) { d.ab.copy (1, 0); }), 10, 18, 1, "Vocal Slap", false },
        { "to A: B's copy", perform ([] (DelayProcessor& d) { d.ab.switchTo (0); }), 10, 18, 0, "Vocal Slap", false },
        { "A: feedback 20", [] (DelayProcessor& d) { gesture (d, pFeedback, 20); }, 20, 18, 0, "Vocal Slap", true },
        { "copy B into A (playing)", perform ([] (DelayProcessor& d) { d.ab.copy (1, 0); }), 10, 18, 0, "Vocal Slap", false },
    });
}

// A default session's state stays byte for byte what the parameter tree alone writes
// (as before A/B, undo and preset files), also with a factory preset loaded and not
// edited. Once B is used both slots travel with the state and come back.
TEST (AbSlots, InTheStateOnlyOnceBIsUsed)
{
    DelayProcessor fresh;
    EXPECT_EQ (stateOf (fresh), treeState (fresh));
    fresh.bank.load (3);
    EXPECT_EQ (stateOf (fresh), treeState (fresh));
    gesture (fresh, pFeedback, 60);
    fresh.history.undo(); // undo leaves nothing behind either
    EXPECT_EQ (stateOf (fresh), treeState (fresh));

    DelayProcessor a;
    a.bank.load (14);
    gesture (a, pFeedback, 60);
    a.ab.switchTo (1);
    a.bank.load (1);
    gesture (a, pMix, 50);
    const auto saved = stateOf (a);
    const auto xml = xmlOf (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("preset_edited"), "1");
    const auto* ab = xml->getChildByName ("AB");
    ASSERT_NE (ab, nullptr);
    EXPECT_EQ (ab->getStringAttribute ("active"), "B");

    DelayProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (b.ab.active(), 1);
    EXPECT_FLOAT_EQ (b.raw (pMix), 50.0f);
    EXPECT_EQ (loadedName (b), "Vocal Slap");
    EXPECT_TRUE (b.bank.edited());
    EXPECT_EQ (stateOf (b), saved);
    b.ab.switchTo (0);
    EXPECT_FLOAT_EQ (b.raw (pFeedback), 60.0f);
    EXPECT_FLOAT_EQ (b.raw (pMix), 35.0f);
    EXPECT_EQ (loadedName (b), "Dub Spiral");
    EXPECT_TRUE (b.bank.edited());

    // A state without slots (an older session) is A alone again.
    auto plainXml = xmlOf (saved);
    plainXml->deleteAllChildElementsWithTagName ("AB");
    juce::MemoryBlock plain;
    juce::AudioProcessor::copyXmlToBinary (*plainXml, plain);
    b.setStateInformation (plain.getData(), (int) plain.getSize());
    EXPECT_EQ (b.ab.active(), 0);
    EXPECT_FALSE (b.ab.used());
    EXPECT_EQ (xmlOf (stateOf (b))->getChildByName ("AB"), nullptr);
}

// A damaged slot in a state: missing, repeated, unknown and unusable values are read
// the way the parameters themselves are; the rest of the state is untouched by it.
TEST (AbSlots, DamagedSlotsReadSafely)
{
    DelayProcessor source;
    source.bank.load (14);
    auto xml = xmlOf (stateOf (source));
    auto* ab = xml->createNewChildElement ("AB");
    ab->setAttribute ("active", "banana"); // not B: A
    auto* slot = ab->createNewChildElement ("SLOT");
    slot->setAttribute ("preset_source", "user");
    slot->setAttribute ("preset_name", "  ");  // no name: nothing loaded
    for (auto [id, value] : { std::pair { "mix", "250" }, { "mix", "10" }, { "feedback", "nan" }, { "time_ms", "" }, { "bogus", "3" } })
    {
        auto* e = slot->createNewChildElement ("PARAM");
        e->setAttribute ("id", id);
        e->setAttribute ("value", value);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);

    DelayProcessor p;
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (p.raw (pFeedback), 85.0f);
    EXPECT_EQ (p.ab.active(), 0);
    p.ab.switchTo (1);
    EXPECT_FLOAT_EQ (p.raw (pMix), 100.0f);     // the first copy, clamped
    EXPECT_FLOAT_EQ (p.raw (pFeedback), 40.0f); // not a number: the default
    EXPECT_FLOAT_EQ (p.raw (pTimeMs), 375.0f);
    EXPECT_EQ (loadedName (p), "-");
}

TEST (UndoHistory, Sequence)
{
    DelayProcessor p;
    setParam (p, pCompare, 1);
    const auto perform = [] (auto action) { return [action] (DelayProcessor& d) { d.history.perform ([&] { action (d); }); }; };
    const auto undo = [] (DelayProcessor& d) { d.history.undo(); };
    const auto redo = [] (DelayProcessor& d) { d.history.redo(); };
    play (p, {
        { "drag feedback", [] (DelayProcessor& d) { gesture (d, pFeedback, { 45, 50, 55 }); }, 55, 30, 0, "-", false },
        { "type a mix", [] (DelayProcessor& d) { gesture (d, pMix, 45); }, 55, 45, 0, "-", false },
        { "undo the mix", undo, 55, 30, 0, "-", false },
        { "undo the whole drag", undo, 40, 30, 0, "-", false },
        { "undo with nothing left", undo, 40, 30, 0, "-", false },
        { "redo the drag", redo, 55, 30, 0, "-", false },
        { "automation: not recorded", [] (DelayProcessor& d) { automate (d, pMix, 70); }, 55, 70, 0, "-", false },
        { "undo: the drag only", undo, 40, 70, 0, "-", false },
        { "redo", redo, 55, 70, 0, "-", false },
        { "a drag with automation inside", [] (DelayProcessor& d)
          {
              auto* fb = d.apvts.getParameter ("feedback");
              fb->beginChangeGesture();
              fb->setValueNotifyingHost (fb->convertTo0to1 (66));
              automate (d, pMix, 20);
              fb->endChangeGesture();
          }, 66, 20, 0, "-", false },
        { "undo it: the automation stays", undo, 55, 20, 0, "-", false },
        { "load a preset", perform ([] (DelayProcessor& d) { d.bank.load (14); }), 85, 35, 0, "Dub Spiral", false },
        { "edit it", [] (DelayProcessor& d) { gesture (d, pMix, 40); }, 85, 40, 0, "Dub Spiral", true },
        { "undo the edit", undo, 85, 35, 0, "Dub Spiral", false },
        { "undo the load: what was there, unnamed", undo, 55, 20, 0, "-", false },
        { "redo the load", redo, 85, 35, 0, "Dub Spiral", false },
        { "a host program change: not recorded", [] (DelayProcessor& d) { d.setCurrentProgram (1); }, 10, 18, 0, "Vocal Slap", false },
        { "undo: back to before the load", undo, 55, 20, 0, "-", false },
        { "redo: the load as it was", redo, 85, 35, 0, "Dub Spiral", false },
        { "to B", perform ([] (DelayProcessor& d) { d.ab.switchTo (1); }), 85, 35, 1, "Dub Spiral", false },
        { "B: feedback 10", [] (DelayProcessor& d) { gesture (d, pFeedback, 10); }, 10, 35, 1, "Dub Spiral", true },
        { "to A", perform ([] (DelayProcessor& d) { d.ab.switchTo (0); }), 85, 35, 0, "Dub Spiral", false },
        { "undo: B again", undo, 10, 35, 1, "Dub Spiral", true },
        { "undo B's edit", undo, 85, 35, 1, "Dub Spiral", false },
        { "undo the switch", undo, 85, 35, 0, "Dub Spiral", false },
        { "copy A to B", perform ([] (DelayProcessor& d) { d.ab.copy (0, 1); }), 85, 35, 0, "Dub Spiral", false },
        { "a new gesture drops the redo steps", [] (DelayProcessor& d) { gesture (d, pFeedback, 30); }, 30, 35, 0, "Dub Spiral", true },
        { "redo: nothing", redo, 30, 35, 0, "Dub Spiral", true },
    });
    EXPECT_FALSE (p.history.canRedo());
}

// At least 100 steps; gestures the plug-in makes itself, gestures off the message
// thread and clicks that change nothing are no steps; a restored state starts afresh;
// the history is never in the state.
TEST (UndoHistory, DepthAndWhatIsNotRecorded)
{
    DelayProcessor p;
    for (int i = 1; i <= 150; ++i)
        gesture (p, pFeedback, (float) i * 0.5f);
    for (int i = 0; i < 150; ++i)
        p.history.undo();
    EXPECT_FLOAT_EQ (p.raw (pFeedback), 40.0f);
    EXPECT_FALSE (p.history.canUndo());

    gesture (p, pMix, 30); // no change
    EXPECT_FALSE (p.history.canUndo());
    std::thread other ([&p] { gesture (p, pMix, 60); });
    other.join();
    EXPECT_FALSE (p.history.canUndo());
    p.getParameters()[pReverse]->setValueNotifyingHost (0.3f); // a host's number between a switch's steps,
    p.hostView.sendMarked();                                    // answered with the step, as a gesture
    EXPECT_EQ (p.raw (pReverse), 0.0f);
    EXPECT_FALSE (p.history.canUndo());

    gesture (p, pMix, 61);
    const auto state = stateOf (p);
    EXPECT_TRUE (p.history.canUndo());
    EXPECT_EQ (state, treeState (p));
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (p.history.canUndo());
}

TEST (PresetBank, EditedDetection)
{
    const std::vector<float> snap { 0.1f, 0.5f, 0.9f };
    EXPECT_FALSE (presets::differsFrom ({}, { 0.2f, 0.5f, 0.9f }));
    EXPECT_FALSE (presets::differsFrom (snap, { 0.10005f, 0.5f, 0.9f }));
    EXPECT_TRUE (presets::differsFrom (snap, { 0.1f, 0.5f, 0.9002f }));
    EXPECT_FALSE (presets::differsFrom (snap, { 0.1f, 0.5f })); // only common indices count

    // Loaded from a file, and how a state keeps the word: edited or not, and from where.
    DelayProcessor p;
    p.bank.load ({ "Mine", "Vox", 1, { { "mix", 12.0f } } }, presets::Loaded::Source::user, {});
    EXPECT_FALSE (p.bank.edited());
    auto xml = xmlOf (stateOf (p));
    EXPECT_EQ (xml->getStringAttribute ("preset_source"), "user");
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "Mine");
    EXPECT_EQ (xml->getStringAttribute ("preset_folder"), "Vox");
    EXPECT_FALSE (xml->hasAttribute ("preset_edited"));
    gesture (p, pMix, 13);
    const auto edited = stateOf (p);
    EXPECT_EQ (xmlOf (edited)->getStringAttribute ("preset_edited"), "1");

    DelayProcessor q;
    q.setStateInformation (edited.getData(), (int) edited.getSize());
    EXPECT_EQ (loadedName (q), "Mine");
    EXPECT_EQ (q.bank.loaded().folder, "Vox");
    EXPECT_TRUE (q.bank.edited());
    EXPECT_EQ (stateOf (q), edited);
}
