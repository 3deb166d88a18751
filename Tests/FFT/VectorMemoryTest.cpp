/*
 * Checks routines that clear, copy, fill and scale memory, in variants for several processor
 * levels, by comparing the resulting bytes with plain expectations. Tables of function pointers
 * feed the parameterised tests, whose fixtures skip a row when the processor lacks its level.
 * Blocks are filled with a canary value before a call so that a write outside the range shows, and
 * guard pages make stray reads fault as well. For the cache lookup behind the large ranges, a fake
 * processor supplies the CPUID answers and counts the queries, so a test can tell whether a call
 * asked at all.
 */
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/Vector/VectorMemory.h"
#include "FakeCpu.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace vector_memory_test {
using namespace brm::fft;
using brm::fft::test::FakeCpu;
using brm::fft::test::ScopedFakeCpu;

namespace {

// Not zero, so in the clearing tests a byte inside the range that was left alone shows up just as
// a byte written outside it does.
constexpr uint8_t kCanary = 0xAB;

// A 64-byte aligned heap block.
class Block {
public:
    // aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded
    // up: 100 bytes become (100 + 63) / 64 * 64 = 128.
    explicit Block(size_t bytes) : m_size((bytes + 63) / 64 * 64) {
        m_data = static_cast<uint8_t*>(std::aligned_alloc(64, m_size));
    }
    ~Block() { std::free(m_data); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* data() { return m_data; }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    uint8_t* m_data;
};

// Readable and writable pages between two inaccessible ones: a routine that
// touches a byte outside [begin(), end()) faults.
class GuardedPages {
public:
    explicit GuardedPages(size_t bytes) {
        m_page = size_t(sysconf(_SC_PAGESIZE));
        // Whole pages only, since protection works per page. end() is therefore the end of the
        // rounded size; a test that wants to touch the guard must count back from end(), not
        // forward by the size it asked for.
        m_inner = (bytes + m_page - 1) / m_page * m_page;
        m_base = static_cast<uint8_t*>(
            mmap(nullptr, m_inner + 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // The mapping is one piece of m_inner plus two pages; closing its first and last page
        // leaves the readable part directly between them.
        mprotect(m_base, m_page, PROT_NONE);
        mprotect(m_base + m_page + m_inner, m_page, PROT_NONE);
    }
    ~GuardedPages() { munmap(m_base, m_inner + 2 * m_page); }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;
    uint8_t* begin() { return m_base + m_page; }
    uint8_t* end() { return m_base + m_page + m_inner; }

private:
    size_t m_page, m_inner;
    uint8_t* m_base;
};

void fillRandomBytes(uint8_t* p, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(rng() | 1); // never zero, so cleared bytes show
}

// Index of the first byte in [begin, end) that differs from value, or -1.
int64_t firstNot(const uint8_t* p, size_t begin, size_t end, uint8_t value) {
    // The result is an index from p, not from begin. An empty range gives -1, the same as a range
    // that matches throughout.
    for (size_t i = begin; i < end; ++i)
        if (p[i] != value)
            return int64_t(i);
    return -1;
}

// One row of the variants under test, so that the same test bodies run on each. The cores return
// the destination and the wrappers a status. Both copy routines take the source first, the reverse
// of memcpy. zeroDoubles counts doubles, while zeroBytes and copyComplex count bytes.
struct Members {
    const char* name;
    int level;
    void* (*zeroCore)(void*, size_t);
    int32_t (*zeroBytes)(void*, int64_t);
    int32_t (*zeroDoubles)(double*, int32_t);
    void* (*copyCore)(const void*, void*, size_t);
    int32_t (*copyComplex)(const void*, void*, int32_t);
};

// The last row repeats the AVX wrappers and swaps in the cache-aware cores, so those cores go
// through the same tests. The names become test name suffixes and must stay unique, with letters,
// digits and underscores only.
const Members kMembers[] = {
    {"Levels01", 0, &l0::zeroBytesCore, &l0::zeroBytes, &l0::zeroDoubles, &l0::copyBytesCore, &l0::copyComplex},
    {"Ssse3", 2, &l2::zeroBytesCore_ssse3, &l2::zeroBytes_ssse3, &l2::zeroDoubles_ssse3, &l2::copyBytesCore_ssse3,
     &l2::copyComplex_ssse3},
    {"Movbe", 3, &l3::zeroBytesCore_movbe, &l3::zeroBytes_movbe, &l3::zeroDoubles_movbe, &l3::copyBytesCore_movbe,
     &l3::copyComplex_movbe},
    {"Sse41", 4, &l4::zeroBytesCore_sse41, &l4::zeroBytes_sse41, &l4::zeroDoubles_sse41, &l4::copyBytesCore_sse41,
     &l4::copyComplex_sse41},
    {"Avx", 5, &l5::zeroBytesCore_avx, &l5::zeroBytes_avx, &l5::zeroDoubles_avx, &l5::copyBytesCore_avx,
     &l5::copyComplex_avx},
    {"AvxCacheAware", 5, &l5::zeroBytesCacheAware_avx, &l5::zeroBytes_avx, &l5::zeroDoubles_avx,
     &l5::copyBytesCacheAware_avx, &l5::copyComplex_avx},
};

class VectorMemory : public ::testing::TestWithParam<Members> {
protected:
    // A skip in SetUp keeps the test body from running, so no instruction of an unsupported level
    // is executed.
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
    const Members& m() const { return GetParam(); }

    // Clears n bytes at offset off of a canary-filled block and checks every byte.
    void checkZero(Block& block, size_t n, size_t off) {
        // Layout: 64 + off canary bytes, n bytes to clear, 64 canary bytes. The block must hold n
        // + off + 128 bytes; the largest case here, 2097153 + 31 + 128 = 2097312, fits the 2200000
        // allocated.
        std::memset(block.data(), kCanary, 64 + off + n + 64);
        // The block starts on a 64-byte boundary, so off alone sets the alignment of the
        // destination.
        uint8_t* dst = block.data() + 64 + off;
        // A failed ASSERT leaves only this helper; the calling loop goes on with its next size, so
        // one defect can report many failures.
        ASSERT_EQ(m().zeroCore(dst, n), dst);
        ASSERT_EQ(firstNot(block.data(), 0, 64 + off, kCanary), -1) << "before, n=" << n << " off=" << off;
        ASSERT_EQ(firstNot(block.data(), 64 + off, 64 + off + n, 0), -1) << "n=" << n << " off=" << off;
        ASSERT_EQ(firstNot(block.data(), 64 + off + n, 64 + off + n + 64, kCanary), -1)
            << "after, n=" << n << " off=" << off;
    }

    // Copies n bytes from source offset so to destination offset doff and
    // checks the destination and the canaries around it.
    void checkCopy(const uint8_t* source, Block& block, size_t n, size_t so, size_t doff) {
        // The canaries are renewed for each call, which also wipes the result of the previous
        // copy, so a copy that does nothing cannot pass on old bytes.
        std::memset(block.data(), kCanary, 64 + doff + n + 64);
        uint8_t* dst = block.data() + 64 + doff;
        ASSERT_EQ(m().copyCore(source + so, dst, n), dst);
        ASSERT_EQ(firstNot(block.data(), 0, 64 + doff, kCanary), -1)
            << "before, n=" << n << " offsets " << so << "/" << doff;
        ASSERT_EQ(std::memcmp(dst, source + so, n), 0) << "n=" << n << " offsets " << so << "/" << doff;
        ASSERT_EQ(firstNot(block.data(), 64 + doff + n, 64 + doff + n + 64, kCanary), -1)
            << "after, n=" << n << " offsets " << so << "/" << doff;
    }
};

TEST_P(VectorMemory, ZeroingWritesExactlyTheRange) {
    Block block(2200000);
    for (size_t n = 1; n <= 300; ++n)
        for (size_t off = 0; off < 32; ++off)
            checkZero(block, n, off);
    // Larger sizes sit on and next to powers of two, such as 32767, 32768 and 32769, or 524288 and
    // 524289, where a routine may change its method. The last is one byte above 2 MiB.
    for (size_t n : {511, 512, 1023, 4096, 32767, 32768, 32769, 65601, 524288, 524289, 600007, 2097153})
        for (size_t off : {0, 1, 4, 7, 8, 16, 31})
            checkZero(block, n, off);
}

TEST_P(VectorMemory, CopiesExactlyTheBytesAtEveryAlignment) {
    Block source(1400000), block(1400000);
    fillRandomBytes(source.data(), source.size(), 3);
    // Source and destination offsets vary independently over 0 to 31, so each pair of alignments
    // within 32 bytes meets each short length.
    for (size_t n = 1; n <= 300; ++n)
        for (size_t so = 0; so < 32; ++so)
            for (size_t doff = 0; doff < 32; ++doff)
                checkCopy(source.data(), block, n, so, doff);
    // Pairs of source and destination offset. Long copies are slower to check, so they get a
    // selection: both aligned, only one aligned, and both off by different amounts.
    const size_t offsets[][2] = {{0, 0}, {4, 0},  {8, 0},  {12, 0}, {1, 0}, {2, 0},
                                 {0, 5}, {3, 17}, {16, 0}, {0, 16}, {20, 8}};
    for (size_t n : {1000, 4095, 4096, 16383, 16384, 16385, 65573, 131072, 131073, 786472, 1048577, 1310760})
        for (const auto& o : offsets)
            checkCopy(source.data(), block, n, o[0], o[1]);
}

// Sources and destinations that end at (or start right after) an
// inaccessible page: no routine may touch a byte beyond its block.
TEST_P(VectorMemory, NoAccessOutsideTheBlocks) {
    // 262144 bytes each, enough for the largest size of 200003 plus the largest start offset of
    // 13.
    GuardedPages src(1 << 18), dst(1 << 18);
    fillRandomBytes(src.begin(), src.end() - src.begin(), 9);
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 300; ++n)
        sizes.push_back(n);
    for (size_t n : {1000, 4100, 16385, 100003, 200003})
        sizes.push_back(n);
    for (size_t n : sizes) {
        SCOPED_TRACE(::testing::Message() << "n=" << n);
        // Both blocks end at a guard page; their starts take every alignment as n varies.
        const uint8_t* s = src.end() - n;
        // There are no canaries here: an access past the end lands in the guard page and stops the
        // process, while the comparison below covers the bytes themselves.
        m().copyCore(s, dst.end() - n, n);
        ASSERT_EQ(std::memcmp(dst.end() - n, s, n), 0);
        // Both start right behind a guard page, at a few alignments.
        for (size_t off : {0, 4, 8, 13}) {
            m().copyCore(src.begin() + off, dst.begin() + off, n);
            ASSERT_EQ(std::memcmp(dst.begin() + off, src.begin() + off, n), 0);
        }
        // The copies above left only nonzero bytes in this range, so a clear that skips some of
        // them is noticed.
        m().zeroCore(dst.end() - n, n);
        ASSERT_EQ(firstNot(dst.end() - n, 0, n, 0), -1);
        m().zeroCore(dst.begin() + 3, n);
        ASSERT_EQ(firstNot(dst.begin() + 3, 0, n, 0), -1);
    }
}

// Aligned blocks whose page offsets differ by d pick a direction by d; the
// bytes must be those of a plain copy either way.
TEST_P(VectorMemory, PageOffsetDirectionsGiveThePlainCopy) {
    Block source(3 * 4096 + 8192), block(3 * 4096 + 8192);
    fillRandomBytes(source.data(), source.size(), 11);
    // Rounds up to a page boundary, so that the offsets added later are the true page offsets: an
    // address ending in 0x1040 moves to 0x2000. The two spare pages and more in each block pay for
    // the bytes skipped.
    const uintptr_t srcPage = (reinterpret_cast<uintptr_t>(source.data()) + 4095) & ~uintptr_t(4095);
    const uintptr_t dstPage = (reinterpret_cast<uintptr_t>(block.data()) + 4095) & ~uintptr_t(4095);
    for (int64_t d : {0, 16, 160, 176, -16, -3936, -3952}) {
        for (size_t n : {4096 + 48 + 7, 5000, 8192}) {
            // d is the source's page offset minus the destination's, and the smaller of the two is
            // always 64. For d = 160 the offsets are 224 and 64; for d = -3936 they are 64 and
            // 4000, which is again a distance of 160 modulo 4096, now with the destination ahead.
            const size_t so = d >= 0 ? size_t(d) + 64 : 64, doff = d >= 0 ? 64 : size_t(-d) + 64;
            const auto* s = reinterpret_cast<const uint8_t*>(srcPage + so);
            auto* dst = reinterpret_cast<uint8_t*>(dstPage + doff);
            std::memset(dst, kCanary, n);
            m().copyCore(s, dst, n);
            ASSERT_EQ(std::memcmp(dst, s, n), 0) << "d=" << d << " n=" << n;
        }
    }
}

TEST_P(VectorMemory, WrappersRefuseNullsFirstThenBadCounts) {
    uint8_t bytes[64];
    std::memset(bytes, kCanary, sizeof bytes);
    double doubles[4] = {1, 2, 3, 4};
    EXPECT_EQ(m().zeroDoubles(nullptr, 4), kFftNullPointer);
    // Pointer and count are both bad here, and the null status must win; this fixes the order of
    // the checks.
    EXPECT_EQ(m().zeroDoubles(nullptr, 0), kFftNullPointer);
    EXPECT_EQ(m().zeroDoubles(doubles, 0), kFftBadLength);
    EXPECT_EQ(m().zeroDoubles(doubles, -3), kFftBadLength);
    EXPECT_EQ(m().zeroBytes(nullptr, 0), kFftNullPointer);
    EXPECT_EQ(m().zeroBytes(bytes, 0), kFftBadLength);
    EXPECT_EQ(m().zeroBytes(bytes, INT64_MIN), kFftBadLength);
    EXPECT_EQ(m().copyComplex(nullptr, bytes, 16), kFftNullPointer);
    EXPECT_EQ(m().copyComplex(doubles, nullptr, 0), kFftNullPointer);
    EXPECT_EQ(m().copyComplex(doubles, bytes, 0), kFftBadLength);
    EXPECT_EQ(m().copyComplex(doubles, bytes, INT32_MIN), kFftBadLength);
    // The refused calls above must have left both buffers as they were.
    EXPECT_EQ(firstNot(bytes, 0, sizeof bytes, kCanary), -1);
    EXPECT_EQ(doubles[0], 1.0);

    EXPECT_EQ(m().zeroDoubles(doubles, 3), kFftOk);
    EXPECT_EQ(doubles[2], 0.0);
    // -0.0 compares equal to 0.0, so the sign is tested separately to show that the cleared bytes
    // are all zero.
    EXPECT_FALSE(std::signbit(doubles[2]));
    EXPECT_EQ(doubles[3], 4.0);
    // An odd address and an odd count: bytes 1 to 5 are cleared and byte 6 keeps its canary.
    EXPECT_EQ(m().zeroBytes(bytes + 1, 5), kFftOk);
    EXPECT_EQ(firstNot(bytes, 1, 6, 0), -1);
    EXPECT_EQ(bytes[6], kCanary);
    const double from[2] = {5, 6};
    // The count is in bytes: 16 is one complex number of two doubles.
    EXPECT_EQ(m().copyComplex(from, doubles, 16), kFftOk);
    EXPECT_EQ(doubles[0], 5.0);
    EXPECT_EQ(doubles[1], 6.0);
}

// A processor posing as Intel with a 512-KiB descriptor-listed cache and a
// 1-MiB leaf-4 cache shared by two cores: the large ranges take the
// cache-bypassing paths (each large call looks the cache up again) and must
// give the same bytes.
TEST_P(VectorMemory, CacheBypassingPathsOnAFakedIntelGiveTheSameBytes) {
    FakeCpu fake;
    fake.setMaxLeaf(4);
    // The lowest byte, 0x01, is the repeat count and no descriptor; 0x43 is the descriptor of the
    // 512-KiB cache.
    fake.set(2, 0, {0x00004301, 0, 0, 0});
    // The fields hold one less than the count they stand for: (15 + 1) * (63 + 1) * (1023 + 1) =
    // 1048576 bytes, and the 1 from bit 26 up means two cores.
    fake.set(4, 0, {3u | (1u << 26), (15u << 22) | 63u, 1023, 0}); // unified, 16 ways, 64-byte lines, 1024 sets
    // The fixture has already asked about the real processor's level by now. The scope object is
    // declared after the fake and so is destroyed before it.
    ScopedFakeCpu scope(fake);
    Block source(2200000), block(2200000);
    fillRandomBytes(source.data(), source.size(), 21);
    for (size_t n : {600007, 786472, 1310760, 2101255}) {
        for (const auto& o : {std::pair<size_t, size_t>{0, 0}, {3, 0}, {0, 8}, {4, 12}, {8, 40}}) {
            // Read anew for each pair of calls, so a lookup made once and remembered would fail.
            // The count spans the copy and the clear together: it shows that at least one of them
            // asked, not both.
            const int before = fake.cpuidCalls.load();
            checkCopy(source.data(), block, n, o.first, o.second);
            checkZero(block, n, o.second);
            // The level 5 rows are held to the right bytes only, not to a lookup.
            if (m().level < 5) {
                EXPECT_GT(fake.cpuidCalls.load(), before) << "the large path looks up the cache, n=" << n;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, VectorMemory, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VectorMemoryAvx, ZeroDoublesSendsOnlyRangesAboveTwoMiBToTheCacheQuery) {
    if (!cpuSupportsLevel(5))
        GTEST_SKIP() << "the processor lacks level 5";
    FakeCpu fake;
    fake.setMaxLeaf(4);
    fake.set(4, 0, {3u, (15u << 22) | 63u, 1023, 0});
    ScopedFakeCpu scope(fake);
    std::vector<double> data(262145, 1.0);
    // 262144 doubles are 2097152 bytes, exactly 2 MiB, and must not query the processor; the
    // 262145 below are 8 bytes more and must. The level check has to stay ahead of the fake for
    // the count to start at zero.
    EXPECT_EQ(l5::zeroDoubles_avx(data.data(), 262144), kFftOk);
    EXPECT_EQ(fake.cpuidCalls.load(), 0);
    EXPECT_EQ(data[262143], 0.0);
    EXPECT_EQ(data[262144], 1.0);
    EXPECT_EQ(l5::zeroDoubles_avx(data.data(), 262145), kFftOk);
    EXPECT_GT(fake.cpuidCalls.load(), 0);
    EXPECT_EQ(data[262144], 0.0);
}

// Counterpart of checkZero for the fills. count is in elements of T, so the range is count *
// sizeof(T) bytes; value is always passed as 32 bits, whatever the element width.
template <typename T>
void checkFill(void* (*fill)(int32_t, void*, size_t), int32_t value, size_t count, size_t off, Block& block) {
    // Going through uint32_t keeps the low bits: 0x7777ABCD becomes 0xABCD for 16-bit elements,
    // and -2 becomes 0xFFFFFFFE for 32-bit ones.
    const auto element = static_cast<T>(static_cast<uint32_t>(value));
    const size_t bytes = count * sizeof(T);
    std::memset(block.data(), kCanary, 64 + off + bytes + 64);
    uint8_t* dst = block.data() + 64 + off;
    ASSERT_EQ(fill(value, dst, count), dst);
    ASSERT_EQ(firstNot(block.data(), 0, 64 + off, kCanary), -1) << "count=" << count << " off=" << off;
    for (size_t i = 0; i < count; ++i) {
        T got;
        // Copied out rather than read through a T pointer, because dst may be misaligned for T at
        // odd offsets.
        std::memcpy(&got, dst + i * sizeof(T), sizeof(T));
        ASSERT_EQ(got, element) << "element " << i << " count=" << count << " off=" << off;
    }
    ASSERT_EQ(firstNot(block.data(), 64 + off + bytes, 64 + off + bytes + 64, kCanary), -1)
        << "count=" << count << " off=" << off;
}

TEST(VectorMemoryAvx, FillsStoreTheLowBitsOfTheValueIntoEveryElement) {
    if (!cpuSupportsLevel(5))
        GTEST_SKIP() << "the processor lacks level 5";
    Block block(200000);
    for (size_t off = 0; off < 32; ++off) {
        for (size_t count = 1; count <= 80; ++count) {
            checkFill<uint32_t>(&l5::fillInt32Core_avx, 0x11223344, count, off, block);
            checkFill<uint16_t>(&l5::fillInt16Core_avx, 0x7777ABCD, count, off, block);
            checkFill<uint8_t>(&l5::fillInt8Core_avx, 0x1234567F, 3 * count, off, block);
        }
        // The narrower fills get a multiple of the count so that all three cover about the same
        // number of bytes: for 9001 that is 36004, 36004 and 36005.
        for (size_t count : {300, 8191, 8192, 9001}) { // 9001 * 4 bytes: backwards
            checkFill<uint32_t>(&l5::fillInt32Core_avx, -2, count, off, block);
            checkFill<uint16_t>(&l5::fillInt16Core_avx, 0x5A5A1234, 2 * count, off, block);
            checkFill<uint8_t>(&l5::fillInt8Core_avx, 0xC3, 4 * count + 1, off, block);
        }
    }
}

// The leaf-2 walk of the descriptor table shared by the cores of levels 0-4.
struct WalkCase {
    const char* name;
    bool intel;
    uint32_t maxLeaf;
    brm::platform::CpuidRegs leaf2;
    // Only the core count bits are given here; the test adds the cache type.
    uint32_t leaf4Eax;
    bool perCore;
    // Expected size in bytes, 0 when the walk finds no cache to report.
    int64_t size;
};

// The low byte of the first register must be 1, or the walk gives 0; that byte is never taken as a
// descriptor, and a register with bit 31 set is passed over. When asked per core, and only if leaf
// 4 exists, the size is divided by the core count held from bit 26 up plus one: 16777216 / (3 + 1)
// = 4194304.
const WalkCase kWalkCases[] = {
    {"OtherVendor", false, 4, {0x00004301, 0, 0, 0}, 0, false, 0},
    {"RepeatCountNotOne", true, 2, {0x00004302, 0, 0, 0}, 0, false, 0},
    {"OnlySmallCaches", true, 2, {0x00302C01, 0x0000003C, 0, 0}, 0, false, 0},
    {"LargestListedWins", true, 2, {0x00004301, 0, 0xEC, 0}, 0, false, 25165824},
    {"FirstTableEntryOfEqualSize", true, 2, {0x00294901, 0, 0, 0}, 0, false, 4194304},
    {"BitThirtyOneRegisterIgnored", true, 2, {0x00004301, 0x800000EC, 0, 0}, 0, false, 524288},
    {"CountByteIsNoDescriptor", true, 2, {0x00000001, 0, 0, 0x00000043}, 0, false, 524288},
    {"DividedByCoresOfLeafFour", true, 4, {0x004D0001, 0, 0, 0}, 3u << 26, true, 4194304},
    {"NotDividedWithoutLeafFour", true, 3, {0x004D0001, 0, 0, 0}, 3u << 26, true, 16777216},
    {"NotDividedWhenNotAsked", true, 4, {0x004D0001, 0, 0, 0}, 3u << 26, false, 16777216},
    {"SizeCodes", true, 2, {0x00324801, 0, 0, 0}, 0, false, 3145728},
};

class CacheDescriptorWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(CacheDescriptorWalk, FindsTheLargestListedCache) {
    const WalkCase& c = GetParam();
    FakeCpu fake;
    if (!c.intel)
        fake.setVendor("AuthenticAMD");
    fake.setMaxLeaf(c.maxLeaf);
    fake.set(2, 0, c.leaf2);
    // Leaf 4 is filled in even where the maximum leaf is lower. In the case with maximum leaf 3
    // the core count is there to be read, so the undivided result shows that the walk respects the
    // maximum.
    fake.set(4, 0, {c.leaf4Eax | 3u, 0, 0, 0});
    ScopedFakeCpu scope(fake);
    EXPECT_EQ(largestCacheSizeByDescriptors(c.perCore), c.size);
}

INSTANTIATE_TEST_SUITE_P(Leaf2, CacheDescriptorWalk, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the form of the table: pairs of descriptor and size code, sizes never rising, then a
// zero. Descriptors must not be zero themselves, or they could not be told from that end mark.
TEST(CacheDescriptorSizes, FortyThreePairsByDecreasingSizeThenZero) {
    int64_t previous = INT64_MAX;
    for (int i = 0; i < kCacheDescriptorSizeCount; ++i) {
        const uint8_t code = cacheDescriptorSizes[2 * i + 1];
        EXPECT_NE(cacheDescriptorSizes[2 * i], 0) << i;
        // The high four bits are a factor and the low four a shift beyond 18: code 0x32 gives 3 <<
        // (2 + 18) = 3145728 bytes, or 3 MiB.
        const int64_t size = int64_t(code >> 4) << ((code & 15) + 18);
        EXPECT_LE(size, previous) << i;
        EXPECT_GE(size, 524288) << i;
        previous = size;
    }
    EXPECT_EQ(cacheDescriptorSizes[2 * kCacheDescriptorSizeCount], 0);
}

// Scaling: the level-3 and level-4 wrappers and the shared core.
struct ScaleMember {
    const char* name;
    int level;
    int32_t (*scale)(double, double*, int32_t);
};

class ScaleInPlace : public ::testing::TestWithParam<ScaleMember> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
};

// Copies the bit pattern unchanged, which allows a NaN with a chosen payload.
double bitsToDouble(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

TEST_P(ScaleInPlace, SpecialFactorsAndStatuses) {
    // Values that a needless multiplication or a careless shortcut could alter: a NaN with a
    // payload, negative zero, infinity, an ordinary negative number and a subnormal.
    const double specials[] = {bitsToDouble(0x7FF8000000000123ull), -0.0, INFINITY, -3.5, 1e-310};
    std::vector<double> data(specials, specials + 5);
    EXPECT_EQ(GetParam().scale(1.0, data.data(), 5), kFftOk);
    // Compared as bytes, since a NaN is not equal to itself and -0.0 equals 0.0.
    EXPECT_EQ(std::memcmp(data.data(), specials, sizeof specials), 0) << "factor 1.0 keeps every bit";

    // Zero of either sign must store +0.0 instead of multiplying: infinity * 0.0 would give NaN
    // and -3.5 * 0.0 would give -0.0.
    for (double zero : {0.0, -0.0}) {
        data.assign(specials, specials + 5);
        EXPECT_EQ(GetParam().scale(zero, data.data(), 5), kFftOk);
        for (double v : data) {
            EXPECT_EQ(v, 0.0);
            EXPECT_FALSE(std::signbit(v));
        }
    }
    data.assign(specials, specials + 5);
    // NaN equals neither 1.0 nor 0.0, so it must take the ordinary multiplying path and turn each
    // element into NaN.
    EXPECT_EQ(GetParam().scale(NAN, data.data(), 5), kFftOk);
    for (double v : data)
        EXPECT_TRUE(std::isnan(v));

    EXPECT_EQ(GetParam().scale(2.0, nullptr, 0), kFftNullPointer);
    data.assign(specials, specials + 5);
    EXPECT_EQ(GetParam().scale(2.0, data.data(), 0), kFftBadLength);
    // The count is checked before the shortcut for factor zero, so a bad count is refused and the
    // data stays as it was.
    EXPECT_EQ(GetParam().scale(0.0, data.data(), -1), kFftBadLength);
    EXPECT_EQ(std::memcmp(data.data(), specials, sizeof specials), 0);
}

TEST_P(ScaleInPlace, ProductsAtEveryAlignmentAndLength) {
    Block block(8 * 131200 + 256);
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> value(-1e3, 1e3);
    const double factor = 0.7316;
    for (size_t off : {0, 4, 8, 12, 16, 24, 3}) {
        // The short counts leave different remainders for a vector loop; 131080 doubles are
        // 1048640 bytes, just over 1 MiB.
        for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 16, 17, 40, 131080}) {
            // Offsets 4 and 12 are left out for the long count only; offset 3 still runs it
            // misaligned.
            if (n > 100 && off % 8 == 4)
                continue;
            uint8_t* p = block.data() + 64 + off;
            std::vector<double> before(size_t(n) + 0);
            for (auto& v : before)
                v = value(rng);
            // The canaries go in first, over the whole stretch, and the values are then laid into
            // the middle; the other order would wipe the input.
            std::memset(block.data(), kCanary, 64 + off + 8 * size_t(n) + 64);
            std::memcpy(p, before.data(), 8 * size_t(n));
            ASSERT_EQ(GetParam().scale(factor, reinterpret_cast<double*>(p), n), kFftOk);
            for (int32_t i = 0; i < n; ++i) {
                double got;
                std::memcpy(&got, p + 8 * size_t(i), 8);
                // One double multiplication per element is the reference, and the result must
                // match it bit for bit, without any tolerance.
                const double want = before[size_t(i)] * factor;
                ASSERT_EQ(std::memcmp(&got, &want, 8), 0) << "off=" << off << " n=" << n << " element " << i;
            }
            ASSERT_EQ(firstNot(block.data(), 0, 64 + off, kCanary), -1);
            ASSERT_EQ(firstNot(block.data(), 64 + off + 8 * size_t(n), 128 + off + 8 * size_t(n), kCanary), -1);
        }
    }
}

// Puts the wrappers' contract around the bare core so that it can run in the same tests. The order
// matters: null, then count, then the shortcuts for 1.0 and zero, so the core only sees a valid
// range and a factor that needs multiplying.
int32_t scaleThroughCore(double factor, double* data, int32_t n) {
    if (data == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    if (factor == 1.0)
        return kFftOk;
    // True for -0.0 as well, so both zeros are cleared to +0.0, and the status of the clearing
    // call is passed on.
    if (factor == 0.0)
        return l0::zeroDoubles(data, n);
    l0::scaleDoublesCore(factor, data, n);
    return kFftOk;
}

INSTANTIATE_TEST_SUITE_P(Members, ScaleInPlace,
                         ::testing::Values(ScaleMember{"Movbe", 3, &l3::realDftScaleInPlace_movbe},
                                           ScaleMember{"Sse41", 4, &l4::realDftScaleInPlace_sse41},
                                           ScaleMember{"CoreLevels0To4", 0, &scaleThroughCore}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vector_memory_test
