// The levels' vector split passes against the scalar rules they vectorise,
// bit for bit: every half-length of orders 4 to 20 (level 3 also the shortest
// ones), both table forms, the steps that end in an odd single bin, in place
// and out of place, on data on and off a vector boundary, with infinities,
// signed zeros and subnormals among the values.
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/RealDftSpec.h"
#include "FFT/RealDftSplit.h"

#include "RealDftDriverTestReference.h"

#include <gtest/gtest.h>

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace brm::fft::test::scalar_split {
// The scalar members, compiled here with the baseline flags: the reference.
#include "FFT/RealDftSplitAlgorithms.inl"
} // namespace brm::fft::test::scalar_split

namespace real_dft_split_vector_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

using ForwardSplit = void (*)(double*, int32_t, const double*);
using InverseSplit = void (*)(const double*, double*, int32_t, const double*);

struct VectorSplitLevel {
    int level;
    const char* name;
    ForwardSplit forward;
    InverseSplit inverse;
    bool perBin; // level 3's table layout and middle-bin rule
};

const VectorSplitLevel kVectorSplitLevels[] = {
    {0, "Levels01", &l0::realDftSplitForward, &l0::realDftSplitInverse, false},
    {2, "Ssse3", &l2::realDftSplitForward_ssse3, &l2::realDftSplitInverse_ssse3, false},
    {3, "Movbe", &l3::realDftSplitForward_movbe, &l3::realDftSplitInverse_movbe, true},
    {4, "Sse41", &l4::realDftSplitForward_sse41, &l4::realDftSplitInverse_sse41, false},
    {5, "Avx", &l5::realDftSplitForward_avx, &l5::realDftSplitInverse_avx, false},
};

void scalarForward(const VectorSplitLevel& lv, double* data, int32_t n, const double* table, int32_t from) {
    if (lv.perBin)
        scalar_split::splitForwardPerBin(data, n, table, from);
    else
        scalar_split::splitForwardGrouped(data, n, table, from);
}

void scalarInverse(const VectorSplitLevel& lv, const double* src, double* dst, int32_t n, const double* table,
                   int32_t from) {
    if (lv.perBin)
        scalar_split::splitInversePerBin(src, dst, n, table, from);
    else
        scalar_split::splitInverseGrouped(src, dst, n, table, from);
}

/// Random values in [-1, 1) with some infinities, signed zeros and
/// subnormals spread through them (no NaN inputs: a NaN's payload may follow
/// either operand of a commutative operation).
std::vector<double> valuesWithSpecials(size_t count, uint32_t seed) {
    std::vector<double> v = randomDoubles(count, seed);
    const double specials[] = {std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               -0.0,
                               0.0,
                               4.9e-324,
                               -2.2e-310};
    for (size_t i = 5, s = 0; i < count; i += 37, ++s)
        v[i] = specials[s % 6];
    return v;
}

/// A table long enough for the first form (n doubles) and the two-level one,
/// and the input, shared by the levels.
struct SplitData {
    std::vector<double> table, input;
};

const SplitData& splitDataOf(int32_t n) {
    static std::map<int32_t, SplitData> cache;
    SplitData& d = cache[n];
    if (d.input.empty()) {
        d.table = randomDoubles(size_t(n) + 1024 + size_t(n) / 512 + 8, uint32_t(n) + 7);
        d.input = valuesWithSpecials(size_t(2 * n), uint32_t(n));
    }
    return d;
}

class RealDftSplitVector : public ::testing::TestWithParam<VectorSplitLevel> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
};

TEST_P(RealDftSplitVector, EqualsTheScalarRulesBitForBitAtEveryOrder) {
    const VectorSplitLevel& lv = GetParam();
    const int32_t from = kRealDftLevelParams[lv.level].twoLevelSplitFromN / 2;
    std::vector<int32_t> ns;
    if (lv.perBin)
        ns = {1, 2, 4}; // level 3 also serves these (orders 1 to 3)
    for (int order = 4; order <= 20; ++order)
        ns.push_back(int32_t(1) << (order - 1));
    // Buffers of the longest case, reused: two guard doubles past either end.
    const size_t longest = size_t(2 * ns.back()) + 4;
    std::vector<double> expected(longest), actual(longest), src(longest);
    for (int32_t n : ns) {
        SCOPED_TRACE(n);
        const SplitData& d = splitDataOf(n);
        const double* table = d.table.data();
        const size_t count = size_t(2 * n) + 4;
        for (size_t offset : {1, 2}) { // off and on a 16-byte boundary
            SCOPED_TRACE(offset);
            auto fill = [&](std::vector<double>& v, double guard) {
                std::fill(v.begin(), v.begin() + ptrdiff_t(count), guard);
                std::memcpy(v.data() + offset, d.input.data(), d.input.size() * 8);
            };
            fill(expected, 0.0);
            fill(actual, 0.0);
            scalarForward(lv, expected.data() + offset, n, table, from);
            lv.forward(actual.data() + offset, n, table);
            ASSERT_TRUE(sameBits(actual.data(), expected.data(), count)) << "forward";

            // Out of place (the destination starts as other values) and in place.
            fill(src, 0.0);
            std::fill(expected.begin(), expected.begin() + ptrdiff_t(count), 3.0);
            std::fill(actual.begin(), actual.begin() + ptrdiff_t(count), 3.0);
            scalarInverse(lv, src.data() + offset, expected.data() + offset, n, table, from);
            lv.inverse(src.data() + offset, actual.data() + offset, n, table);
            ASSERT_TRUE(sameBits(actual.data(), expected.data(), count)) << "inverse";
            fill(expected, 0.0);
            fill(actual, 0.0);
            scalarInverse(lv, expected.data() + offset, expected.data() + offset, n, table, from);
            lv.inverse(actual.data() + offset, actual.data() + offset, n, table);
            ASSERT_TRUE(sameBits(actual.data(), expected.data(), count)) << "inverse in place";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RealDftSplitVector, ::testing::ValuesIn(kVectorSplitLevels),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace real_dft_split_vector_test
