#include "Platform/FpuGuard.h"

#include <xmmintrin.h>

namespace brm::platform {

uint32_t readMxcsr() { return _mm_getcsr(); }

void writeMxcsr(uint32_t value) { _mm_setcsr(value); }

FpuGuard::FpuGuard() : saved_(readMxcsr()) {
    if ((saved_ & kMxcsrRuleMask) != kMxcsrRuleValue) {
        writeMxcsr((saved_ & ~kMxcsrRuleMask) | kMxcsrRuleValue);
        changed_ = true;
    }
}

FpuGuard::~FpuGuard() {
    if (changed_) {
        // Only the control bits go back; flags raised inside the guard stay.
        writeMxcsr((readMxcsr() & ~kMxcsrRuleMask) | (saved_ & kMxcsrRuleMask));
    }
}

} // namespace brm::platform
