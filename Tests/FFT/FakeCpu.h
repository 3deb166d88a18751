#pragma once
// A processor to pose as: cpuid answers by leaf and sub-leaf, an XCR0 value,
// and counters of the queries made. Installing it (ScopedFakeCpu) also forgets
// the detected features and cache size, and so does removing it.
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/Vector/CpuFeatures.h"
#include "Platform/Cpu.h"

#include <atomic>
#include <cstring>
#include <map>
#include <utility>

namespace brm::fft::test {

class FakeCpu final : public platform::CpuProvider {
public:
    /// Leaf 1 bits (ecx, edx); vendor "GenuineIntel" and highest leaf 1.
    FakeCpu(uint32_t ecx1 = 0, uint32_t edx1 = kSse2Edx, uint64_t xcr0 = 0) : m_xcr0(xcr0) {
        setVendor("GenuineIntel");
        setMaxLeaf(1);
        set(1, 0, {0x000206A7, 0, ecx1, edx1});
    }

    static constexpr uint32_t kSse2Edx = (1u << 23) | (1u << 25) | (1u << 26);

    void set(uint32_t leaf, uint32_t sub, platform::CpuidRegs regs) { m_leaves[{leaf, sub}] = regs; }
    void setVendor(const char (&vendor)[13]) {
        platform::CpuidRegs& r = m_leaves[{0, 0}];
        std::memcpy(&r.ebx, vendor, 4);
        std::memcpy(&r.edx, vendor + 4, 4);
        std::memcpy(&r.ecx, vendor + 8, 4);
    }
    void setMaxLeaf(uint32_t leaf) { m_leaves[{0, 0}].eax = leaf; }
    void setXcr0(uint64_t xcr0) { m_xcr0 = xcr0; }

    platform::CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) const override {
        ++cpuidCalls;
        // Leaves without sub-leaves answer alike for every sub-leaf.
        auto it = m_leaves.find({leaf, subleaf});
        if (it == m_leaves.end() && leaf != 4)
            it = m_leaves.find({leaf, 0});
        return it == m_leaves.end() ? platform::CpuidRegs{} : it->second;
    }
    uint64_t xgetbv(uint32_t) const override {
        ++xgetbvCalls;
        return m_xcr0;
    }

    mutable std::atomic<int> cpuidCalls{0};
    mutable std::atomic<int> xgetbvCalls{0};

private:
    std::map<std::pair<uint32_t, uint32_t>, platform::CpuidRegs> m_leaves;
    uint64_t m_xcr0;
};

inline void forgetDetectedCpu() {
    resetCpuDispatchForTest();
    resetMaxCacheSizeForTest();
}

/// Installs a fake processor for one scope.
class ScopedFakeCpu {
public:
    explicit ScopedFakeCpu(const FakeCpu& fake) {
        forgetDetectedCpu();
        platform::setCpuProvider(&fake);
    }
    ~ScopedFakeCpu() {
        platform::setCpuProvider(nullptr);
        forgetDetectedCpu();
    }
    ScopedFakeCpu(const ScopedFakeCpu&) = delete;
    ScopedFakeCpu& operator=(const ScopedFakeCpu&) = delete;
};

} // namespace brm::fft::test
