// The renderer's library, in process: the demo phrase, the tail rule, the state check
// and the block bookkeeping of renderThrough.
#include "Render.h"

#include <gtest/gtest.h>

namespace
{
void setRaw (DelayProcessor& p, ParamIndex i, float value)
{
    auto* par = p.apvts.getParameter (paramId (i));
    par->setValueNotifyingHost (par->convertTo0to1 (value));
}

struct Rendered
{
    juce::AudioBuffer<float> audio;
    render::RenderStats stats;
    std::string error;
};

Rendered renderBuffer (DelayProcessor& p, const juce::AudioBuffer<float>& input, double rate, const render::RenderSettings& s)
{
    Rendered r;
    std::vector<float> left, right;
    const auto source = render::bufferSource (input, rate);
    r.error = render::renderThrough (
        p, source, s,
        [&] (const float* const* ch, int n) {
            left.insert (left.end(), ch[0], ch[0] + n);
            right.insert (right.end(), ch[1], ch[1] + n);
            return true;
        },
        {}, r.stats);
    r.audio.setSize (2, (int) left.size());
    if (! left.empty())
    {
        r.audio.copyFrom (0, 0, left.data(), (int) left.size());
        r.audio.copyFrom (1, 0, right.data(), (int) right.size());
    }
    return r;
}
} // namespace

TEST (RenderDemo, IsAStereoPhraseAtMinusSixDbAndTheSameEveryTime)
{
    const auto a = render::makeDemoPhrase();
    const auto b = render::makeDemoPhrase();
    ASSERT_EQ (a.getNumChannels(), 2);
    EXPECT_NEAR (a.getNumSamples() / render::kDemoSampleRate, 3.6, 0.01);
    EXPECT_FLOAT_EQ (a.getMagnitude (0, a.getNumSamples()), 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0);

    // Sound spread over the phrase (not one burst) and the two sides differ.
    for (double t : { 0.2, 1.0, 2.0, 2.9 })
        EXPECT_GT (a.getRMSLevel (0, (int) (t * 48000), 4800), 0.003f) << t;
    EXPECT_NE (a.getSample (0, 30000), a.getSample (1, 30000));
}

// The automatic tail waits longer than the longest echo the settings can make (plus a
// tenth of a second; the modulation adds a couple of milliseconds).
TEST (RenderTail, QuietSpellCoversTheLongestDelay)
{
    struct Case { float timeMs, offset; int stereo; bool reverse; double seconds; };
    const Case cases[] = {
        { 100, 0, 0, false, 0.5 },     // short delays: the minimum spell
        { 1000, 0, 0, false, 1.1 },
        { 1000, 50, 0, false, 1.6 },   // offset lengthens one side by half
        { 1000, -80, 0, false, 1.6 },  // and is held to 50 %
        { 1000, 0, 2, false, 1.6 },    // Wide plays the right side at 1.5 times
        { 1000, 50, 2, false, 2.35 },
        { 1000, 0, 0, true, 3.1 },     // reverse heads trail by up to two windows more
        { 2000, 50, 2, true, 9.52 },   // a window of 2.46 s at most
    };
    for (const auto& c : cases)
    {
        DelayProcessor p;
        setRaw (p, pSync, 0);
        setRaw (p, pTimeMs, c.timeMs);
        setRaw (p, pOffset, std::max (-50.0f, std::min (50.0f, c.offset)));
        setRaw (p, pStereo, (float) c.stereo);
        setRaw (p, pReverse, c.reverse ? 1.0f : 0.0f);
        EXPECT_NEAR (render::quietSpellSeconds (p), c.seconds, 0.01) << c.timeMs << " ms, offset " << c.offset;
    }

    DelayProcessor synced; // 1/8D at 120 BPM, the defaults
    EXPECT_NEAR (render::quietSpellSeconds (synced), 0.5, 1e-3);
}

// The output is exactly input plus tail long, whatever the block size, and the
// input reaches the processor sample for sample (with mix 0 the output is the dry).
TEST (RenderThrough, LengthIsInputPlusTailForAnyBlockSize)
{
    juce::AudioBuffer<float> input (2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        input.setSample (0, i, 0.25f * std::sin (i * 0.05f));
        input.setSample (1, i, 0.25f * std::cos (i * 0.03f));
    }
    for (int block : { 1, 7, 512, 1000, 4096 })
    {
        DelayProcessor p;
        setRaw (p, pMix, 0);
        const auto r = renderBuffer (p, input, 44100.0, { 120.0, block, false, 0.01 });
        ASSERT_TRUE (r.error.empty()) << r.error;
        ASSERT_EQ (r.audio.getNumSamples(), 1000 + 441) << block;
        EXPECT_EQ (r.stats.tailLength, 441);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1000; i += 37)
                ASSERT_FLOAT_EQ (r.audio.getSample (ch, i), input.getSample (ch, i)) << block << " " << i;
    }
}

