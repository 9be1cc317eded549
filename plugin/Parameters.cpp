/*
 * Holds the parameter table and builds the host's parameter objects from it. Each row gives a
 * range, a default and a text rule; buildParameterLayout walks the rows in order and makes a
 * choice, switch or float parameter of each. Display text for floats comes from valueToText, while
 * typed text for all three kinds goes through TypedParameter to valueFromText. The two directions
 * have to agree, so a change to the wording of one needs a look at the other.
 */
#include "Parameters.h"
#include "ParameterText.h"

namespace
{
// The position of a name is the parameter's value, handed to the engine as the mode number, so
// reordering the names changes what stored values mean.
const char* const kModeNames[] = { "Digital", "Tape", "Analog", "Multi-Head", "Lo-Fi" };
const char* const kStereoNames[] = { "Stereo", "Ping-Pong", "Wide" };
// Taken from kDivs so that one index finds both the name and the length in beats. The entries are
// listed by hand: a change in the size of kDivs must be repeated here and in the count given in
// the time_div row.
const char* const kDivNames[] = { kDivs[0].name,  kDivs[1].name,  kDivs[2].name,  kDivs[3].name,  kDivs[4].name,
                                  kDivs[5].name,  kDivs[6].name,  kDivs[7].name,  kDivs[8].name,  kDivs[9].name,
                                  kDivs[10].name, kDivs[11].name, kDivs[12].name, kDivs[13].name, kDivs[14].name };

// The names arrive as a bare pointer, so n must equal their number; it also sets the top of the
// range, n - 1.
constexpr ParamInfo choice (const char* id, const char* name, const char* const* names, int n, int def)
{
    return { id, name, ParamKind::choice, 0, float (n - 1), 1, 1, float (def), "", TextRule::none, names, n };
}
constexpr ParamInfo toggle (const char* id, const char* name, bool def)
{
    return { id, name, ParamKind::toggle, 0, 1, 1, 1, def ? 1.0f : 0.0f, "", TextRule::none, nullptr, 0 };
}
constexpr ParamInfo real (const char* id, const char* name, float lo, float hi, float step, float skew, float def,
                          const char* label, TextRule rule)
{
    return { id, name, ParamKind::real, lo, hi, step, skew, def, label, rule, nullptr, 0 };
}

// Rounded to the nearest integer, ties to even.
int roundEven (float v) { return (int) std::nearbyint (v); }

// A parameter that reads what a host lets the user type with the plug-in's own text
// rules ("250 ms", "1/8D", "L 20"), clamped to its range; text that means nothing
// leaves the value as it is.
template <typename Base>
class TypedParameter : public Base
{
public:
    // Only a reference to the row is kept, so p must outlive the parameter. Rows of kParams do; a
    // temporary would not.
    template <typename... Args>
    explicit TypedParameter (const ParamInfo& p, Args&&... args) : Base (std::forward<Args> (args)...), info (p) {}

private:
    // Returns the normalised 0 to 1 value the host expects, not the parameter's own units.
    float getValueForText (const juce::String& text) const override
    {
        const auto typed = valueFromText (info, text.toStdString());
        // getValue is called through the AudioProcessorParameter base because the JUCE parameter
        // classes make their overrides private; the call is still virtual.
        if (! typed)
            return static_cast<const juce::AudioProcessorParameter&> (*this).getValue();
        // The limit is applied in double before narrowing, because a typed "1e300" does not fit in
        // a float.
        return this->convertTo0to1 ((float) juce::jlimit ((double) info.start, (double) info.end, *typed));
    }

    const ParamInfo& info;
};
} // namespace

