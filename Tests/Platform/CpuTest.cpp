/*
 * Checks that the native provider gives plausible CPUID answers and that cpu() follows an
 * installed provider until null brings the native one back.
 */
#include "Platform/Cpu.h"

#include <gtest/gtest.h>

#include <cstring>

namespace cpu_test {
using namespace brm::platform;

namespace {
// The answer depends on the leaf, so leaf 7 must come back as 107.
struct FakeCpu : CpuProvider {
    CpuidRegs cpuid(uint32_t leaf, uint32_t) const override {
        CpuidRegs r;
        r.eax = leaf + 100;
        return r;
    }
    uint64_t xgetbv(uint32_t) const override { return 0x6; }
};
} // namespace

TEST(Cpu, NativeReportsSse2AndAVendor) {
    CpuidRegs r0 = nativeCpu().cpuid(0, 0);
    EXPECT_GE(r0.eax, 1u);
    char vendor[13] = {};
    // CPUID leaf 0 spreads the vendor text over EBX, EDX, ECX in that order.
    std::memcpy(vendor, &r0.ebx, 4);
    std::memcpy(vendor + 4, &r0.edx, 4);
    std::memcpy(vendor + 8, &r0.ecx, 4);
    EXPECT_GT(std::strlen(vendor), 0u);
    EXPECT_TRUE(nativeCpu().cpuid(1, 0).edx & (1u << 26)); // every x86-64 has SSE2
}

TEST(Cpu, InstalledProviderIsUsedAndNullRestoresNative) {
    FakeCpu fake;
    setCpuProvider(&fake);
    EXPECT_EQ(cpu().cpuid(7, 0).eax, 107u);
    EXPECT_EQ(cpu().xgetbv(0), 0x6u);
    setCpuProvider(nullptr);
    EXPECT_EQ(&cpu(), &nativeCpu());
}
} // namespace cpu_test
