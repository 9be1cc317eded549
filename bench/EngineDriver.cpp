// Processes a few seconds of noise through the engine at a named setting, for
// instruction counts under callgrind. Usage: kavro_engine_callgrind <tape|digital|analog|
// multihead|lofi|heavy>[-drive<percent>] <seconds>, e.g. tape-drive100.
#include "Settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Splits the setting into a preset name and an optional drive override, then feeds looping seeded
// noise through one engine block by block and prints a checksum of sampled outputs.
int main (int argc, char** argv)
{
    const std::string setting = argc > 1 ? argv[1] : "tape";
    const double seconds = argc > 2 ? std::atof (argv[2]) : 1.0;
    const size_t driveAt = setting.find ("-drive");
    // Without a suffix driveAt is npos, so substr keeps the whole string.
    const std::string name = setting.substr (0, driveAt);
    // The index is the mode number given to bench::defaults, so the order matters.
    const char* names[] = { "digital", "tape", "analog", "multihead", "lofi" };
    dly::Params p;
    bool known = false;
    for (int m = 0; m < 5; ++m)
        if (name == names[m])
        {
            p = bench::defaults (m);
            known = true;
        }
    if (name == "heavy")
    {
        p = bench::heavy();
        known = true;
    }
    if (! known)
    {
        std::fprintf (stderr, "unknown setting %s\n", name.c_str());
        return 2;
    }

    // Skips the six characters of "-drive": tape-drive100 parses 100 and gives 1.0, replacing the
    // preset's drive.
    if (driveAt != std::string::npos)
        p.drive = (float) std::atof (setting.c_str() + driveAt + 6) * 0.01f;

    const double sampleRate = 48000.0;
    const int block = 256;
    // Truncates to whole blocks: 1 second is 187.5, so 187 blocks or 47872 frames run.
    const int blocks = (int) (seconds * sampleRate / block);
    const auto inL = bench::noise (block * 64, 1);
    const auto inR = bench::noise (block * 64, 2);
    float outL[block], outR[block];

    // Static keeps the engine's large object off the stack.
    static dly::Engine engine;
    engine.prepare (sampleRate);
    engine.set (p, true);
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        const size_t at = (size_t) (b % 64) * block;
        engine.set (p, false);
        engine.process (inL.data() + at, inR.data() + at, outL, outR, block);
        sum += outL[0] + outR[block - 1];
    }
    std::printf ("%s: %d frames, checksum %.6f\n", setting.c_str(), blocks * block, sum);
    return 0;
}
