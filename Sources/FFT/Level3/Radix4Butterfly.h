#pragma once
// The scalar complex arithmetic of the level-3 radix-4 engine and its column
// stage, included by the level-3 translation units only (inside their
// anonymous namespace, so every copy is built with the level's flags).
#include <cstdint>

namespace brm::fft::l3 {
namespace {

/// One complex value as two scalars.
struct Cx {
    double re, im;
};

inline Cx load(const double* x, int64_t p) { return {x[2 * p], x[2 * p + 1]}; }
inline void store(double* x, int64_t p, Cx v) {
    x[2 * p] = v.re;
    x[2 * p + 1] = v.im;
}
inline Cx add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }

/// The direction's arithmetic. A twiddle is stored as (c, s') = (cos, -sin);
/// the forward engine multiplies by it, the inverse by its conjugate, and the
/// factors -i and +i trade places.
template <bool Inverse>
struct Dir {
    /// x times (c, s'), or times its conjugate.
    static Cx mul(Cx x, double c, double s) {
        if constexpr (Inverse)
            return {x.re * c + x.im * s, x.im * c - x.re * s};
        else
            return {x.re * c - x.im * s, x.re * s + x.im * c};
    }
    /// x times -i (inverse: +i).
    static Cx rot(Cx x) {
        if constexpr (Inverse)
            return {-x.im, x.re};
        else
            return {x.im, -x.re};
    }
    /// a - i b (inverse: a + i b) and a + i b (inverse: a - i b).
    static Cx minusRot(Cx a, Cx b) {
        if constexpr (Inverse)
            return {a.re - b.im, a.im + b.re};
        else
            return {a.re + b.im, a.im - b.re};
    }
    static Cx plusRot(Cx a, Cx b) {
        if constexpr (Inverse)
            return {a.re + b.im, a.im - b.re};
        else
            return {a.re - b.im, a.im + b.re};
    }
    /// x times W^2 of 16 points, (d, -d) with d = cos(pi/4) (inverse: (d, d)).
    static Cx mulEighth(Cx x, double d) {
        if constexpr (Inverse)
            return {d * (x.re - x.im), d * (x.re + x.im)};
        else
            return {d * (x.re + x.im), d * (x.im - x.re)};
    }
    /// x times W^6 of 16 points, (e, e) with e = -cos(pi/4) (inverse: (e, -e)).
    static Cx mulThreeEighths(Cx x, double e) {
        if constexpr (Inverse)
            return {e * (x.re + x.im), e * (x.im - x.re)};
        else
            return {e * (x.re - x.im), e * (x.re + x.im)};
    }
};

/// The radix-4 butterfly on the four inputs y0 .. y3 (already twiddled),
/// written to positions a, a + s, a + 2s, a + 3s.
template <bool Inverse>
inline void butterfly(double* x, int64_t a, int64_t s, Cx y0, Cx y1, Cx y2, Cx y3) {
    using D = Dir<Inverse>;
    const Cx p = add(y0, y1), q = sub(y0, y1), r = add(y2, y3), t = sub(y2, y3);
    store(x, a, add(p, r));
    store(x, a + s, D::minusRot(q, t));
    store(x, a + 2 * s, sub(p, r));
    store(x, a + 3 * s, D::plusRot(q, t));
}

} // namespace
} // namespace brm::fft::l3
