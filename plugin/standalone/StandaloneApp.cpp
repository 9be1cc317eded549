// The Standalone: JUCE's plug-in window and player, with an application of our own
// around them for what a Linux studio machine needs:
// - JACK first: with no device chosen yet and a JACK server running, it plays
//   through JACK (its ports show up in every patchbay); ALSA otherwise;
// - the device in use is remembered as soon as it is chosen, not only on a clean quit;
// - SIGTERM (a session manager, `kill`) ends it like the close button, saving
//   the device and the plug-in's state.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> terminationAsked { false };

extern "C" void askToTerminate (int) { terminationAsked = true; }

// The JACK server's clients as JUCE's JACK device type sees them, if a server runs.
juce::String runningJackDevice (bool input)
{
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return {};
    jack->scanForDevices();
    return jack->getDeviceNames (input)[0];
}

class StandaloneApp : public juce::JUCEApplication,
                      private juce::ChangeListener,
                      private juce::Timer
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        options.osxLibrarySubFolder = "Application Support";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto* settings = appProperties.getUserSettings();
        preferJackWhenNothingIsChosen (*settings);

        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings, false);
        window->getDeviceManager().addChangeListener (this);
        rememberDevice();
        window->setVisible (true);

        std::signal (SIGTERM, askToTerminate);
        startTimer (100);
    }

    void shutdown() override
    {
        stopTimer();
        if (window != nullptr)
            window->getDeviceManager().removeChangeListener (this);
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    // JUCE tries the device types in its own order (ALSA before JACK); a running
    // JACK server is what a user who has one means to play through.
    static void preferJackWhenNothingIsChosen (juce::PropertySet& settings)
    {
        if (settings.containsKey ("audioSetup"))
            return;
        const auto output = runningJackDevice (false);
        if (output.isEmpty())
            return;
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioOutputDeviceName", output);
        setup.setAttribute ("audioInputDeviceName", runningJackDevice (true));
        settings.setValue ("audioSetup", &setup);
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { rememberDevice(); }

    void rememberDevice()
    {
        if (window == nullptr || window->getDeviceManager().getCurrentAudioDevice() == nullptr)
            return;
        window->pluginHolder->saveAudioDeviceState();
        appProperties.saveIfNeeded();
    }

    void timerCallback() override
    {
        if (terminationAsked.exchange (false))
            systemRequestedQuit();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new StandaloneApp(); }
