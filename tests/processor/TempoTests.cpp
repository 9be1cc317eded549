// Where a synced echo lands however the host's tempo comes (or does not): an impulse
// after the schedule, Digital, no feedback, no modulation, the wet signal alone, "1/4".
// (Tempo ramps and jumps are also in the click table: the synced time glides there
// without a click.)
#include "ProcessorFixture.h"
#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct TempoHead : juce::AudioPlayHead
{
    std::optional<double> bpm;
    bool playing = true;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        info.setIsPlaying (playing);
        return info;
    }
};

// One block's tempo: none (std::nullopt) or a BPM; `playing` false for a stopped transport.
struct Moment
{
    std::optional<double> bpm;
    bool playing = true;
};

struct Row
{
    const char* name;
    bool playHead;            // false: the host gives none
    bool restoreState;        // the session's state is restored before the first block
    bool silentUntilTempo;    // nothing plays before the schedule's last block (a session reload)
    std::function<Moment (int block)> schedule; // for blocks 0 ... kBlocks - 1
    double expectedMs;
};

constexpr int kBlocks = 400; // about 2.1 s, then the impulse

int echoAt (const Row& row)
{
    DelayProcessor p;
    if (row.restoreState)
    {
        DelayProcessor saved;
        setParam (saved, pTimeDiv, 9);
        juce::MemoryBlock state;
        saved.getStateInformation (state);
        p.setStateInformation (state.getData(), (int) state.getSize());
    }
    for (auto [param, value] : { std::pair { pMode, 0.0f }, { pFeedback, 0.0f }, { pMix, 100.0f }, { pMod, 0.0f },
                                 { pTimeDiv, 9.0f }, { pStereo, 0.0f } })
        setParam (p, param, value);
    TempoHead head;
    if (row.playHead)
        p.setPlayHead (&head);
    p.setRateAndBufferSizeDetails (kRate, kBlock);
    p.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> io (2, kBlock);
    juce::MidiBuffer midi;
    int impulse = -1, peakAt = -1;
    float peak = 0.0f;
    for (int b = 0; b < kBlocks + 400; ++b)
    {
        const auto m = row.schedule (std::min (b, kBlocks - 1));
        head.bpm = m.bpm;
        head.playing = m.playing;
        io.clear();
        // Low noise keeps audio in the loop, except in a reload before the tempo has come.
        if (! row.silentUntilTempo)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    io.setSample (ch, i, b < kBlocks - 40 ? 0.01f * noise (ch, b * kBlock + i) : 0.0f);
        if (b == kBlocks + 2)
        {
            impulse = b * kBlock;
            io.setSample (0, 0, 1.0f);
            io.setSample (1, 0, 1.0f);
        }
        p.processBlock (io, midi);
        if (impulse >= 0)
            for (int i = 0; i < kBlock; ++i)
                if (std::abs (io.getSample (0, i)) > peak && b * kBlock + i > impulse + 100)
                {
                    peak = std::abs (io.getSample (0, i));
                    peakAt = b * kBlock + i;
                }
    }
    p.setPlayHead (nullptr);
    return peakAt - impulse;
}
} // namespace

TEST (Tempo, SyncedEchoLandsWhereTheTempoSays)
{
    const auto steady = [] (double bpm) { return [bpm] (int) { return Moment { bpm }; }; };
    const Row rows[] = {
        { "no play head: 120 BPM", false, false, false, steady (140), 500.0 },
        { "a play head without a tempo: 120 BPM", true, false, false, [] (int) { return Moment {}; }, 500.0 },
        { "a tempo, then none: the last one stays", true, false, false,
          [] (int b) { return b < 100 ? Moment { 90.0 } : Moment {}; }, 2000.0 / 3.0 },
        { "transport stopped: its tempo counts", true, false, false, [] (int) { return Moment { 100.0, false }; }, 600.0 },
        { "a tempo jump: the time glides there", true, false, false,
          [] (int b) { return Moment { b < 200 ? 120.0 : 90.0 }; }, 2000.0 / 3.0 },
        { "a tempo ramp: the time follows", true, false, false,
          [] (int b) { return Moment { 120.0 + 20.0 * std::min (1.0, b / 300.0) }; }, 60000.0 / 140.0 },
        // A session reload: its state first, then blocks without a tempo, then the tempo
        // just before the audio. The loop is empty while the time goes there: the first
        // echo reads it at its place.
        { "reload, the tempo after the state", true, true, true,
          [] (int b) { return b < kBlocks - 1 ? Moment {} : Moment { 90.0 }; }, 2000.0 / 3.0 },
        { "reload, the tempo with the first block", true, true, true, steady (75.0), 800.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const int expected = (int) std::lround (row.expectedMs * kRate / 1000.0) + 2; // the read's two samples
        const int measured = echoAt (row);
        EXPECT_GE (measured, expected - 1);
        EXPECT_LE (measured, expected + 3); // the tone chain's low-passes delay the peak a little
    }
}
