#pragma once
// The meter kernels: level, compression and difference meters with a peak
// hold over sub-blocks, and the correlation meter.
//
// Level meter (history, state CZEPTAMeterState, [read-out pair], inputs):
//   ZEPTA_meteri     (history, state; scalar = sample rate) initialises a
//                    state whose settings (start level, H, S, times, bias
//                    flag) the caller has written.
//   ZEPTA_meter      level form: follows x² and tracks maxima.
//   ZEPTA_meterc     compression form: tracks minima, optionally of x²
//                    relative to a slow bias follower.
//   ZEPTA_meterd     difference form: follows the ratio of the powers of
//                    inputs A and B; with the bias flag it also tracks
//                    minima of the ratio relative to its slow mean.
//   ZEPTA_metersub, ZEPTA_metersubc, ZEPTA_metersubd: the same, then write
//                    the read-out pair (also for a block of length 0).
//
// Smoothing: a follower moves by y ← y + (x − y)·c, with the one-pole
// coefficient c = 1 − b + √(b² − 1), b = 2 − cos(2π·f/fs), and f =
// 1/(1.3643161·time) for the integration, release and bias times (a release
// time below 0.0001 s gives c = 1: the release follower is the mean square).
//
// Per sample, level form: p = x², mean square ← smoothed p; the release
// follower jumps up to the mean square or decays towards it; running extreme
// ← max(follower, p, running extreme). Compression form: p = x² (or x² /
// bias follower with the bias flag, the follower then smoothing x²); the
// follower drops to the mean square or rises towards it; running extreme ←
// min(follower, p, running extreme). Difference form: both mean squares;
// with the bias flag r = A/B (1 while B is 0), bias follower ← smoothed r,
// q = r / bias follower is stored in word 8 and running extreme ← min(q, it);
// without the flag nothing else happens (no sub-blocks, no hold).
//
// Sub-blocks of S samples cut each block; a block may end inside one, which
// then carries on in the next call. Closing a sub-block stores its extreme
// in the history (H entries, written at a descending index that wraps), and
// updates the hold, the extreme of the last H sub-blocks: a new extreme that
// reaches the hold replaces it and holds for H sub-blocks; when the held
// entry leaves the history the history is rescanned from the oldest to the
// newest entry, the newest of equal extremes winning. The published hold
// (word 10) follows, and the running extreme restarts from word 8.
//
// Read-outs: metersub √(word 8)·scalar, √(max(running extreme, hold))·scalar;
// metersubc the same with min; metersubd with the bias flag √(word 8),
// √(min(running extreme, hold)); without it √(A/B) twice, 1.0 while B is 0.
//
// Correlation meter (state CZEPTACorrMeterState):
//   ZEPTA_metercorri (state; scalar = sample rate): coefficient for f = word
//                    0, the means and the correlation cleared.
//   ZEPTA_metercorr  (state, left, right): means of l², l·r and r², then
//                    correlation = mean l·r / √(mean l²·mean r² + 1e-30).
//   ZEPTA_metercorrsub (state, read-out, left, right): the same, then the
//                    correlation to the read-out (also for length 0).
//
// Two level meters at once (CModMeter: the channels of one meter process),
// called by the module on the states, histories and inputs in place, no op:
//   meterLevelPair (side a, side b, n): ZEPTA_meter, or with a read-out
//                    pointer ZEPTA_metersub, of each side over the same n
//                    samples, whatever their sub-block clocks; each side
//                    ends bit for bit as its own kernel leaves it, while
//                    the two meters' per-sample chains overlap (about half
//                    the time of the two kernels).
//
// A meter at rest (CModMeterModule: inputs and followers below the rest
// level) skips its run kernels; instead its module calls, on the state and
// history in place, no op:
//   meterRestLevel, meterRestCompression (state, history, n): the sub-block
//                    clock of the level and compression forms advanced by n
//                    samples with the followers held: every sub-block that
//                    ends inside closes as in the run kernels (its running
//                    extreme into the history, the hold brought up to date),
//                    so a signal that returns meets the sub-block boundaries
//                    and the history of a meter that ran all along. The
//                    difference form without the bias flag keeps no clock.
//
// S below 1 counts as 1 (a zero would stall the sub-block loop). H = 0 keeps
// no history: no kernel writes to it (the caller may pass an empty buffer),
// and the hold follows as with H = 1, the extreme of the last closed
// sub-block. The run kernels do nothing but the read-out for a
// length below 1. No kernel allocates; plain scalar C++ without
// floating-point contraction. Audio thread, inside the kernel context.
#include "Audio/Kernels/CZEPTAOp.h"

