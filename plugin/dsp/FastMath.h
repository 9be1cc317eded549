#pragma once
// Polynomial stand-ins for the few transcendental functions the engine calls every
// sample. Each stays within 1e-6 of its std:: counterpart over the range the engine
// uses (checked by the engine tests), is branch-free so a loop over it vectorises, and
// gives the same result on every call: no tables, no state. The templates take a float
// or a Stereo pair; each lane of a pair computes exactly what the float version does.
#include "dsp/Stereo.h"

namespace dly
{
// sin(a) for 0 <= a <= pi/2: odd polynomial to a^9, fitted for the least largest error
// (3.4e-9) over the quadrant.
template <typename T>
inline T sinQuadrant (T a)
{
    const T s = a * a;
    T p = 2.5904883e-6f * s - 1.9800898e-4f;
    p = p * s + 8.3328998e-3f;
    p = p * s - 1.6666648e-1f;
    p = p * s + 9.9999998e-1f;
    return a * p;
}

// sin(x) in radians for |x| up to a few hundred.
template <typename T>
inline T fastSin (T x)
{
    // Nearest whole turn by the 1.5 * 2^23 rounding trick, then x minus those turns with
    // 2 pi split in two parts so the subtraction stays exact for small turn counts.
    const float kRound = 12582912.0f;
    const T turns = (x * 0.15915494f + kRound) - kRound;
    const T r = (x - turns * 6.28125f) - turns * 1.9353072e-3f; // -pi ... pi
    const T a = absOf (r);
    const T folded = minOf (a, 3.1415927f - a); // sin(pi - a) = sin(a)
    return withSignOf (sinQuadrant (folded), r);
}

// sin(pi * p) for 0 <= p <= 1: the window shape of the two-head crossfades.
template <typename T>
inline T sinHalfTurn (T p)
{
    const T q = minOf (p, 1.0f - p); // 1 - p is exact in float for p in [0.5, 1]
    return sinQuadrant (q * 3.1415927f);
}

// tanh(x): odd rational fit x * P(x^2) / Q(x^2) on |x| <= 9, where tanh is within
// 3.1e-8 of 1; beyond that the clamp returns +-1 to float precision.
template <typename T>
inline T fastTanh (T x)
{
    const T c = maxOf (minOf (x, broadcast<T> (9.0f)), broadcast<T> (-9.0f));
    const T s = c * c;
    T p = 1.3184044e-8f * s + 2.0471699e-5f;
    p = p * s + 3.4865740e-3f;
    p = p * s + 1.3373191e-1f;
    p = p * s + 9.9999991e-1f;
    T q = 7.7025898e-7f * s + 3.2713724e-4f;
    q = q * s + 2.5841949e-2f;
    q = q * s + 4.6706488e-1f;
    q = q * s + 1.0f;
    return c * p / q;
}
} // namespace dly
