/*
 * Runs cpuid and xgetbv on the processor the calling thread is on, behind one atomic provider
 * pointer that is never null.
 */
#include "Platform/Cpu.h"

#include <atomic>
#include <cpuid.h>

namespace brm::platform {
namespace {

class NativeCpu final : public CpuProvider {
public:
    CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) const override {
        CpuidRegs r;
        __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
        return r;
    }
    uint64_t xgetbv(uint32_t index) const override {
        uint32_t lo = 0, hi = 0;
        // Encoded as bytes so no -mxsave is needed for this translation unit.
        __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(index));
        // The answer comes in two halves: edx = 1 and eax = 7 give 0x100000007.
        return (uint64_t(hi) << 32) | lo;
    }
};

const NativeCpu g_native;
std::atomic<const CpuProvider*> g_provider{&g_native};

} // namespace

const CpuProvider& nativeCpu() { return g_native; }

const CpuProvider& cpu() { return *g_provider.load(std::memory_order_acquire); }

void setCpuProvider(const CpuProvider* provider) {
    // Release pairs with the acquire in cpu(), so a thread that sees the new pointer also sees the
    // provider's construction.
    g_provider.store(provider ? provider : &g_native, std::memory_order_release);
}

} // namespace brm::platform
