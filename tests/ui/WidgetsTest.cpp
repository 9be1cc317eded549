#include "UiTestSupport.h"

using uitest::TreeOwner;

namespace
{
// Counts what reaches a parameter from the widget side.
struct ParameterSpy : juce::AudioProcessorParameter::Listener
{
    explicit ParameterSpy (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~ParameterSpy() override { param.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }

    juce::AudioProcessorParameter& param;
    int changes = 0, gestures = 0;
};

void clickAt (juce::Component& c, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p ((float) x, (float) y);
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                              juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                              &c, &c, now, p, now, 1, false);
    c.mouseMove (e);
    c.mouseDown (e);
}
} // namespace

TEST (Knob, BindsItsSliderToTheParameter)
{
    TreeOwner owner;
    ui::Knob knob (owner.state, "pan", "Pan", ui::colours::tone, true);

    EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), -100.0);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 100.0);
    EXPECT_TRUE ((bool) knob.slider.getProperties()["bipolar"]);
    EXPECT_EQ (knob.slider.findColour (juce::Slider::rotarySliderFillColourId), ui::colours::tone);
    EXPECT_EQ (knob.slider.getMouseDragSensitivity(), 220);
    EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (knob.slider.getDoubleClickReturnValue(), 0.0);

    owner.state.getParameter ("pan")->setValueNotifyingHost (0.75f);
    EXPECT_NEAR (knob.slider.getValue(), 50.0, 1e-3);   // the attachment answers at once on the message thread
    knob.slider.setValue (-20.0, juce::sendNotificationSync);
    EXPECT_NEAR (owner.state.getRawParameterValue ("pan")->load(), -20.0f, 1e-3f);

    ui::Knob feedback (owner.state, "feedback", "Feedback", ui::colours::echo, false);
    EXPECT_FALSE ((bool) feedback.slider.getProperties()["bipolar"]);
    EXPECT_DOUBLE_EQ (feedback.slider.getDoubleClickReturnValue(), 35.0);
}

TEST (Knob, UnknownParameterLeavesAnUnattachedSlider)
{
    TreeOwner owner;
    ui::Knob knob (owner.state, "no_such_id", "Lost", ui::colours::echo, false);
    EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 10.0);
    EXPECT_FALSE (knob.slider.isDoubleClickReturnEnabled());
}

TEST (Knob, SliderSitsBelowTheCaptionStrip)
{
    TreeOwner owner;
    ui::Knob knob (owner.state, "pan", "Pan", ui::colours::tone, true);
    knob.setBounds (0, 0, 84, 191);
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 18, 84, 173));
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 18);

    knob.setSize (84, 18);   // only the caption shows
    EXPECT_EQ (knob.slider.getHeight(), 0);
    knob.setSize (84, 10);
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 10, 84, 0));
}

TEST (Segmented, FollowsTheParameterAndSetsItOnClick)
{
    TreeOwner owner;
    auto& mode = *owner.state.getParameter ("mode");
    ui::Segmented selector (mode, { "DIGITAL", "TAPE", "ANALOG", "MULTI", "LO-FI" }, ui::colours::echo);
    selector.setSize (350, 30);
    EXPECT_EQ (selector.getSelected(), 1);   // the parameter's default, on construction

    mode.setValueNotifyingHost (mode.convertTo0to1 (2.0f));   // automation
    EXPECT_EQ (selector.getSelected(), 2);

    ParameterSpy spy (mode);
    clickAt (selector, 150, 15);   // the selected segment: nothing is sent
    EXPECT_EQ (spy.changes, 0);
    EXPECT_EQ (spy.gestures, 0);
    EXPECT_EQ (selector.getHover(), 2);
    selector.mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                          &selector, &selector, {}, {}, {}, 0, false));
    EXPECT_EQ (selector.getHover(), -1);

    clickAt (selector, 349, 15);
    EXPECT_EQ (spy.gestures, 1);
    EXPECT_EQ (selector.getSelected(), 4);
    EXPECT_NEAR (owner.state.getRawParameterValue ("mode")->load(), 4.0f, 1e-6f);
}
