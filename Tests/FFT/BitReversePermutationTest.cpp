// Bit-reverse permutations of every processor level the processor runs,
// checked element by element against destination[rev(i)] = source[i] with a
// plain bit-by-bit reversal. Buffers carry canary words on both sides; tables
// are handed over in allocations of exactly the readable size, so a read past
// them trips the address sanitizer.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/Vector/CpuDispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace bit_reverse_permutation_test {
using namespace brm::fft;

namespace {

using InPlace16 = void (*)(double*, int64_t, const int32_t*);
using Copy16 = void (*)(const double*, double*, int64_t, const int32_t*);
using InPlaceCF = void (*)(float*, int64_t, const int32_t*);
using CopyCF = void (*)(const float*, float*, int64_t, const int32_t*);

struct LevelMembers {
    int level;
    const char* name;
    InPlace16 inPlace;
    Copy16 copy;
    InPlace16 swapPairs;
    InPlaceCF inPlaceComplexFloat;
    CopyCF copyComplexFloat;
    InPlace16 inPlaceDouble;
    Copy16 copyDouble;
};

const LevelMembers kLevels[] = {
    {0, "Levels01", &l0::fftBitReverseInPlace, &l0::fftBitReverseCopy, &l0::fftBitReverseSwapPairs,
     &l0::fftBitReverseInPlaceComplexFloat, &l0::fftBitReverseCopyComplexFloat, &l0::fftBitReverseInPlaceDouble,
     &l0::fftBitReverseCopyDouble},
    {2, "Ssse3", &l2::fftBitReverseInPlace_ssse3, &l2::fftBitReverseCopy_ssse3, &l2::fftBitReverseSwapPairs_ssse3,
     &l2::fftBitReverseInPlaceComplexFloat_ssse3, &l2::fftBitReverseCopyComplexFloat_ssse3,
     &l2::fftBitReverseInPlaceDouble_ssse3, &l2::fftBitReverseCopyDouble_ssse3},
    {3, "Movbe", &l3::fftBitReverseInPlaceIndexed_movbe, &l3::fftBitReverseCopyIndexed_movbe,
     &l3::fftBitReverseSwapPairs_movbe, &l3::fftBitReverseInPlaceComplexFloat_movbe,
     &l3::fftBitReverseCopyComplexFloat_movbe, &l3::fftBitReverseInPlaceDouble_movbe,
     &l3::fftBitReverseCopyDouble_movbe},
    {4, "Sse41", &l4::fftBitReverseInPlace_sse41, &l4::fftBitReverseCopy_sse41, &l4::fftBitReverseSwapPairs_sse41,
     &l4::fftBitReverseInPlaceComplexFloat_sse41, &l4::fftBitReverseCopyComplexFloat_sse41,
     &l4::fftBitReverseInPlaceDouble_sse41, &l4::fftBitReverseCopyDouble_sse41},
    {5, "Avx", &l5::fftBitReverseInPlace_avx, &l5::fftBitReverseCopy_avx, &l5::fftBitReverseSwapPairs_avx,
     &l5::fftBitReverseInPlaceComplexFloat_avx, &l5::fftBitReverseCopyComplexFloat_avx,
     &l5::fftBitReverseInPlaceDouble_avx, &l5::fftBitReverseCopyDouble_avx},
};

void PrintTo(const LevelMembers& members, std::ostream* os) { *os << members.name; }

/// Under an isa run (qemu posing as one processor model, which the run marks
/// by BRM_FFT_EXPECT_LEVEL) emulation is slow: orders stop at 16 there.
bool underEmulation() { return std::getenv("BRM_FFT_EXPECT_LEVEL") != nullptr; }

/// Word w of the test data: signalling-NaN doubles and float pairs with
/// payloads, and arbitrary bit patterns; words of one kind never repeat.
uint64_t pattern(uint64_t w) {
    uint64_t z = w + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    const uint64_t quarter = w >> 2;
    switch (w % 4) {
    case 0: // double signalling NaN, payload from the index (quiet bit clear)
        return 0x7FF0000000000000ull | ((quarter & 0x0003FFFFFFFFFFFFull) + 1);
    case 1: // float signalling NaN above arbitrary float bits
        return (0x7F800000ull | ((quarter & 0x1FFFFFull) + 1)) << 32 | (quarter & 0xFFFFFFFFull);
    default:
        return (z & 0xFFFFFFFF00000000ull) | (w & 0xFFFFFFFFull);
    }
}

constexpr uint64_t kCanary = 0xDEADBEEFCAFEF00Dull;
constexpr size_t kGuardWords = 4;

/// Test data: 32-byte-aligned allocation, canary words on both sides, the data
/// starting 8 bytes past a 16-byte boundary when misaligned.
class Buffer {
public:
    Buffer(size_t words, bool misaligned)
        : words_(words), lead_(kGuardWords + (misaligned ? 1 : 0)),
          total_((lead_ + words + kGuardWords + 3) & ~size_t(3)),
          storage_(static_cast<uint64_t*>(std::aligned_alloc(32, total_ * 8)), &std::free) {
        for (size_t i = 0; i < total_; ++i)
            storage_.get()[i] = kCanary;
    }
    uint64_t* words() { return storage_.get() + lead_; }
    double* doubles() { return reinterpret_cast<double*>(words()); }
    float* floats() { return reinterpret_cast<float*>(words()); }
    void fillPattern(uint64_t seed) {
        for (size_t i = 0; i < words_; ++i)
            words()[i] = pattern(seed + i);
    }
    bool canariesIntact() const {
        for (size_t i = 0; i < total_; ++i)
            if ((i < lead_ || i >= lead_ + words_) && storage_.get()[i] != kCanary)
                return false;
        return true;
    }

private:
    size_t words_, lead_, total_;
    std::unique_ptr<uint64_t, decltype(&std::free)> storage_;
};

/// rev_order(i) for every i, by the textbook recurrence rev(i) = rev(i / 2) / 2
/// with the low bit of i moved to the top.
std::vector<uint32_t> reversal(int order) {
    std::vector<uint32_t> rev(size_t(1) << order, 0);
    for (size_t i = 1; i < rev.size(); ++i)
        rev[i] = (rev[i >> 1] >> 1) | uint32_t((i & 1) << order >> 1);
    return rev;
}

/// First element e (of `width` words) with data[rev(e)] != pattern(seed + e),
/// or -1. Walks the data in order: the element at t must be rev(t).
int64_t firstMisplaced(const uint64_t* data, int order, int width, uint64_t seed) {
    const std::vector<uint32_t> rev = reversal(order);
    for (int64_t t = 0; t < int64_t(rev.size()); ++t) {
        const uint64_t e = rev[t];
        for (int w = 0; w < width; ++w)
            if (data[t * width + w] != pattern(seed + e * uint64_t(width) + uint64_t(w)))
                return int64_t(e);
    }
    return -1;
}

/// First word w with data[w] != pattern(seed + w), or -1.
int64_t firstChanged(const uint64_t* data, int64_t words, uint64_t seed) {
    for (int64_t w = 0; w < words; ++w)
        if (data[w] != pattern(seed + uint64_t(w)))
            return w;
    return -1;
}

/// The readable part of the index table of order m (entries 0 to n/16 - 1),
/// built by the library's writer and handed over in an allocation of exactly
/// that size. Empty for n = 8 (the routines must not read it).
std::vector<int32_t> indexTableFor(int order) {
    if (order < 4)
        return {};
    std::vector<int32_t> full((size_t(1) << (order - 2)) + 16);
    buildBitReverseIndex(order, full.data());
    const std::vector<uint32_t> rev = reversal(order - 4);
    for (size_t q = 0; q < rev.size(); ++q)
        if (full[q] != int32_t(8 * rev[q])) {
            ADD_FAILURE() << "index table entry " << q << " of order " << order;
            break;
        }
    return std::vector<int32_t>(full.begin(), full.begin() + (ptrdiff_t(1) << (order - 4)));
}

/// The pair table for 2^k points in an allocation of exactly its size.
std::vector<int32_t> pairTableFor(int k) {
    if (k < 2)
        return {};
    std::vector<int32_t> full((size_t(1) << (k - 2)) + 16);
    buildBitReversePairs(k, full.data());
    return std::vector<int32_t>(full.begin(), full.begin() + (ptrdiff_t(1) << (k - 2)) + 1);
}

const int32_t* tableOrNull(const std::vector<int32_t>& t) { return t.empty() ? nullptr : t.data(); }

/// Orders of the full sweep: n = 8, then 16 up to 2^18 (across the copy's
/// switch from source-sequential to destination-sequential order at 65536).
std::vector<int> sweepOrders() {
    std::vector<int> orders;
    for (int k = 3; k <= (underEmulation() ? 16 : 18); ++k)
        orders.push_back(k);
    return orders;
}

class BitReversePermutation : public ::testing::TestWithParam<LevelMembers> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "processor lacks level " << GetParam().level;
    }

    /// In place: one application gives the reversal, a second restores the
    /// input; canaries kept.
    template <class Fn, class Get>
    void checkInPlace(Fn fn, Get get, int width, int order, bool misaligned) {
        SCOPED_TRACE("order " + std::to_string(order) + (misaligned ? " misaligned" : " aligned"));
        const int64_t n = int64_t(1) << order;
        const std::vector<int32_t> table = indexTableFor(order);
        const uint64_t seed = uint64_t(order) << 40;
        Buffer data(size_t(n) * width, misaligned);
        data.fillPattern(seed);
        fn(get(data), n, tableOrNull(table));
        EXPECT_EQ(firstMisplaced(data.words(), order, width, seed), -1);
        fn(get(data), n, tableOrNull(table));
        EXPECT_EQ(firstChanged(data.words(), n * width, seed), -1) << "after the second pass";
        EXPECT_TRUE(data.canariesIntact());
    }

    /// By copy: destination reversed, source unchanged, canaries of both kept.
    template <class Fn, class Get>
    void checkCopy(Fn fn, Get get, int width, int order, bool srcMisaligned, bool dstMisaligned) {
        SCOPED_TRACE("order " + std::to_string(order) + (srcMisaligned ? " src misaligned" : "") +
                     (dstMisaligned ? " dst misaligned" : ""));
        const int64_t n = int64_t(1) << order;
        const std::vector<int32_t> table = indexTableFor(order);
        const uint64_t seed = (uint64_t(order) << 40) + 7;
        Buffer src(size_t(n) * width, srcMisaligned);
        Buffer dst(size_t(n) * width, dstMisaligned);
        src.fillPattern(seed);
        fn(get(src), get(dst), n, tableOrNull(table));
        EXPECT_EQ(firstMisplaced(dst.words(), order, width, seed), -1);
        EXPECT_EQ(firstChanged(src.words(), n * width, seed), -1) << "source changed";
        EXPECT_TRUE(src.canariesIntact());
        EXPECT_TRUE(dst.canariesIntact());
    }
};

