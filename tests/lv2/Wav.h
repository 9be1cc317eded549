/*
 * Loads a WAV file into one float vector per channel and writes such vectors back interleaved. The
 * reader takes the whole file into memory and walks its chunks, holding the format values until
 * the data chunk is reached and its samples can be converted. Reader and writer share only the
 * Audio struct, and a problem they detect ends the process through fail instead of reaching the
 * caller.
 */
#pragma once
// Minimal WAV reading and writing for the LV2 checks, so they need no audio library:
// 16/24/32-bit integer or 32-bit float in, 32-bit float out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wav
{
[[noreturn]] inline void fail (const std::string& why)
{
    std::fprintf (stderr, "%s\n", why.c_str());
    std::exit (1);
}

struct Audio
{
    double rate = 48000.0;
    std::vector<std::vector<float>> channels;
    // The first channel's length stands for all, so the channels must be equally long: writeWav
    // indexes each one by this count.
    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// The top byte is cast first because a value of 128 or more shifted by 24 would not fit a signed
// int.
inline uint32_t le32 (const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t) p[3] << 24); }
inline uint16_t le16 (const unsigned char* p) { return (uint16_t) (p[0] | (p[1] << 8)); }

inline Audio readWav (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<unsigned char> d ((std::istreambuf_iterator<char> (in)), {});
    // A file that cannot be opened leaves the vector empty and stops here too.
    if (d.size() < 12 || std::memcmp (d.data(), "RIFF", 4) != 0 || std::memcmp (d.data() + 8, "WAVE", 4) != 0)
        fail (path + " is not a WAV file");
    int format = 0, channels = 0, bits = 0;
    Audio a;
    for (size_t pos = 12; pos + 8 <= d.size();)
    {
        const uint32_t size = le32 (&d[pos + 4]);
        const unsigned char* body = &d[pos + 8];
        if (pos + 8 + size > d.size())
            fail (path + ": truncated chunk");
        if (std::memcmp (&d[pos], "fmt ", 4) == 0)
        {
            format = le16 (body);
            channels = le16 (body + 2);
            a.rate = le32 (body + 4);
            bits = le16 (body + 14);
            if (format == 0xFFFE && size >= 26) // extensible: the sub-format's first two bytes
                format = le16 (body + 24);
        }
        else if (std::memcmp (&d[pos], "data", 4) == 0)
        {
            if (channels < 1 || bits == 0)
                fail (path + ": data before fmt");
            // A partial frame at the end is dropped: 10 data bytes of 16-bit stereo give 10 / (2 *
            // 2) = 2 frames.
            const size_t bytes = (size_t) bits / 8, frames = size / (bytes * (size_t) channels);
            a.channels.assign ((size_t) channels, std::vector<float> (frames));
            for (size_t i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    const unsigned char* s = body + (i * (size_t) channels + (size_t) c) * bytes;
                    // For 24 bits the three bytes fill the top of a 32-bit word, and shifting down
                    // by 8 carries the sign along: FF FF FF becomes FFFFFF00, then -1.
                    float v = 0.0f;
                    if (format == 3 && bits == 32)
                        std::memcpy (&v, s, 4);
                    else if (format == 1 && bits == 16)
                        v = (float) (int16_t) le16 (s) / 32768.0f;
                    else if (format == 1 && bits == 24)
                        v = (float) ((int32_t) ((uint32_t) s[0] << 8 | (uint32_t) s[1] << 16 | (uint32_t) s[2] << 24) >> 8) / 8388608.0f;
                    else if (format == 1 && bits == 32)
                        v = (float) ((double) (int32_t) le32 (s) / 2147483648.0);
                    else
                        fail (path + ": unsupported sample format");
                    a.channels[(size_t) c][i] = v;
                }
            return a;
        }
        // An odd-sized chunk is followed by a pad byte: 5 bytes in a chunk at 12 put the next one
        // at 12 + 8 + 5 + 1 = 26.
        pos += 8 + size + (size & 1);
    }
    fail (path + ": no data chunk");
}

inline void writeWav (const std::string& path, const Audio& a)
{
    const uint32_t channels = (uint32_t) a.channels.size(), frames = (uint32_t) a.frames();
    const uint32_t dataBytes = frames * channels * 4;
    std::ofstream out (path, std::ios::binary);
    auto u32 = [&] (uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&] (uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    u32 (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    u32 (16);
    u16 (3);
    u16 ((uint16_t) channels);
    u32 ((uint32_t) a.rate);
    u32 ((uint32_t) a.rate * channels * 4);
    u16 ((uint16_t) (channels * 4));
    u16 (32);
    out.write ("data", 4);
    u32 (dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            out.write (reinterpret_cast<const char*> (&a.channels[c][i]), 4);
    // A failed open marks the stream and the mark stays, so it is caught here as well.
    if (! out)
        fail ("cannot write " + path);
}

} // namespace wav
