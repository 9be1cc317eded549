#include "PluginProcessor.h"

#if __has_include("editor/PluginEditor.h")
 #include "editor/PluginEditor.h"
 #define KAVRO_HAS_EDITOR 1
#endif

#include <cmath>

namespace
{
float peakOf (const float* x, int n, float peak)
{
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// Copies one input channel into the dry buffer. A non-finite sample would enter
// the feedback loop and keep the output NaN until the host re-prepares, so it
// becomes silence here; finite samples pass bit for bit. Returns the peak.
float copyFinite (const float* in, float* dry, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float x = in[i];
        const float y = std::isfinite (x) ? x : 0.0f;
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
    const float bpm = juce::jlimit (20.0f, 400.0f, hostBpm.load());
    return kDivs[(size_t) div].beats * 60000.0f / bpm;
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

    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
                hostBpm.store ((float) *bpm);

    const int nIn = getTotalNumInputChannels();
    const int nOut = getTotalNumOutputChannels();
    float* dry0 = dryBuffer.getWritePointer (0);
    float* dry1 = dryBuffer.getWritePointer (1);

    if (buffer.hasBeenCleared())
    {
        juce::FloatVectorOperations::clear (dry0, n);
        juce::FloatVectorOperations::clear (dry1, n);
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

    duckAndWiden (n);
    wetLevelDb.store (levelToDb (peakOf (wetBuffer.getReadPointer (1), n, peakOf (wetBuffer.getReadPointer (0), n, 0.0f))));

    mix (n);
    const bool gainMatchOn = raw (pGainMatch) > 0.5f;
    measureGainMatch (n, gainMatchOn);

    compareSmooth.setTargetValue (raw (pCompare) > 0.5f ? 1.0f : 0.0f);
    outputSmooth.setTargetValue (dbToGain (raw (pOutput)));
    finish (n);

    matchGainDb.store (gainMatchOn ? (matchSmooth.getCurrentValue() > 0.0f ? levelToDb (matchSmooth.getCurrentValue()) : -100.0f)
                                   : 0.0f);

    writeBack (buffer, n);

    float outPeak = 0.0f;
    for (int ch = 0; ch < nOut; ++ch)
        outPeak = peakOf (buffer.getReadPointer (ch), n, outPeak);
    outputLevelDb.store (levelToDb (outPeak));
}

void DelayProcessor::duckAndWiden (int n)
{
    const float duck = raw (pDuck) * 0.01f;
    widthSmooth.setTargetValue (raw (pWidth) * 0.01f);

    const float* dry0 = dryBuffer.getReadPointer (0);
    const float* dry1 = dryBuffer.getReadPointer (1);
    float* wet0 = wetBuffer.getWritePointer (0);
    float* wet1 = wetBuffer.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const float level = std::max (std::abs (dry0[i]), std::abs (dry1[i]));
        const float c = level > duckEnv ? duckAttack : duckRelease;
        duckEnv = level + (duckEnv - level) * c;

        float amount = 0.0f;
        if (duckEnv > 0.0f)
            amount = juce::jlimit (0.0f, 1.0f, (levelToDb (duckEnv) + 40.0f) / 30.0f);
        const float target = dbToGain (amount * duck * -24.0f);
        duckGain = duckGain + (target - duckGain) * 0.003f;

        const float w = widthSmooth.getNextValue();
        const float mid = (wet0[i] + wet1[i]) * 0.5f;
        const float side = (wet0[i] - wet1[i]) * 0.5f * w;
        wet0[i] = duckGain * (mid + side);
        wet1[i] = (mid - side) * duckGain;
    }
}

void DelayProcessor::mix (int n)
{
    mixSmooth.setTargetValue (raw (pMix) * 0.01f);

    const float* dry0 = dryBuffer.getReadPointer (0);
    const float* dry1 = dryBuffer.getReadPointer (1);
    float* wet0 = wetBuffer.getWritePointer (0);
    float* wet1 = wetBuffer.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const float m = mixSmooth.getNextValue();
        const float dryGain = std::min (1.0f, 2.0f * (1.0f - m));
        const float wetGain = std::min (1.0f, 2.0f * m);
        wet0[i] = wet0[i] * wetGain + dry0[i] * dryGain;
        wet1[i] = wet1[i] * wetGain + dry1[i] * dryGain;
    }
}

void DelayProcessor::measureGainMatch (int n, bool gainMatchOn)
{
    double sumDry = 0.0, sumWet = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* d = dryBuffer.getReadPointer (ch);
        const float* w = wetBuffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            sumDry += (double) d[i] * d[i];
            sumWet += (double) w[i] * w[i];
        }
    }
    const double meanDry = sumDry / (2.0 * n);
    const double meanWet = sumWet / (2.0 * n);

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

void DelayProcessor::finish (int n)
{
    const float* dry0 = dryBuffer.getReadPointer (0);
    const float* dry1 = dryBuffer.getReadPointer (1);
    float* wet0 = wetBuffer.getWritePointer (0);
    float* wet1 = wetBuffer.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const float g = matchSmooth.getNextValue();
        const float c = compareSmooth.getNextValue();
        const float o = outputSmooth.getNextValue();
        wet0[i] = ((wet0[i] * (1.0f - c)) * g + dry0[i] * c) * o;
        wet1[i] = ((wet1[i] * (1.0f - c)) * g + dry1[i] * c) * o;
    }
}

void DelayProcessor::writeBack (juce::AudioBuffer<float>& buffer, int n)
{
    const int nOut = getTotalNumOutputChannels();
    const float* wet0 = wetBuffer.getReadPointer (0);
    const float* wet1 = wetBuffer.getReadPointer (1);

    if (nOut >= 2)
    {
        buffer.copyFrom (0, 0, wet0, n);
        buffer.copyFrom (1, 0, wet1, n);
        for (int ch = 2; ch < nOut; ++ch)
            buffer.clear (ch, 0, n);
        return;
    }

    float* out = buffer.getWritePointer (0);
    for (int i = 0; i < n; ++i)
        out[i] = (wet0[i] + wet1[i]) * 0.5f;
}

void DelayProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void DelayProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;
    apvts.replaceState (juce::ValueTree::fromXml (*xml));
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
