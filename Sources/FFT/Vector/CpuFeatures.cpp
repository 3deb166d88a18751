/*
 * Answers processor questions from cpuid and XCR0, and works out the size of the largest data or
 * unified cache. The cache query prefers the geometry listed by leaf 4 and turns to the leaf 2
 * descriptor bytes, looked up in cacheDescriptorTable, when the highest basic leaf is 2 or 3. Its
 * result is kept in two atomics, with the status published after the size so that later callers
 * can read both without a lock.
 */
#include "FFT/Vector/CpuFeatures.h"

#include "FFT/FftStatus.h"
#include "Platform/Cpu.h"

#include <atomic>

namespace brm::fft {

const CacheDescriptor cacheDescriptorTable[kCacheDescriptorCount + 1] = {
    {0xEC, 25165824}, {0xEB, 18874368}, {0x4D, 16777216}, {0xEA, 12582912}, {0x4C, 12582912}, {0xE4, 8388608},
    {0xDE, 8388608},  {0x4B, 8388608},  {0x47, 8388608},  {0x4E, 6291456},  {0x4A, 6291456},  {0xE3, 4194304},
    {0xDD, 4194304},  {0xD8, 4194304},  {0x49, 4194304},  {0x29, 4194304},  {0x46, 4194304},  {0x48, 3145728},
    {0xE2, 2097152},  {0xDC, 2097152},  {0xD7, 2097152},  {0xD2, 2097152},  {0x25, 2097152},  {0x7D, 2097152},
    {0x85, 2097152},  {0x45, 2097152},  {0xD6, 1048576},  {0xD1, 1048576},  {0x23, 1048576},  {0x87, 1048576},
    {0x7C, 1048576},  {0x78, 1048576},  {0x84, 1048576},  {0x44, 1048576},  {0xD0, 524288},   {0x22, 524288},
    {0x7B, 524288},   {0x80, 524288},   {0x86, 524288},   {0x3E, 524288},   {0x7F, 524288},   {0x83, 524288},
    {0x43, 524288},   {0x3D, 393216},   {0x21, 262144},   {0x7A, 262144},   {0x82, 262144},   {0x3C, 262144},
    {0x3F, 262144},   {0x42, 262144},   {0x3A, 196608},   {0x79, 131072},   {0x39, 131072},   {0x3B, 131072},
    {0x41, 131072},   {0, 0},
};

namespace {

// The status starts at 1 (not yet determined) and moves once to 0, 36 or 37.
// The size is stored before the status (release), so a reader that sees a
// final status (acquire) also sees its size.
constexpr int32_t kCacheUndetermined = 1;
std::atomic<int32_t> g_cacheStatus{kCacheUndetermined};
std::atomic<int32_t> g_cacheSize{0};

// Leaves size at 0 on each path that returns a notice, so the caller can store it without looking
// at the status.
int32_t determineMaxCacheSize(int32_t& size) {
    size = 0;
    if (cpuHasCpuid() == 0)
        return kFftNoticeNoSse3;
    const int32_t maxLeaf = cpuMaxBasicLeaf();
    if (maxLeaf < 2 || cpuIsGenuineIntel() == 0)
        return kFftNoticeNoSse3;
    if (maxLeaf >= 4) {
        int32_t largest = 0;
        // Each sub-leaf describes one cache, and type 0 ends the list. The limit of 32 ends the
        // loop even if the provider never reports type 0.
        for (uint32_t sub = 0; sub < 32; ++sub) {
            const platform::CpuidRegs r = platform::cpu().cpuid(4, sub);
            const uint32_t type = r.eax & 0x1F;
            if (type == 0)
                break;
            if (type == 2) // instruction cache
                continue;
            // The fields hold their value minus one. EBX = 0x01C0003F and ECX = 63 mean 8 ways, 1
            // partition, 64-byte lines and 64 sets: 8 * 1 * 64 * 64 = 32768 bytes.
            const uint32_t ways = (r.ebx >> 22) + 1;
            const uint32_t partitions = ((r.ebx >> 12) & 0x3FF) + 1;
            const uint32_t line = (r.ebx & 0xFFF) + 1;
            const uint32_t sets = r.ecx + 1;
            // 32-bit arithmetic, wrapping as the processor's own registers would.
            const int32_t bytes = static_cast<int32_t>(ways * partitions * line * sets);
            if (bytes > largest)
                largest = bytes;
        }
        if (largest > 0) {
            size = largest;
            return kFftOk;
        }
        // The descriptors are not tried after leaf 4 has been read without yielding a size.
        return kFftNoticeCacheUnknown;
    }
    const int32_t fromDescriptors = cpuCacheSizeFromDescriptors(cacheDescriptorTable);
    // The lookup reports failure as -1, so any non-negative value is a size.
    if (fromDescriptors >= 0) {
        size = fromDescriptors;
        return kFftOk;
    }
    return kFftNoticeCacheUnknown;
}

} // namespace

int32_t cpuHasCpuid() { return 1; }

int32_t cpuMaxBasicLeaf() { return static_cast<int32_t>(platform::cpu().cpuid(0, 0).eax); }

int32_t cpuIsGenuineIntel() {
    const platform::CpuidRegs r = platform::cpu().cpuid(0, 0);
    // "Genu" "ineI" "ntel" as little-endian words.
    return r.ebx == 0x756E6547u && r.edx == 0x49656E69u && r.ecx == 0x6C65746Eu ? 1 : 0;
}

int32_t cpuHasAvx() {
    const platform::CpuidRegs r = platform::cpu().cpuid(1, 0);
    constexpr uint32_t kOsxsaveAndAvx = (1u << 27) | (1u << 28);
    // Executing xgetbv without OSXSAVE raises an invalid-opcode exception, so this test must stay
    // ahead of it.
    if ((r.ecx & kOsxsaveAndAvx) != kOsxsaveAndAvx)
        return 0;
    return (platform::cpu().xgetbv(0) & 6u) == 6u ? 1 : 0;
}

int32_t cpuCacheSizeFromDescriptors(const CacheDescriptor* table) {
    const platform::CpuidRegs r = platform::cpu().cpuid(2, 0);
    if ((r.eax & 0xFF) != 1)
        return -1;
    // Room for the maximum: three bytes from EAX, whose low byte is skipped, and four from each of
    // the other three registers.
    uint8_t bytes[15];
    int count = 0;
    const uint32_t regs[4] = {r.eax, r.ebx, r.ecx, r.edx};
    for (int i = 0; i < 4; ++i) {
        uint32_t word = regs[i];
        if (word & 0x80000000u)
            word = 0; // holds no descriptors
        if (word == 0)
            continue;
        // Zero bytes inside a non-zero register are collected too, but cannot match, because the
        // search stops at descriptor 0.
        for (int b = i == 0 ? 1 : 0; b < 4; ++b)
            bytes[count++] = static_cast<uint8_t>(word >> (8 * b));
    }
    if (count == 0)
        return -1;
    // The table is the outer loop, so its order decides, not the order of the reported bytes: with
    // 0x43 and 0x7D present, 0x7D is met first and 2097152 is returned.
    for (const CacheDescriptor* entry = table; entry->descriptor != 0; ++entry) {
        const uint8_t low = static_cast<uint8_t>(entry->descriptor);
        for (int i = 0; i < count; ++i)
            if (bytes[i] == low)
                return static_cast<int32_t>(entry->sizeBytes);
    }
    return -1;
}

int32_t getMaxCacheSize(int32_t* sizeBytes) {
    if (sizeBytes == nullptr)
        return kFftNullPointer;
    // Acquire pairs with the release store below: once a final status is seen, the relaxed load of
    // the size gives the matching value.
    int32_t status = g_cacheStatus.load(std::memory_order_acquire);
    if (status == kCacheUndetermined) {
        // Two threads racing here both determine the same answer and store it.
        int32_t size = 0;
        status = determineMaxCacheSize(size);
        g_cacheSize.store(size, std::memory_order_relaxed);
        // Must follow the size store; the other way round, a reader could pair a final status with
        // the initial size 0.
        g_cacheStatus.store(status, std::memory_order_release);
        *sizeBytes = size;
        return status;
    }
    *sizeBytes = g_cacheSize.load(std::memory_order_relaxed);
    return status;
}

void resetMaxCacheSizeForTest() {
    g_cacheStatus.store(kCacheUndetermined, std::memory_order_relaxed);
    g_cacheSize.store(0, std::memory_order_relaxed);
}

} // namespace brm::fft
