#pragma once
// An editor painted the way its window paints it, for the benchmark and the
// callgrind driver: opened at a size (percent) and a host scale factor, fed levels;
// whatever the editor marks dirty is collected as a window would collect it, then
// painted in one pass (the whole editor, clipped to those areas) into an image of
// the window's pixels. Needs no display.
#include "editor/PluginEditor.h"

namespace editorbench
{
// Stands in for the window: records the areas its content asks to have repainted.
struct DirtyAreas : juce::CachedComponentImage
{
    juce::RectangleList<int> areas;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}
};

struct Rig
{
    DelayProcessor processor;
    juce::Component window;
    DirtyAreas* dirty = new DirtyAreas(); // owned by the window
    std::unique_ptr<DelayEditor> editor;
    juce::Image pixels;
    float hostScale = 1.0f;
    int tickCount = 0;

    explicit Rig (int percent, float scale = 1.0f) : hostScale (scale)
    {
        processor.editorZoom = (float) percent / 100.0f;
        editor = std::make_unique<DelayEditor> (processor);
        editor->setScaleFactor (hostScale);
        window.setCachedComponentImage (dirty);
        window.addAndMakeVisible (*editor);
        window.setVisible (true);
        window.setSize (juce::roundToInt ((float) editor->getWidth() * hostScale),
                        juce::roundToInt ((float) editor->getHeight() * hostScale));
        pixels = juce::Image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
        processor.inputLevelDb = -12.0f;
        processor.outputLevelDb = -10.0f;
        processor.wetLevelDb = -18.0f;
        editor->timerCallback();
        fullPaint(); // the first paint builds the caches, as on opening
    }

    ~Rig() { window.removeChildComponent (editor.get()); }

    // Paints what was marked dirty (window coordinates, which are also its pixels).
    void flush()
    {
        if (dirty->areas.isEmpty())
            return;
        juce::Graphics g (pixels);
        g.reduceClipRegion (dirty->areas);
        g.addTransform (juce::AffineTransform::scale (hostScale));
        editor->paintEntireComponent (g, true);
        dirty->areas.clear();
    }

    void fullPaint()
    {
        editor->repaint();
        flush();
    }

    // One timer tick and the repaint it causes. Idle: steady levels, as with the
    // transport stopped on a held note or in silence. Playing: the wet and input
    // levels move every tick, so the echo glow and the meters change each time.
    void tick (bool playing)
    {
        if (playing)
        {
            const bool odd = (++tickCount & 1) != 0;
            processor.wetLevelDb = odd ? -12.0f : -30.0f;
            processor.inputLevelDb = odd ? -6.0f : -20.0f;
            processor.outputLevelDb = odd ? -8.0f : -22.0f;
        }
        editor->timerCallback();
        flush();
    }
};
} // namespace editorbench
