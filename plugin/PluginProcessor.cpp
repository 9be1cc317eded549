#include "PluginProcessor.h"
#include "FastPow.h"
#include "StateXml.h"
#include "dsp/Tail.h"

#if __has_include("editor/PluginEditor.h")
 #include "editor/PluginEditor.h"
 #define KAVRO_HAS_EDITOR 1
#endif

#include <cmath>
#include <cstring>

namespace
{
constexpr double kBypassFadeSeconds = 0.02;
// While the engine rests, this many of its buffer samples are cleared per sample played:
// about 80 ms of rest clear it at any rate (the buffers grow with the rate), so a bypass
// released later finds it clear; released sooner, the rest is cleared then.
constexpr int64_t kClearedPerSample = 400;
// Ringing-out repeats this far below full scale at the output count as gone (-140 dBFS).
constexpr float kGoneLevel = 1e-7f;

// The raised-cosine weight at a linear position 0 ... 1.
inline float raisedCosine (float position)
{
    return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * position);
}

// Moves a position towards its target by `step` per sample and writes the raised-cosine
// weight after each step.
void fillWeights (float& position, float target, float step, float* weights, int n)
{
    for (int i = 0; i < n; ++i)
    {
        position = target > position ? std::min (target, position + step) : std::max (target, position - step);
        weights[i] = position <= 0.0f ? 0.0f : position >= 1.0f ? 1.0f : raisedCosine (position);
    }
}

// The largest finite sample of a channel (what the meters show).
float finitePeak (const float* x, int n)
{
    float peak = 0.0f;
#pragma omp simd reduction(max : peak)
    for (int i = 0; i < n; ++i)
    {
        const float a = std::abs (x[i]);
        peak = std::max (peak, a <= std::numeric_limits<float>::max() ? a : 0.0f);
    }
    return peak;
}

// Copies one input channel into the dry buffer. A non-finite sample would enter
// the feedback loop and keep the output NaN until the host re-prepares, so it
// becomes silence here; finite samples pass bit for bit. Returns the peak.
float copyFinite (const float* in, float* dry, int n)
{
    float peak = 0.0f;
#pragma omp simd reduction(max : peak)
    for (int i = 0; i < n; ++i)
    {
        const float x = in[i];
        const float y = std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f; // false for NaN too
        dry[i] = y;
        peak = std::max (peak, std::abs (y));
    }
    return peak;
}
} // namespace

DelayProcessor::DelayProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "KAVRODelayState", createLayout()),
      bank (apvts, presets::factoryPresets())
{
    // Listening and routing choices, not sounds: a preset leaves them as they are.
    bank.excluded.add (paramId (pCompare));
    bank.excluded.add (paramId (pGainMatch));
    bank.excluded.add (paramId (pTrails));

    for (int i = 0; i < kNumParams; ++i)
        rawValues[(size_t) i] = apvts.getRawParameterValue (kParams[(size_t) i].id);
}

juce::AudioProcessorValueTreeState::ParameterLayout DelayProcessor::createLayout()
{
    return buildParameterLayout();
}

float DelayProcessor::currentTimeMs() const
{
    if (raw (pSync) <= 0.5f)
        return raw (pTimeMs);

    const int div = juce::jlimit (0, (int) kDivs.size() - 1, (int) raw (pTimeDiv));
    return kDivs[(size_t) div].beats * 60000.0f / playedTempoBpm();
}

float DelayProcessor::playedTempoBpm() const
{
    return juce::jlimit (20.0f, 400.0f, hostBpm.load());
}

float DelayProcessor::repeatsToOutputGain() const
{
    const float mix = raw (pMix) * 0.01f;
    const float width = std::max (1.0f, raw (pWidth) * 0.01f); // side boosted above 100 %
    const float match = raw (pGainMatch) > 0.5f ? dbToGain (matchGainDb.load()) : 1.0f;
    return std::min (1.0f, 2.0f * mix) * width * match * dbToGain (raw (pOutput));
}

