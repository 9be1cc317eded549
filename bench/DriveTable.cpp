// The comparison table of the drive's anti-aliasing methods: for each method, the
// strongest inharmonic component of a steady tone through the repeat path's filters and
// the drive (Digital's colour, HPF 120 Hz, LPF 9 kHz, -3 dBFS in), in the audio band
// (20 Hz ... 20 kHz) and up to Nyquist, for the two cases of the issue, for the worst of
// a set of tones, and at a few other rates. Prints a Markdown table.
// Usage: kavro_drive_table [method ...]
//        kavro_drive_table --sweep    the worst tone against the drive, 2x alone and blended
#include "Listen.h"
#include "DriveMethods.h"
#include "dsp/Engine.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The tone after the repeat path's filters at their defaults, as the drive sees it.
std::vector<float> throughFilters (double hz, double sampleRate, int n)
{
    dly::Svf hp, lp, colour;
    const float sr = (float) sampleRate;
    hp.design (120.0f, 1.4142271f, sr);
    lp.design (9000.0f, 1.4142271f, sr);
    colour.design (20000.0f, 1.6666666f, sr);
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float x = 0.70794578f * (float) std::sin (2.0 * M_PI * hz * i / sampleRate);
        out[(size_t) i] = colour.tick (lp.tick (hp.tick (x).high).low).low;
    }
    return out;
}

struct Result
{
    listen::Component audible, full;
};

Result measureOne (const std::string& method, double drive, double hz, double sampleRate)
{
    const size_t fftSize = listen::powerOfTwoAtMost ((size_t) sampleRate);
    const int settle = (int) (sampleRate / 4);
    const int n = settle + (int) fftSize;
    const std::vector<float> in = throughFilters (hz, sampleRate, n);
    std::vector<float> out ((size_t) n);
    drivebench::runMethod (method, (float) drive, (float) (3.0 * drive + 0.05), in.data(), out.data(), n, sampleRate);
    const auto s = listen::spectrum (out, (size_t) settle, fftSize, sampleRate);
    return { listen::strongestInharmonic (s, hz, 20.0, std::min (20000.0, sampleRate / 2)),
             listen::strongestInharmonic (s, hz, 20.0, sampleRate / 2) };
}

std::string cell (const listen::Component& c)
{
    char text[64];
    std::snprintf (text, sizeof text, "%.1f (%.1f kHz)", c.db, c.hz / 1000.0);
    return text;
}
} // namespace

namespace
{
const double kTones[] = { 500, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000, 14000, 16000 };

listen::Component worstTone (const std::string& method, double drive, double rate, double& worstHz)
{
    listen::Component worst;
    for (double hz : kTones)
    {
        const Result r = measureOne (method, drive, hz, rate);
        if (r.audible.db > worst.db)
        {
            worst = r.audible;
            worstHz = hz;
        }
    }
    return worst;
}

// Where the four-times stage must come in: the worst tone's folded harmonics in the audio
// band against the drive, with the 2x stage alone and with the engine's blend.
void sweep()
{
    std::printf ("| drive | gain (Digital) | today, 44.1k | today, 48k | 2x alone, 44.1k | 2x alone, 48k | engine, 44.1k | engine, 48k |\n|---|---|---|---|---|---|---|---|\n");
    for (double drive = 0.15; drive < 1.001; drive += 0.05)
    {
        std::printf ("| %.2f | %.2f |", drive, 3.0 * drive + 0.05);
        for (const char* method : { "today", "2x", "engine" })
            for (double rate : { 44100.0, 48000.0 })
            {
                double hz = 0;
                const listen::Component c = worstTone (method, drive, rate, hz);
                std::printf (" %.1f (%.0f Hz) |", c.db, hz);
            }
        std::printf ("\n");
        std::fflush (stdout);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1 && std::string (argv[1]) == "--sweep")
    {
        sweep();
        return 0;
    }
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; ++i)
        chosen.push_back (argv[i]);
    if (chosen.empty())
        for (const auto& m : drivebench::methods())
            if (m.name != "none")
                chosen.push_back (m.name);

    struct Case
    {
        const char* label;
        double rate, hz, drive;
    };
    const Case cases[] = {
        { "5 kHz @ 48k, drive 100 %", 48000, 5000, 1.0 },
        { "9 kHz @ 44.1k, drive 100 %", 44100, 9000, 1.0 },
        { "5 kHz @ 48k, drive 15 %", 48000, 5000, 0.15 },
        { "9 kHz @ 44.1k, drive 15 %", 44100, 9000, 0.15 },
    };

    std::printf ("Strongest inharmonic component in dB re the fundamental (at kHz), audio band 20 Hz ... 20 kHz / up to Nyquist\n\n");
    std::printf ("| method |");
    for (const Case& c : cases)
        std::printf (" %s |", c.label);
    std::printf (" worst tone 0.5-16 kHz, 44.1k / 48k, drive 100 %% (audio band) |\n|---|");
    for (size_t i = 0; i <= sizeof cases / sizeof cases[0]; ++i)
        std::printf ("---|");
    std::printf ("\n");
    for (const std::string& m : chosen)
    {
        std::printf ("| %s |", m.c_str());
        for (const Case& c : cases)
        {
            const Result r = measureOne (m, c.drive, c.hz, c.rate);
            std::printf (" %s / %s |", cell (r.audible).c_str(), cell (r.full).c_str());
        }
        for (double rate : { 44100.0, 48000.0 })
        {
            double worstHz = 0;
            const listen::Component worst = worstTone (m, 1.0, rate, worstHz);
            std::printf (" %.1f (%.0f Hz tone)%s", worst.db, worstHz, rate == 44100.0 ? " /" : " |\n");
        }
        std::fflush (stdout);
    }
    return 0;
}
