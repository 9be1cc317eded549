// kavro_wav make OUT.wav SECONDS RATE   a stereo test signal: noise bursts, a
//                                       swept tone and clicks, peaking near -3 dBFS
// kavro_wav diff A.wav B.wav [MAX]      compares two renders sample by sample; exit 1
//                                       if they differ in length, rate or by more than MAX
#include "Wav.h"

#include <algorithm>
#include <cmath>

int main (int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "make" && argc == 5)
    {
        wav::Audio a;
        a.rate = std::atof (argv[4]);
        const auto frames = (size_t) (std::atof (argv[3]) * a.rate);
        a.channels.assign (2, std::vector<float> (frames));
        uint32_t seed = 1;
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = (double) i / a.rate;
            // The fixed seed and wrapping 32-bit arithmetic give the same noise on each run, so
            // renders made from it can be compared.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits run from 0 to 16777215, which maps to -1 up to just under 1. The
            // noise is let through in the first 50 ms of each half second.
            const float noise = ((float) (seed >> 8) / 8388608.0f - 1.0f) * (std::fmod (t, 0.5) < 0.05 ? 0.5f : 0.0f);
            // The pitch is the slope of the phase, 200 + 800 * t Hz, so it passes 1000 Hz at one
            // second.
            const float tone = 0.3f * (float) std::sin (2.0 * M_PI * (200.0 + 400.0 * t) * t);
            // At 48000 Hz this is one sample in every 17760, starting with frame 0.
            const float click = i % (size_t) (a.rate * 0.37) == 0 ? 0.2f : 0.0f;
            a.channels[0][i] = noise + tone + click;
            a.channels[1][i] = 0.7f * tone - noise + click;
        }
        wav::writeWav (argv[2], a);
        return 0;
    }
    if (cmd == "diff" && (argc == 4 || argc == 5))
    {
        const auto a = wav::readWav (argv[2]), b = wav::readWav (argv[3]);
        const double allowed = argc == 5 ? std::atof (argv[4]) : 0.0;
        // Must come before the loops, which index b with a's sizes.
        if (a.rate != b.rate || a.channels.size() != b.channels.size() || a.frames() != b.frames())
        {
            std::printf ("differ in shape: %zu x %zu at %.0f Hz against %zu x %zu at %.0f Hz\n", a.channels.size(),
                         a.frames(), a.rate, b.channels.size(), b.frames(), b.rate);
            return 1;
        }
        double worst = 0.0, peak = 0.0;
        size_t at = 0;
        for (size_t c = 0; c < a.channels.size(); ++c)
            for (size_t i = 0; i < a.frames(); ++i)
            {
                const double d = std::abs ((double) a.channels[c][i] - b.channels[c][i]);
                peak = std::max (peak, (double) std::abs (a.channels[c][i]));
                // Strictly greater keeps the first frame, in channel order, that reached the
                // maximum.
                if (d > worst)
                {
                    worst = d;
                    at = i;
                }
            }
        std::printf ("%zu frames, peak %.4f, largest difference %g (frame %zu)\n", a.frames(), peak, worst, at);
        // Two silent files match exactly and would otherwise pass. The peak is taken from the
        // first file.
        if (peak < 1e-3)
        {
            std::printf ("the renders are silent: nothing was compared\n");
            return 1;
        }
        return worst <= allowed ? 0 : 1;
    }
    std::fprintf (stderr, "usage: kavro_wav make OUT.wav SECONDS RATE | kavro_wav diff A.wav B.wav [MAX]\n");
    // Kept apart from 1, which reports a difference or a file error.
    return 2;
}