// Rows must stand in ParamIndex order, since the enum is used directly as the index. The numbers
// of a real row are low, high, step, skew and default. A skew below 1 gives the low end more of
// the control's travel: at 0.4, the middle of Time is 1 + 1999 * 0.5^(1 / 0.4), about 354 ms. A
// choice default is an index, so 8 in time_div means "1/8D".
const std::array<ParamInfo, kNumParams> kParams { {
    choice ("mode", "Mode", kModeNames, 5, 1),
    choice ("stereo", "Stereo", kStereoNames, 3, 1),
    toggle ("sync", "Sync", true),
    real ("time_ms", "Time (ms)", 1, 2000, 0.1f, 0.4f, 375, "ms", TextRule::time),
    choice ("time_div", "Time (sync)", kDivNames, 15, 8),
    real ("feedback", "Feedback", 0, 100, 0.1f, 1, 40, "%", TextRule::percent),
    real ("offset", "Offset", -50, 50, 0.1f, 1, 0, "", TextRule::offset),
    real ("hpf", "High Pass", 20, 4000, 1, 0.3f, 120, "Hz", TextRule::frequency),
    real ("lpf", "Low Pass", 500, 20000, 1, 0.3f, 9000, "Hz", TextRule::frequency),
    real ("drive", "Drive", 0, 100, 0.1f, 1, 15, "%", TextRule::percent),
    real ("pan", "Pan", -100, 100, 0.1f, 1, 0, "", TextRule::pan),
    real ("mod", "Mod", 0, 100, 0.1f, 1, 20, "%", TextRule::percent),
    real ("pitch", "Pitch", -12, 12, 1, 1, 0, "st", TextRule::pitch),
    real ("diffuse", "Diffuse", 0, 100, 0.1f, 1, 0, "%", TextRule::percent),
    real ("duck", "Duck", 0, 100, 0.1f, 1, 0, "%", TextRule::percent),
    toggle ("reverse", "Reverse", false),
    toggle ("hold", "Hold", false),
    real ("mix", "Mix", 0, 100, 0.1f, 1, 30, "%", TextRule::percent),
    real ("width", "Width", 0, 150, 0.1f, 1, 100, "%", TextRule::percent),
    real ("output", "Output", -24, 24, 0.1f, 1, 0, "dB", TextRule::decibel),
    toggle ("gain_match", "Gain Match", false),
    toggle ("compare", "Compare (Dry)", false),
    toggle ("trails", "Trails", false),
} };

int findParam (const juce::String& id)
{
    // setStateInformation relies on -1 to recognise ids that are not parameters, which it leaves
    // in the state.
    for (size_t i = 0; i < kParams.size(); ++i)
        if (id == kParams[i].id)
            return (int) i;
    return -1;
}

juce::String valueToText (TextRule rule, float value)
{
    const auto general = [] (double v) { return juce::String (v); };

    switch (rule)
    {
        case TextRule::percent:
            return general (value) + "%";
        case TextRule::frequency:
            // Larger values are shown with fewer digits, so typing the shown text back can lose
            // some: 1234 Hz reads "1.23 kHz", which gives 1230.
            if (value < 1000.0f) return general (value) + " Hz";
            if (value < 10000.0f) return juce::String (value / 1000.0f, 2) + " kHz";
            return juce::String (value / 1000.0f, 1) + " kHz";
        case TextRule::time:
            if (value < 10.0f) return juce::String (value, 1) + " ms";
            if (value < 1000.0f) return general (value) + " ms";
            return juce::String (value / 1000.0f, 2) + " s";
        case TextRule::offset:
        {
            // Rounding comes before the choice of side, so -0.4 shows as "None" and not as a left
            // offset of zero. The amount is written with "+" on both sides; the letter alone
            // carries the sign.
            const int n = roundEven (value);
            if (n == 0) return "None";
            return n > 0 ? "R +" + juce::String (n) + "%" : "L +" + juce::String (-n) + "%";
        }
        case TextRule::pan:
        {
            const int n = roundEven (value);
            if (n == 0) return "Center";
            return n < 0 ? "L " + juce::String (-n) : "R " + juce::String (n);
        }
        case TextRule::pitch:
        {
            const int n = roundEven (value);
            if (n == 0) return "Off";
            return n > 0 ? "+" + juce::String (n) + " st" : "-" + juce::String (-n) + " st";
        }
        case TextRule::decibel:
            return juce::String (value, 1) + " dB";
        case TextRule::none:
            break;
    }
    return general (value);
}

juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout()
{
    using Attributes = juce::AudioParameterFloatAttributes;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Parameters are added in table order, which becomes the host's order.
    for (const auto& p : kParams)
    {
        const juce::ParameterID id { p.id, 1 };
        switch (p.kind)
        {
            case ParamKind::choice:
            {
                juce::StringArray names;
                for (int i = 0; i < p.numChoices; ++i)
                    names.add (p.choices[i]);
                // TypedParameter keeps p, the first argument, and forwards the others to the JUCE
                // base class constructor.
                layout.add (std::make_unique<TypedParameter<juce::AudioParameterChoice>> (p, id, p.name, names, (int) p.defaultValue));
                break;
            }
            case ParamKind::toggle:
                layout.add (std::make_unique<TypedParameter<juce::AudioParameterBool>> (p, id, p.name, p.defaultValue > 0.5f));
                break;
            case ParamKind::real:
            {
                const auto rule = p.text;
                // Only the value-to-text direction is set here; the reverse is TypedParameter's
                // override. The lambda copies the rule, so it refers to nothing outside itself,
                // and it ignores the host's maximum length.
                auto attributes = Attributes().withLabel (p.label).withStringFromValueFunction (
                    [rule] (float v, int) { return valueToText (rule, v); });
                layout.add (std::make_unique<TypedParameter<juce::AudioParameterFloat>> (
                    p, id, p.name, juce::NormalisableRange<float> (p.start, p.end, p.interval, p.skew), p.defaultValue,
                    attributes));
                break;
            }
        }
    }
    return layout;
}