namespace
{
// A 32-bit fingerprint of what the tail depends on.
uint32_t fingerprint (const dly::Params& p, double rate, float gain)
{
    const float values[] = { (float) p.mode, (float) p.stereo, p.timeMs, p.feedback, p.offset, p.hpfHz, p.lpfHz, p.drive, p.pan,
                             p.mod, p.pitchSt, p.diffuse, p.reverse ? 1.0f : 0.0f, p.hold ? 1.0f : 0.0f, (float) rate, gain };
    uint32_t h = 2166136261u; // FNV-1a over the values' bits
    for (float v : values)
    {
        uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        for (int k = 0; k < 4; ++k)
            h = (h ^ ((bits >> (8 * k)) & 0xffu)) * 16777619u;
    }
    return h;
}
} // namespace

double DelayProcessor::getTailLengthSeconds() const
{
    // Worked out once for each set of settings (a few hundred microseconds at most) and
    // kept with their fingerprint in one atomic word, so a host asking every block pays
    // a hash; any thread may ask.
    const double rate = preparedRate.load() > 0.0 ? preparedRate.load() : 48000.0;
    const auto params = snapshotParams();
    const float gain = repeatsToOutputGain();
    const uint32_t key = fingerprint (params, rate, gain);
    const uint64_t cached = tailCache.load();
    float seconds;
    if ((uint32_t) (cached >> 32) == key && cached != 0)
    {
        const auto bits = (uint32_t) cached;
        std::memcpy (&seconds, &bits, sizeof seconds);
    }
    else
    {
        seconds = (float) dly::tailSeconds (params, rate, gain);
        uint32_t bits;
        std::memcpy (&bits, &seconds, sizeof bits);
        tailCache.store (((uint64_t) key << 32) | bits);
    }
    return seconds;
}

bool DelayProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();

    if (out != juce::AudioChannelSet::stereo() && out != juce::AudioChannelSet::mono())
        return false;
    if (in == out)
        return true;
    return in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo();
}

void DelayProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    engine.prepare (sampleRate);
    preparedRate = sampleRate;

    dryBuffer.setSize (2, maximumBlockSize);
    wetBuffer.setSize (2, maximumBlockSize);
    feedBuffer.setSize (2, maximumBlockSize);
    duckGains.assign ((size_t) std::max (maximumBlockSize, 1), 1.0f);
    bypassWeights.assign ((size_t) std::max (maximumBlockSize, 1), 0.0f);
    trailsWeights.assign ((size_t) std::max (maximumBlockSize, 1), 0.0f);

    // A bypass that was on stays on; the engine, cleared, rests until it is released.
    bypassStep = trailsStep = (float) (1.0 / std::max (1.0, kBypassFadeSeconds * sampleRate));
    engineResting = bypassPosition >= 1.0f;
    quietSamples = 0;

    mixSmooth.reset (sampleRate, 0.03);
    outputSmooth.reset (sampleRate, 0.03);
    widthSmooth.reset (sampleRate, 0.03);
    compareSmooth.reset (sampleRate, 0.02);
    matchSmooth.reset (sampleRate, 0.3);

    mixSmooth.setCurrentAndTargetValue (raw (pMix) * 0.01f);
    widthSmooth.setCurrentAndTargetValue (raw (pWidth) * 0.01f);
    outputSmooth.setCurrentAndTargetValue (dbToGain (raw (pOutput)));
    compareSmooth.setCurrentAndTargetValue (raw (pCompare));
    matchSmooth.setCurrentAndTargetValue (1.0f);

    dryPower = 0.0;
    wetPower = 0.0;
    powerCoeff = std::exp (-1.0 / (2.0 * sampleRate));

    duckEnv = 0.0f;
    duckAttack = (float) std::exp (-1.0 / (0.005 * sampleRate));
    duckRelease = (float) std::exp (-1.0 / (0.25 * sampleRate));
    duckSmoothing = engine.rates.duckSmoothing;
    duckGain = 1.0f;
}

dly::Params DelayProcessor::snapshotParams() const
{
    dly::Params p;
    p.mode = (int) raw (pMode);
    p.stereo = (int) raw (pStereo);
    p.timeMs = currentTimeMs();
    p.feedback = raw (pFeedback) * 0.01f;
    p.offset = raw (pOffset) * 0.01f;
    p.drive = raw (pDrive) * 0.01f;
    p.pan = raw (pPan) * 0.01f;
    p.mod = raw (pMod) * 0.01f;
    p.diffuse = raw (pDiffuse) * 0.01f;
    p.hpfHz = raw (pHpf);
    p.lpfHz = raw (pLpf);
    p.pitchSt = std::round (raw (pPitch)); // halves away from zero
    p.reverse = raw (pReverse) > 0.5f;
    p.hold = raw (pHold) > 0.5f;
    return p;
}

void DelayProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void DelayProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void DelayProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n == 0)
        return;

    // A tempo that is not a finite number counts as none: it would make the synced time NaN.
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm(); bpm && std::isfinite ((float) *bpm))
                hostBpm.store ((float) *bpm);

    if (engineResting)
    {
        if (bypassed)
        {
            restingBlock (buffer, n);
            return;
        }
        // Released: the engine starts from silence, the input fading into it as the
        // crossfade back runs (a tone cut in at full level would echo with a click).
        engineResting = false;
        engine.restart();
        feedFollowsBypass = true;
    }

    if (dryBuffer.getNumSamples() < n)
    {
        dryBuffer.setSize (2, n);
        if (wetBuffer.getNumSamples() != n)
            wetBuffer.setSize (2, n);
    }
    if ((int) duckGains.size() < n)
    {
        duckGains.resize ((size_t) n);
        bypassWeights.resize ((size_t) n);
        trailsWeights.resize ((size_t) n);
        feedBuffer.setSize (2, n);
    }

    const int nIn = getTotalNumInputChannels();
    float* dry0 = dryBuffer.getWritePointer (0);
    float* dry1 = dryBuffer.getWritePointer (1);

    float inputPeak = 0.0f;
    if (buffer.hasBeenCleared())
    {
        juce::FloatVectorOperations::clear (dry0, n);
        juce::FloatVectorOperations::clear (dry1, n);
    }
    else
    {
        inputPeak = copyFinite (buffer.getReadPointer (0), dry0, n);
        if (nIn >= 2)
            inputPeak = std::max (inputPeak, copyFinite (buffer.getReadPointer (1), dry1, n));
        else
            juce::FloatVectorOperations::copy (dry1, dry0, n);
    }
    inputLevelDb.store (levelToDb (inputPeak));

    // Bypassing, or on the way back: the crossfade's weights, and what the delay takes in
    // (with Trails, the input fades out of it while the repeats go on).
    const bool blending = bypassed || bypassPosition > 0.0f;
    const float* feed0 = dry0;
    const float* feed1 = dry1;
    if (! blending)
        trailsPosition = raw (pTrails) > 0.5f ? 1.0f : 0.0f; // heard only once bypassing
    else
    {
        fillWeights (bypassPosition, bypassed ? 1.0f : 0.0f, bypassStep, bypassWeights.data(), n);
        fillWeights (trailsPosition, raw (pTrails) > 0.5f ? 1.0f : 0.0f, trailsStep, trailsWeights.data(), n);
        if (trailsPosition > 0.0f || trailsWeights[0] > 0.0f || feedFollowsBypass)
        {
            float* f0 = feedBuffer.getWritePointer (0);
            float* f1 = feedBuffer.getWritePointer (1);
            if (bypassWeights[0] >= 1.0f && bypassPosition >= 1.0f && (feedFollowsBypass || (trailsWeights[0] >= 1.0f && trailsPosition >= 1.0f)))
            {
                juce::FloatVectorOperations::clear (f0, n); // nothing enters
                juce::FloatVectorOperations::clear (f1, n);
            }
            else
                for (int i = 0; i < n; ++i)
                {
                    const float cut = feedFollowsBypass ? 1.0f : trailsWeights[(size_t) i];
                    const float keep = 1.0f - bypassWeights[(size_t) i] * cut;
                    f0[i] = dry0[i] * keep;
                    f1[i] = dry1[i] * keep;
                }
            feed0 = f0;
            feed1 = f1;
        }
        feedFollowsBypass = feedFollowsBypass && bypassPosition > 0.0f;
    }

    engine.set (snapshotParams(), false);
    engine.process (feed0, feed1, wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), n);

    const bool gainMatchOn = raw (pGainMatch) > 0.5f;
    compareSmooth.setTargetValue (raw (pCompare) > 0.5f ? 1.0f : 0.0f);
    outputSmooth.setTargetValue (dbToGain (raw (pOutput)));
    if (! blending)
    {
        duckWidenAndMix (n);
        updateGainMatch (n, gainMatchOn);
        finishInto (buffer, n);
    }
    else
        finishBypassing (buffer, n);

    const float match = matchSmooth.getCurrentValue();
    matchGainDb.store (gainMatchOn ? (match > 0.0f ? levelToDb (match) : -100.0f) : 0.0f);

    // Fully bypassed and nothing of the repeats heard any more: the engine rests.
    if (bypassed && bypassPosition >= 1.0f)
    {
        const double sr = getSampleRate() > 0.0 ? getSampleRate() : 48000.0;
        if (trailsPosition <= 0.0f || quietSamples > (int64_t) (dly::longestPassSeconds (engine.params, sr) * sr))
        {
            engineResting = true;
            quietSamples = 0;
            wetLevelDb.store (-100.0f);
        }
    }
}