TEST (RenderThrough, MonoInputFeedsBothSidesAndOtherChannelCountsAreRefused)
{
    juce::AudioBuffer<float> mono (1, 2000);
    for (int i = 0; i < 2000; ++i)
        mono.setSample (0, i, 0.3f * std::sin (i * 0.1f));
    DelayProcessor p;
    setRaw (p, pMix, 0);
    const auto r = renderBuffer (p, mono, 48000.0, { 120.0, 256, false, 0.0 });
    ASSERT_TRUE (r.error.empty()) << r.error;
    ASSERT_EQ (r.audio.getNumSamples(), 2000);
    for (int i = 0; i < 2000; i += 13)
    {
        ASSERT_FLOAT_EQ (r.audio.getSample (0, i), mono.getSample (0, i));
        ASSERT_FLOAT_EQ (r.audio.getSample (1, i), mono.getSample (0, i));
    }

    juce::AudioBuffer<float> six (6, 100);
    six.clear();
    DelayProcessor q;
    EXPECT_EQ (renderBuffer (q, six, 48000.0, { 120.0, 64, false, 0.0 }).error, "the plug-in does not take 6-channel input");
}

TEST (RenderThrough, AutomaticTailStopsAfterTheQuietSpell)
{
    juce::AudioBuffer<float> input (2, 4800);
    input.clear();
    input.setSample (0, 100, 0.5f);
    input.setSample (1, 100, 0.5f);

    DelayProcessor p;
    setRaw (p, pSync, 0);
    setRaw (p, pTimeMs, 50);
    setRaw (p, pFeedback, 0);
    const auto r = renderBuffer (p, input, 48000.0, { 120.0, 512, true, 0.0 });
    ASSERT_TRUE (r.error.empty());

    // The last sound is the impulse or its single echo; the file ends one quiet spell
    // later, or where the tail the plug-in reports ends, whichever comes first.
    int lastLoud = -1;
    for (int i = 0; i < r.audio.getNumSamples(); ++i)
        if (std::max (std::abs (r.audio.getSample (0, i)), std::abs (r.audio.getSample (1, i))) >= render::kQuietLevel)
            lastLoud = i;
    ASSERT_GE (lastLoud, 100);
    EXPECT_LT (lastLoud, 100 + 2400 + 4800); // the echo (with its filter ring) is over within 150 ms
    const int reportedEnd = 4800 + (int) std::ceil (p.getTailLengthSeconds() * 48000.0);
    EXPECT_EQ (r.audio.getNumSamples(), std::max (4800, std::min (lastLoud + 1 + 24000, reportedEnd)));
}

// No factory preset's bounce is cut: past the end of the automatic tail, a render that
// runs on for the full minute holds nothing at -120 dBFS or above.
class RenderPresetTail : public testing::TestWithParam<int>
{
};

TEST_P (RenderPresetTail, EndsBelowMinus120DbFs)
{
    const auto demo = render::makeDemoPhrase();
    DelayProcessor a, b;
    a.setCurrentProgram (GetParam());
    b.setCurrentProgram (GetParam());
    const auto automatic = renderBuffer (a, demo, render::kDemoSampleRate, { 120.0, 512, true, 0.0 });
    const auto minute = renderBuffer (b, demo, render::kDemoSampleRate, { 120.0, 512, false, 60.0 });
    const int end = automatic.audio.getNumSamples();
    ASSERT_LE (end, minute.audio.getNumSamples());
    ASSERT_GT (end, demo.getNumSamples());
    EXPECT_LT (minute.audio.getMagnitude (end, minute.audio.getNumSamples() - end), render::kQuietLevel)
        << a.getProgramName (GetParam()) << ": the automatic tail ends at " << (double) end / render::kDemoSampleRate << " s";
}

INSTANTIATE_TEST_SUITE_P (FactoryPresets, RenderPresetTail, testing::Range (0, 17));

TEST (RenderState, BlobCheckMatchesWhatTheProcessorAccepts)
{
    DelayProcessor p;
    juce::MemoryBlock good;
    p.getStateInformation (good);
    EXPECT_EQ (render::checkStateBlob (good), "");

    juce::XmlElement otherCase ("kavrodelaystate");
    juce::MemoryBlock relaxed;
    juce::AudioProcessor::copyXmlToBinary (otherCase, relaxed);
    EXPECT_EQ (render::checkStateBlob (relaxed), "");

    juce::XmlElement foreign ("SomeOtherPlugin");
    juce::MemoryBlock other;
    juce::AudioProcessor::copyXmlToBinary (foreign, other);
    EXPECT_NE (render::checkStateBlob (other).find ("<SomeOtherPlugin>"), std::string::npos);

    juce::MemoryBlock plainXml (good);
    plainXml.removeSection (0, 8);
    EXPECT_NE (render::checkStateBlob (plainXml).find ("\"VC2!\""), std::string::npos);

    juce::MemoryBlock zeroLength (good);
    zeroLength[4] = zeroLength[5] = zeroLength[6] = zeroLength[7] = 0;
    EXPECT_NE (render::checkStateBlob (zeroLength).find ("damaged"), std::string::npos);

    EXPECT_NE (render::checkStateBlob (juce::MemoryBlock ("VC2!", 4)), "");
}
