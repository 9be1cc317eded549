#include "dsp/Engine.h"

#include "dsp/Chunk.h"

#include <algorithm>
#include <cmath>

namespace dly
{
namespace
{
constexpr float kButterworthDamping = 1.4142271f; // 1 / 0.7071
constexpr float kColourDamping = 1.6666666f;      // 1 / 0.6
constexpr float kColourHz[5] = { 20000.0f, 8500.0f, 4200.0f, 6500.0f, 4000.0f };

// How long a change takes to arrive, chosen by listening tests (tests/clicks): long
// enough that no move clicks, short enough that a control still answers at once.
constexpr double kControlRampSeconds = 0.02; // feedback, drive, pan, diffusion, filters
constexpr double kDepthRampSeconds = 0.05;   // modulation depth: its heads travel
constexpr double kTargetRampSeconds = 0.02;  // the glide's target: the glide starts smoothly
constexpr double kModeFadeSeconds = 0.03;
constexpr double kRouteFadeSeconds = 0.02;
constexpr double kReverseFadeSeconds = 0.02;
constexpr double kPitchFadeSeconds = 0.03;

int64_t pow2AtLeast (int64_t x)
{
    int64_t size = 1;
    while (size < x)
        size *= 2;
    return size;
}

void allocate (std::vector<float>& buf, int& mask, int& write, int64_t minSize)
{
    const int64_t size = pow2AtLeast (minSize);
    buf.assign ((size_t) size, 0.0f);
    mask = (int) (size - 1);
    write = 0;
}

void applyPair (Svf& left, Svf& right, const SvfDesign& d)
{
    applyDesign (left, d);
    applyDesign (right, d);
}

int samplesOf (double seconds, double sampleRate) { return (int) (seconds * sampleRate); }

bool shifts (float ratio) { return std::fabs (ratio - 1.0f) >= 0.0001f; }

// The diffusion starts from its amount near 0, where its all-passes are plain delays
// in series. Its buffers are filled with what they would then hold, taken from the
// recent repeats in the pitch buffers (which hold the diffusion's input while it rests),
// so it plays neither what it held long ago nor a step out of silence.
void warmDiffuser (Engine& e)
{
    for (int side = 0; side < 2; ++side)
    {
        const PitchLine& history = side == 0 ? e.pitchL : e.pitchR;
        int ahead = 0; // samples of delay in the stages before this one
        for (int s = 0; s < 4; ++s)
        {
            Allpass& ap = e.diff[side * 4 + s];
            for (int k = 1; k <= ap.delay; ++k)
                ap.buf[(size_t) ((ap.write - k) & ap.mask)] = history.buf[(size_t) ((history.write - k - ahead) & history.mask)];
            ahead += ap.delay;
        }
    }
}

} // namespace

void Svf::design (float cutoffHz, float damping, float sampleRate)
{
    const float f = std::min (0.45f * sampleRate, cutoffHz);
    g = std::tan (f * 3.1415927f / sampleRate);
    k = damping;
    a1 = 1.0f / ((g + k) * g + 1.0f);
    a2 = a1 * g;
    a3 = a2 * g;
    highMix = 0.0f;
}

void Ramp::fill (float* out, int len)
{
    const float start = value;
    const int remaining = left;
    // The steps, then the target (two loops, so each runs four samples at a time).
    const int steps = std::clamp (remaining - 1, 0, len);
    for (int j = 0; j < steps; ++j)
        out[j] = start + step * (float) (j + 1);
    std::fill (out + steps, out + len, target);
    if (remaining > len)
    {
        value = start + step * (float) len;
        left = remaining - len;
    }
    else
    {
        value = target;
        left = 0;
    }
}

void Fade::fill (float* out, int len)
{
    const float scale = 1.0f / (float) length;
    for (int j = 0; j < len; ++j)
    {
        const float t = (float) (done + j + 1) * scale;
        const float s = sinQuadrant (std::min (t, 1.0f) * 1.5707964f);
        out[j] = t >= 1.0f ? 1.0f : s * s;
    }
    done += len;
    running = done < length;
}

Engine::Engine() = default;
Engine::~Engine() = default;

void Engine::prepare (double sr)
{
    sampleRate = sr;
    rates = rateConstants (sr);
    if (! plan)
        plan = std::make_unique<ChunkPlan>();
    for (int mode = 0; mode < 5; ++mode)
        colourDesigns[mode] = lowPassAt (kColourHz[mode], kColourDamping, sr);
    hpDesignedHz = lpDesignedHz = -1.0f;

    // Room for 9 s (4 s x Wide's 1.5 x a full offset's 1.5) plus modulation and the
    // interpolation margin.
    const int64_t lineSize = (int64_t) (sr * (double) 9.6f) + 72;
    allocate (lineL.buf, lineL.mask, lineL.write, lineSize);
    allocate (lineR.buf, lineR.mask, lineR.write, lineSize);

    const float leftDelays[4] = { 0.0053f, 0.0089f, 0.0131f, 0.0179f };
    const float rightDelays[4] = { 0.0059f, 0.0097f, 0.0123f, 0.0191f };
    auto prepareSide = [sr] (PitchLine& pitch, ReverseLine& rev, Allpass* stages, const float* delays)
    {
        pitch.window = (float) (sr * 0.05);
        allocate (pitch.buf, pitch.mask, pitch.write, (int64_t) pitch.window + 24);
        pitch.phase = pitch.fromPhase = 0.0f;
        allocate (rev.buf, rev.mask, rev.write, (int64_t) (sr * 4.5) + 8);
        rev.phase = 0.0f;
        for (int s = 0; s < 4; ++s)
        {
            allocate (stages[s].buf, stages[s].mask, stages[s].write, (int64_t) (0.03 * sr) + 8);
            stages[s].delay = (int) ((double) delays[s] * sr);
        }
    };
    prepareSide (pitchL, revL, diff, leftDelays);
    prepareSide (pitchR, revR, diff + 4, rightDelays);
    diffuserLive = reverseLive = false;

    // Nothing that sounded before may sound again.
    for (Svf* f : { &hpL, &hpR, &lpL, &lpR, &colorL, &colorR, &colorFromL, &colorFromR })
        f->ic1eq = f->ic2eq = 0.0f;
    fb[0] = fb[1] = 0.0f;
    for (float* v : { lofiCount, lofiHeld, lofiFromCount, lofiFromHeld })
        v[0] = v[1] = 0.0f;
    // Lo-Fi takes its values where it would if its input were not read early.
    lofiCount[0] = lofiCount[1] = std::fmod ((float) kDriveLatency, rates.lofiHold);
    lfoPhase[0] = lfoPhase[1] = 0.0f;
    sinePhase = sinePhaseFrom = 0.0f;
    drift[0] = drift[1] = 0.0f;
    driftTarget[0] = driftTarget[1] = 0.0f;
    driftCountdown = 0;
    prepareDrive (drive, sr);
    driveFrom = drive;
    for (auto& t : lateTaps)
        t[0] = t[1] = 0.0f;
    lateTapsKept = true;

    primed = true; // the default snapshot below starts nothing
    set (Params {}, true);
    primed = false;
}

void Engine::set (const Params& p, bool snap)
{
    const bool starting = ! primed;
    snap = snap || starting;
    primed = true;
    params = p;
    const float sr = (float) sampleRate;

    float t = p.timeMs * 0.001f * sr;
    t = t < 4.0f ? 4.0f : std::min (kLongestDelaySeconds * sr, t);
    delayTarget = t;

    // The filters sound at every rate as they do at 48 kHz. Designs are kept while the
    // cutoffs stay, since they take a few tangents and roots.
    const float hpHz = std::clamp (p.hpfHz, 20.0f, 4000.0f), lpHz = std::clamp (p.lpfHz, 500.0f, 20000.0f);
    if (hpHz != hpDesignedHz)
    {
        hpDesign = highPassAt (hpHz, kButterworthDamping, sampleRate);
        hpDesignedHz = hpHz;
    }
    if (lpHz != lpDesignedHz)
    {
        lpDesign = lowPassAt (lpHz, kButterworthDamping, sampleRate);
        lpDesignedHz = lpHz;
    }
    applyPair (hpL, hpR, hpDesign);
    applyPair (lpL, lpR, lpDesign);

    // Digital and Lo-Fi follow time changes quickly; the others slide like a tape transport.
    const float rate = (p.mode == 0 || p.mode == 4) ? 0.0015f : 0.00025f;
    glide = (float) (48000.0 / sampleRate) * rate;

    const float allpassG = p.diffuse < 0.0f ? 0.0f : std::min (p.diffuse, 1.0f) * 0.68f;
    for (Allpass& ap : diff)
        ap.g = allpassG;

    pitchRatio = p.pitchSt < -12.0f ? 0.5f : std::exp2 (std::min (p.pitchSt, 12.0f) / 12.0f);

    // Where what plays is heading. A positive offset lengthens only the right delay, a
    // negative one only the left; Wide plays the right side at 1.5 times the left delay.
    const float off = std::clamp (p.offset, -0.5f, 0.5f);
    const float offsetL = 1.0f + std::max (0.0f, -off);
    const float offsetR = 1.0f + std::max (0.0f, off);
    const float wide = p.stereo == 2 ? 1.5f : 1.0f;
    // The loop gain: the feedback control alone never takes it above 0.98.
    const float fbAmt = p.feedback < 0.0f ? 0.0f : (p.feedback > 1.0f ? 0.98f : p.feedback * 0.98f);
    const float targets[] = { fbAmt, p.drive, std::clamp (p.pan, -1.0f, 1.0f), p.mod, std::clamp (p.diffuse, 0.0f, 1.0f),
                              hpL.g, lpL.g, hpL.k, lpL.k, lpL.highMix, delayTarget * offsetL, delayTarget * wide * offsetR };
    Ramp* ramps[] = { &feedbackRamp, &driveRamp, &panRamp, &modRamp, &diffuseRamp, &hpG, &lpG, &hpK, &lpK, &lpMix,
                      &desiredL, &desiredR };
    const double seconds[] = { kControlRampSeconds, kControlRampSeconds, kControlRampSeconds, kDepthRampSeconds,
                               kControlRampSeconds, kControlRampSeconds, kControlRampSeconds, kControlRampSeconds,
                               kControlRampSeconds, kControlRampSeconds, kTargetRampSeconds, kTargetRampSeconds };
    for (size_t i = 0; i < std::size (ramps); ++i)
    {
        if (snap)
            ramps[i]->jump (targets[i]);
        else
            ramps[i]->moveTo (targets[i], samplesOf (seconds[i], sampleRate));
    }

    if (snap)
    {
        delayCur[0] = desiredL.value;
        delayCur[1] = desiredR.value;
        holdMix = p.hold ? 1.0f : 0.0f;
        modePlaying = modeFrom = p.mode;
        applyPair (colorL, colorR, colourDesigns[std::clamp (p.mode, 0, 4)]);
        pingPongPlaying = pingPongFrom = p.stereo == 1;
        reversePlaying = p.reverse;
        pitchPlaying = pitchFrom = pitchRatio;
        for (Fade* f : { &modeFade, &routeFade, &reverseFade, &pitchFade })
            f->running = false;
    }
    if (starting)
        startModulation();
}

// Switches change by crossfading: the incoming configuration starts beside the outgoing
// one, which keeps its own state for the fade. A switch that changes again while its
// fade runs waits for the fade to end.
void Engine::startFades()
{
    if (! modeFade.running && modePlaying != params.mode)
    {
        modeFrom = modePlaying;
        modePlaying = params.mode;
        colorFromL = colorL;
        colorFromR = colorR;
        // The incoming colour and drive start from the outgoing state.
        applyPair (colorL, colorR, colourDesigns[std::clamp (modePlaying, 0, 4)]);
        driveFrom = drive;
        sinePhaseFrom = sinePhase;
        for (int c = 0; c < 2; ++c)
        {
            lofiFromCount[c] = lofiCount[c];
            lofiFromHeld[c] = lofiHeld[c];
            lofiCount[c] = rates.lofiHold - 1.0f; // takes a value on the first sample
        }
        modeFade.start (samplesOf (kModeFadeSeconds, sampleRate));
    }
    const bool pingPong = params.stereo == 1;
    if (! routeFade.running && pingPongPlaying != pingPong)
    {
        pingPongFrom = pingPongPlaying;
        pingPongPlaying = pingPong;
        routeFade.start (samplesOf (kRouteFadeSeconds, sampleRate));
    }
    if (! reverseFade.running && reversePlaying != params.reverse)
    {
        reversePlaying = params.reverse;
        reverseFade.start (samplesOf (kReverseFadeSeconds, sampleRate));
    }
    if (! pitchFade.running && pitchPlaying != pitchRatio)
    {
        pitchFrom = pitchPlaying;
        pitchPlaying = pitchRatio;
        pitchL.fromPhase = pitchL.phase;
        pitchR.fromPhase = pitchR.phase;
        pitchFade.start (samplesOf (kPitchFadeSeconds, sampleRate));
    }
}

Character characterOf (int mode)
{
    static constexpr float baseDepthMs[5] = { 0.0f, 0.35f, 0.6f, 0.45f, 0.25f };
    Character c;
    c.shape = mode == 1 || mode == 3 ? Shape::wowFlutter
            : mode == 2              ? Shape::fastSines
            : mode == 4              ? Shape::driftOnly
                                     : Shape::slowSines;
    c.baseDepthMs = baseDepthMs[std::clamp (mode, 0, 4)];
    c.multiHead = mode == 3;
    c.lofi = mode == 4;
    c.driveOffset = mode == 0 ? 0.05f : 0.35f;
    c.mh = c.multiHead ? 0.85f : 1.0f;
    return c;
}

// The heads read kDriveLatency samples early (the drive gives that back), so the
// modulation that moves them, and the reverse stage's windows over what they read, run
// that far ahead of the audio: an echo then wanders and turns exactly as if it were read
// on time.
void Engine::startModulation()
{
    ChunkSetup s {};
    s.now = characterOf (modePlaying);
    rateSetup (s);
    advanceModulation (*this, s, kDriveLatency);
    const float maxWindow = 0.45f * (float) (revL.mask - 4);
    for (int side = 0; side < 2; ++side)
    {
        ReverseLine& rev = side == 0 ? revL : revR;
        const float window = std::max (rates.reverseMinWindow, std::min (maxWindow, (float) delayCur[side]));
        for (int k = 0; k < kDriveLatency; ++k)
        {
            rev.phase += 1.0f / window;
            if (rev.phase >= 1.0f)
                rev.phase -= 1.0f;
        }
    }
}

// The parts of a chunk's setup that follow from the sample rate.
void Engine::rateSetup (ChunkSetup& s) const
{
    const float sr = (float) sampleRate;
    s.wowStep = 0.55f / sr;
    s.flutterStep = 6.3f / sr;
    s.driftPeriod = (int) (sampleRate * 0.05);
    s.driftSmoothing = rates.driftSmoothing;
    s.depthScale = 0.001f * sr;
    s.lofiHold = rates.lofiHold;
    s.reverseMinWindow = rates.reverseMinWindow;
    s.highMix = mixesHighPass (sampleRate);
}

void Engine::process (const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (n <= 0)
        return;
    if (lineL.buf.empty()) // not prepared: nothing to play
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        return;
    }
    if (! primed)
        startModulation();
    primed = true; // audio has played: from now on changes move

