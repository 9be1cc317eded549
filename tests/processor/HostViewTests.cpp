// What a host's wrapper hears from the processor, and what HostView sends it back: a
// host's value between steps comes back on its step, a state restore snaps switches at
// once and sends what it changed, and a program change off the message thread reaches
// the wrapper only from the message thread.
#include "ProcessorFixture.h"
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace
{
// Listens to the processor as a host's wrapper does.
struct WrapperEar : juce::AudioProcessorListener
{
    std::mutex lock;
    std::map<int, float> values; // the last value told, by parameter index
    int programChanges = 0;
    int changes = 0;             // every audioProcessorChanged

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const std::lock_guard<std::mutex> l (lock);
        values[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        const std::lock_guard<std::mutex> l (lock);
        programChanges += d.programChanged ? 1 : 0;
        ++changes;
    }
    void clear()
    {
        values.clear();
        programChanges = 0;
        changes = 0;
    }
};

// A processor made the way JUCE's VST3 wrapper makes one, so HostView works for it.
std::unique_ptr<DelayProcessor> vst3Instance()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<DelayProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

juce::RangedAudioParameter& param (DelayProcessor& p, ParamIndex i) { return *p.apvts.getParameter (paramId (i)); }

// The wrapper passes a host's value on like this.
void hostSets (DelayProcessor& p, ParamIndex i, float normalised) { param (p, i).setValueNotifyingHost (normalised); }
} // namespace

TEST (HostView, AHostValueBetweenStepsGoesBackOnItsStep)
{
    auto p = vst3Instance();
    WrapperEar ear;
    p->addListener (&ear);
    struct Case
    {
        ParamIndex param;
        float set, sent;
    };
    const Case cases[] = { { pSync, 0.3f, 0.0f },  { pReverse, 0.78f, 1.0f },          { pMode, 0.55f, 0.5f },
                           { pStereo, 0.8f, 1.0f }, { pTimeDiv, 0.6f, 8.0f / 14.0f }, { pPitch, 0.68f, 16.0f / 24.0f } };
    for (const auto& c : cases)
        hostSets (*p, c.param, c.set);
    hostSets (*p, pFeedback, 0.63217f); // a continuous knob is left where the host put it
    ear.clear();

    p->hostView.sendMarked();
    for (const auto& c : cases)
    {
        EXPECT_EQ (ear.values.at (c.param), c.sent) << paramId (c.param);
        EXPECT_EQ (param (*p, c.param).getValue(), c.sent) << paramId (c.param);
    }
    EXPECT_EQ (ear.values.count (pFeedback), 0u);
    EXPECT_FALSE (p->hostView.anyMarked());
    p->removeListener (&ear);
}

TEST (HostView, AStateRestoreSnapsSwitchesAtOnceAndSendsWhatItChanged)
{
    auto p = vst3Instance();
    setParam (*p, pReverse, 1.0f);
    setParam (*p, pFeedback, 63.2f);
    juce::MemoryBlock state;
    p->getStateInformation (state);

    setParam (*p, pFeedback, 20.0f);
    hostSets (*p, pReverse, 0.6f); // on, as in the state, but off its step
    WrapperEar ear;
    p->addListener (&ear);

    p->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (param (*p, pReverse).getValue(), 1.0f); // the host reads this as soon as the restore returns
    ear.clear();
    p->hostView.sendMarked();
    EXPECT_EQ (ear.values.at (pFeedback), param (*p, pFeedback).convertTo0to1 (63.2f));
    EXPECT_EQ (ear.values.at (pReverse), 1.0f);
    EXPECT_EQ (ear.values.size(), 2u) << "only what the restore changed";
    p->removeListener (&ear);
}

TEST (HostView, AProgramChangeOffTheMessageThreadReachesTheWrapperFromTheMessageThread)
{
    auto p = vst3Instance();
    WrapperEar ear;
    p->addListener (&ear);

    std::thread host ([&] { p->setCurrentProgram (14); });
    host.join();
    EXPECT_EQ (p->raw (pFeedback), 85.0f);
    EXPECT_TRUE (ear.values.empty());
    EXPECT_EQ (ear.programChanges, 0);

    p->hostView.sendMarked();
    EXPECT_EQ (ear.values.size(), (size_t) kNumParams);
    EXPECT_EQ (ear.values.at (pFeedback), 0.85f);
    EXPECT_EQ (ear.values.at (pTimeDiv), 11.0f / 14.0f);

    // On the message thread (the editor's preset bar) the wrapper hears it at once.
    ear.clear();
    p->setCurrentProgram (1);
    EXPECT_EQ (ear.values.at (pFeedback), 0.1f);
    EXPECT_EQ (ear.programChanges, 1);
    EXPECT_FALSE (p->hostView.anyMarked());
    p->removeListener (&ear);

    // A processor outside a VST3 wrapper keeps nothing from its listeners.
    DelayProcessor plain;
    WrapperEar plainEar;
    plain.addListener (&plainEar);
    std::thread other ([&] { plain.setCurrentProgram (14); });
    other.join();
    EXPECT_EQ (plainEar.values.at (pFeedback), 0.85f);
    plain.removeListener (&plainEar);
}

// The host hears when the tail changes (from the message thread), not about every small
// step; becoming infinite or finite again always counts.
TEST (TailWatch, TellsTheHostWhenTheTailChanges)
{
    auto p = vst3Instance();
    p->prepareToPlay (48000.0, 256);
    WrapperEar ear;
    p->addListener (&ear);
    p->tailWatch.check(); // the first look only takes note
    EXPECT_EQ (ear.changes, 0);

    struct Step
    {
        ParamIndex param;
        float value;
        bool told;
    };
    const Step steps[] = { { pFeedback, 40.1f, false }, { pFeedback, 80.0f, true }, { pHold, 1.0f, true },
                           { pMix, 60.0f, false },      { pHold, 0.0f, true },     { pTimeDiv, 14.0f, true } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (std::string (paramId (s.param)) + " " + std::to_string (s.value));
        ear.clear();
        hostSets (*p, s.param, param (*p, s.param).convertTo0to1 (s.value));
        p->tailWatch.check();
        EXPECT_EQ (ear.changes, s.told ? 1 : 0);
        EXPECT_EQ (ear.programChanges, 0);
    }
    p->removeListener (&ear);
}
