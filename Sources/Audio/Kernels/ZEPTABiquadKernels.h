#pragma once
// The biquad kernels: second-order sections with a raised-cosine
// coefficient crossfade.
//
// A coefficient record (CZEPTABiquadCoeffs) holds b0 b1 b2 a1 a2 of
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
// A length below 1 leaves the state as it was (the memory words are written
// back unchanged). Audio thread; no allocation, no static state; sines and
// cosines only when a fade starts.
#include "Audio/Kernels/CZEPTAOp.h"

#include <cstdint>

namespace brm {

/// A biquad coefficient record (a0 normalised to 1).
struct CZEPTABiquadCoeffs {
    double b0, b1, b2, a1, a2;
};

/// Words of the biquad state block. A coefficient set is five words b0, b1,
/// b2, −a1, −a2.
struct CZEPTABiquadState {
    static constexpr int32_t kActive = 0;    ///< 0–4 active set
    static constexpr int32_t kMemory = 5;    ///< 5, 6 main memory w[n−1], w[n−2]
    static constexpr int32_t kOldMemory = 7; ///< 7, 8 old-filter memory during a fade
    static constexpr int32_t kTarget = 9;    ///< 9–13 target set of the running fade
    static constexpr int32_t kReserved = 14;
    static constexpr int32_t kFade = 15;           ///< oscillator value c
    static constexpr int32_t kFadePrevious = 16;   ///< its previous value
    static constexpr int32_t kFadeMultiplier = 17; ///< 2·cos(π/L)
    static constexpr int32_t kCount = 18;          ///< first 4 bytes: i32 fade samples left
    static constexpr int32_t kPending = 19;        ///< 19–23 pending set
    static constexpr int32_t kFlags = 24;          ///< byte 0: pending flag; bytes 4–7: i32 L
    /// Doubles in a state block.
    static constexpr int32_t kWords = 25;
    /// Fade length in seconds.
    static constexpr double kFadeSeconds = 0.025;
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

} // namespace zepta

} // namespace brm
