#pragma once
// The recursive filter kernels: biquad sections with a raised-cosine
// coefficient crossfade, and half-band low-passes built from two chains of
// all-pass sections in z^-2.
//
// Biquads. A coefficient record (CZEPTABiquadCoeffs) holds b0 b1 b2 a1 a2 of
//   y[n] = b0·x[n] + b1·x[n−1] + b2·x[n−2] − a1·y[n−1] − a2·y[n−2].
// The state (CZEPTABiquadState, 25 doubles) keeps coefficient sets as
// b0 b1 b2 −a1 −a2 and runs direct form II:
//   w = (−a1)·m1 + (−a2)·m2 + x,  y = numerator(w, m1, m2),  m2 ← m1, m1 ← w.
// fltbiqi (0 state, 1 record; scalar = sample rate) loads the active set,
// clears the memory and sets the fade length L = round(0.025·fs), at least 1.
// fltbiqu (0 state, 1 record) starts a fade of L samples to the record, or,
// while a fade runs, parks the record as the pending set (a later update
// replaces it); the run kernels start the pending fade the sample after the
// running one ends. During a fade the active set runs on a copy of the memory
// taken at the start (the old filter) while a set interpolated from the
// active towards the target runs on the main memory; with c falling from 0.5
// to −0.5 along 0.5·cos(nπ/L) (a two-term oscillator),
//   set = target·(0.5 − c) + active·(0.5 + c),
//   y   = y_new·(0.5 − c) + y_old·(0.5 + c).
// The five run kernels (0 out, 1 state, 2 in; length = samples) differ in
// their numerator and read only the record words it needs:
//   fltbiqcommon  b0·w + b1·m1 + b2·m2
//   fltbiqlp      g·(w + m1 + m1 + m2)     g = b0 (b1 = 2g, b2 = g)
//   fltbiqhp      g·(w − m1 − m1 + m2)     (b1 = −2g, b2 = g)
//   fltbiqbp      g·(w − m2)               (b1 = 0, b2 = −g)
//   fltbiqnotch   b1·m1 + g·(w + m2)       (b2 = g)
// Output and input may be one buffer: each sample is read before it is
// written.
//
// Half-band filters of order N = 2, 4, ..., 16 (N coefficients, c0 ..
// c(N/2−1) for branch 0 and the rest for branch 1). Each section realises
// A(z) = (c + z^-2)/(1 + c·z^-2) as y = c·(v − y[n−2]) + v[n−2]; the filter is
// H(z) = ½·[A0(z) + z^-1·A1(z)]. flthbfNi (0 state, 1 record) copies the
// coefficients and clears the history; flthbfN (0 out, 1 state, 2 in;
// length = samples) runs at the rate of its input.
//
// A length below 1 leaves every state as it was. Audio thread; no allocation,
// no static state; sines and cosines only when a fade starts.
#include "Audio/CZEPTAOp.h"

#include <cstdint>

namespace brm {

/// A biquad coefficient record (a0 normalised to 1).
struct CZEPTABiquadCoeffs {
    double b0, b1, b2, a1, a2;
};

/// Words of the biquad state block. A coefficient set is five words b0, b1,
/// b2, −a1, −a2.
struct CZEPTABiquadState {
    static constexpr int32_t kActive = 0;      ///< 0–4 active set
    static constexpr int32_t kMemory = 5;      ///< 5, 6 main memory w[n−1], w[n−2]
    static constexpr int32_t kOldMemory = 7;   ///< 7, 8 old-filter memory during a fade
    static constexpr int32_t kTarget = 9;      ///< 9–13 target set of the running fade
    static constexpr int32_t kReserved = 14;
    static constexpr int32_t kFade = 15;       ///< oscillator value c
    static constexpr int32_t kFadePrevious = 16; ///< its previous value
    static constexpr int32_t kFadeMultiplier = 17; ///< 2·cos(π/L)
    static constexpr int32_t kCount = 18;      ///< first 4 bytes: i32 fade samples left
    static constexpr int32_t kPending = 19;    ///< 19–23 pending set
    static constexpr int32_t kFlags = 24;      ///< byte 0: pending flag; bytes 4–7: i32 L
    /// Doubles in a state block.
    static constexpr int32_t kWords = 25;
    /// Fade length in seconds.
    static constexpr double kFadeSeconds = 0.025;
};

/// Layout of the half-band state block of order N: coefficients, the
/// previous branch-1 output, then rings of four samples (branch-0 input, one
/// per branch-0 section, branch-1 input, one per branch-1 section), then a
/// u32 ring index in the first four bytes of the next word.
struct CZEPTAHalfBandState {
    /// Word of the previous branch-1 output.
    static constexpr int32_t previousOutput(int32_t order) { return order; }
    /// First word of the branch-0 input ring.
    static constexpr int32_t branch0(int32_t order) { return order + 1; }
    /// First word of the branch-1 input ring.
    static constexpr int32_t branch1(int32_t order) { return order + 1 + 4 * (order / 2 + 1); }
    /// Word holding the ring index (doubles before it: 5N + 9).
    static constexpr int32_t ringIndex(int32_t order) { return 5 * order + 9; }
    /// Bytes of a state block.
    static constexpr int32_t bytes(int32_t order) { return ringIndex(order) * 8 + 4; }
    /// The ring index after initialisation.
    static constexpr uint32_t kInitialIndex = 3;
};

/// The fade length in samples for a sample rate: 0.025·fs rounded half away
/// from zero, at least 1 (and at most the i32 range).
int32_t zeptaBiquadFadeLength(double sampleRate);

namespace zepta {

void fltbiqi(CZEPTAOp* op);
void fltbiqu(CZEPTAOp* op);
void fltbiqcommon(CZEPTAOp* op);
void fltbiqlp(CZEPTAOp* op);
void fltbiqhp(CZEPTAOp* op);
void fltbiqbp(CZEPTAOp* op);
void fltbiqnotch(CZEPTAOp* op);

void flthbf2i(CZEPTAOp* op);
void flthbf4i(CZEPTAOp* op);
void flthbf6i(CZEPTAOp* op);
void flthbf8i(CZEPTAOp* op);
void flthbf10i(CZEPTAOp* op);
void flthbf12i(CZEPTAOp* op);
void flthbf14i(CZEPTAOp* op);
void flthbf16i(CZEPTAOp* op);
void flthbf2(CZEPTAOp* op);
void flthbf4(CZEPTAOp* op);
void flthbf6(CZEPTAOp* op);
void flthbf8(CZEPTAOp* op);
void flthbf10(CZEPTAOp* op);
void flthbf12(CZEPTAOp* op);
void flthbf14(CZEPTAOp* op);
void flthbf16(CZEPTAOp* op);

} // namespace zepta

} // namespace brm
