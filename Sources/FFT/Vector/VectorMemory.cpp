/*
 * Estimates the largest cache from the leaf 2 descriptor bytes, optionally as a share per core.
 * The bytes reported by the processor are gathered first, then matched against a compact table
 * sorted by decreasing size, so the first hit is the largest cache. No state is kept, so each call
 * queries the provider again.
 */
#include "FFT/Vector/VectorMemory.h"

#include "Platform/Cpu.h"

namespace brm::fft {

// Pairs of descriptor and packed size, closed by a single 0 byte. The size is the high nibble
// shifted left by the low nibble plus 18: 0xC3 gives 12 << 21 = 25165824 bytes. New pairs must
// keep the descending order.
const uint8_t cacheDescriptorSizes[2 * kCacheDescriptorSizeCount + 1] = {
    0xEC, 0xC3,                                                             // 24 MiB
    0xEB, 0x93,                                                             // 18 MiB
    0x4D, 0x16,                                                             // 16 MiB
    0xEA, 0x34, 0x4C, 0x34,                                                 // 12 MiB
    0xE4, 0x15, 0xDE, 0x15, 0x4B, 0x15, 0x47, 0x15,                         // 8 MiB
    0x4E, 0x33, 0x4A, 0x33,                                                 // 6 MiB
    0xE3, 0x14, 0xDD, 0x14, 0xD8, 0x14, 0x49, 0x14, 0x29, 0x14, 0x46, 0x14, // 4 MiB
    0x48, 0x32,                                                             // 3 MiB
    0xE2, 0x13, 0xDC, 0x13, 0xD7, 0x13, 0xD2, 0x13, 0x25, 0x13, 0x7D, 0x13, // 2 MiB
    0x85, 0x13, 0x45, 0x13,                                                 //
    0xD6, 0x12, 0xD1, 0x12, 0x23, 0x12, 0x87, 0x12, 0x7C, 0x12, 0x78, 0x12, // 1 MiB
    0x84, 0x12, 0x44, 0x12,                                                 //
    0xD0, 0x11, 0x22, 0x11, 0x7B, 0x11, 0x80, 0x11, 0x86, 0x11, 0x3E, 0x11, // 512 KiB
    0x7F, 0x11, 0x83, 0x11, 0x43, 0x11,                                     //
    0x00,
};

int64_t largestCacheSizeByDescriptors(bool dividePerCore) {
    const platform::CpuProvider& cpu = platform::cpu();
    const platform::CpuidRegs leaf0 = cpu.cpuid(0, 0);
    if (!(leaf0.ebx == 0x756E6547u && leaf0.edx == 0x49656E69u && leaf0.ecx == 0x6C65746Eu))
        return 0;
    int64_t cores = 1;
    // The top six bits of EAX hold a count minus one, so the divisor lies between 1 and 64 and is
    // never zero.
    if (dividePerCore && leaf0.eax >= 4)
        cores = int64_t(cpu.cpuid(4, 0).eax >> 26) + 1;
    const platform::CpuidRegs leaf2 = cpu.cpuid(2, 0);
    if ((leaf2.eax & 0xFF) != 1)
        return 0;
    uint8_t bytes[15];
    int count = 0;
    const uint32_t regs[4] = {leaf2.eax, leaf2.ebx, leaf2.ecx, leaf2.edx};
    for (int r = 0; r < 4; ++r) {
        if (regs[r] & 0x80000000u)
            continue; // holds no descriptors
        for (int b = r == 0 ? 1 : 0; b < 4; ++b)
            bytes[count++] = uint8_t(regs[r] >> (8 * b));
    }
    for (const uint8_t* entry = cacheDescriptorSizes; entry[0] != 0; entry += 2) {
        for (int i = 0; i < count; ++i) {
            if (bytes[i] == entry[0]) {
                const int64_t size = int64_t(entry[1] >> 4) << ((entry[1] & 15) + 18);
                // With 0x49 reported and a divisor of 2, 0x14 decodes to 1 << 22 = 4194304 and the
                // result is 2097152.
                return size / cores;
            }
        }
    }
    // The same 0 also stands for another vendor or an unusable leaf 2, so callers cannot tell
    // these cases apart.
    return 0;
}

} // namespace brm::fft