void DelayProcessor::restingBlock (juce::AudioBuffer<float>& buffer, int n)
{
    const int nIn = getTotalNumInputChannels(), nOut = getTotalNumOutputChannels();
    float peak = 0.0f;
    if (! buffer.hasBeenCleared())
    {
        for (int ch = 0; ch < nIn; ++ch)
            peak = std::max (peak, finitePeak (buffer.getReadPointer (ch), n));
        // The input, untouched, on every output (a mono input on both sides).
        for (int ch = nIn; ch < nOut; ++ch)
            buffer.copyFrom (ch, 0, buffer, 0, 0, n);
    }
    inputLevelDb.store (levelToDb (peak));
    outputLevelDb.store (levelToDb (peak));
    engine.clearSome ((int64_t) n * kClearedPerSample);
}

// The per-sample ducking gain of the block, into duckGains: an envelope of the input
// decides how far the repeats are pushed down.
void DelayProcessor::computeDuckGains (int n)
{
    const float duck = raw (pDuck) * 0.01f;
    // The ducking gain 10^(amount * duck * -24 / 20) as a power of two of the input
    // envelope's log2: amount runs from 0 at -40 dBFS to 1 at -10 dBFS.
    const float depthLog2 = -24.0f / 20.0f * 3.32192809f * duck;
    const float dbPerLog2 = 20.0f * 0.30103f;

    const float* dry0 = dryBuffer.getReadPointer (0);
    const float* dry1 = dryBuffer.getReadPointer (1);
    float* gains = duckGains.data();

    float env = duckEnv, gain = duckGain;
    for (int i = 0; i < n; ++i)
    {
        const float level = std::max (std::abs (dry0[i]), std::abs (dry1[i]));
        env = level + (env - level) * (level > env ? duckAttack : duckRelease);

        float target = 1.0f;
        if (duck > 0.0f && env > 0.0f)
        {
            const float amount = juce::jlimit (0.0f, 1.0f, (dbPerLog2 * fastLog2 (env) + 40.0f) / 30.0f);
            target = fastExp2 (depthLog2 * amount);
        }
        gain = gain + (target - gain) * duckSmoothing;
        gains[i] = gain;
    }
    duckEnv = env;
    duckGain = gain;
}

