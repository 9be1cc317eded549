// An audio thread processes without pause while the message thread saves and
// restores state, loads presets and moves parameters, and an editor-like thread
// polls the published values. Built with ThreadSanitizer in CI, where any data race
// fails the run; in the normal build it checks that the audio keeps flowing,
// finite, and that the last restored state is what remains.
#include "../stress/HostSim.h"
#include "UserPresets.h"

#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace
{
constexpr int kBlock = 256;

struct AudioThread
{
    DelayProcessor& p;
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread thread;

    explicit AudioThread (DelayProcessor& proc) : p (proc)
    {
        thread = std::thread ([this] {
            sim::Pump pump (p, kBlock);
            while (! stop.load())
            {
                pump.head.bpm = 60.0 + (double) (blocks.load() % 200);
                pump.fill (kBlock, blocks.load() % 8 < 6 ? sim::Pump::Input::noise : sim::Pump::Input::silence);
                auto view = pump.view (kBlock);
                p.processBlock (view, pump.midi);
                if (! sim::allFinite (view))
                    finite = false;
                ++blocks;
            }
        });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }
};

// Polls what the editor reads, as its timer would, until told to stop.
struct EditorThread
{
    DelayProcessor& p;
    std::atomic<bool> stop { false };
    std::atomic<long> polls { 0 };
    std::thread thread;

    explicit EditorThread (DelayProcessor& proc) : p (proc)
    {
        thread = std::thread ([this] {
            float sink = 0.0f;
            while (! stop.load())
            {
                sink += p.inputLevelDb.load() + p.outputLevelDb.load() + p.wetLevelDb.load() + p.matchGainDb.load()
                      + p.hostBpm.load() + p.currentTimeMs();
                for (int i = 0; i < kNumParams; ++i)
                    sink += p.raw ((ParamIndex) i);
                ++polls;
                std::this_thread::yield();
            }
            EXPECT_TRUE (std::isfinite (sink));
        });
    }

    ~EditorThread()
    {
        stop = true;
        thread.join();
    }
};

std::vector<float> values (DelayProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}
} // namespace

TEST (Concurrency, StateCallsPresetsAndAutomationWhileAudioRuns)
{
    DelayProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, kBlock);
    p.prepareToPlay (48000.0, kBlock);

    // Two states to alternate between: a preset with edits, and the defaults.
    p.setCurrentProgram (14);
    sim::setParam (p, pPan, -40.0f);
    juce::MemoryBlock edited, plain;
    p.getStateInformation (edited);
    const auto editedValues = values (p);
    p.setCurrentProgram (0);
    p.getStateInformation (plain);

    std::mt19937 rng (11);
    {
        AudioThread audio (p);
        EditorThread editor (p);
        while (audio.blocks.load() == 0 || editor.polls.load() == 0) // both running before the calls start
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)
        {
            switch (i % 8)
            {
                case 0: { juce::MemoryBlock scratch; p.getStateInformation (scratch); break; }
                case 1: p.setStateInformation (i % 2 ? edited.getData() : plain.getData(), (int) (i % 2 ? edited : plain).getSize()); break;
                case 2: p.setCurrentProgram ((int) (rng() % 17)); break;
                case 3:
                {
                    const auto& param = kParams[rng() % kParams.size()];
                    sim::setParam (p, (ParamIndex) findParam (param.id), param.start + (float) (rng() % 101) * 0.01f * (param.end - param.start));
                    break;
                }
                case 4: (void) p.bank.values(); (void) p.getCurrentProgram(); (void) p.getProgramName (i % 17); break;
                case 5: p.history.perform ([&p, i] { i % 3 == 0 ? p.ab.copy (0, 1) : p.ab.switchTo ((i / 8) % 2); }); break;
                case 6: (i / 8) % 3 == 0 ? p.history.redo() : p.history.undo(); break;
                case 7:
                    p.history.perform ([&p, i] { p.bank.load ({ "Mine", "Vox", 1, { { "mix", (float) (i % 100) } } },
                                                              presets::Loaded::Source::user, {}); });
                    (void) p.bank.edited();
                    break;
            }
            if (i % 50 == 0) // keep both threads busy for a while between bursts of calls
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        p.setStateInformation (edited.getData(), (int) edited.getSize());

        // Let the audio thread pick the last state up before it stops.
        const long seen = audio.blocks.load();
        while (audio.blocks.load() < seen + 4)
            std::this_thread::yield();
        EXPECT_TRUE (audio.finite.load());
    }

    EXPECT_EQ (values (p), editedValues);
    EXPECT_EQ (p.getCurrentProgram(), 14);
    EXPECT_FLOAT_EQ (p.raw (pFeedback), 85.0f);
    EXPECT_FLOAT_EQ (p.raw (pPan), -40.0f);
}

