// Bit-reverse permutations of 4- and 8-byte elements at every level the
// processor runs, checked element by element against position rev(i) holding
// element i, with a bit-by-bit reversal written here. Data are raw bit
// patterns (signalling NaNs among them) placed at 16-byte boundaries, at
// 4 mod 8 and at 8 mod 16, between canary bytes; tables are handed over in
// allocations of exactly their readable size (none where no entry may be
// read), so a read past them trips the address sanitizer.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/BitReverse/BitReverseElements.h"
#include "FFT/Vector/CpuDispatch.h"
#include "GuardedBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace bit_reverse_elements_test {
using namespace brm::fft;
using brm::fft::test::GuardedBytes;

namespace {

template <class T>
using InPlaceFn = void (*)(T*, int64_t, const int32_t*);
template <class T>
using CopyFn = void (*)(const T*, T*, int64_t, const int32_t*);

struct ElementMembers {
    int level;
    const char* name;
    InPlaceFn<uint32_t> swapPairs32;
    InPlaceFn<float> swapPairsFloat;
    InPlaceFn<uint64_t> swapPairs64;
    InPlaceFn<float> swapPairsComplexFloat;
    InPlaceFn<double> swapPairsDouble;
    CopyFn<uint32_t> copyPairs32;
    CopyFn<uint64_t> copyPairs64;
    InPlaceFn<float> inPlaceFloat;
    CopyFn<float> copyFloat;
};

const ElementMembers kLevels[] = {
    {0, "Levels01", &l0::fftBitReverseSwapPairs32, &l0::fftBitReverseSwapPairsFloat, &l0::fftBitReverseSwapPairs64,
     &l0::fftBitReverseSwapPairsComplexFloat, &l0::fftBitReverseSwapPairsDouble, &l0::fftBitReverseCopyPairs32,
     &l0::fftBitReverseCopyPairs64, &l0::fftBitReverseInPlaceFloat, &l0::fftBitReverseCopyFloat},
    {2, "Ssse3", &l2::fftBitReverseSwapPairs32_ssse3, &l2::fftBitReverseSwapPairsFloat_ssse3,
     &l2::fftBitReverseSwapPairs64_ssse3, &l2::fftBitReverseSwapPairsComplexFloat_ssse3,
     &l2::fftBitReverseSwapPairsDouble_ssse3, &l2::fftBitReverseCopyPairs32_ssse3, &l2::fftBitReverseCopyPairs64_ssse3,
     &l2::fftBitReverseInPlaceFloat_ssse3, &l2::fftBitReverseCopyFloat_ssse3},
    {3, "Movbe", &l3::fftBitReverseSwapPairs32_movbe, &l3::fftBitReverseSwapPairsFloat_movbe,
     &l3::fftBitReverseSwapPairs64_movbe, &l3::fftBitReverseSwapPairsComplexFloat_movbe,
     &l3::fftBitReverseSwapPairsDouble_movbe, &l3::fftBitReverseCopyPairs32_movbe, &l3::fftBitReverseCopyPairs64_movbe,
     &l3::fftBitReverseInPlaceFloat_movbe, &l3::fftBitReverseCopyFloat_movbe},
    {4, "Sse41", &l4::fftBitReverseSwapPairs32_sse41, &l4::fftBitReverseSwapPairsFloat_sse41,
     &l4::fftBitReverseSwapPairs64_sse41, &l4::fftBitReverseSwapPairsComplexFloat_sse41,
     &l4::fftBitReverseSwapPairsDouble_sse41, &l4::fftBitReverseCopyPairs32_sse41, &l4::fftBitReverseCopyPairs64_sse41,
     &l4::fftBitReverseInPlaceFloat_sse41, &l4::fftBitReverseCopyFloat_sse41},
    {5, "Avx", &l5::fftBitReverseSwapPairs32_avx, &l5::fftBitReverseSwapPairsFloat_avx,
     &l5::fftBitReverseSwapPairs64_avx, &l5::fftBitReverseSwapPairsComplexFloat_avx,
     &l5::fftBitReverseSwapPairsDouble_avx, &l5::fftBitReverseCopyPairs32_avx, &l5::fftBitReverseCopyPairs64_avx,
     &l5::fftBitReverseInPlaceFloat_avx, &l5::fftBitReverseCopyFloat_avx},
};

void PrintTo(const ElementMembers& members, std::ostream* os) { *os << members.name; }

/// Under an isa run (qemu, marked by BRM_FFT_EXPECT_LEVEL) orders stop at 16.
bool underEmulation() { return std::getenv("BRM_FFT_EXPECT_LEVEL") != nullptr; }

/// One kind of a level, over raw bytes: width bytes per element.
struct InPlaceKind {
    const char* name;
    int width;
    std::function<void(unsigned char*, int64_t, const int32_t*)> run;
};
struct CopyKind {
    const char* name;
    int width;
    std::function<void(const unsigned char*, unsigned char*, int64_t, const int32_t*)> run;
};

template <class T>
InPlaceKind inPlace(const char* name, int width, InPlaceFn<T> fn) {
    return {name, width, [fn](unsigned char* p, int64_t n, const int32_t* t) { fn(reinterpret_cast<T*>(p), n, t); }};
}
template <class T>
CopyKind byCopy(const char* name, int width, CopyFn<T> fn) {
    return {name, width, [fn](const unsigned char* s, unsigned char* d, int64_t n, const int32_t* t) {
                fn(reinterpret_cast<const T*>(s), reinterpret_cast<T*>(d), n, t);
            }};
}

/// The bits of element e: distinct values (an odd multiplier is a bijection),
/// every fourth a signalling NaN of the element's width with a payload.
uint64_t elementBits(uint64_t seed, uint64_t e, int width) {
    if (width == 4) {
        if (e % 4 == 1)
            return 0x7F800000u | (((e >> 2) & 0x1FFFFFu) + 1);
        return uint32_t((e + seed) * 0x9E3779B1u);
    }
    if (e % 4 == 1)
        return 0x7FF0000000000000ull | (((e >> 2) & 0x3FFFFFFFFFFFFull) + 1);
    return (e + seed) * 0x9E3779B97F4A7C15ull;
}

void fillElements(unsigned char* p, int64_t n, int width, uint64_t seed) {
    for (int64_t e = 0; e < n; ++e) {
        const uint64_t bits = elementBits(seed, uint64_t(e), width);
        std::memcpy(p + e * width, &bits, size_t(width)); // little-endian: the low bytes
    }
}

uint64_t elementAt(const unsigned char* p, int64_t i, int width) {
    uint64_t bits = 0;
    std::memcpy(&bits, p + i * width, size_t(width));
    return bits;
}

/// rev_k(i) for every i, one bit at a time; kept per k.
const std::vector<uint32_t>& reversal(int k) {
    static std::vector<std::vector<uint32_t>> byOrder(32);
    std::vector<uint32_t>& rev = byOrder[size_t(k)];
    if (rev.empty()) {
        rev.resize(size_t(1) << k);
        for (uint32_t i = 0; i < rev.size(); ++i) {
            uint32_t r = 0;
            for (int b = 0; b < k; ++b)
                r |= ((i >> b) & 1u) << (k - 1 - b);
            rev[i] = r;
        }
    }
    return rev;
}

/// First position t that does not hold element rev(t) (or, with `reversed`
/// false, element t), or -1.
int64_t firstWrong(const unsigned char* p, int k, int width, uint64_t seed, bool reversed) {
    const std::vector<uint32_t>& rev = reversal(k);
    for (int64_t t = 0; t < int64_t(rev.size()); ++t)
        if (elementAt(p, t, width) != elementBits(seed, reversed ? rev[size_t(t)] : uint64_t(t), width))
            return t;
    return -1;
}

/// The pair table for 2^k points in an allocation of exactly its size; empty
/// (the routines get null) for k below 2.
std::vector<int32_t> pairTableFor(int k) {
    if (k < 2)
        return {};
    std::vector<int32_t> full((size_t(1) << (k - 2)) + 16);
    buildBitReversePairs(k, full.data());
    return std::vector<int32_t>(full.begin(), full.begin() + (ptrdiff_t(1) << (k - 2)) + 1);
}

/// The readable part (entries 0 to n/16 - 1) of the index table of order k;
/// empty for n = 8, which reads no table.
std::vector<int32_t> indexTableFor(int k) {
    if (k < 4)
        return {};
    std::vector<int32_t> full((size_t(1) << (k - 2)) + 16);
    buildBitReverseIndex(k, full.data());
    return std::vector<int32_t>(full.begin(), full.begin() + (ptrdiff_t(1) << (k - 4)));
}

const int32_t* tableOrNull(const std::vector<int32_t>& t) { return t.empty() ? nullptr : t.data(); }

/// Byte offsets from a 16-byte boundary: aligned, 4 mod 8, 8 mod 16.
const size_t kOffsets[] = {0, 4, 8};

class BitReverseElements : public ::testing::TestWithParam<ElementMembers> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "processor lacks level " << GetParam().level;
    }

    std::vector<InPlaceKind> pairKindsInPlace() const {
        const ElementMembers& m = GetParam();
        return {inPlace("SwapPairs32", 4, m.swapPairs32), inPlace("SwapPairsFloat", 4, m.swapPairsFloat),
                inPlace("SwapPairs64", 8, m.swapPairs64), inPlace("SwapPairsComplexFloat", 8, m.swapPairsComplexFloat),
                inPlace("SwapPairsDouble", 8, m.swapPairsDouble)};
    }
    std::vector<CopyKind> pairKindsByCopy() const {
        const ElementMembers& m = GetParam();
        return {byCopy("CopyPairs32", 4, m.copyPairs32), byCopy("CopyPairs64", 8, m.copyPairs64)};
    }

    /// One application reverses, a second restores; the canaries stay.
    void checkInPlace(const InPlaceKind& kind, int k, size_t offset, const std::vector<int32_t>& table) {
        SCOPED_TRACE(::testing::Message() << kind.name << " k " << k << " offset " << offset);
        const int64_t n = int64_t(1) << k;
        const uint64_t seed = uint64_t(k) << 32;
        GuardedBytes data(size_t(n) * size_t(kind.width), offset);
        fillElements(data.bytes(), n, kind.width, seed);
        kind.run(data.bytes(), n, tableOrNull(table));
        EXPECT_EQ(firstWrong(data.bytes(), k, kind.width, seed, true), -1);
        kind.run(data.bytes(), n, tableOrNull(table));
        EXPECT_EQ(firstWrong(data.bytes(), k, kind.width, seed, false), -1) << "after the second pass";
        EXPECT_TRUE(data.guardsIntact());
    }

    /// Destination reversed, source unchanged, canaries of both kept.
    void checkCopy(const CopyKind& kind, int k, size_t offS, size_t offD, const std::vector<int32_t>& table) {
        SCOPED_TRACE(::testing::Message() << kind.name << " k " << k << " offsets " << offS << "/" << offD);
        const int64_t n = int64_t(1) << k;
        const uint64_t seed = (uint64_t(k) << 32) + 5;
        GuardedBytes src(size_t(n) * size_t(kind.width), offS), dst(size_t(n) * size_t(kind.width), offD);
        fillElements(src.bytes(), n, kind.width, seed);
        kind.run(src.bytes(), dst.bytes(), n, tableOrNull(table));
        EXPECT_EQ(firstWrong(dst.bytes(), k, kind.width, seed, true), -1);
        EXPECT_EQ(firstWrong(src.bytes(), k, kind.width, seed, false), -1) << "source changed";
        EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact());
    }
};

} // namespace

