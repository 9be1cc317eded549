// A VST3 host window of our own for the desktop suite: JUCE's VST3 hosting loads the
// built bundle and shows its editor in a resizable window, as a DAW's plug-in window
// does. Like Ardour 7, the window never gets smaller than the size the editor had
// when it opened, and it follows the sizes the editor asks for within that limit.
//
//   kavro_vst3_window BUNDLE
//
// It tells the test on stdout, a line each:
//   editor X Y W H          the editor's place on the screen, whenever it changes
//   value INDEX NORMALISED  a parameter the plug-in changed (the plug-in's order)
//   gesture INDEX begin|end the plug-in's gestures
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <iostream>

namespace
{
void say (const juce::String& line)
{
    std::cout << line << std::endl; // a line at a time: the test reads as it goes
}

class HostWindow : public juce::DocumentWindow,
                   private juce::AudioProcessorParameter::Listener,
                   private juce::ComponentListener
{
public:
    explicit HostWindow (std::unique_ptr<juce::AudioPluginInstance> p)
        : DocumentWindow ("KAVRO VST3 window", juce::Colours::darkgrey, closeButton | minimiseButton),
          plugin (std::move (p))
    {
        for (auto* param : plugin->getParameters())
            param->addListener (this);
        editor.reset (plugin->createEditorIfNeeded());
        setUsingNativeTitleBar (true);
        setContentNonOwned (editor.get(), true);
        setResizable (true, false);
        // The opening size is the least the window takes, as in Ardour.
        setResizeLimits (getWidth(), getHeight(), 8192, 8192);
        leastContent = { editor->getWidth(), editor->getHeight() };
        editor->addComponentListener (this);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    ~HostWindow() override
    {
        for (auto* param : plugin->getParameters())
            param->removeListener (this);
        editor->removeComponentListener (this);
        clearContentComponent();
        plugin->editorBeingDeleted (editor.get());
        editor.reset();
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override { tellWhereTheEditorIs(); }
    void parentHierarchyChanged() override { tellWhereTheEditorIs(); }
    void moved() override
    {
        DocumentWindow::moved();
        tellWhereTheEditorIs();
    }

    void tellWhereTheEditorIs()
    {
        const auto r = editor->getScreenBounds();
        if (r != lastTold && isShowing())
        {
            lastTold = r;
            say ("editor " + juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth())
                 + " " + juce::String (r.getHeight()));
        }
    }

    // The plug-in may call from any thread; the lines go out in order from the message thread.
    void parameterValueChanged (int index, float value) override
    {
        juce::MessageManager::callAsync ([index, value] { say ("value " + juce::String (index) + " " + juce::String (value, 6)); });
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        juce::MessageManager::callAsync ([index, starting] { say ("gesture " + juce::String (index) + (starting ? " begin" : " end")); });
    }

    // A size the editor asks for below the opening size is refused: the window keeps
    // its size and gives the editor its whole content area again, as Ardour does.
    void childBoundsChanged (juce::Component* child) override
    {
        if (child == editor.get() && (editor->getWidth() < leastContent.x || editor->getHeight() < leastContent.y))
        {
            juce::Component::SafePointer<HostWindow> safe (this);
            juce::MessageManager::callAsync ([safe] {
                if (safe != nullptr)
                    safe->resized(); // lays the content out in the window's whole content area
            });
            return;
        }
        DocumentWindow::childBoundsChanged (child);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Rectangle<int> lastTold;
    juce::Point<int> leastContent;
};

class App : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "kavro_vst3_window"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        juce::OwnedArray<juce::PluginDescription> found;
        if (args.size() == 1)
            if (char* bundle = realpath (args[0].toRawUTF8(), nullptr)) // JUCE takes no "/../" in it
            {
                format.findAllTypesForFile (found, bundle);
                std::free (bundle);
            }
        if (found.isEmpty())
        {
            std::cerr << "kavro_vst3_window: no VST3 plug-in in " << args.joinIntoString (" ") << std::endl;
            setApplicationReturnValue (2);
            quit();
            return;
        }
        juce::String error;
        auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        if (plugin == nullptr)
        {
            std::cerr << "kavro_vst3_window: " << error << std::endl;
            setApplicationReturnValue (2);
            quit();
            return;
        }
        plugin->prepareToPlay (48000.0, 512);
        window = std::make_unique<HostWindow> (std::move (plugin));
    }

    void shutdown() override { window.reset(); }

private:
    juce::VST3PluginFormat format;
    std::unique_ptr<HostWindow> window;
};
} // namespace

START_JUCE_APPLICATION (App)
