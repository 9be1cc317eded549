#pragma once
// log2 and 2^x for the ducking curve, which runs every sample: within a few parts
// in 1e7 of std:: (checked by the tests), no tables, no state.

#include <cstdint>
#include <cstring>

// log2(x) for finite x > 0.
inline float fastLog2 (float x)
{
    int32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    // x = m * 2^e with m in [sqrt(1/2), sqrt(2)): the exponent is read off the bit
    // pattern relative to that of sqrt(1/2).
    const int32_t exponent = (bits - 0x3f3504f3) >> 23;
    const int32_t mantissaBits = bits - exponent * (1 << 23);
    float m;
    std::memcpy (&m, &mantissaBits, sizeof m);
    // log2(m) = 2 / ln 2 * atanh(t) with t = (m - 1) / (m + 1), |t| <= 0.1716.
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    float p = 0.11111111f * t2 + 0.14285715f;
    p = p * t2 + 0.2f;
    p = p * t2 + 0.33333334f;
    p = p * t2 + 1.0f;
    return (float) exponent + 2.8853901f * t * p;
}

// 2^y for y in -126 ... 127; exactly 1 at 0.
inline float fastExp2 (float y)
{
    // Nearest integer by the 1.5 * 2^23 rounding trick, then 2^f for f in [-0.5, 0.5]
    // from its Taylor series in f ln 2.
    const float kRound = 12582912.0f;
    const float n = (y + kRound) - kRound;
    const float f = y - n;
    float p = 1.5252734e-5f * f + 1.5403530e-4f;
    p = p * f + 1.3333558e-3f;
    p = p * f + 9.6181291e-3f;
    p = p * f + 5.5504109e-2f;
    p = p * f + 2.4022651e-1f;
    p = p * f + 6.9314718e-1f;
    p = p * f + 1.0f;
    const int32_t scale = ((int32_t) n + 127) * (1 << 23);
    float s;
    std::memcpy (&s, &scale, sizeof s);
    return p * s;
}