auto asDoubles = [](Buffer& b) { return b.doubles(); };
auto asFloats = [](Buffer& b) { return b.floats(); };

} // namespace

TEST_P(BitReversePermutation, ComplexDoublesInPlaceAndByCopy) {
    const LevelMembers& m = GetParam();
    for (int order : sweepOrders()) {
        for (bool misaligned : {false, true}) {
            checkInPlace(m.inPlace, asDoubles, 2, order, misaligned);
            checkCopy(m.copy, asDoubles, 2, order, misaligned, misaligned);
        }
        // Only one of the two copy buffers aligned: the unaligned path.
        checkCopy(m.copy, asDoubles, 2, order, false, true);
        checkCopy(m.copy, asDoubles, 2, order, true, false);
    }
}

TEST_P(BitReversePermutation, ComplexFloatsInPlaceAndByCopy) {
    const LevelMembers& m = GetParam();
    for (int order : sweepOrders()) {
        for (bool misaligned : {false, true}) {
            checkInPlace(m.inPlaceComplexFloat, asFloats, 1, order, misaligned);
            checkCopy(m.copyComplexFloat, asFloats, 1, order, misaligned, misaligned);
        }
        checkCopy(m.copyComplexFloat, asFloats, 1, order, true, false);
    }
}

TEST_P(BitReversePermutation, DoublesInPlaceAndByCopy) {
    const LevelMembers& m = GetParam();
    for (int order : sweepOrders()) {
        for (bool misaligned : {false, true}) {
            checkInPlace(m.inPlaceDouble, asDoubles, 1, order, misaligned);
            checkCopy(m.copyDouble, asDoubles, 1, order, misaligned, misaligned);
        }
        checkCopy(m.copyDouble, asDoubles, 1, order, false, true);
    }
}

