// Seeded random mutations of valid data sets, loaded through positioned and
// unsized streams (under ASan in the test build): every load either fails
// with an error list or succeeds with a set that saves and loads back to the
// same bytes; nothing reads outside its bytes or allocates for counts the
// bytes cannot hold.
#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"

#include "../ParamTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace brm::c_audio_param_fuzz_test {
namespace {

using test::Bytes;
using test::loadLines;
using test::loadLinesUnsized;
using test::savedBytes;
using test::takeLines;

// Damages a copy of `image` in one to three places: random bytes, a 32-bit
// field set to a boundary value, a cut, an insertion or a removal.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : m_rng(seed) {}

    std::vector<uint8_t> mutate(const std::vector<uint8_t>& image) {
        std::vector<uint8_t> v = image;
        const int rounds = 1 + int(m_rng() % 3);
        for (int r = 0; r < rounds; ++r)
            mutateOnce(v);
        return v;
    }

private:
    size_t pick(size_t n) { return n ? size_t(m_rng() % n) : 0; }

    void mutateOnce(std::vector<uint8_t>& v) {
        static const uint32_t kBoundaries[] = {0, 1, 2, 3, 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00010000, 61441};
        switch (m_rng() % 5) {
        case 0:
            if (!v.empty())
                v[pick(v.size())] = uint8_t(m_rng());
            break;
        case 1:
            if (v.size() >= 4) {
                const uint32_t value = kBoundaries[pick(std::size(kBoundaries))];
                const size_t at = pick(v.size() - 3);
                for (int i = 0; i < 4; ++i)
                    v[at + i] = uint8_t(value >> (8 * i));
            }
            break;
        case 2:
            v.resize(pick(v.size() + 1));
            break;
        case 3: {
            const size_t at = pick(v.size() + 1);
            const size_t n = 1 + pick(8);
            for (size_t i = 0; i < n; ++i)
                v.insert(v.begin() + std::ptrdiff_t(at), uint8_t(m_rng()));
            break;
        }
        default:
            if (!v.empty()) {
                const size_t at = pick(v.size());
                const size_t n = 1 + pick(std::min<size_t>(8, v.size() - at));
                v.erase(v.begin() + std::ptrdiff_t(at), v.begin() + std::ptrdiff_t(std::min(v.size(), at + n)));
            }
            break;
        }
    }

    std::mt19937 m_rng;
};

// Loads every mutation of every image through both stream kinds; `check`
// runs on each successful load.
template <class T, class Check>
void fuzz(const std::vector<std::vector<uint8_t>>& images, uint32_t seed, int rounds, Check check) {
    Mutator mutator(seed);
    int succeeded = 0;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<uint8_t>& image = images[size_t(round) % images.size()];
        const std::vector<uint8_t> damaged = mutator.mutate(image);
        T object;
        const std::vector<std::string> lines =
            (round & 1) ? loadLinesUnsized(object, damaged) : loadLines(object, damaged);
        if (lines.empty()) {
            ++succeeded;
            check(object);
        } else {
            ++failed;
            EXPECT_NE(lines.back().find("Sources/"), std::string::npos) << lines.back();
        }
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "seed " << seed << ", round " << round;
            return;
        }
    }
    // Both outcomes occur, so the mutations reach past the first fields.
    EXPECT_GT(succeeded, rounds / 50);
    EXPECT_GT(failed, rounds / 50);
}

TEST(CAudioParamFuzz, DataItemSetsLoadOrFailCleanly) {
    std::vector<uint8_t> forty(40, 0xA5);
    const std::vector<std::vector<uint8_t>> images = {
        Bytes().u32(0).b,
        Bytes().u32(2).u32(1).u32(1).str("Left").u32(2).u32(1).str("Right").b,
        Bytes().u32(3).u32(1).u32(2).u32(0).u32(4).u32(2).u32(3).raw({1, 2, 3}).u32(9).u32(2).u32(40).raw(forty).b,
        Bytes().u32(2).u32(5).u32(1).str("").u32(3).u32(2).u32(1).raw({7}).b,
    };
    for (uint32_t seed : {1u, 2u, 3u}) {
        fuzz<CAudioParamData>(images, seed, 4000, [](const CAudioParamData& set) {
            // Every id read is at most the last id, and the set is stable.
            for (auto it = set.items().begin(); !it.atEnd(); it.next())
                EXPECT_LE(it->key, set.lastId());
            const std::vector<uint8_t> saved = savedBytes(set);
            CAudioParamData again;
            ASSERT_TRUE(loadLines(again, saved).empty());
            EXPECT_EQ(savedBytes(again), saved);
        });
    }
}

class CAudioParamInfoFuzz : public test::ParamTree {
protected:
    // The saved data set of an information parsed like a definition.
    std::vector<uint8_t> image(int32_t elementSize, int32_t dataType, std::vector<const char*> names,
                               const char* minText, const char* maxText, const char* defText) {
        CAudioParamInfo info;
        info.setElementSize(elementSize);
        info.setDataType(dataType);
        for (const char* name : names)
            info.converterNames().add(name);
        EXPECT_TRUE(takeLines(info.parseConverterNames()).empty());
        EXPECT_TRUE(takeLines(info.convertMinMaxValues(minText, maxText)).empty());
        EXPECT_TRUE(takeLines(info.parseDefValues(defText)).empty());
        info.setVisualName("Visual");
        info.setParamName("name");
        info.setRevision(2);
        info.setSet(true);
        return savedBytes(info);
    }
};

TEST_F(CAudioParamInfoFuzz, InformationDataSetsLoadOrFailCleanly) {
    const char* const freqPath = "shared::audio.paramcvt.freq";
    const char* const gainPath = "shared::audio.paramcvt.gain";
    const std::vector<std::vector<uint8_t>> images = {
        image(2, 0, {freqPath, gainPath}, "20 -66", "20000 6", "20 -12,20000 -12;100 0"),
        image(1, 0, {gainPath}, "0", "1", "1;0.5;0.25"),
        image(1, 1, {freqPath}, "", "", "L,R,IN3;Side"),
        image(1, 2, {freqPath}, "", "", "a,b"),
        Bytes().u32(0).b,
    };
    for (uint32_t seed : {11u, 12u, 13u}) {
        fuzz<CAudioParamInfo>(images, seed, 3000, [](const CAudioParamInfo& info) {
            // A loaded information is complete and consistent.
            const int32_t size = info.elementSize();
            if (info.isSet()) {
                EXPECT_GE(size, 1);
                EXPECT_GE(info.dataType(), 0);
                EXPECT_LE(info.dataType(), 2);
                EXPECT_EQ(info.converterCount(), size);
                EXPECT_EQ(info.converterNames().count(), size);
                EXPECT_EQ(info.minValues().count(), size);
                EXPECT_EQ(info.maxValues().count(), size);
                for (int32_t g = 0; g < info.groupCount(); ++g) {
                    const CAudioParamInfo::Group& group = info.group(g);
                    EXPECT_EQ(group.count() % size, 0);
                    if (info.dataType() != kParamFloat) {
                        for (double value : group)
                            EXPECT_TRUE(info.data().contains(CAudioParamData::idOfValue(value)));
                    }
                }
            }
            const std::vector<uint8_t> saved = savedBytes(info);
            CAudioParamInfo again;
            ASSERT_TRUE(loadLines(again, saved).empty());
            EXPECT_EQ(savedBytes(again), saved);
        });
    }
}

} // namespace
} // namespace brm::c_audio_param_fuzz_test
