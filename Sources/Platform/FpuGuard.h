#pragma once
// The floating-point rule of every framework entry point: all floating-point
// exceptions masked and rounding to nearest, whatever the caller had set.
#include <cstdint>

namespace brm::platform {

/// MXCSR bits the rule controls: the six exception masks (bits 7-12) and the
/// rounding control (bits 13-14). Status flags, denormals-are-zero and
/// flush-to-zero are outside it and stay as the caller had them.
inline constexpr uint32_t kMxcsrRuleMask = 0x7F80u;
/// The rule's value under kMxcsrRuleMask: every exception masked, round to nearest.
inline constexpr uint32_t kMxcsrRuleValue = 0x1F80u;

/// Reads the calling thread's MXCSR.
uint32_t readMxcsr();
/// Writes the calling thread's MXCSR.
void writeMxcsr(uint32_t value);

/// Applies the rule to the calling thread for its lifetime. On entry the
/// control bits are set to the rule only when they differ; on exit, when they
/// were changed, the caller's control bits are put back. Exception flags raised
/// meanwhile stay raised, as the caller would see them had no guard run.
/// Allocation-free and lock-free: usable on the audio thread. Not copyable;
/// must be destroyed on the thread that created it.
class FpuGuard {
public:
    FpuGuard();
    ~FpuGuard();
    FpuGuard(const FpuGuard&) = delete;
    FpuGuard& operator=(const FpuGuard&) = delete;

    /// True when the constructor had to change the control bits.
    bool changed() const { return changed_; }

private:
    uint32_t saved_ = 0;
    bool changed_ = false;
};

} // namespace brm::platform
