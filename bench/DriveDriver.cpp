// Runs one of the drive's candidate methods alone over noise at -12 dBFS (uniform), in
// blocks of 128, for instruction counts under callgrind (bench/drive-callgrind.sh).
// Usage: kavro_drive_callgrind <method> <drive 0..1> <seconds> [sample rate]
#include "DriveMethods.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: kavro_drive_callgrind <method> <drive> <seconds> [rate]\n");
        return 2;
    }
    const std::string method = argv[1];
    const float drive = (float) std::atof (argv[2]);
    const double seconds = std::atof (argv[3]);
    const double rate = argc > 4 ? std::atof (argv[4]) : 48000.0;
    const int n = (int) (seconds * rate);
    std::vector<float> in ((size_t) n), out ((size_t) n);
    uint32_t seed = 1;
    for (float& x : in)
    {
        seed = 1664525u * seed + 1013904223u;
        x = 0.5f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
    }
    if (! drivebench::runMethod (method, drive, 3.0f * drive + 0.05f, in.data(), out.data(), n, rate))
    {
        std::fprintf (stderr, "unknown method %s\n", method.c_str());
        return 2;
    }
    double sum = 0.0;
    for (float y : out)
        sum += y;
    std::printf ("%s: %d frames, checksum %.6f\n", method.c_str(), n, sum);
    return 0;
}
