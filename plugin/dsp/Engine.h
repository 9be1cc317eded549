#pragma once
// The stereo delay engine: two long delay lines whose repeats pass a reverse stage, a
// tone chain (high-pass, low-pass, character colour, Lo-Fi reduction, drive), a hold
// blend, diffusion and a pitch shifter, and are fed back through a soft limiter.
//
// Every control moves without a click: continuous controls ramp to a new value, and a
// change of character, stereo routing, reverse or pitch crossfades from the outgoing to
// the incoming configuration while both run. The first set() after prepare() snaps to
// its snapshot, so playback starts at the first block's settings.
//
// Audio-thread rules: prepare() allocates and must not run while process() may; set()
// and process() run on the audio thread and never allocate, lock, log or throw. set()
// is called between blocks, never during process(). process() works in chunks of 128
// samples whose control values it plans into a block allocated by prepare(). The engine
// is not copied.
#include "dsp/Drive.h"
#include "dsp/RateMatch.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dly
{
// The longest delay the engine plays; longer times are held to it.
inline constexpr float kLongestDelaySeconds = 4.0f;

// One block's parameter snapshot, filled by the processor.
struct Params
{
    int32_t mode = 0;       // 0 Digital, 1 Tape, 2 Analog, 3 Multi-Head, 4 Lo-Fi
    int32_t stereo = 0;     // 0 Stereo, 1 Ping-Pong, 2 Wide
    float timeMs = 375.0f;  // delay time in milliseconds
    float feedback = 0.4f;  // 0 ... 1
    float offset = 0.0f;    // -0.5 ... 0.5: lengthens one side's delay
    float hpfHz = 120.0f;
    float lpfHz = 9000.0f;
    float drive = 0.15f;    // 0 ... 1
    float pan = 0.0f;       // -1 left ... 1 right
    float mod = 0.2f;       // 0 ... 1: wow and flutter depth
    float pitchSt = 0.0f;   // semitones per repeat, -12 ... 12
    float diffuse = 0.0f;   // 0 ... 1
    bool reverse = false;
    bool hold = false;
};

template <typename T>
struct SvfOutput
{
    T low, band, high;
};

// One sample of a trapezoidal-integrated state-variable filter, for one channel (float)
// or both at once (Stereo).
template <typename T>
inline SvfOutput<T> svfTick (T x, T a1, T a2, T a3, T k, T& ic1eq, T& ic2eq)
{
    const T d = x - ic2eq;
    const T band = a1 * ic1eq + a2 * d;
    const T low = ic2eq + a2 * ic1eq + a3 * d;
    ic1eq = 2.0f * band - ic1eq;
    ic2eq = 2.0f * low - ic2eq;
    return { low, band, x - k * band - low };
}

// One channel of a trapezoidal-integrated state-variable filter.
struct Svf
{
    float g = 0.0f;          // tan(pi * cutoff / sample rate)
    float k = 1.4142135f;    // damping, 1 / Q
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;
    float highMix = 0.0f;    // how much of the high-pass output a low-pass adds (dsp/RateMatch.h)

    // Designs for a cutoff in Hz; the cutoff is held below 0.45 x the sample rate so the
    // prewarped tangent stays finite. Leaves the states alone.
    void design (float cutoffHz, float damping, float sampleRate);

    SvfOutput<float> tick (float x) { return svfTick (x, a1, a2, a3, k, ic1eq, ic2eq); }
};

// Every buffer below has a power-of-two size; positions wrap by AND with mask = size - 1.
struct Line
{
    std::vector<float> buf;
    int mask = 0;
    int write = 0;
};

struct Allpass
{
    std::vector<float> buf;
    int mask = 0;
    int write = 0;
    int delay = 1;   // samples
    float g = 0.0f;  // coefficient
};

struct PitchLine
{
    std::vector<float> buf;
    int mask = 0;
    int write = 0;
    float phase = 0.0f;
    float window = 1.0f;    // crossfade window in samples
    float fromPhase = 0.0f; // the outgoing ratio's heads while a pitch change fades
};

// A control value that moves to a new target in a straight line over a set time.
struct Ramp
{
    float value = 0.0f;  // now
    float target = 0.0f;
    float step = 0.0f;   // per sample
    int left = 0;        // samples until the value is the target

    void jump (float v)
    {
        value = target = v;
        step = 0.0f;
        left = 0;
    }
    // A target equal to the present one changes nothing, so values re-sent every block
    // leave the sound untouched.
    void moveTo (float t, int samples)
    {
        if (t == target)
            return;
        target = t;
        left = samples > 1 ? samples : 1;
        step = (t - value) / (float) left;
    }
    bool moving() const { return left > 0; }
    // The values after each of the next len samples; advances.
    void fill (float* out, int len);
};

// A crossfade from an outgoing to an incoming configuration, in samples.
struct Fade
{
    int length = 1;
    int done = 0;
    bool running = false;

    void start (int samples)
    {
        length = samples > 1 ? samples : 1;
        done = 0;
        running = true;
    }
    // The incoming side's weight after each of the next len samples (a raised cosine
    // from 0 to 1); advances, and ends the fade once it is complete.
    void fill (float* out, int len);
};

struct ReverseLine
{
    std::vector<float> buf;
    int mask = 0;
    int write = 0;
    float phase = 0.0f;
};

struct ChunkPlan; // the per-chunk control values (dsp/Chunk.h)
struct ChunkSetup;

class Engine
{
public:
    Engine();
    ~Engine();
    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    // Sizes and clears every buffer and every state that can sound for the rate, then
    // applies the default snapshot with snapping. Allocates. The random generator and
    // the hold amount survive; the next set() snaps.
    void prepare (double sampleRate);
    // Stores the snapshot and turns it into targets: the filters' coefficients, the
    // delay target, the glide rate, the diffusion coefficient and the pitch ratio are
    // the snapshot's; what plays moves there without a click. With snap (and on the
    // first call after prepare()), everything that plays jumps to the snapshot.
    void set (const Params& p, bool snap);
    // Processes n samples (nothing for n <= 0) and writes every output sample. The input
    // and output may be the same buffers.
    void process (const float* inL, const float* inR, float* outL, float* outR, int n);

    double sampleRate = 48000.0;
    RateConstants rates;                  // the per-sample constants that keep 48 kHz's timing
    Params params;
    Line lineL, lineR;
    Svf hpL, hpR, lpL, lpR, colorL, colorR;
    Allpass diff[8];                      // 0 ... 3 left, 4 ... 7 right
    PitchLine pitchL, pitchR;
    ReverseLine revL, revR;
    float fb[2] = { 0.0f, 0.0f };         // previous sample's feedback, left and right
    float lofiCount[2] = { 0.0f, 0.0f };
    float lofiHeld[2] = { 0.0f, 0.0f };
    double delayCur[2] = { 1000.0, 1000.0 }; // gliding delay in samples (double: see the glide)
    float delayTarget = 1000.0f;
    float glide = 0.001f;
    float lfoPhase[2] = { 0.0f, 0.0f };   // wow, flutter
    float sinePhase = 0.0f;               // Digital's and Analog's sine, in turns
    float sinePhaseFrom = 0.0f;           // the outgoing character's, while it fades
    float drift[2] = { 0.0f, 0.0f };
    float driftTarget[2] = { 0.0f, 0.0f };
    int driftCountdown = 0;
    uint32_t rng = 12345;                 // never reset, so re-preparing continues the sequence
    float holdMix = 0.0f;
    float pitchRatio = 1.0f;

    // What plays, on its way to the snapshot's targets.
    bool primed = false;                  // false until the first set() after prepare()
    Ramp feedbackRamp;                    // loop gain from the feedback control, 0 ... 0.98
    Ramp driveRamp;                       // drive, 0 ... 1
    Ramp panRamp;                         // -1 ... 1
    Ramp modRamp;                         // modulation depth control, 0 ... 1
    Ramp diffuseRamp;                     // diffusion amount, 0 ... 1
    Ramp hpG, lpG;                        // the filters' prewarped cutoffs (their g)
    Ramp hpK, lpK, lpMix;                 // their damping and high-pass mix, which move with
                                          // the cutoff at rates other than 48 kHz
    Ramp desiredL, desiredR;              // the glide's targets in samples
    bool diffuserLive = false;            // the all-pass buffers hold current audio
    bool reverseLive = false;             // the reverse buffers hold the recent taps

    int modePlaying = 0, modeFrom = 0;    // incoming and outgoing character
    Fade modeFade;
    Svf colorFromL, colorFromR;           // the outgoing character's colour filter
    float lofiFromCount[2] = { 0.0f, 0.0f };
    float lofiFromHeld[2] = { 0.0f, 0.0f };
    bool pingPongPlaying = false, pingPongFrom = false;
    Fade routeFade;
    bool reversePlaying = false;
    Fade reverseFade;
    float pitchPlaying = 1.0f, pitchFrom = 1.0f; // ratios
    Fade pitchFade;

    // The drive delays the repeats by kDriveLatency samples, so the heads read that much
    // early, the modulation runs that far ahead of the audio, and the hold blend takes
    // the taps that much late: the last taps are kept here from chunk to chunk.
    Drive drive;
    Drive driveFrom;                      // the outgoing character's, while it fades
    float lateTaps[kDriveLatency][2] = {};
    bool lateTapsKept = true;             // false after a chunk that left them to be found again

private:
    std::unique_ptr<ChunkPlan> plan;      // one chunk's control values, from prepare()
    SvfDesign colourDesigns[5];           // per character, at this rate
    float hpDesignedHz = -1.0f, lpDesignedHz = -1.0f; // the designs below are for these
    SvfDesign hpDesign, lpDesign;
    void startFades();
    void startModulation();
    void rateSetup (ChunkSetup& s) const;
};

// The feedback limiter: transparent below 0.8, approaching 1.2 for large inputs.
float limitFeedback (float v);

// Third-order Hermite (Catmull-Rom) interpolation between b and c at 0 <= t < 1, where
// a, b, c, e are consecutive samples from newest to oldest.
template <typename T>
inline T hermite (T a, T b, T c, T e, T t)
{
    const T c1 = 0.5f * (c - a);
    const T c2 = a - 2.5f * b + 2.0f * c - 0.5f * e;
    const T c3 = 0.5f * (e - a) + 1.5f * (b - c);
    return ((c3 * t + c2) * t + c1) * t + b;
}

// The signal d samples behind the newest sample (age 0), d >= 1; `write` is the position
// after the newest sample.
inline float readHermite (const float* buf, int mask, int write, float d)
{
    const int n = (int) d;
    return hermite (buf[(write - n) & mask], buf[(write - n - 1) & mask],
                    buf[(write - n - 2) & mask], buf[(write - n - 3) & mask], d - (float) n);
}
} // namespace dly