// The pair kinds have no size-dependent path: every alignment up to 4096
// elements, then one larger size.
TEST_P(BitReverseElements, PairKindsInPlaceFromOneElementUp) {
    for (int k = 0; k <= 12; ++k) {
        const std::vector<int32_t> table = pairTableFor(k);
        for (const InPlaceKind& kind : pairKindsInPlace())
            for (size_t offset : kOffsets)
                checkInPlace(kind, k, offset, table);
        if (HasFailure())
            return;
    }
    for (const InPlaceKind& kind : pairKindsInPlace())
        checkInPlace(kind, 16, 4, pairTableFor(16));
}

TEST_P(BitReverseElements, PairKindsByCopyFromOneElementUp) {
    for (int k = 0; k <= 12; ++k) {
        // Below 8 elements the copies read no table.
        const std::vector<int32_t> table = k < 3 ? std::vector<int32_t>{} : pairTableFor(k);
        for (const CopyKind& kind : pairKindsByCopy())
            for (size_t offS : kOffsets)
                for (size_t offD : kOffsets)
                    checkCopy(kind, k, offS, offD, table);
        if (HasFailure())
            return;
    }
    for (const CopyKind& kind : pairKindsByCopy())
        checkCopy(kind, 16, 8, 4, pairTableFor(16));
}

