/*
 * Computes the numbers and texts the editor shows. readEchoInputs() takes one snapshot from the
 * processor, and the picture, caption and time text are worked out from that snapshot alone. The
 * functions keep no state between calls: for the meter and the glow, the caller passes in the last
 * value and stores the returned one for the next tick.
 */
#include "editor/EditorModel.h"
#include "PluginProcessor.h"

#include <cmath>

namespace editor
{
namespace
{
// The fraction is cut off before the clamp: with hi 14, 8.7 gives 8 and 20 gives 14.
int clampIndex (float raw, int hi) { return juce::jlimit (0, hi, (int) raw); }

// Whole-number text, ties to even.
juce::String roundedMs (float ms) { return juce::String ((int) std::nearbyint (ms)); }
} // namespace

EchoInputs readEchoInputs (const DelayProcessor& p)
{
    EchoInputs in;
    in.mode = (int) p.raw (pMode);
    in.stereo = (int) p.raw (pStereo);
    in.feedback = p.raw (pFeedback);
    in.offset = p.raw (pOffset);
    in.pan = p.raw (pPan);
    in.pitch = p.raw (pPitch);
    in.reverse = p.raw (pReverse) > 0.5f;
    in.hold = p.raw (pHold) > 0.5f;
    in.sync = p.raw (pSync) > 0.5f;
    in.timeDiv = p.raw (pTimeDiv);
    in.timeMs = std::min (p.currentTimeMs(), dly::kLongestDelaySeconds * 1000.0f);
    in.bpm = p.playedTempoBpm();
    return in;
}

bool operator== (const EchoInputs& a, const EchoInputs& b)
{
    // EchoMap::update() relies on this to notice changes, so a field missing here could change
    // without a repaint.
    return a.mode == b.mode && a.stereo == b.stereo && a.feedback == b.feedback && a.offset == b.offset
        && a.pan == b.pan && a.pitch == b.pitch && a.reverse == b.reverse && a.hold == b.hold && a.sync == b.sync
        && a.timeDiv == b.timeDiv && a.timeMs == b.timeMs && a.bpm == b.bpm;
}

EchoPicture echoPicture (const EchoInputs& in)
{
    // Levels of the three heads, the left channel's first and then the right's in mirrored order.
    static constexpr float hw[6] = { 0.85f, 0.6f, 0.35f, 0.35f, 0.6f, 0.85f };

    const float t0 = in.timeMs;
    // Full feedback becomes 0.98, so the echoes still fade a little. At 40 the factor is 0.392 and
    // the loop below stops after five repeats; on hold it is 1 and all 24 are made.
    const float fb = in.feedback * 0.98f / 100.0f;
    const float o = in.offset / 100.0f;
    const float p = in.pan / 100.0f;
    const float d = in.hold ? 1.0f : fb;
    // Offset lengthens one side and never shortens the other: +20 at 375 ms gives 375 left and 450
    // right.
    const float tl = (1.0f + std::max (-o, 0.0f)) * t0;
    const float tr = (1.0f + std::max (o, 0.0f)) * t0 * (in.stereo == 2 ? 1.5f : 1.0f);
    // Pan turns down the opposite side and leaves the other at full level.
    const float gl = p > 0.0f ? 1.0f - p : 1.0f;
    const float gr = p < 0.0f ? 1.0f + p : 1.0f;
    const float s = in.reverse ? t0 : 0.0f;

    EchoPicture pic;
    for (int n = 1; n <= 24; ++n)
    {
        // Without feedback the first power is still 1, so one repeat remains.
        const float a = std::pow (d, (float) (n - 1));
        if (a < 0.02f)
            break;
        const auto fn = (float) n;
        if (in.mode == 3)
        {
            for (int j = 1; j <= 3; ++j)
            {
                // The heads divide each repeat into thirds: at 375 ms the first gives 125, 250 and
                // 375 ms, the second starts at 500.
                const float head = fn - 1.0f + (float) j / 3.0f;
                pic.echoes.push_back ({ head * tl + s, hw[j - 1] * a * gl, 0 });
                pic.echoes.push_back ({ head * tr + s, hw[j + 2] * a * gr, 1 });
            }
        }
        else if (in.stereo == 1)
        {
            if (n % 2 == 1)
                pic.echoes.push_back ({ fn * tl + s, a * gl, 0 });
            else
                pic.echoes.push_back ({ fn * tr + s, a * gr, 1 });
        }
        else
        {
            pic.echoes.push_back ({ fn * tl + s, a * gl, 0 });
            pic.echoes.push_back ({ fn * tr + s, a * gr, 1 });
        }
    }

    float m = 0.0f;
    for (const auto& e : pic.echoes)
        m = std::max (m, e.timeMs);
    if (! pic.echoes.empty())
        m *= 1.06f;
    // Five repeats of 375 ms end at 1875, which with 6% to spare makes 1987.5, within the limits
    // of 825 and 3375. A lone echo gets the lower limit, a long hold the upper.
    pic.spanMs = std::max (2.2f * t0, std::min (9.0f * t0, m));
    // Written as a negation so that NaN ends up here along with zero.
    if (! (pic.spanMs > 0.0f))
        pic.spanMs = 1000.0f;
    return pic;
}

juce::String echoCaption (const EchoInputs& in)
{
    if (in.hold)
        return "HOLD  -  LOOPING";

    static const char* const modes[] = { "DIGITAL", "TAPE", "ANALOG", "MULTI-HEAD", "LO-FI" };
    static const char* const layouts[] = { "STEREO", "PING-PONG", "WIDE" };
    juce::String text = juce::String (modes[juce::jlimit (0, 4, in.mode)]) + "  /  " + layouts[juce::jlimit (0, 2, in.stereo)];
    if (in.reverse)
        text << "  +  REVERSE";
    const int q = (int) std::round (in.pitch); // halves away from zero
    // Negative numbers bring their own sign; a pitch that rounds to 0 is left out.
    if (q != 0)
        text << "  +  PITCH " << (q > 0 ? "+" : "") << q;
    return text;
}

juce::String echoTimeText (const EchoInputs& in)
{
    juce::String text;
    if (in.sync)
        text << kDivs[(size_t) clampIndex (in.timeDiv, 14)].name << "  ";
    text << (in.timeMs < 100.0f ? juce::String (in.timeMs, 1) : juce::String ((double) in.timeMs)) << " ms";
    if (in.sync)
        text << "  @ " << juce::String ((double) in.bpm) << " BPM";
    return text;
}

float echoBarWidth (int numEchoes, float plotW)
{
    // Counting at least 8 echoes avoids dividing by zero. Over 266 px, 48 echoes give about 3 px
    // each, while 10 reach the limit of 9.
    return juce::jlimit (2.5f, 9.0f, plotW / (float) std::max (numEchoes, 8) * 0.55f);
}

juce::String statusText (bool hold, bool sync, float timeDiv, float timeMs)
{
    if (hold)
        return "HOLD";
    if (sync)
        return juce::String (kDivs[(size_t) clampIndex (timeDiv, 14)].name) + " " + roundedMs (timeMs);
    return roundedMs (timeMs) + " ms";
}

juce::String matchCaption (bool on, float g)
{
    if (! on)
        return "GAIN MATCH";
    return juce::String ("MATCH ") + (g >= 0.0f ? "+" : "") + juce::String (g, 1) + " dB";
}

float meterStep (float shownDb, float levelDb)
{
    const float v = juce::jlimit (-60.0f, 6.0f, levelDb);
    return shownDb < v ? v : shownDb - 1.2f;
}

float activityStep (float activity, float wetLevelDb)
{
    // Maps -50 dB to 0 and -6 dB to 1, so -28 dB gives 0.5. A rise is taken at once; a fall covers
    // 12% of the remaining distance per tick.
    const float level = juce::jlimit (0.0f, 1.0f, (wetLevelDb + 50.0f) / 44.0f);
    return activity < level ? level : activity + (level - activity) * 0.12f;
}

int presetClickTarget (float x, int width, int c, int n)
{
    if (n <= 0)
        return -1;
    // With no current preset (c below 0) the left arrow starts at the last one and the right arrow
    // at the first. Adding n before the modulo keeps the step back from 0 positive: with n = 5 it
    // gives 4.
    if (x < kPresetArrowZone)
        return c < 0 ? n - 1 : (c + n - 1) % n;
    if (x > (float) width - kPresetArrowZone)
        return c < 0 ? 0 : (c + 1) % n;
    return -1;
}

} // namespace editor
