/*
 * Checks the single cpuid queries, the search for the largest cache and the aligned allocator. The
 * cache size comes from leaf 4 if the processor has it, otherwise from the leaf 2 descriptors
 * looked up in a table, and the outcome, even a refusal, is kept until it is reset. The cache
 * tests therefore fill their FakeCpu before the first size query, and some change it afterwards to
 * show that it is not asked again. The allocator tests pass in a heap whose functions record each
 * call in globals, which the fixture clears before every test.
 */
#include "FFT/Vector/AlignedMemory.h"
#include "FFT/Vector/CpuFeatures.h"
#include "FFT/FftStatus.h"
#include "FakeCpu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace cpu_features_test {
using namespace brm::fft;
using brm::fft::test::FakeCpu;
using brm::fft::test::ScopedFakeCpu;
using brm::platform::CpuidRegs;

namespace {

// A leaf-4 sub-leaf describing one cache.
CpuidRegs cacheLeaf(uint32_t type, uint32_t ways, uint32_t partitions, uint32_t line, uint32_t sets) {
    // Leaf 4 stores each count less one: ways from bit 22 of EAX's neighbour EBX, partitions from
    // bit 12, the line size from bit 0, and the sets in ECX. The size is the product of the four,
    // so 8 ways, 1 partition, 64-byte lines and 64 sets make 32768 bytes.
    return {type, ((ways - 1) << 22) | ((partitions - 1) << 12) | (line - 1), sets - 1, 0};
}

TEST(CpuQueries, VendorLeafAndAvxState) {
    FakeCpu fake((1u << 27) | (1u << 28), FakeCpu::kSse2Edx, 6);
    fake.setMaxLeaf(13);
    ScopedFakeCpu scope(fake);
    EXPECT_EQ(cpuHasCpuid(), 1);
    EXPECT_EQ(cpuMaxBasicLeaf(), 13);
    EXPECT_EQ(cpuIsGenuineIntel(), 1);
    EXPECT_EQ(cpuHasAvx(), 1);
    // These queries are not cached: a change to the installed fake shows in the next call.
    fake.setXcr0(2); // the OS saves SSE state only
    EXPECT_EQ(cpuHasAvx(), 0);
    fake.setVendor("AuthenticAMD");
    EXPECT_EQ(cpuIsGenuineIntel(), 0);

    // OSXSAVE is missing here, so XCR0 must not be read although its value would allow AVX. The
    // inner scope ends by clearing the provider, not by restoring the outer fake, so nothing may
    // query the processor after it.
    FakeCpu noOsxsave(1u << 28, FakeCpu::kSse2Edx, 6);
    ScopedFakeCpu scope2(noOsxsave);
    EXPECT_EQ(cpuHasAvx(), 0);
    EXPECT_EQ(noOsxsave.xgetbvCalls.load(), 0);
}

TEST(CacheSize, OtherVendorIsNotSupportedForGood) {
    FakeCpu fake;
    fake.setMaxLeaf(13);
    fake.setVendor("AuthenticAMD");
    // A valid 8 MiB cache, which shows that the vendor decides before leaf 4 counts.
    fake.set(4, 0, cacheLeaf(3, 16, 1, 64, 8192));
    ScopedFakeCpu scope(fake);
    // Starts at -1 so that the 0 written along with the notice can be seen.
    int32_t size = -1;
    EXPECT_EQ(getMaxCacheSize(&size), kFftNoticeNoSse3);
    EXPECT_EQ(size, 0);
    fake.setVendor("GenuineIntel"); // not asked again
    size = -1;
    EXPECT_EQ(getMaxCacheSize(&size), kFftNoticeNoSse3);
    EXPECT_EQ(size, 0);
}

TEST(CacheSize, NullPointerLeavesTheDeterminationForLater) {
    FakeCpu fake;
    fake.setMaxLeaf(4);
    fake.set(4, 0, cacheLeaf(1, 8, 1, 64, 64));
    ScopedFakeCpu scope(fake);
    // The pointer is checked before the processor is asked, so nothing is recorded and the next
    // call can still determine the size.
    EXPECT_EQ(getMaxCacheSize(nullptr), kFftNullPointer);
    EXPECT_EQ(fake.cpuidCalls.load(), 0);
    int32_t size = 0;
    EXPECT_EQ(getMaxCacheSize(&size), 0);
    EXPECT_EQ(size, 32768);
    const int calls = fake.cpuidCalls.load();
    EXPECT_EQ(getMaxCacheSize(&size), 0);
    EXPECT_EQ(size, 32768);
    EXPECT_EQ(fake.cpuidCalls.load(), calls) << "answered from the cache";
}

TEST(CacheSize, LeafFourTakesTheLargestDataOrUnifiedCache) {
    FakeCpu fake;
    fake.setMaxLeaf(11);
    fake.set(4, 0, cacheLeaf(1, 8, 1, 64, 64));     // 32 KiB data
    // 64 * 4 * 64 * 65536 is 1 GiB, which would win if type 2 were counted.
    fake.set(4, 1, cacheLeaf(2, 64, 4, 64, 65536)); // huge instruction cache: never counted
    fake.set(4, 2, cacheLeaf(3, 4, 1, 64, 1024));   // 256 KiB unified
    fake.set(4, 3, cacheLeaf(3, 16, 1, 64, 8192));  // 8 MiB shared unified
    // sub-leaf 4 reports type 0: the walk stops; later sub-leaves are not read.
    fake.set(4, 5, cacheLeaf(3, 16, 2, 64, 16384));
    ScopedFakeCpu scope(fake);
    int32_t size = 0;
    EXPECT_EQ(getMaxCacheSize(&size), 0);
    // 16 * 64 * 8192 from sub-leaf 3. The fake answers the unset sub-leaf 4 with zeros, as it does
    // not fall back to sub-leaf 0 for leaf 4. Had the walk gone on, sub-leaf 5 would have given
    // 33554432.
    EXPECT_EQ(size, 8388608);
}

TEST(CacheSize, LeafFourWithInstructionCachesOnlyIsUndetermined) {
    FakeCpu fake;
    fake.setMaxLeaf(4);
    fake.set(4, 0, cacheLeaf(2, 8, 1, 64, 64));
    ScopedFakeCpu scope(fake);
    int32_t size = -1;
    EXPECT_EQ(getMaxCacheSize(&size), kFftNoticeCacheUnknown);
    EXPECT_EQ(size, 0);
}

TEST(CacheSize, LeafBelowTwoIsNotSupported) {
    FakeCpu fake;
    // The vendor is the default GenuineIntel, so the notice comes from the low leaf alone.
    fake.setMaxLeaf(1);
    ScopedFakeCpu scope(fake);
    int32_t size = -1;
    EXPECT_EQ(getMaxCacheSize(&size), kFftNoticeNoSse3);
    EXPECT_EQ(size, 0);
}

TEST(CacheSize, LeafTwoDescriptorsAnswerBelowLeafFour) {
    {
        FakeCpu fake;
        fake.setMaxLeaf(2);
        // The low byte of EAX is the number of times leaf 2 must be run, not a descriptor; the
        // bytes above it are 0x2C, 0x43 and 0.
        fake.set(2, 0, {0x00432C01, 0, 0, 0}); // 0x2C is no L2/L3 descriptor; 0x43 is 512 KiB
        ScopedFakeCpu scope(fake);
        int32_t size = 0;
        EXPECT_EQ(getMaxCacheSize(&size), 0);
        EXPECT_EQ(size, 524288);
    }
    {
        FakeCpu fake;
        fake.setMaxLeaf(3);
        fake.set(2, 0, {0x00000002, 0x4D, 0, 0}); // leaf 2 would need two runs
        ScopedFakeCpu scope(fake);
        int32_t size = -1;
        EXPECT_EQ(getMaxCacheSize(&size), kFftNoticeCacheUnknown);
        EXPECT_EQ(size, 0);
    }
}

// A size of -1 is the table walk's own answer for no result; getMaxCacheSize reports that as 0
// with a notice.
struct DescriptorCase {
    const char* name;
    CpuidRegs leaf2;
    int32_t size;
};

// The table order decides, not the place in the registers: 0x43 in EAX means 512 KiB, but 0x4D in
// EDX stands earlier in the table and gives 16 MiB. A register with bit 31 set holds no valid
// descriptors, so 0xEC is skipped in both EBX and EAX.
const DescriptorCase kDescriptorCases[] = {
    {"BothFourMiBDescriptors", {0x00294901, 0, 0, 0}, 4194304},
    {"FirstTableMatchWinsNotFirstByte", {0x00004301, 0, 0, 0x4D}, 16777216},
    {"BitThirtyOneRegisterIgnored", {0x00000001, 0x800000EC, 0x43, 0}, 524288},
    {"BitThirtyOneEaxIgnored", {0x80EC0001, 0, 0x3A, 0}, 196608},
    {"LeafNeedsSeveralRuns", {0x00000002, 0x43, 0, 0}, -1},
    {"NoKnownDescriptor", {0x00000001, 0x2C30, 0, 0}, -1},
    {"NoRegisters", {0x00000001, 0, 0, 0}, -1},
    {"DcCountsTwoMiB", {0x000000001, 0xDC, 0, 0}, 2097152},
    {"DdCountsFourMiB", {0x000000001, 0, 0xDD, 0}, 4194304},
    {"DeCountsEightMiB", {0x000000001, 0, 0, 0xDE}, 8388608},
    {"SmallestEntry", {0x000000001, 0x41000000, 0, 0}, 131072},
};

class CacheDescriptors : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(CacheDescriptors, WalkTheTable) {
    FakeCpu fake;
    fake.setMaxLeaf(2);
    fake.set(2, 0, GetParam().leaf2);
    ScopedFakeCpu scope(fake);
    // Calls the walk directly, past the vendor check and the kept result of getMaxCacheSize.
    EXPECT_EQ(cpuCacheSizeFromDescriptors(cacheDescriptorTable), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Leaf2, CacheDescriptors, ::testing::ValuesIn(kDescriptorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CacheDescriptorTable, FiftyFiveDistinctPairsByDecreasingSizeThenTerminator) {
    std::set<uint32_t> seen;
    for (int i = 0; i < kCacheDescriptorCount; ++i) {
        EXPECT_NE(cacheDescriptorTable[i].descriptor, 0u) << i;
        // The insertion fails on a repeated low byte; a second entry for the same byte could never
        // be reached.
        EXPECT_TRUE(seen.insert(cacheDescriptorTable[i].descriptor & 0xFF).second) << i;
        if (i > 0) {
            // The walk stops at the first entry that matches, so only this order makes it return
            // the largest cache. Equal sizes may follow each other.
            EXPECT_LE(cacheDescriptorTable[i].sizeBytes, cacheDescriptorTable[i - 1].sizeBytes) << i;
        }
    }
    // The terminator lies at index kCacheDescriptorCount, so the array is one entry longer than
    // the count.
    EXPECT_EQ(cacheDescriptorTable[kCacheDescriptorCount].descriptor, 0u);
    EXPECT_EQ(cacheDescriptorTable[0].sizeBytes, 25165824u);
    EXPECT_EQ(cacheDescriptorTable[kCacheDescriptorCount - 1].sizeBytes, 131072u);
}

// A heap that records what the aligned allocator asks of it.
std::vector<size_t> g_requests;
std::vector<void*> g_released;
// Makes the next allocations fail; the request is still recorded.
bool g_fail = false;

void* recordingAllocate(size_t size) {
    g_requests.push_back(size);
    return g_fail ? nullptr : std::malloc(size);
}
void recordingRelease(void* block) {
    g_released.push_back(block);
    std::free(block);
}
// The two middle entries are null, so the aligned functions can work only through the first and
// the last.
const AllocatorTable kRecording = {&recordingAllocate, nullptr, nullptr, &recordingRelease};

class AlignedMemory : public ::testing::Test {
protected:
    void SetUp() override {
        g_requests.clear();
        g_released.clear();
        g_fail = false;
    }
};

TEST_F(AlignedMemory, SizesBelowOneNeverReachTheAllocator) {
    EXPECT_EQ(alignedMallocWith(kRecording, 0), nullptr);
    EXPECT_EQ(alignedMallocWith(kRecording, -5), nullptr);
    // The most negative size must be refused before the extra bytes are added or it is converted
    // to size_t.
    EXPECT_EQ(alignedMallocWith(kRecording, INT32_MIN), nullptr);
    EXPECT_TRUE(g_requests.empty());
    EXPECT_EQ(alignedMalloc(0), nullptr);
}

TEST_F(AlignedMemory, BlockIsAlignedAndRemembersItsRawAddress) {
    for (int32_t size : {1, 7, 32, 33, 4096, 100000}) {
        g_requests.clear();
        g_released.clear();
        auto* block = static_cast<unsigned char*>(alignedMallocWith(kRecording, size));
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(g_requests.size(), 1u);
        // The 40 extra bytes hold the 8-byte raw address and leave up to 32 for the alignment. A
        // raw address 16 bytes past a multiple of 32, for example, can give a block 16 bytes
        // further on, with the saved address in the 8 bytes before it.
        EXPECT_EQ(g_requests[0], size_t(size) + 40);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
        void* raw = nullptr;
        // Read before the release, while the bytes in front of the block still belong to the test.
        std::memcpy(&raw, block - 8, sizeof raw);
        const auto rawAddress = reinterpret_cast<uintptr_t>(raw);
        EXPECT_GE(reinterpret_cast<uintptr_t>(block), rawAddress + 8);
        EXPECT_LE(reinterpret_cast<uintptr_t>(block) + size, rawAddress + size + 40);
        std::memset(block, 0xA5, size_t(size)); // the whole user area is usable (ASan watches)
        alignedFreeWith(kRecording, block);
        ASSERT_EQ(g_released.size(), 1u);
        // The heap must get back the address it handed out, not the aligned one, and filling the
        // user area must not have damaged the saved copy.
        EXPECT_EQ(g_released[0], raw);
    }
}

TEST_F(AlignedMemory, AllocatorFailureAndNullFree) {
    g_fail = true;
    EXPECT_EQ(alignedMallocWith(kRecording, 64), nullptr);
    // A null block has no saved address in front of it, so it must return before reading one or
    // calling the release function.
    alignedFreeWith(kRecording, nullptr);
    EXPECT_TRUE(g_released.empty());
    alignedFree(nullptr);
}

TEST_F(AlignedMemory, RuntimeHeapRoundTrip) {
    void* block = alignedMalloc(1000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    std::memset(block, 0, 1000);
    alignedFree(block);
}

} // namespace
} // namespace cpu_features_test