    for (int start = 0; start < n; start += kChunk)
    {
        const int len = std::min (kChunk, n - start);
        startFades();

        ChunkSetup s;
        s.now = characterOf (modePlaying);
        s.from = characterOf (modeFrom);
        s.modeFade = modeFade.running;
        s.routeFade = routeFade.running;
        s.reverseFade = reverseFade.running;
        s.pitchFade = pitchFade.running;

        rateSetup (s);
        s.pingPong = pingPongPlaying;
        // The side the wet signal is panned towards stays at unity; the other fades out.
        s.panL = panRamp.value <= 0.0f ? 1.0f : 1.0f - panRamp.value;
        s.panR = panRamp.value >= 0.0f ? 1.0f : 1.0f + panRamp.value;
        s.panMoving = panRamp.moving();
        s.holdTarget = params.hold ? 1.0f : 0.0f;
        s.fbAmt = feedbackRamp.value;
        s.maxRead = (float) ((lineL.mask - 4) - 8);
        s.reverse = reversePlaying || s.reverseFade;
        s.reverseMaxWindow = 0.45f * (float) (revL.mask - 4);
        s.driveGain = 3.0f * driveRamp.value + s.now.driveOffset;
        // Which of its stages the drive runs, and their crossfades, for each character.
        s.driveMode = planDrive (drive, driveRamp.value, s.driveGain, len, plan->twiceMix, plan->quadMix);
        if (s.modeFade)
            s.driveFromMode = planDrive (driveFrom, driveRamp.value, 3.0f * driveRamp.value + s.from.driveOffset, len,
                                         plan->twiceMixFrom, plan->quadMixFrom);

        // The diffusion runs while its amount is above 0.001 or heading there.
        const float diffuseReach = std::max (diffuseRamp.value, diffuseRamp.moving() ? diffuseRamp.target : 0.0f);
        s.diffuse = diffuseReach > 0.001f;
        if (! s.diffuse && diffuseRamp.moving())
            diffuseRamp.jump (diffuseRamp.target);
        if (s.diffuse && ! diffuserLive)
            warmDiffuser (*this);
        diffuserLive = s.diffuse;
        s.diffuseAmount = diffuseRamp.value;

        s.pitchActive = shifts (pitchPlaying);
        s.pitchFromActive = s.pitchFade && shifts (pitchFrom);
        s.ramping = holdMix != 0.0f || s.holdTarget != 0.0f || feedbackRamp.moving() || driveRamp.moving()
                 || hpG.moving() || lpG.moving() || hpK.moving() || lpK.moving() || lpMix.moving()
                 || (s.diffuse && diffuseRamp.moving());
        s.withStages = s.now.multiHead || s.reverse || s.now.lofi || s.diffuse || s.pitchActive;

        if ((s.ramping || s.modeFade || s.routeFade || s.reverseFade || s.pitchFade) && ! lateTapsKept)
            recoverLateTaps (*this, *plan); // before the plan is made anew
        planChunk (*this, s, inL + start, inR + start, len, *plan);
        runChunk (*this, s, *plan, outL + start, outR + start, len);
    }
}
} // namespace dly
