#pragma once
// The band compressor's gain computer: a detector block in, a gain block out,
// the whole state in one kernel buffer of 13 doubles (CZEPTAMorvCompState).
//
// State words (the caller writes 0 to 5 into a fresh block before the init
// or update kernel runs on it):
//   0  threshold T in the detector's linear scale; replaced by 1/T by the
//      init and update kernels when downward mode is on
//   1  slope k: output level change per unit of input level beyond T
//      (0.25 for 4:1); k <= 1 compresses, k > 1 (or NaN) expands
//   2  maximum gain R (the range as a linear factor, >= 1)
//   3  attack time, seconds        4  release time, seconds
//   5  downward mode: the word's first byte, non-zero = on
//   6  current gain g              7  attack coefficient
//   8  release coefficient         9  reserved, never touched
//  10  minimum gain 1/R           11  mean square of the detector (RMS form)
//  12  RMS smoothing coefficient (500 Hz)
//
// Per sample the run kernels take the level (the detector value, or the root
// of its 500 Hz mean square), invert it in downward mode (1e7 below 1e-7),
// and move g by a one-pole step towards (T + (level − T)·k)/level clamped to
// [1/R, 1] or [1, R] when the level exceeds T, towards 1 otherwise; the
// attack coefficient serves a gain moving away from 1, the release
// coefficient one moving back. The curve works on linear amplitudes.
//
// Operands: morvcomp / morvcomprms (0 gain out, 1 state, 2 detector; length =
// samples; the gain block may be the detector block), morvcompi (0 state;
// scalar = sample rate), morvcompu (0 fresh state, 1 previous state, read
// only; scalar = sample rate). A length below 1 touches nothing.
//
// Audio thread; no allocation, no static state. Cosines and roots are spent
// only in the init and update kernels; the run loops hold one division per
// sample above the threshold and, in the RMS form, one square root.
#include "Audio/Kernels/CZEPTAOp.h"

namespace brm {

/// Words of the band compressor state block.
struct CZEPTAMorvCompState {
    static constexpr int32_t kThreshold = 0;
    static constexpr int32_t kSlope = 1;
    static constexpr int32_t kMaxGain = 2;
    static constexpr int32_t kAttack = 3;
    static constexpr int32_t kRelease = 4;
    static constexpr int32_t kDownward = 5;
    static constexpr int32_t kGain = 6;
    static constexpr int32_t kAttackCoeff = 7;
    static constexpr int32_t kReleaseCoeff = 8;
    static constexpr int32_t kReserved = 9;
    static constexpr int32_t kMinGain = 10;
    static constexpr int32_t kMeanSquare = 11;
    static constexpr int32_t kRmsCoeff = 12;
    /// Doubles in a state block.
    static constexpr int32_t kWords = 13;
    /// Corner frequency of the RMS detector's mean square, Hz.
    static constexpr double kRmsFrequency = 500.0;
};

namespace zepta {

void morvcomp(CZEPTAOp* op);
void morvcomprms(CZEPTAOp* op);
void morvcompi(CZEPTAOp* op);
void morvcompu(CZEPTAOp* op);

} // namespace zepta

} // namespace brm
