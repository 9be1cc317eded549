#pragma once
// A left/right pair of samples held in one SIMD register, so the engine's two channels
// run through the same per-sample instructions together. Lane 0 is left, lane 1 right;
// lanes 2 and 3 are spare and kept at values that stay finite (zeros in, zeros out).
// Each lane computes exactly what the same scalar expression would.
//
// Built on the GCC/Clang vector extension, which maps to SSE on x86-64 and NEON on ARM.
#include <cstdint>
#if defined(__SSE__)
    #include <xmmintrin.h>
#endif

#if ! (defined(__GNUC__) || defined(__clang__))
    #error "the delay engine needs the GCC/Clang vector extension"
#endif

namespace dly
{
typedef float Stereo __attribute__ ((vector_size (16)));
typedef int32_t StereoInt __attribute__ ((vector_size (16)));
// The same registers holding four consecutive samples of one signal.
using Vec4 = Stereo;
using Vec4i = StereoInt;

inline Vec4 load4 (const float* p)
{
    Vec4 v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}
inline void store4 (float* p, Vec4 v) { __builtin_memcpy (p, &v, sizeof (v)); }
inline void store4 (int32_t* p, Vec4i v) { __builtin_memcpy (p, &v, sizeof (v)); }

inline Stereo pair (float left, float right) { return Stereo { left, right, 0.0f, 0.0f }; }
inline Stereo splat (float x) { return Stereo { x, x, x, x }; }

#if defined(__SSE__)
// The same selection as below, in one instruction where the compiler would not find it.
inline Stereo minOf (Stereo a, Stereo b) { return (Stereo) _mm_min_ps ((__m128) a, (__m128) b); }
inline Stereo maxOf (Stereo a, Stereo b) { return (Stereo) _mm_max_ps ((__m128) a, (__m128) b); }
#else
inline Stereo minOf (Stereo a, Stereo b) { return a < b ? a : b; }
inline Stereo maxOf (Stereo a, Stereo b) { return a > b ? a : b; }
#endif
inline Stereo absOf (Stereo a) { return (Stereo) ((StereoInt) a & 0x7fffffff); }
// The magnitude of a with the sign of b.
inline Stereo copySign (Stereo a, Stereo b)
{
    return (Stereo) (((StereoInt) a & 0x7fffffff) | ((StereoInt) b & (int32_t) 0x80000000));
}
// A constant in every lane, or the float itself.
template <typename T>
inline T broadcast (float x);
template <>
inline float broadcast<float> (float x) { return x; }
template <>
inline Stereo broadcast<Stereo> (float x) { return splat (x); }

// A non-negative a with the sign of b.
inline Stereo withSignOf (Stereo a, Stereo b) { return (Stereo) ((StereoInt) a | ((StereoInt) b & (int32_t) 0x80000000)); }
inline float withSignOf (float a, float b) { return __builtin_copysignf (a, b); }

// Whether the comparison holds on the left or the right lane.
#if defined(__SSE__)
inline bool anyLane (StereoInt m) { return (_mm_movemask_ps ((__m128) m) & 3) != 0; }
#else
inline bool anyLane (StereoInt m) { return (m[0] | m[1]) != 0; }
#endif

// Scalar twins, so the same templates serve one channel or two.
inline float minOf (float a, float b) { return a < b ? a : b; }
inline float maxOf (float a, float b) { return a > b ? a : b; }
inline float absOf (float a) { return __builtin_fabsf (a); }
inline float copySign (float a, float b) { return __builtin_copysignf (a, b); }
} // namespace dly
