#pragma once
// The FIR low-pass generator ("audio:fltgen-firlp"): the linear-phase
// low-pass filters of the oversampling stage, a Blackman-windowed sinc
// optionally convolved with itself 2^p times (its response raised to the
// power 2^p, its stop-band attenuation in dB multiplied by as much).
//
// Values: "length" and "freq" (cut-off in Hz), both required; "power"
// optional. With fs the sample rate:
//   D  = ((fs·fs)·length)/freq·0.125, the half-length; n = ⌊D⌋;
//   ωc = (freq·2π)/fs;
//   h[k] = sin(ωc·k)/(π·k) · w(k) for k = −n..n, h[0] = ωc/π, with the
//   Blackman window w(k) = 0.42 + 0.5·cos(πk/D) + 0.08·cos(2πk/D) spanning
//   ±D (the end taps lie inside its zeros when D is not an integer).
// The sines and cosines run as three-term recurrences across the taps.
// p = "power" rounded half away from zero, at most 4; below 1 (or "power"
// missing) the section keeps its 2n + 1 taps and the latency grows by n.
// Otherwise the taps are zero-padded to N = 2^order >= M = (2n + 1)·2^p,
// transformed with the real FFT, every bin squared p times, transformed back
// and scaled: the section holds M taps (the last 2^p − 1 zero up to rounding)
// and the latency grows by n·2^p.
//
// Limits: nothing is appended when "freq", "length" or the sample rate is
// not a finite number above 0. The tap count M is kept at most kMaxTaps
// (FFT order 15): a longer design is shortened to the largest n that fits,
// with D = n + 0.5 so that the window still spans ±D, and a debug-log line.
//
// Runs when a FIR filter is rebuilt: it allocates its scratch buffer (pool)
// and frees it before returning. The FFT plan of each order is built once
// per processor level and shared by every later design (read-only plans,
// published by compare-and-swap, freed when the library unloads), so a
// design no longer sets up its transform.
//
// Threads: as every generator (CAudioFilterGen.h); reads no context.
#include "Audio/Filters/CAudioFilterGen.h"

#include <cstdint>

namespace brm {

class CAudioFilterFIRLPGen : public CAudioFilterGen {
public:
    /// Most taps a section gets.
    static constexpr int64_t kMaxTaps = 32768;
    /// Highest self-convolution power.
    static constexpr int32_t kMaxPower = 4;

    CAudioFilterFIRLPGen() = default;
    ~CAudioFilterFIRLPGen() override = default;

    /// At most one FIR section (see the file comment).
    void generate(CFilterGenResult* result, double sampleRate, const double* values, int32_t valueCount,
                  const CNamedIntMap* valueIndex, CZEPTAContext* context, const double* points) const override;
};

} // namespace brm