#include <cstdint>

namespace brm {

/// The state of a level meter: 20 words (160 bytes) in one kernel buffer.
/// The caller writes the settings (words 0 to 5) and runs ZEPTA_meteri; the
/// run kernels keep the rest. "First half" of a word is its lower address.
struct CZEPTAMeterState {
    // Settings, written by the caller.
    double startLevel;       ///< 0: where followers, hold and history start
    uint32_t historyLength;  ///< 1: H, sub-blocks in the history (0: none kept)
    uint32_t subBlockLength; ///< 1: S, samples per sub-block (1 or more)
    double integrationTime;  ///< 2: seconds
    double releaseTime;      ///< 3: seconds
    double biasTime;         ///< 4: seconds
    uint8_t biasFlag;        ///< 5: 1 on; compression and difference forms only
    uint8_t reserved5[7];    ///< 5
    // Followers and hold, kept by the kernels.
    double meanSquare;             ///< 6: mean square (difference form: of A)
    double meanSquareB;            ///< 7: mean square of B (difference form)
    double release;                ///< 8: release follower; ratio q (difference form with bias)
    double bias;                   ///< 9: bias follower
    double publishedHold;          ///< 10: the hold as of the last closed sub-block
    double integrationCoefficient; ///< 11
    double releaseCoefficient;     ///< 12
    double biasCoefficient;        ///< 13
    double runningExtreme;         ///< 14: extreme of the current sub-block
    uint32_t reserved15;           ///< 15
    uint32_t samplesLeft;          ///< 15: samples left in the current sub-block
    double reserved16;             ///< 16
    double hold;                   ///< 17: extreme of the history
    uint32_t holdCountdown;        ///< 18: sub-blocks until the held entry leaves
    uint32_t writeIndex;           ///< 18: next history entry to write
    uint32_t reserved19;           ///< 19
    uint32_t lastIndex;            ///< 19: H − 1
};
static_assert(sizeof(CZEPTAMeterState) == 160);

/// The state of a correlation meter: six doubles.
struct CZEPTACorrMeterState {
    double frequency;   ///< 0: corner frequency in Hz, written by the caller
    double coefficient; ///< 1: smoothing coefficient
    double meanLL;      ///< 2: mean of l²
    double meanRR;      ///< 3: mean of r²
    double meanLR;      ///< 4: mean of l·r
    double correlation; ///< 5
};
static_assert(sizeof(CZEPTACorrMeterState) == 6 * sizeof(double));

/// One meter of a meterLevelPair call.
struct CZEPTAMeterPairSide {
    void* state;         ///< CZEPTAMeterState
    double* history;     ///< its H entries
    const double* input; ///< n samples
    double* readOut;     ///< the read-out pair, or null for none
    double gain;         ///< the read-out's scalar
};

namespace zepta {

void meteri(CZEPTAOp* op);
void meter(CZEPTAOp* op);
void metersub(CZEPTAOp* op);
void meterc(CZEPTAOp* op);
void metersubc(CZEPTAOp* op);
void meterd(CZEPTAOp* op);
void metersubd(CZEPTAOp* op);
void metercorri(CZEPTAOp* op);
void metercorr(CZEPTAOp* op);
void metercorrsub(CZEPTAOp* op);

void meterLevelPair(const CZEPTAMeterPairSide& a, const CZEPTAMeterPairSide& b, int32_t n);
void meterRestLevel(void* state, double* history, int32_t n);
void meterRestCompression(void* state, double* history, int32_t n);

} // namespace zepta

} // namespace brm