// Ducking and width on the wet signal, its meter, the dry/wet mix and the sums
// the gain match needs. The ducking envelope runs sample by sample; the rest runs
// in loops the compiler vectorises when no ramp is moving.
void DelayProcessor::duckWidenAndMix (int n)
{
    widthSmooth.setTargetValue (raw (pWidth) * 0.01f);
    mixSmooth.setTargetValue (raw (pMix) * 0.01f);
    computeDuckGains (n);

    const float* dry0 = dryBuffer.getReadPointer (0);
    const float* dry1 = dryBuffer.getReadPointer (1);
    float* wet0 = wetBuffer.getWritePointer (0);
    float* wet1 = wetBuffer.getWritePointer (1);
    const float* gains = duckGains.data();

    float wetPeak = 0.0f;
    if (! widthSmooth.isSmoothing() && ! mixSmooth.isSmoothing())
    {
        const float halfW = 0.5f * widthSmooth.getTargetValue();
        const float m = mixSmooth.getTargetValue();
        const float dryGain = std::min (1.0f, 2.0f * (1.0f - m));
        const float wetGain = std::min (1.0f, 2.0f * m);
#pragma omp simd reduction(max : wetPeak)
        for (int i = 0; i < n; ++i)
        {
            const float mid = (wet0[i] + wet1[i]) * 0.5f;
            const float side = (wet0[i] - wet1[i]) * halfW;
            const float w0 = gains[i] * (mid + side);
            const float w1 = gains[i] * (mid - side);
            wetPeak = std::max (wetPeak, std::max (std::abs (w0), std::abs (w1)));
            wet0[i] = w0 * wetGain + dry0[i] * dryGain;
            wet1[i] = w1 * wetGain + dry1[i] * dryGain;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float halfW = 0.5f * widthSmooth.getNextValue();
            const float mid = (wet0[i] + wet1[i]) * 0.5f;
            const float side = (wet0[i] - wet1[i]) * halfW;
            const float w0 = gains[i] * (mid + side);
            const float w1 = gains[i] * (mid - side);
            wetPeak = std::max (wetPeak, std::max (std::abs (w0), std::abs (w1)));
            const float m = mixSmooth.getNextValue();
            const float dryGain = std::min (1.0f, 2.0f * (1.0f - m));
            const float wetGain = std::min (1.0f, 2.0f * m);
            wet0[i] = w0 * wetGain + dry0[i] * dryGain;
            wet1[i] = w1 * wetGain + dry1[i] * dryGain;
        }
    }
    wetLevelDb.store (levelToDb (wetPeak));

    double sumDry = 0.0, sumWet = 0.0;
#pragma omp simd reduction(+ : sumDry, sumWet)
    for (int i = 0; i < n; ++i)
    {
        sumDry += (double) dry0[i] * dry0[i] + (double) dry1[i] * dry1[i];
        sumWet += (double) wet0[i] * wet0[i] + (double) wet1[i] * wet1[i];
    }
    blockSumDry = sumDry;
    blockSumWet = sumWet;
}

void DelayProcessor::updateGainMatch (int n, bool gainMatchOn)
{
    const double meanDry = blockSumDry / (2.0 * n);
    const double meanWet = blockSumWet / (2.0 * n);

    // Near-silent input freezes both averages instead of driving the correction
    // towards its limit.
    if (meanDry > 1e-7)
    {
        const double a = std::pow (powerCoeff, (double) n);
        dryPower = meanDry + (dryPower - meanDry) * a;
        wetPower = meanWet + (wetPower - meanWet) * a;
    }

    float target = 1.0f;
    if (gainMatchOn && dryPower > 1e-7 && wetPower > 1e-9)
        target = juce::jlimit (0.063095726f, 15.848933f, (float) std::sqrt (dryPower / wetPower));
    matchSmooth.setTargetValue (target);
}

// Gain match, compare crossfade and output gain, written straight to the host's
// channels with the output meter.
void DelayProcessor::finishInto (juce::AudioBuffer<float>& buffer, int n)
{
    const float* dry0 = dryBuffer.getReadPointer (0);
    const float* dry1 = dryBuffer.getReadPointer (1);
    float* wet0 = wetBuffer.getWritePointer (0);
    float* wet1 = wetBuffer.getWritePointer (1);

    if (! matchSmooth.isSmoothing() && ! compareSmooth.isSmoothing() && ! outputSmooth.isSmoothing())
    {
        const float g = matchSmooth.getTargetValue();
        const float c = compareSmooth.getTargetValue();
        const float o = outputSmooth.getTargetValue();
        const float wetGain = (1.0f - c) * g * o, dryGain = c * o;
#pragma omp simd
        for (int i = 0; i < n; ++i)
        {
            wet0[i] = wet0[i] * wetGain + dry0[i] * dryGain;
            wet1[i] = wet1[i] * wetGain + dry1[i] * dryGain;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = matchSmooth.getNextValue();
            const float c = compareSmooth.getNextValue();
            const float o = outputSmooth.getNextValue();
            wet0[i] = ((wet0[i] * (1.0f - c)) * g + dry0[i] * c) * o;
            wet1[i] = ((wet1[i] * (1.0f - c)) * g + dry1[i] * c) * o;
        }
    }

    writeOutput (buffer, n);
}

