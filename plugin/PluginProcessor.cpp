#include "PluginProcessor.h"
#include "FastPow.h"
#include "StateXml.h"

#if __has_include("editor/PluginEditor.h")
 #include "editor/PluginEditor.h"
 #define KAVRO_HAS_EDITOR 1
#endif

#include <cmath>

namespace
{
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
    bank.excluded.add (paramId (pCompare));
    bank.excluded.add (paramId (pGainMatch));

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

    dryBuffer.setSize (2, maximumBlockSize);
    wetBuffer.setSize (2, maximumBlockSize);
    duckGains.assign ((size_t) std::max (maximumBlockSize, 1), 1.0f);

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
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n == 0)
        return;

    if (dryBuffer.getNumSamples() < n)
    {
        dryBuffer.setSize (2, n);
        if (wetBuffer.getNumSamples() != n)
            wetBuffer.setSize (2, n);
    }
    if ((int) duckGains.size() < n)
        duckGains.resize ((size_t) n);

    // A tempo that is not a finite number counts as none: it would make the synced time NaN.
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm(); bpm && std::isfinite ((float) *bpm))
                hostBpm.store ((float) *bpm);

    const int nIn = getTotalNumInputChannels();
    float* dry0 = dryBuffer.getWritePointer (0);
    float* dry1 = dryBuffer.getWritePointer (1);

    if (buffer.hasBeenCleared())
    {
        juce::FloatVectorOperations::clear (dry0, n);
        juce::FloatVectorOperations::clear (dry1, n);
        inputLevelDb.store (-100.0f);
    }
    else
    {
        float peak = copyFinite (buffer.getReadPointer (0), dry0, n);
        if (nIn >= 2)
            peak = std::max (peak, copyFinite (buffer.getReadPointer (1), dry1, n));
        else
            juce::FloatVectorOperations::copy (dry1, dry0, n);
        inputLevelDb.store (levelToDb (peak));
    }

    engine.set (snapshotParams(), false);
    engine.process (dry0, dry1, wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), n);

    const bool gainMatchOn = raw (pGainMatch) > 0.5f;
    duckWidenAndMix (n);
    updateGainMatch (n, gainMatchOn);

    compareSmooth.setTargetValue (raw (pCompare) > 0.5f ? 1.0f : 0.0f);
    outputSmooth.setTargetValue (dbToGain (raw (pOutput)));
    finishInto (buffer, n);

    const float match = matchSmooth.getCurrentValue();
    matchGainDb.store (gainMatchOn ? (match > 0.0f ? levelToDb (match) : -100.0f) : 0.0f);
}

// Ducking and width on the wet signal, its meter, the dry/wet mix and the sums
// the gain match needs. The ducking envelope runs sample by sample; the rest runs
// in loops the compiler vectorises when no ramp is moving.
void DelayProcessor::duckWidenAndMix (int n)
{
    const float duck = raw (pDuck) * 0.01f;
    widthSmooth.setTargetValue (raw (pWidth) * 0.01f);
    mixSmooth.setTargetValue (raw (pMix) * 0.01f);

    // The ducking gain 10^(amount * duck * -24 / 20) as a power of two of the input
    // envelope's log2: amount runs from 0 at -40 dBFS to 1 at -10 dBFS.
    const float depthLog2 = -24.0f / 20.0f * 3.32192809f * duck;
    const float dbPerLog2 = 20.0f * 0.30103f;

    const float* dry0 = dryBuffer.getReadPointer (0);
    const float* dry1 = dryBuffer.getReadPointer (1);
    float* wet0 = wetBuffer.getWritePointer (0);
    float* wet1 = wetBuffer.getWritePointer (1);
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
    const int nOut = getTotalNumOutputChannels();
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
