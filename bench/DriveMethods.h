#pragma once
// The candidate anti-aliasing methods for the drive, v <- tanh(v g) / g, each as a small
// per-sample processor on a left/right pair, so the aliasing table and the callgrind
// driver measure the same code. The one the engine uses is dly::DriveRun (dsp/Drive.h);
// the others live only here, for the comparison.
#include "dsp/Drive.h"
#include "dsp/FastMath.h"
#include "dsp/Stereo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace drivebench
{
using dly::Stereo;

// 2^y for y <= 0 down to -126, lane by lane: the integer part goes into the exponent
// bits, the fraction through a short polynomial.
inline Stereo exp2Negative (Stereo y)
{
    const Stereo clamped = dly::maxOf (y, dly::splat (-126.0f));
    const Stereo n = __builtin_convertvector (__builtin_convertvector (clamped - 0.5f, dly::StereoInt), Stereo);
    const Stereo f = clamped - n; // about -0.5 ... 0.5
    Stereo p = 1.3333558e-3f * f + 9.6181291e-3f;
    p = p * f + 5.5504109e-2f;
    p = p * f + 2.4022651e-1f;
    p = p * f + 6.9314718e-1f;
    p = p * f + 1.0f;
    const dly::StereoInt bits = (__builtin_convertvector (n, dly::StereoInt) + 127) << 23;
    return p * (Stereo) bits;
}

// log(cosh(u)) = |u| - log 2 + log(1 + e^(-2|u|)), with log(1 + t) for 0 < t <= 1 as
// 2 atanh(t / (2 + t)) by its odd series.
inline Stereo logCosh (Stereo u)
{
    const Stereo a = dly::absOf (u);
    const Stereo t = exp2Negative (a * -2.8853901f); // e^(-2|u|)
    const Stereo s = t / (t + 2.0f);
    const Stereo s2 = s * s;
    Stereo p = s2 * (1.0f / 11.0f) + (1.0f / 9.0f);
    p = p * s2 + (1.0f / 7.0f);
    p = p * s2 + (1.0f / 5.0f);
    p = p * s2 + (1.0f / 3.0f);
    p = p * s2 + 1.0f;
    return a - 0.69314718f + 2.0f * s * p;
}

// First-order antiderivative anti-aliasing: the mean of tanh over the segment between the
// last two inputs, (F(u1) - F(u0)) / (u1 - u0) with F = log cosh; near-equal inputs take
// tanh of their midpoint.
struct Adaa
{
    Stereo lastU = dly::splat (0.0f), lastF = dly::splat (0.0f);

    Stereo operator() (Stereo v, Stereo gain, Stereo invGain)
    {
        const Stereo u = v * gain;
        const Stereo f = logCosh (u);
        const Stereo du = u - lastU;
        const Stereo mean = (f - lastF) / du;
        const Stereo mid = dly::fastTanh ((u + lastU) * 0.5f);
        const dly::StereoInt close = dly::absOf (du) < 1e-3f;
        lastU = u;
        lastF = f;
        return (Stereo) ((close & (dly::StereoInt) mid) | (~close & (dly::StereoInt) mean)) * invGain;
    }
};

// A 2x polyphase half-band pair with any coefficients, laid out as dly::DriveRun is.
template <int U, int D>
struct TwiceWith
{
    Stereo upA[U], downA[D], up[U + 1] = {}, down[D + 1] = {};
    Stereo lastShaped = dly::splat (0.0f);
    bool adaa = false;
    Stereo lastU = dly::splat (0.0f), lastF = dly::splat (0.0f);

    TwiceWith (const float (&u)[2][U], const float (&d)[2][D])
    {
        for (int i = 0; i < U; ++i)
            upA[i] = Stereo { u[0][i], u[0][i], u[1][i], u[1][i] };
        for (int i = 0; i < D; ++i)
            downA[i] = Stereo { d[0][i], d[0][i], d[1][i], d[1][i] };
    }

    Stereo operator() (Stereo v, Stereo gain, Stereo invGain)
    {
        Stereo x = v * gain;
        x = __builtin_shufflevector (x, x, 0, 1, 0, 1);
        for (int i = 0; i < U; ++i)
        {
            const Stereo y = upA[i] * (x - up[i + 1]) + up[i];
            up[i] = x;
            x = y;
        }
        up[U] = x;
        Stereo shaped;
        if (adaa)
        {
            // ADAA across the two doubled-rate samples in turn: even after the last odd,
            // odd after this even.
            const Stereo before = __builtin_shufflevector (lastU, x, 2, 3, 4, 5);
            const Stereo f = logCosh (x);
            const Stereo fBefore = __builtin_shufflevector (lastF, f, 2, 3, 4, 5);
            const Stereo du = x - before;
            const Stereo mean = (f - fBefore) / du;
            const Stereo mid = dly::fastTanh ((x + before) * 0.5f);
            const dly::StereoInt close = dly::absOf (du) < 1e-3f;
            shaped = (Stereo) ((close & (dly::StereoInt) mid) | (~close & (dly::StereoInt) mean));
            lastU = x;
            lastF = f;
        }
        else
            shaped = dly::fastTanh (x);
        Stereo in = __builtin_shufflevector (lastShaped, lastShaped, 2, 3, 0, 1);
        lastShaped = shaped;
        for (int i = 0; i < D; ++i)
        {
            const Stereo y = downA[i] * (in - down[i + 1]) + down[i];
            down[i] = in;
            in = y;
        }
        down[D] = in;
        return (in + __builtin_shufflevector (in, in, 2, 3, 2, 3)) * (invGain * 0.5f);
    }
};

// Elliptic half-bands of other orders, designed as the engine's are.
constexpr float kO5[2][1] = { { 0.213566040f }, { 0.688581774f } };
constexpr float kO9[2][2] = { { 0.0707735947f, 0.513195690f }, { 0.257875279f, 0.817332653f } };
constexpr float kO13[2][3] = { { 0.0453621643f, 0.337149688f, 0.708064136f }, { 0.168087481f, 0.522377854f, 0.897445591f } };

struct Method
{
    std::string name;
    std::string what;
};

inline const std::vector<Method>& methods()
{
    static const std::vector<Method> list = {
        { "none", "no drive (the loop and its loads and stores alone)" },
        { "today", "tanh at the base rate (today)" },
        { "adaa", "antiderivative anti-aliasing (log cosh), base rate" },
        { "2x-o5", "2x, half-bands of order 5 up and down" },
        { "2x-o5-adaa", "2x with order-5 half-bands, plus antiderivative anti-aliasing" },
        { "2x-o9", "2x, half-bands of order 9 up and down" },
        { "2x-o9-o13", "2x, order 9 up and order 13 down" },
        { "2x", "2x, order 13 up, order 21 down (the engine's 2x stage)" },
        { "4x", "the engine's 2x stage with the four-times stage always in" },
        { "engine", "the engine's drive: base rate up to the default drive, then 2x, then 4x at high drive" },
    };
    return list;
}

// Runs `method` over n samples of `in` (the same signal on both sides), writing the left
// output to `out`. The drive (0 ... 1) and its gain are constant.
inline bool runMethod (const std::string& method, float drive, float driveGain, const float* in, float* out, int n, double sampleRate)
{
    const Stereo gain = dly::splat (driveGain), invGain = dly::splat (1.0f / driveGain);
    auto each = [&] (auto&& f)
    {
        for (int i = 0; i < n; ++i)
            out[i] = f (dly::pair (in[i], in[i]))[0];
    };
    if (method == "none")
        each ([] (Stereo v) { return v; });
    else if (method == "today")
        each ([&] (Stereo v) { return dly::fastTanh (v * gain) / gain; });
    else if (method == "adaa")
    {
        Adaa a;
        each ([&] (Stereo v) { return a (v, gain, invGain); });
    }
    else if (method == "2x-o5" || method == "2x-o5-adaa")
    {
        TwiceWith<1, 1> t (kO5, kO5);
        t.adaa = method == "2x-o5-adaa";
        each ([&] (Stereo v) { return t (v, gain, invGain); });
    }
    else if (method == "2x-o9")
    {
        TwiceWith<2, 2> t (kO9, kO9);
        each ([&] (Stereo v) { return t (v, gain, invGain); });
    }
    else if (method == "2x-o9-o13")
    {
        TwiceWith<2, 3> t (kO9, kO13);
        each ([&] (Stereo v) { return t (v, gain, invGain); });
    }
    else if (method == "2x" || method == "4x" || method == "engine")
    {
        // "2x" and "4x": the engine's stages held on, from a clean start.
        dly::Drive d;
        dly::prepareDrive (d, sampleRate);
        float twiceMix[128], quadMix[128];
        for (int at = 0; at < n; at += 128)
        {
            const int len = std::min (128, n - at);
            dly::DriveMode mode = method == "2x" ? dly::DriveMode::twice : dly::DriveMode::quadruple;
            if (method == "engine")
                mode = dly::planDrive (d, drive, driveGain, len, twiceMix, quadMix);
            else
                std::fill (quadMix, quadMix + len, 1.0f);
            dly::DriveRun run (d);
            auto chunk = [&] (auto modeConstant)
            {
                for (int j = 0; j < len; ++j)
                    out[at + j] = run.process<decltype (modeConstant)::value> (j, dly::pair (in[at + j], in[at + j]), gain, invGain * 0.5f, twiceMix[j], quadMix[j])[0];
            };
            switch (mode)
            {
                case dly::DriveMode::once: chunk (std::integral_constant<dly::DriveMode, dly::DriveMode::once>()); break;
                case dly::DriveMode::twice: chunk (std::integral_constant<dly::DriveMode, dly::DriveMode::twice>()); break;
                case dly::DriveMode::quadruple: chunk (std::integral_constant<dly::DriveMode, dly::DriveMode::quadruple>()); break;
                case dly::DriveMode::blend: chunk (std::integral_constant<dly::DriveMode, dly::DriveMode::blend>()); break;
            }
            run.store (d, len);
        }
    }
    else
        return false;
    return true;
}
} // namespace drivebench