// The finished stereo pair to the host's channels (folded to one for a mono output,
// others cleared), with the output meter.
void DelayProcessor::writeOutput (juce::AudioBuffer<float>& buffer, int n)
{
    const int nOut = getTotalNumOutputChannels();
    const float* wet0 = wetBuffer.getReadPointer (0);
    const float* wet1 = wetBuffer.getReadPointer (1);
    float peak = 0.0f;
    float* out0 = buffer.getWritePointer (0);
    if (nOut >= 2)
    {
        float* out1 = buffer.getWritePointer (1);
#pragma omp simd reduction(max : peak)
        for (int i = 0; i < n; ++i)
        {
            out0[i] = wet0[i];
            out1[i] = wet1[i];
            peak = std::max (peak, std::max (std::abs (wet0[i]), std::abs (wet1[i])));
        }
        for (int ch = 2; ch < nOut; ++ch)
            buffer.clear (ch, 0, n);
    }
    else
    {
#pragma omp simd reduction(max : peak)
        for (int i = 0; i < n; ++i)
        {
            out0[i] = (wet0[i] + wet1[i]) * 0.5f;
            peak = std::max (peak, std::abs (out0[i]));
        }
    }
    outputLevelDb.store (levelToDb (peak));
}

void DelayProcessor::finishBypassing (juce::AudioBuffer<float>& buffer, int n)
{
    widthSmooth.setTargetValue (raw (pWidth) * 0.01f);
    mixSmooth.setTargetValue (raw (pMix) * 0.01f);
    computeDuckGains (n);

    const float* dry0 = dryBuffer.getReadPointer (0);
    const float* dry1 = dryBuffer.getReadPointer (1);
    float* wet0 = wetBuffer.getWritePointer (0);
    float* wet1 = wetBuffer.getWritePointer (1);
    const float* gains = duckGains.data();
    const float* bypass = bypassWeights.data();
    const float* trails = trailsWeights.data();

    // out = the processed signal x (1 - b) + the dry input x b + with Trails the repeats
    // x b: fully bypassed without Trails, exactly the dry input.
    float wetPeak = 0.0f, repeatsPeak = 0.0f;
    const bool settled = bypass[0] >= 1.0f && bypass[n - 1] >= 1.0f && trails[0] >= 1.0f && trails[n - 1] >= 1.0f
                      && ! widthSmooth.isSmoothing() && ! mixSmooth.isSmoothing() && ! matchSmooth.isSmoothing()
                      && ! compareSmooth.isSmoothing() && ! outputSmooth.isSmoothing();
    if (settled)
    {
        // Bypassed with the trails ringing: the dry input and the repeats, as they were.
        const float halfW = 0.5f * widthSmooth.getTargetValue();
        const float repeats = (1.0f - compareSmooth.getTargetValue()) * matchSmooth.getTargetValue()
                            * outputSmooth.getTargetValue() * std::min (1.0f, 2.0f * mixSmooth.getTargetValue());
#pragma omp simd reduction(max : wetPeak)
        for (int i = 0; i < n; ++i)
        {
            const float mid = (wet0[i] + wet1[i]) * 0.5f;
            const float side = (wet0[i] - wet1[i]) * halfW;
            const float w0 = gains[i] * (mid + side);
            const float w1 = gains[i] * (mid - side);
            wetPeak = std::max (wetPeak, std::max (std::abs (w0), std::abs (w1)));
            wet0[i] = w0 * repeats + dry0[i];
            wet1[i] = w1 * repeats + dry1[i];
        }
        repeatsPeak = wetPeak * std::abs (repeats);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float halfW = 0.5f * widthSmooth.getNextValue();
            const float mid = (wet0[i] + wet1[i]) * 0.5f;
            const float side = (wet0[i] - wet1[i]) * halfW;
            const float w0 = gains[i] * (mid + side);
            const float w1 = gains[i] * (mid - side);
            const float m = mixSmooth.getNextValue();
            const float dryGain = std::min (1.0f, 2.0f * (1.0f - m));
            const float wetGain = std::min (1.0f, 2.0f * m);
            const float g = matchSmooth.getNextValue();
            const float c = compareSmooth.getNextValue();
            const float o = outputSmooth.getNextValue();

            const float b = bypass[i];
            const float repeats = (1.0f - c) * g * o * wetGain * (1.0f - b + b * trails[i]);
            const float dryShare = (dryGain * (1.0f - c) * g + c) * o * (1.0f - b);
            wetPeak = std::max (wetPeak, std::max (std::abs (w0), std::abs (w1)) * (1.0f - b + b * trails[i]));
            repeatsPeak = std::max (repeatsPeak, std::max (std::abs (w0), std::abs (w1)) * repeats);
            wet0[i] = w0 * repeats + dry0[i] * dryShare + dry0[i] * b;
            wet1[i] = w1 * repeats + dry1[i] * dryShare + dry1[i] * b;
        }
    }
    wetLevelDb.store (levelToDb (wetPeak));
    quietSamples = repeatsPeak < kGoneLevel ? quietSamples + n : 0;

    writeOutput (buffer, n);
}

