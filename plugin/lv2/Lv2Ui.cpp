// The LV2 UI: the plug-in's own editor inside the host's X11 window.
//
// While a UI is open, the host's UI thread is JUCE's message thread: the host drives
// it through the idle interface, which also carries the values between host and
// plug-in: what run() took from the host goes to the editor's controls, and what the
// plug-in changed itself (editor, preset bar, a restored state) goes to the host.

// JUCE's Linux message loop needs the X11 declarations of juce_gui_basics.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "lv2/EmbeddedWindow.h"
#include "lv2/Lv2Instance.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace
{
using lv2::findFeature;

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

class Ui : private juce::AudioProcessorListener
{
public:
    Ui (lv2::Instance& i, void* parentWindow, LV2UI_Write_Function writeFn, LV2UI_Controller c,
        const LV2UI_Touch* touchFeature, const LV2UI_Resize* resizeFeature)
        : instance (i), write (writeFn), controller (c), touch (touchFeature), resize (resizeFeature)
    {
        hostValues.fill (std::numeric_limits<float>::quiet_NaN());
        editor.reset (instance.processor().createEditorIfNeeded());
        editor->addToDesktop (0, parentWindow);
        editor->setVisible (true);
        window = std::make_unique<lv2::EmbeddedWindow> (*editor);
        tellHostTheSize (editor->getWidth(), editor->getHeight());
        instance.processor().addListener (this);
    }

    ~Ui() override
    {
        instance.processor().removeListener (this);
        window.reset();
        editor.reset();
    }

    LV2UI_Widget widget() const { return (LV2UI_Widget) editor->getWindowHandle(); }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (const int p = lv2::portParam (port); p >= 0 && format == 0 && size == sizeof (float))
            std::memcpy (&hostValues[(size_t) p], buffer, sizeof (float));
    }

    int idle()
    {
        window->idle();
        for (int p = 0; p < kNumParams; ++p)
        {
            instance.processor().hostChanges.notify (p);
            if (instance.takeChangeForHost (p))
                tellHost (p);
        }
        return 0;
    }

private:
    // The size the editor opens at, for hosts that still offer the (deprecated, so not
    // asked for) resize feature to size their frame by. Later sizes are not sent: GTK
    // hosts take a size reported this way for their window's minimum. A size the
    // editor takes itself reaches the host through its window (EmbeddedWindow).
    void tellHostTheSize (int width, int height)
    {
        if (resize != nullptr)
            resize->ui_resize (resize->handle, width, height);
    }

    // Writes the plug-in's value to the host's port unless the host holds it already.
    void tellHost (int p)
    {
        float v = instance.plainValue (p);
        if (sameBits (v, hostValues[(size_t) p]))
            return;
        hostValues[(size_t) p] = v;
        write (controller, lv2::paramPort (p), sizeof (float), 0, &v);
    }

    // The editor's own changes reach the host at once, inside their gestures, so a
    // host that records automation on touch sees them in order. Changes made on any
    // other thread wait for the next idle call.
    static bool fromEditor (int index)
    {
        return juce::isPositiveAndBelow (index, kNumParams) && ! HostChanges::isNotifying()
            && juce::MessageManager::existsAndIsCurrentThread();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (fromEditor (index))
            tellHost (index);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (fromEditor (index) && touch != nullptr)
            touch->touch (touch->handle, lv2::paramPort (index), true);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (fromEditor (index) && touch != nullptr)
            touch->touch (touch->handle, lv2::paramPort (index), false);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Makes this thread (the host's UI thread) JUCE's message thread while the UI lives.
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
    lv2::Instance& instance;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Touch* const touch;
    const LV2UI_Resize* const resize;
    std::array<float, kNumParams> hostValues {}; // what the host last told or was told
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<lv2::EmbeddedWindow> window;
};

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* plugin = static_cast<lv2::Instance*> (const_cast<void*> (findFeature (features, LV2_INSTANCE_ACCESS_URI)));
    void* parent = const_cast<void*> (findFeature (features, LV2_UI__parent));
    if (plugin == nullptr || parent == nullptr || std::strcmp (pluginUri, lv2::kPluginUri) != 0)
        return nullptr;

    auto* ui = new Ui (*plugin, parent, write, controller, static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch)),
                       static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize)));
    *widget = ui->widget();
    return ui;
}

void cleanup (LV2UI_Handle ui) { delete static_cast<Ui*> (ui); }

void portEvent (LV2UI_Handle ui, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    static_cast<Ui*> (ui)->portEvent (port, size, format, buffer);
}

int idle (LV2UI_Handle ui) { return static_cast<Ui*> (ui)->idle(); }

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface { idle };
    return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}

const LV2UI_Descriptor descriptor { lv2::kUiUri, instantiate, cleanup, portEvent, extensionData };
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
