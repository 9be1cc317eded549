// The plug-in's editor opened the way a DAW opens it, through JUCE's VST3 hosting,
// in a window on the display: the host can resize it within the plug-in's limits
// and proportions, the size comes back with the plug-in's state in a fresh
// instance, and a host scale factor multiplies on top.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "../editor/BareDisplay.h"

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // The bundle is two levels above the binary (Contents/x86_64-linux).
    const auto bundle = juce::File (KAVRO_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (300); }

// The host's window for the plug-in's editor, on screen.
juce::AudioProcessorEditor* openEditor (juce::AudioPluginInstance& plugin)
{
    auto* editor = plugin.createEditorIfNeeded();
    if (editor != nullptr)
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        settle();
    }
    return editor;
}

// Closes the host's window. JUCE's embedding answers X events with messages that
// must not outlive the window, so the queue is drained before and after.
void closeEditor (juce::AudioPluginInstance& plugin, juce::AudioProcessorEditor* editor)
{
    settle();
    plugin.editorBeingDeleted (editor);
    delete editor;
    settle();
}

juce::Point<int> sizeOf (const juce::Component& c) { return { c.getWidth(), c.getHeight() }; }
} // namespace

TEST (EditorInAHost, ResizesWithinItsLimitsAndKeepsItsSizeInTheState)
{
    createWindowManagerAtoms();
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    juce::VST3PluginFormat format;
    juce::MemoryBlock state;
    {
        auto plugin = loadVst3 (format);
        ASSERT_NE (plugin, nullptr);
        auto* editor = openEditor (*plugin);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (sizeOf (*editor), juce::Point<int> (1112, 560));

        editor->setSize (1668, 840); // the host's window frame dragged to 150 %
        settle();
        EXPECT_EQ (sizeOf (*editor), juce::Point<int> (1668, 840));

        // Asked for more than 200 % or a distorted shape, the plug-in answers with
        // the nearest size it accepts.
        editor->setSize (4000, 4000);
        settle();
        EXPECT_EQ (sizeOf (*editor), juce::Point<int> (2224, 1120));
        editor->setSize (1668, 840);
        settle();
        EXPECT_EQ (sizeOf (*editor), juce::Point<int> (1668, 840));

        plugin->getStateInformation (state);
        closeEditor (*plugin, editor);
    }

    auto plugin = loadVst3 (format);
    ASSERT_NE (plugin, nullptr);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    auto* editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (1668, 840));

    // A host scale factor (a HiDPI screen) multiplies on top of the plug-in's size.
    editor->setScaleFactor (2.0f);
    settle();
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (2 * 1668, 2 * 840));
    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    EXPECT_EQ (again, state); // the plug-in's own size is still 150 %
    closeEditor (*plugin, editor);
}