void DelayProcessor::removeListener (juce::AudioProcessorListener* l)
{
    if (auto* relay = hostView.findRelay (l))
    {
        AudioProcessor::removeListener (relay); // no call reaches the relay once this returns
        hostView.deleteRelay (relay);
    }
}

void DelayProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    // Saves the values the audio path runs with: a format entry may set them without
    // the tree's listeners (the LV2 one does, to keep its audio thread free of locks),
    // and then the tree would not know them.
    auto state = apvts.copyState();
    for (int i = 0; i < kNumParams; ++i)
        state.getChildWithProperty ("id", kParams[(size_t) i].id).setProperty ("value", raw ((ParamIndex) i), nullptr);
    // Trails off is what a state without it means: a session that never used it keeps
    // the bytes it always had.
    if (raw (pTrails) <= 0.5f)
        state.removeChild (state.getChildWithProperty ("id", paramId (pTrails)), nullptr);
    if (auto xml = state.createXml())
    {
        if (const auto z = zoom::toText (editorZoom.load()); z != zoom::toText (zoom::kDefault))
            xml->setAttribute (zoom::kStateAttribute, z);
        presets::writeLoaded (*xml, bank.loaded(), bank.edited(), false);
        ab.write (*xml);
        copyXmlToBinary (*xml, destData);
    }
}

namespace
{
// Removes every copy of an attribute (malformed text can repeat one) and returns
// the first copy's text.
std::optional<juce::String> takeAttribute (juce::XmlElement& e, const juce::Identifier& name)
{
    if (! e.hasAttribute (name.toString()))
        return std::nullopt;
    const auto first = e.getStringAttribute (name);
    while (e.hasAttribute (name.toString()))
        e.removeAttribute (name);
    return first;
}
} // namespace

void DelayProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    // The editor's size is the processor's, not the tree's; absent means 100 %.
    const auto zoomText = takeAttribute (*xml, zoom::kStateAttribute);

    // Malformed text must not leave the parameters and the saved state disagreeing,
    // nor bring back a value the audio path cannot use: the preset index is kept only
    // when it names a preset; each parameter is bound to its first PARAM, whose value
    // is kept only when it is a finite number (otherwise the default applies, as for
    // a missing value); nothing else may claim a parameter's id. Everything else,
    // unknown children and attributes included, stays as it came.
    if (const auto preset = takeAttribute (*xml, "preset"))
        if (juce::isPositiveAndBelow (preset->getIntValue(), bank.size()))
            xml->setAttribute ("preset", preset->getIntValue());

    // What was loaded and the A/B slots are the processor's, kept out of the tree.
    const auto loaded = presets::readLoaded (*xml, bank.size());
    presets::removeLoaded (*xml);
    ab.read (*xml);

    juce::StringArray bound;
    juce::Array<juce::XmlElement*> dropped;
    for (auto* child : xml->getChildIterator())
    {
        const auto id = takeAttribute (*child, "id");
        if (! id.has_value())
            continue;
        const bool names = findParam (*id) >= 0;
        if (names && (! child->hasTagName ("PARAM") || bound.contains (*id)))
        {
            dropped.add (child);
            continue;
        }
        child->setAttribute ("id", *id);
        if (! names)
            continue;
        bound.add (*id);
        if (const auto value = takeAttribute (*child, "value"))
            if (std::isfinite (value->getDoubleValue()) && value->trim().isNotEmpty())
                child->setAttribute ("value", *value);
    }
    for (auto* child : dropped)
        xml->removeChildElement (child, true);

    const auto before = hostView.values();
    apvts.replaceState (juce::ValueTree::fromXml (*xml));
    editorZoom = zoomText.has_value() ? zoom::fromText (*zoomText) : zoom::kDefault;
    bank.setLoaded (loaded);
    history.clear();
    hostView.restored (before);
}

juce::AudioProcessorEditor* DelayProcessor::createEditor()
{
#if KAVRO_HAS_EDITOR
    return new DelayEditor (*this);
#else
    return new juce::GenericAudioProcessorEditor (*this);
#endif
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DelayProcessor();
}
