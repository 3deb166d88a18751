#pragma once
// Draws a curve through a list of points into an array of samples.
//
// Between the points the curve follows a cubic (Catmull-Rom) or a linear
// weight table of N steps per segment; the polyline of those steps is
// rasterised onto L equally spaced samples (x = 0 at sample 0, x = 1 at
// sample L - 1), samples the curve does not reach take a fill value, and the
// result can be averaged down by an integer factor d. The editor's control
// surface draws the envelopes over frequency with it (one step per output
// sample, no averaging); the envelope parameter filter holds one built with
// 64 steps per segment when its definition asks for a spline.
//
// Rules of the raster (render):
//   - a segment of length s (in the units of x and y) takes
//     round(s × L × spacing) steps, at most N; one step when that is 0 or 1;
//   - each step's point Q is w0 P(k-1) + w1 P(k) + w2 P(k+1) + w3 P(k+2) with
//     the weights of its table row (neighbours clamped at the ends), and the
//     line from the previous point to Q writes the samples from its lower
//     index up to, not including, its upper one; the last point writes its
//     own sample;
//   - earlier lines win: a written sample is never overwritten;
//   - a point or step that is not finite is skipped, and nothing is ever
//     written outside the L samples, however far a cubic step overshoots.
// Samples not yet written are marked internally with a NaN, so any finite y
// value can be drawn.
//
// Memory: the table is built by init (pooled when above 4 doubles); render
// allocates nothing and works in place.
//
// Threads: one user at a time; render only reads the table.
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"

#include <cstdint>

namespace brm {

class CEnvelopeCurve {
public:
    CEnvelopeCurve() = default;
    CEnvelopeCurve(const CEnvelopeCurve&) = delete;
    CEnvelopeCurve& operator=(const CEnvelopeCurve&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Sets the step count N (at least 1) and the spacing, and builds the
    /// weight table for t = r / N, r = 0 ... N: Catmull-Rom weights, or the
    /// linear ones (0, 1 - t, t, 0) when `linear`.
    void init(int32_t steps, double spacing, bool linear);

    /// Writes (L - 1) / d + 1 samples (integer division; d below 1 counts as
    /// 1) of the curve through the n points (x normalised to 0 ... 1 along
    /// the output) to `out`, which holds at least L doubles. n = 0 gives
    /// zeros, n = 1 gives y0 everywhere. Nothing is written when L < 1.
    void render(const double* x, const double* y, int32_t n, double* out, int32_t length, double fill,
                int32_t decimation) const;

    int32_t steps() const { return m_steps; }
    double spacing() const { return m_spacing; }
    /// The four weights of row r (0 ... N).
    const double* row(int32_t r) const { return m_weights.data() + 4 * r; }

private:
    // Rasterises the line from (ax, ay) to (qx, qy) into the empty samples.
    static void line(double ax, double ay, double qx, double qy, double* out, int32_t length);
    // Traces the curve through the n points (n at least 2) into the empty
    // samples of out[0 ... L - 1].
    void traceCurve(const double* x, const double* y, int32_t n, double* out, int32_t length) const;

    int32_t m_steps = 0;
    double m_spacing = 0.0;
    CArray<double, 4> m_weights;
};

} // namespace brm
