#pragma once
// Bilinear magnification of a one-byte coverage image by a power of two, a
// row at a time: a small smooth picture drawn large (the editor's global
// light) without storing it large.
//
// With M = 2^shift and D = 2M, magnified pixel (X, Y) samples the image at
// u = (X + 0.5) / M − 0.5, v = (Y + 0.5) / M − 0.5 (pixel centres on pixel
// centres). In whole numbers: p = 2X + 1 − M, i = floor(p / D), t = p − i × D
// (0 ≤ t < D), and q, j, s the same from Y; then
//   out = floor(((D − s) × ((D − t) × g(i, j) + t × g(i + 1, j))
//                + s × ((D − t) × g(i, j + 1) + t × g(i + 1, j + 1)) + D² / 2) / D²)
// with g the image's bytes and 0 outside the image. Every weight is a
// multiple of 1/D², so this is the interpolation rounded to the nearest
// whole value (halves up), exactly.
//
// Threads: none shared; the caller owns every buffer.
#include <cstdint>

namespace brm::raster {

/// The largest magnification: 2^6 = 64 times.
constexpr int32_t kMaxMagnifyShift = 6;
/// Coordinates beyond ± this many pixels are refused (their doubled values
/// stay far inside 64 bits).
constexpr int64_t kMaxMagnifyCoordinate = int64_t(1) << 40;

/// Writes magnified pixels (x … x + count − 1, y) of the image `grid`
/// (`width` × `height` bytes, rows packed, top first) magnified 2^shift
/// times to out[0 … count − 1]. A shift outside 0 … kMaxMagnifyShift, a
/// size below 1 or a null grid gives zeros; a negative count writes
/// nothing; coordinates beyond ± kMaxMagnifyCoordinate give zeros.
void magnifyRow(const uint8_t* grid, int32_t width, int32_t height, int32_t shift, int64_t x, int64_t y, int32_t count,
                uint8_t* out);

} // namespace brm::raster