// A host may change programs on one thread while it saves the state on another: the
// save copies the preset index under the parameter tree's lock, which the program
// change takes to write it. Every saved state names a preset.
TEST (Concurrency, ProgramChangesWhileAnotherThreadSavesTheState)
{
    DelayProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, kBlock);
    p.prepareToPlay (48000.0, kBlock);
    p.setCurrentProgram (0);

    std::atomic<bool> saving { false }, done { false };
    std::thread programs ([&] {
        while (! saving.load()) // the saves are under way before the first change
            std::this_thread::yield();
        for (int i = 1; i <= 400; ++i)
            p.setCurrentProgram (i % 17);
        done = true;
    });
    long saves = 0;
    do
    {
        saving = true;
        juce::MemoryBlock state;
        p.getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        const int preset = xml->getIntAttribute ("preset", -1);
        ASSERT_TRUE (juce::isPositiveAndBelow (preset, 17)) << preset;
        ++saves;
    } while (! done.load());
    programs.join();
    EXPECT_GT (saves, 0);
    EXPECT_EQ (p.getCurrentProgram(), 400 % 17);
}

// A host saves the state on one thread while the user switches slots, loads presets
// and undoes on the message thread: every state saved names one of the slots and one
// of the presets, whole.
TEST (Concurrency, SlotsAndPresetsChangeWhileAnotherThreadSavesTheState)
{
    DelayProcessor p;
    std::atomic<bool> done { false };
    std::atomic<long> saves { 0 };
    std::thread host ([&] {
        while (! done.load())
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            ASSERT_NE (xml, nullptr);
            const auto name = xml->getStringAttribute ("preset_name");
            EXPECT_TRUE (name.isEmpty() || name == "First" || name == "Second") << name;
            if (const auto* ab = xml->getChildByName ("AB"))
                EXPECT_TRUE (ab->getStringAttribute ("active") == "A" || ab->getStringAttribute ("active") == "B");
            ++saves;
        }
    });
    for (int i = 0; i < 600; ++i)
    {
        switch (i % 4)
        {
            case 0: p.history.perform ([&p, i] { p.bank.load ({ i % 8 < 4 ? "First" : "Second", "", 1, { { "mix", (float) (i % 90) } } },
                                                               presets::Loaded::Source::user, {}); }); break;
            case 1: p.history.perform ([&p, i] { p.ab.switchTo ((i / 4) % 2); }); break;
            case 2: p.history.perform ([&p] { p.ab.copy (p.ab.active(), 1 - p.ab.active()); }); break;
            case 3: p.history.undo(); break;
        }
        if (i % 100 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    done = true;
    host.join();
    EXPECT_GT (saves.load(), 0);
}

// Two instances save the same preset name and read the folder at the same time: every
// file any of them lists reads whole, the last one standing is one of theirs, and
// nothing half-written is left behind.
TEST (Concurrency, TwoInstancesSaveAndListPresetsAtOnce)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro-presets", {}, false);
    DelayProcessor processors[2];
    std::atomic<int> ready { 0 };
    std::atomic<int> unreadable { 0 }, refused { 0 };
    const auto instance = [&] (int which)
    {
        auto& p = processors[which];
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int k = 0; k < 150; ++k)
        {
            auto preset = p.bank.capture ("Shared", k % 3 == 0 ? "Folder" : "");
            preset.values[(size_t) pMix].value = (float) (which * 50 + k % 40);
            const auto r = presets::savePreset (root, preset, k % 2 == 0);
            refused += r.existed ? 1 : 0;
            EXPECT_TRUE (r.ok() || r.existed) << r.error;
            const auto listing = presets::listUserPresets (root);
            unreadable += (int) listing.unreadable.size();
            for (const auto& e : listing.presets)
            {
                const auto read = presets::readPresetFile (e.file);
                if (read.ok())
                    p.bank.load (read.preset, presets::Loaded::Source::user, e.file);
                else
                    EXPECT_EQ (read.error, "no longer exists"); // only ever replaced whole
            }
        }
    };
    std::thread first (instance, 0), second (instance, 1);
    first.join();
    second.join();

    EXPECT_EQ (unreadable.load(), 0);
    EXPECT_GT (refused.load(), 0); // saving a new name never replaced the other's file
    const auto shared = presets::readPresetFile (root.getChildFile ("Shared.kavropreset"));
    ASSERT_TRUE (shared.ok()) << shared.error;
    const float mix = shared.preset.values[(size_t) pMix].value;
    EXPECT_TRUE ((mix >= 0 && mix < 40) || (mix >= 50 && mix < 90)) << mix;
    for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_TRUE (f.hasFileExtension (presets::kFileExtension)) << f.getFullPathName();
    root.deleteRecursively();
}
