// processBlock must not allocate, free or lock once prepared, whatever the
// settings, layout, block sizes up to the announced one, tempo, automation, or the
// ramps and crossfades that moving controls start.
// Only a block longer than the announced size may allocate, and only once.
#include "AllocHooks.h"
#include "../stress/HostSim.h"

#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kAnnounced = 512;

// Block sizes a host may deliver after announcing 512, the tempi its play head may
// report (outside the sync range too) and whether it reports one at all.
constexpr int kBlocks[] = { 512, 1, 7, 64, 511, 256, 0, 512, 3, 128 };
constexpr double kTempi[] = { 120.0, 87.5, 20.0, 400.0, 5.0, 1000.0, 174.0 };

struct Tally
{
    rt::Counts counts; // summed over the run
    std::string where; // the first block that touched the heap or a lock
    long blocks = 0;
};

// Processes one block with the counters armed around processBlock only.
void processArmed (sim::Pump& pump, int n, sim::Pump::Input input, Tally& run, const char* phase)
{
    pump.fill (std::max (n, 1), input);
    auto view = pump.view (n);
    rt::Counts c;
    {
        rt::Armed armed (c);
        pump.p.processBlock (view, pump.midi);
    }
    ++run.blocks;
    if (c.total() > 0 && run.counts.total() == 0)
        run.where = std::string (phase) + " block " + std::to_string (run.blocks) + " of " + std::to_string (n) + " samples";
    run.counts.allocations += c.allocations;
    run.counts.frees += c.frees;
    run.counts.locks += c.locks;
}

// About a second of noise with moving tempo and master automation, then silence
// (written and flagged as cleared) for the tail.
Tally runSchedule (DelayProcessor& p, sim::Pump& pump)
{
    Tally run;
    int k = 0;
    for (int done = 0; done < (int) kRate; ++k)
    {
        const int n = kBlocks[k % std::size (kBlocks)];
        pump.head.bpm = kTempi[k % std::size (kTempi)];
        pump.head.hasTempo = (k % 11) != 5;
        if (k % 7 == 3) // automation between blocks, as a host delivers it
        {
            sim::setParam (p, pMix, (float) (k % 100));
            sim::setParam (p, pWidth, (float) (k % 150));
            sim::setParam (p, pTimeMs, (float) (1 + (k * 37) % 2000));
        }
        processArmed (pump, n, sim::Pump::Input::noise, run, "noise");
        done += n;
    }
    for (int i = 0; i < 40; ++i)
        processArmed (pump, kBlocks[i % std::size (kBlocks)],
                      i % 2 ? sim::Pump::Input::cleared : sim::Pump::Input::silence, run, "silence");
    return run;
}

std::string describe (const Tally& run)
{
    return std::to_string (run.counts.allocations) + " allocations, " + std::to_string (run.counts.frees) + " frees, "
         + std::to_string (run.counts.locks) + " locks; first at " + run.where;
}

std::vector<sim::Setting> allSettings()
{
    auto s = sim::presetSettings();
    for (auto& e : sim::extremeSettings())
        s.push_back (e);
    return s;
}

std::string testName (const sim::Setting& s)
{
    std::string out;
    for (char c : s.name)
        out += std::isalnum ((unsigned char) c) ? std::string (1, c) : c == '+' ? "plus" : c == '-' ? "minus" : "_";
    return out;
}
} // namespace

// The counters must see what they are meant to see, or every other test passes vacuously.
TEST (RtHooks, SeeAllocationsFreesAndLocksOnTheArmedThreadOnly)
{
    rt::Counts c;
    std::mutex m;
    {
        rt::Armed armed (c);
        static int* volatile sink; // keeps the compiler from eliding the pair
        sink = new int (3);
        delete sink;
        void* y = malloc (16);
        y = realloc (y, 4096);
        free (y);
        std::vector<float> v (100);
        std::lock_guard<std::mutex> lock (m);
    }
    EXPECT_EQ (c.allocations, 4);
    EXPECT_EQ (c.frees, 3);
    EXPECT_EQ (c.locks, 1);

    rt::Counts quiet;
    {
        rt::Armed armed (quiet);
    }
    std::thread other ([] { delete new int (1); });
    other.join();
    EXPECT_EQ (quiet.total(), 0);
}

class RtSafety : public testing::TestWithParam<sim::Setting>
{
};