TEST_P(BitReverseElements, FloatsByTheIndexTable) {
    const ElementMembers& m = GetParam();
    const InPlaceKind inPlaceFloat = inPlace("InPlaceFloat", 4, m.inPlaceFloat);
    const CopyKind copyFloat = byCopy("CopyFloat", 4, m.copyFloat);
    for (int k = 3; k <= 16; ++k) {
        const std::vector<int32_t> table = indexTableFor(k);
        for (size_t offset : kOffsets)
            checkInPlace(inPlaceFloat, k, offset, table);
        for (size_t offS : kOffsets)
            for (size_t offD : kOffsets)
                if (k <= 12 || offS == offD)
                    checkCopy(copyFloat, k, offS, offD, table);
        if (HasFailure())
            return;
    }
}

// 131072 floats are copied reading the source in sequence, 262144 writing the
// destination in sequence; both give the definition. Cheap enough for the
// isa runs too.
TEST_P(BitReverseElements, FloatCopyOnBothSidesOfItsOrderSwitch) {
    const CopyKind copyFloat = byCopy("CopyFloat", 4, GetParam().copyFloat);
    for (int k : {17, 18}) {
        const std::vector<int32_t> table = indexTableFor(k);
        checkCopy(copyFloat, k, 0, 0, table);
        checkCopy(copyFloat, k, 4, 8, table);
    }
    if (!underEmulation()) {
        const InPlaceKind inPlaceFloat = inPlace("InPlaceFloat", 4, GetParam().inPlaceFloat);
        checkInPlace(inPlaceFloat, 18, 0, indexTableFor(18));
        checkInPlace(inPlaceFloat, 18, 4, indexTableFor(18));
    }
}