TEST_P(BitReversePermutation, LargeOrdersUpTo22) {
    if (underEmulation())
        GTEST_SKIP() << "too slow under emulation";
    const LevelMembers& m = GetParam();
    checkInPlace(m.inPlace, asDoubles, 2, 22, false);
    checkCopy(m.copy, asDoubles, 2, 22, false, false);
}

TEST_P(BitReversePermutation, EightElementsReadNoTable) {
    // n = 8 with a null table: in place exchanges 1 and 4, 3 and 6; the copy
    // takes source elements 0, 4, 2, 6, 1, 5, 3, 7.
    const LevelMembers& m = GetParam();
    double data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = i;
    m.inPlace(data, 8, nullptr);
    const double expected[16] = {0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(data[i], expected[i]) << i;
    double src[16], dst[16];
    for (int i = 0; i < 16; ++i)
        src[i] = i;
    m.copy(src, dst, 8, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dst[i], expected[i]) << i;
}

TEST_P(BitReversePermutation, SwapPairsReversesTheIdentity) {
    const LevelMembers& m = GetParam();
    for (int k = 0; k <= (underEmulation() ? 16 : 20); ++k) {
        SCOPED_TRACE("k " + std::to_string(k));
        const int64_t n = int64_t(1) << k;
        const std::vector<int32_t> table = pairTableFor(k);
        for (bool misaligned : {false, true}) {
            // The identity: point i holds (i, -i).
            Buffer data(size_t(2 * n), misaligned);
            for (int64_t i = 0; i < n; ++i) {
                data.doubles()[2 * i] = double(i);
                data.doubles()[2 * i + 1] = -double(i);
            }
            m.swapPairs(data.doubles(), n, tableOrNull(table));
            const std::vector<uint32_t> rev = reversal(k);
            for (int64_t p = 0; p < n; ++p) {
                const double want = double(rev[p]);
                if (data.doubles()[2 * p] != want || data.doubles()[2 * p + 1] != -want) {
                    ADD_FAILURE() << "point " << p << " holds " << data.doubles()[2 * p];
                    break;
                }
            }
            EXPECT_TRUE(data.canariesIntact());
            if (k > 16)
                continue;
            // Arbitrary bits and NaN payloads, and back again.
            const uint64_t seed = uint64_t(k) << 36;
            data.fillPattern(seed);
            m.swapPairs(data.doubles(), n, tableOrNull(table));
            EXPECT_EQ(firstMisplaced(data.words(), k, 2, seed), -1);
            m.swapPairs(data.doubles(), n, tableOrNull(table));
            EXPECT_EQ(firstChanged(data.words(), 2 * n, seed), -1) << "after the second pass";
            EXPECT_TRUE(data.canariesIntact());
        }
    }
}

TEST_P(BitReversePermutation, SwapPairsOfFourPointsExchangesOneAndTwo) {
    const LevelMembers& m = GetParam();
    const int32_t table[2] = {0, 0};
    double data[8] = {0, 10, 1, 11, 2, 12, 3, 13};
    m.swapPairs(data, 4, table);
    const double expected[8] = {0, 10, 2, 12, 1, 11, 3, 13};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(data[i], expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Levels, BitReversePermutation, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<LevelMembers>& info) {
                             return std::string(info.param.name);
                         });
} // namespace bit_reverse_permutation_test