TEST_P (RtSafety, ProcessBlockNeverAllocatesOrLocksInAnyLayout)
{
    for (const auto& layout : sim::acceptedLayouts())
    {
        DelayProcessor p;
        ASSERT_TRUE (sim::setLayout (p, layout.in, layout.out));
        sim::apply (p, GetParam());
        p.setRateAndBufferSizeDetails (kRate, kAnnounced);
        p.prepareToPlay (kRate, kAnnounced);
        sim::Pump pump (p, kAnnounced);
        pump.head.bpm = GetParam().bpm;

        const auto run = runSchedule (p, pump);
        EXPECT_EQ (run.counts.total(), 0) << layout.name << ": " << describe (run);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryPresetAndExtreme, RtSafety, testing::ValuesIn (allSettings()),
                          [] (const auto& info) { return testName (info.param); });

// Every parameter automated to random values between blocks: characters, layouts and
// creative stages switch on and off mid-stream.
TEST (RtSafetyAutomation, EveryParameterMovingBetweenBlocks)
{
    DelayProcessor p;
    p.setRateAndBufferSizeDetails (kRate, kAnnounced);
    p.prepareToPlay (kRate, kAnnounced);
    sim::Pump pump (p, kAnnounced);
    std::mt19937 rng (7);
    Tally run;
    for (int k = 0; k < 600; ++k)
    {
        for (int j = 0; j < 3; ++j)
        {
            const auto& param = kParams[rng() % kParams.size()];
            const float t = (float) (rng() % 1001) / 1000.0f;
            sim::setParam (p, (ParamIndex) findParam (param.id), param.start + t * (param.end - param.start));
        }
        if (k % 50 == 0)
            p.setCurrentProgram ((int) (rng() % 17));
        pump.head.bpm = 20.0 + (double) (rng() % 380);
        processArmed (pump, kBlocks[k % std::size (kBlocks)], sim::Pump::Input::noise, run, "automated");
    }
    EXPECT_EQ (run.counts.total(), 0) << describe (run);
}

// Each control jumps back and forth while audio plays, every few blocks, so switches are
// thrown again while their crossfade still runs and ramps restart half way.
TEST (RtSafetyMoves, JumpsAndSwitchesWhileTheirFadesRun)
{
    struct Move
    {
        ParamIndex param;
        float a, b;
    };
    const Move moves[] = { { pMode, 0, 4 },      { pMode, 3, 1 },        { pStereo, 0, 1 },   { pStereo, 1, 2 },
                           { pReverse, 0, 1 },   { pPitch, 0, 7 },       { pPitch, -12, 12 }, { pDiffuse, 0, 60 },
                           { pPan, -100, 100 },  { pFeedback, 0, 100 },  { pDrive, 0, 100 },  { pMod, 0, 100 },
                           { pLpf, 500, 20000 }, { pHpf, 20, 4000 },     { pSync, 0, 1 },     { pTimeDiv, 0, 14 },
                           { pTimeMs, 1, 2000 }, { pOffset, -50, 50 },   { pHold, 0, 1 },     { pDuck, 0, 100 } };
    DelayProcessor p;
    p.setRateAndBufferSizeDetails (kRate, kAnnounced);
    p.prepareToPlay (kRate, kAnnounced);
    sim::Pump pump (p, kAnnounced);
    Tally run;
    int k = 0;
    for (const Move& m : moves)
        for (int step = 0; step < 12; ++step, ++k)
        {
            if (step % 3 == 0)
                sim::setParam (p, m.param, step % 6 == 0 ? m.b : m.a);
            processArmed (pump, kBlocks[k % std::size (kBlocks)], sim::Pump::Input::noise, run, paramId (m.param));
        }
    EXPECT_EQ (run.counts.total(), 0) << describe (run);
}

// The drive's stages join and leave (the 2x stage's warm-up and crossfade, the four-times
// stage's), also while the character crossfades, at rates where the stages differ (none
// from 128 kHz, no four-times stage from 64 kHz).
TEST (RtSafetyDrive, StagesSwitchingAtEveryRate)
{
    const float drives[] = { 0, 17, 19, 50, 62, 70, 100, 64, 15, 30, 0, 100 };
    for (double rate : { 44100.0, 48000.0, 96000.0, 176400.0, 8000.0 })
    {
        DelayProcessor p;
        p.setRateAndBufferSizeDetails (rate, kAnnounced);
        p.prepareToPlay (rate, kAnnounced);
        sim::Pump pump (p, kAnnounced);
        Tally run;
        for (int k = 0; k < 480; ++k)
        {
            if (k % 4 == 0)
                sim::setParam (p, pDrive, drives[(size_t) (k / 4) % std::size (drives)]);
            if (k % 22 == 0)
                sim::setParam (p, pMode, (float) ((k / 22) % 5));
            processArmed (pump, kBlocks[k % std::size (kBlocks)], sim::Pump::Input::noise, run, "drive");
        }
        EXPECT_EQ (run.counts.total(), 0) << rate << " Hz: " << describe (run);
    }
}

// A host that re-prepares (new rate, new block size) or releases and carries on.
TEST (RtSafetyLifecycle, ReprepareAndReleaseThenProcessWithoutAllocating)
{
    DelayProcessor p;
    sim::apply (p, { "", 14, {} });
    for (auto [rate, block] : { std::pair { 44100.0, 256 }, { 96000.0, 1024 }, { 8000.0, 64 } })
    {
        p.prepareToPlay (rate, block);
        p.releaseResources();
        sim::Pump pump (p, block);
        Tally run;
        for (int k = 0; k < 200; ++k)
            processArmed (pump, k % 2 ? block : block / 2, sim::Pump::Input::noise, run, "after re-prepare");
        EXPECT_EQ (run.counts.total(), 0) << rate << " Hz, " << block << ": " << describe (run);
    }
}

// A block longer than announced may grow the scratch buffers once; from then on
// blocks up to the new size are allocation-free again.
TEST (RtSafetyOversized, GrowsOnceThenStaysAllocationFree)
{
    DelayProcessor p;
    p.prepareToPlay (kRate, 64);
    sim::Pump pump (p, 8192);

    Tally before;
    for (int k = 0; k < 20; ++k)
        processArmed (pump, 64, sim::Pump::Input::noise, before, "announced");
    EXPECT_EQ (before.counts.total(), 0) << describe (before);

    Tally growth;
    processArmed (pump, 4096, sim::Pump::Input::noise, growth, "oversized");
    EXPECT_GT (growth.counts.allocations, 0) << "the hooks must see the processor's own growth";
    EXPECT_EQ (growth.counts.locks, 0);

    Tally after;
    for (int n : { 4096, 4096, 17, 4000, 64, 1, 4096 })
        processArmed (pump, n, sim::Pump::Input::noise, after, "after growth");
    EXPECT_EQ (after.counts.total(), 0) << describe (after);
}

// The host's bypass switched on every block, and in longer spells (the crossfade runs
// out, the engine rests and clears, then starts again), with and without Trails, the
// Trails switch thrown in between, while another thread keeps asking for the tail.
TEST (RtSafetyBypass, TogglingEveryBlockWithTrailsAndTailQueries)
{
    DelayProcessor p;
    sim::apply (p, { "", 15, {} }); // Reverse Swell: the reverse buffers join the clearing
    p.setRateAndBufferSizeDetails (kRate, kAnnounced);
    p.prepareToPlay (kRate, kAnnounced);
    sim::Pump pump (p, kAnnounced);

    std::atomic<bool> done { false };
    std::atomic<long> queries { 0 };
    std::thread host ([&] {
        while (! done.load())
        {
            volatile double tail = p.getTailLengthSeconds();
            (void) tail;
            ++queries;
        }
    });

    Tally run;
    for (int k = 0; k < 1200; ++k)
    {
        if (k % 97 == 0)
            sim::setParam (p, pTrails, (float) ((k / 97) % 2));
        if (k % 131 == 0)
            sim::setParam (p, pHold, (float) ((k / 131) % 2));
        const bool bypassed = k < 300 ? k % 2 == 1 : (k / 150) % 2 == 1;
        const int n = kBlocks[k % std::size (kBlocks)];
        pump.fill (std::max (n, 1), k % 5 == 0 ? sim::Pump::Input::silence : sim::Pump::Input::noise);
        auto view = pump.view (n);
        rt::Counts c;
        {
            rt::Armed armed (c);
            if (bypassed)
                p.processBlockBypassed (view, pump.midi);
            else
                p.processBlock (view, pump.midi);
        }
        ++run.blocks;
        if (c.total() > 0 && run.counts.total() == 0)
            run.where = "block " + std::to_string (k);
        run.counts.allocations += c.allocations;
        run.counts.frees += c.frees;
        run.counts.locks += c.locks;
    }
    done = true;
    host.join();
    EXPECT_GT (queries.load(), 0);
    EXPECT_EQ (run.counts.total(), 0) << describe (run);
}