// The smallest cases spelled out: 4 elements exchange 1 and 2 (pair table
// 0, 0); 8 elements exchange 1 and 4, 3 and 6 (pair table 0, 4, 0; the index
// kinds read none), the copies giving 0, 4, 2, 6, 1, 5, 3, 7; 16 floats by the
// index table are group 0 transposed in the order 0, 2, 1, 3.
TEST_P(BitReverseElements, SmallestSizesSpelledOut) {
    const ElementMembers& m = GetParam();
    const int32_t table4[] = {0, 0};
    const int32_t table8[] = {0, 4, 0};
    const int32_t index16[] = {0};
    {
        uint32_t d[4] = {10, 11, 12, 13};
        m.swapPairs32(d, 4, table4);
        EXPECT_EQ(std::vector<uint32_t>(d, d + 4), (std::vector<uint32_t>{10, 12, 11, 13}));
        uint64_t e[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        m.swapPairs64(e, 8, table8);
        EXPECT_EQ(std::vector<uint64_t>(e, e + 8), (std::vector<uint64_t>{0, 4, 2, 6, 1, 5, 3, 7}));
        uint32_t s[8] = {0, 1, 2, 3, 4, 5, 6, 7}, c[8] = {};
        m.copyPairs32(s, c, 8, table8);
        EXPECT_EQ(std::vector<uint32_t>(c, c + 8), (std::vector<uint32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    }
    {
        float d[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        m.inPlaceFloat(d, 8, nullptr);
        EXPECT_EQ(std::vector<float>(d, d + 8), (std::vector<float>{0, 4, 2, 6, 1, 5, 3, 7}));
        float s[8] = {0, 1, 2, 3, 4, 5, 6, 7}, c[8] = {};
        m.copyFloat(s, c, 8, nullptr);
        EXPECT_EQ(std::vector<float>(c, c + 8), (std::vector<float>{0, 4, 2, 6, 1, 5, 3, 7}));
    }
    {
        alignas(16) float d[16];
        for (int i = 0; i < 16; ++i)
            d[i] = float(i);
        m.inPlaceFloat(d, 16, index16);
        const std::vector<float> want = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        EXPECT_EQ(std::vector<float>(d, d + 16), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, BitReverseElements, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<ElementMembers>& info) {
                             return std::string(info.param.name);
                         });
} // namespace bit_reverse_elements_test
