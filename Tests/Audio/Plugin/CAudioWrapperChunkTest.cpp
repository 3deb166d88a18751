// The host state chunk: its layout checked byte by byte with zlib itself,
// round trips through a parameter registry, and damaged chunks that must
// change nothing.
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Plugin/CAudioWrapperChunk.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Text/CDebugLog.h"
#include "../ParamValueTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <limits>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace brm::c_audio_wrapper_chunk_test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Attributes = std::map<std::string, std::string>;
using Bytes = std::vector<uint8_t>;

// Adds nothing to its base. SetUp registers it under a tag of its own, and the tests cast the
// "interface-base" object back to it to reach setCollector and getHistory.
class ChunkUndo : public CAudioParamUndo {};

// Gives NaN when there is no stored value. NaN compares unequal to every number, so a missing
// value fails an EXPECT_EQ instead of passing as some default.
double first(CAudioParam* p) {
    const double* v = p->storage().elementValues(0, 0);
    return v ? v[0] : std::nan("");
}

// Joins four bytes with the lowest first, whatever the byte order of the machine: 4, 0, 0, 0 gives
// 4. There is no bounds check, so the caller must know that at + 3 lies inside the data.
uint32_t u32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class CAudioWrapperChunkTest : public test::CollectorTree {
protected:
    CAudioParamRegistry* registry = nullptr;
    fs::path dataRoot;
    // One entry per variable, in the order TearDown lists them. An empty optional means the
    // variable was not set, which is not the same as set to an empty string.
    std::vector<std::optional<std::string>> savedEnv;

    void SetUp() override {
        CollectorTree::SetUp();
        registerTag("chunk-test:param-def", &createObjectOf<CAudioParamDef>);
        registerTag("chunk-test:registry", &createObjectOf<CAudioParamRegistry>);
        registerTag("chunk-test:undo", &createObjectOf<ChunkUndo>);
        for (const char* v : {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR"}) {
            const char* value = std::getenv(v);
            savedEnv.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal. The environment was saved before this point, so TearDown
        // finds both entries even if the call fails.
        char tmpl[] = "/tmp/brm-chunk-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dataRoot = tmpl;
        setenv("BRM_USER_DATA_DIR", (dataRoot / "user").c_str(), 1);
        setenv("BRM_COMMON_DATA_DIR", (dataRoot / "common").c_str(), 1);
        // An instance left from earlier would have been made under the old variables. Dropping
        // both here means that any created from now on starts with the temporary directories in
        // place.
        CLocalData::destroyInstance();
        CGlobalData::destroyInstance();

        CObject* modMain = add(shared->findChild("audio"), "modMain", "test:param-plain");
        define(modMain, "gain", {{"is-storable", "true"}});
        define(modMain, "preset-name",
               {{"data-type", "string"}, {"min-values", ""}, {"max-values", ""}, {"def-values", "Init"}});
        auto* undo = static_cast<ChunkUndo*>(add(root, "interface-base", "chunk-test:undo"));
        undo->setCollector(collector);

        registry = static_cast<CAudioParamRegistry*>(add(root, "param-registry", "chunk-test:registry"));
        // The definitions hang under the "audio" node while the tests name parameters from
        // "plugin"; the def-name-remap value pairs the two roots.
        const Attributes attributes = {{"hierarchy", "plugin.modMain"},
                                       {"id", "MORV"},
                                       {"is-master", "true"},
                                       {"preset-naming", "Master preset"},
                                       {"def-name-remap", "plugin=audio"},
                                       {"param-collector", "^param-collector"},
                                       {"param-undo", "^interface-base"},
                                       {"preset-name-param", "plugin.modMain.preset-name"}};
        // The map hands the attributes over in key order, not in the order written above. All of
        // them are set before init runs.
        for (const auto& [k, v] : attributes)
            ASSERT_EQ(test::takeLines(registry->setAttr(k.c_str(), v.c_str(), false)), Lines{});
        ASSERT_EQ(test::takeLines(registry->init()), Lines{});
        ASSERT_EQ(test::takeLines(registry->initChilds()), Lines{});
        collector->acquireParam("plugin.modMain.gain");
        collector->bindAll();
    }

    // The instances go before the variables are put back, so nothing made for the temporary
    // directories outlives this test. The directory itself is removed last.
    void TearDown() override {
        CollectorTree::TearDown();
        CLocalData::destroyInstance();
        CGlobalData::destroyInstance();
        const char* vars[] = {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR"};
        for (size_t i = 0; i < 2; ++i) {
            if (savedEnv[i])
                setenv(vars[i], savedEnv[i]->c_str(), 1);
            else
                unsetenv(vars[i]);
        }
        // The error code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(dataRoot, ignored);
    }

    // Lays the changes over a default set, replacing or adding keys: "gain" keeps the range -100
    // to 100 and gains is-storable, while "preset-name" swaps type, limits and default but keeps
    // element-size 1. A failed ASSERT here leaves this helper alone; SetUp carries on, and gtest
    // then skips the test body.
    void define(CObject* parent, const char* name, const Attributes& changes) {
        Attributes a = {{"element-size", "1"},  {"data-type", ""},     {"converter", "shared::audio.paramcvt.gain"},
                        {"min-values", "-100"}, {"max-values", "100"}, {"def-values", "0"}};
        for (const auto& [k, v] : changes)
            a[k] = v;
        CObject* def = add(parent, name, "chunk-test:param-def");
        for (const auto& [k, v] : a)
            ASSERT_EQ(test::takeLines(def->setAttr(k.c_str(), v.c_str(), false)), Lines{});
        ASSERT_EQ(test::takeLines(def->init()), Lines{});
    }

    CAudioParam* gain() { return collector->acquireParam("plugin.modMain.gain"); }

    // The update must carry the parameter's own format, so it is filled in after the generic
    // helper has built the values. The tests read the new value back through first() without
    // processing pending updates.
    void setGain(double value) {
        test::Upd u = test::floats(0, 0, {value}, true);
        u.format = gain()->info().format();
        gain()->update(u.get(), nullptr, CAudioParamUpdateContext{});
    }

    // Uses EXPECT because ASSERT needs a function that returns void. The bytes are copied out
    // since the buffer ends with this call.
    Bytes chunk(bool isProgram, bool zeroPrefix) {
        CBuffer out;
        EXPECT_EQ(test::takeLines(writeHostChunk(*registry, out, isProgram, zeroPrefix)), Lines{});
        return Bytes(out.data(), out.data() + out.size());
    }

    // An empty result means the chunk was accepted; otherwise the lines are the error report.
    Lines read(const Bytes& bytes, bool isProgram, bool zeroPrefix = true) {
        return test::takeLines(readHostChunk(*registry, bytes.data(), int32_t(bytes.size()), isProgram, zeroPrefix));
    }
};

// The layout, checked with zlib: 16 zero bytes, the id, the length, its
// Adler-32, then a zlib stream of exactly the registry's record (for a bank
// followed by the current program's field: "cprg", length 4, the program).
TEST_F(CAudioWrapperChunkTest, ChunkLayoutIsZeroPrefixThenOneCompressedBlock) {
    setGain(12);
    for (bool isProgram : {true, false}) {
        SCOPED_TRACE(isProgram);
        const Bytes c = chunk(isProgram, true);
        // Prefix 16, id 4, length 4 and checksum 4 make 28 bytes, so this guards the fixed offsets
        // used below.
        ASSERT_GT(c.size(), 28u);
        EXPECT_EQ(Bytes(c.begin(), c.begin() + 16), Bytes(16, 0));
        EXPECT_EQ(std::string(c.begin() + 16, c.begin() + 20), isProgram ? "aprs" : "abnk");
        // The checksum covers just the four length bytes, not the record. The compressed data has
        // zlib's own check at its end.
        EXPECT_EQ(u32At(c, 24), uint32_t(adler32(1, c.data() + 20, 4)));
        const uint32_t length = u32At(c, 20);
        // The spare byte exposes a stream longer than the header says: one byte too many shows up
        // as a wrong rawSize, more than that as an error from uncompress.
        Bytes raw(length + 1);
        uLongf rawSize = uLongf(raw.size());
        ASSERT_EQ(uncompress(raw.data(), &rawSize, c.data() + 28, uLong(c.size() - 28)), Z_OK);
        ASSERT_EQ(rawSize, length);
        raw.resize(rawSize);
        test::CollectingOutput expected;
        ASSERT_EQ(test::takeLines(isProgram ? registry->acquirePreset(false, -1, -1, expected)
                                            : registry->acquireBank(false, expected)),
                  Lines{});
        if (!isProgram) {
            const uint32_t program = uint32_t(registry->getCurrentProgram());
            expected.bytes.insert(expected.bytes.end(), {'c', 'p', 'r', 'g', 4, 0, 0, 0});
            // Lowest byte first. Going through uint32_t keeps the shifts well defined for a
            // negative program too: -1 would give four 0xFF bytes.
            for (int i = 0; i < 4; ++i)
                expected.bytes.push_back(uint8_t(program >> (8 * i)));
        }
        EXPECT_EQ(raw, expected.bytes);
        // Without the prefix the chunk is the block alone.
        const Bytes bare = chunk(isProgram, false);
        EXPECT_EQ(bare, Bytes(c.begin() + 16, c.end()));
    }
}

TEST_F(CAudioWrapperChunkTest, RoundTripsRestoreTheValues) {
    for (bool isProgram : {true, false}) {
        for (bool zeroPrefix : {true, false}) {
            SCOPED_TRACE(std::to_string(isProgram) + std::to_string(zeroPrefix));
            setGain(33);
            Bytes c = chunk(isProgram, zeroPrefix);
            setGain(-7);
            // Without a prefix these 16 bytes would be the id, length, checksum and the start of
            // the stream, so they are overwritten in prefixed chunks alone.
            if (zeroPrefix) // the prefix is not looked at
                std::memset(c.data(), 0xA5, 16);
            EXPECT_EQ(read(c, isProgram, zeroPrefix), Lines{});
            EXPECT_EQ(first(gain()), 33.0);
        }
    }
}

// Reloading the state the instance already holds (a host restoring the
// project it just saved) queues nothing for the audio thread and records no
// undo step; a chunk that differs still applies, as an undo step for a
// program. A bank equal to the state keeps the current program.
TEST_F(CAudioWrapperChunkTest, ReloadingTheCurrentStateChangesNothing) {
    auto* undo = static_cast<ChunkUndo*>(root->findChild("interface-base"));
    ASSERT_NE(undo, nullptr);
    auto undoEntries = [&] {
        CStringPtrArray labels;
        uint32_t position = 0;
        undo->getHistory(labels, position);
        return labels.count();
    };
    for (bool isProgram : {true, false}) {
        SCOPED_TRACE(isProgram);
        setGain(21);
        const Bytes same = chunk(isProgram, true);
        setGain(-3);
        const Bytes other = chunk(isProgram, true);
        setGain(21);
        // The setGain calls above may leave a batch of their own. It is drained first so that a
        // batch seen later can come from read alone.
        collector->processPendingUpdates(0.0);
        ASSERT_FALSE(collector->hasPendingBatch());
        const int32_t program = registry->getCurrentProgram();
        // Counted after the last setGain, so any steps those calls recorded are already included.
        const int32_t entries = undoEntries();

        EXPECT_EQ(read(same, isProgram), Lines{});
        EXPECT_FALSE(collector->hasPendingBatch());
        EXPECT_EQ(undoEntries(), entries);
        EXPECT_EQ(registry->getCurrentProgram(), program);
        EXPECT_EQ(first(gain()), 21.0);

        EXPECT_EQ(read(other, isProgram), Lines{});
        EXPECT_TRUE(collector->hasPendingBatch());
        EXPECT_EQ(first(gain()), -3.0);
        if (isProgram) {
            EXPECT_GT(undoEntries(), entries);
        }
        EXPECT_EQ(registry->getCurrentProgram(), program);
        // Drains the batch of the applied chunk before the next round begins.
        collector->processPendingUpdates(1.0);
    }
}

TEST_F(CAudioWrapperChunkTest, BadChunksFailAndChangeNothing) {
    // Both chunks hold 40 while the live value is set to 5 afterwards, so 5 means nothing was
    // applied and 40 means the chunk got through.
    setGain(40);
    const Bytes program = chunk(true, true);
    const Bytes bank = chunk(false, true);
    setGain(5);

    // A program read as a bank, and the reverse: the id message.
    for (const auto& [bytes, isProgram] : {std::pair{program, false}, std::pair{bank, true}}) {
        // The message comes first in the report and the source location last, hence the checks on
        // front and back.
        const Lines lines = read(bytes, isProgram);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find("expected"), std::string::npos) << lines.front();
        EXPECT_NE(lines.front().find("read"), std::string::npos) << lines.front();
        EXPECT_NE(lines.back().find("Sources/Audio/CAudioWrapperChunk"), std::string::npos) << lines.back();
        EXPECT_EQ(first(gain()), 5.0);
    }

    // Every truncation and a flipped bit in every byte after the prefix.
    for (const Bytes* c : {&program, &bank}) {
        // The address tells which chunk this is, so the loop has to walk pointers to the originals
        // and not copies.
        const bool isProgram = c == &program;
        // Starts at 17 because 16 bytes or fewer count as success, which is checked further down.
        for (size_t n = 17; n < c->size(); ++n) {
            EXPECT_FALSE(read(Bytes(c->begin(), c->begin() + n), isProgram).empty()) << n;
            ASSERT_EQ(first(gain()), 5.0) << n;
        }
        for (size_t i = 16; i < c->size(); ++i) {
            Bytes flipped = *c;
            // Flips one bit per byte: the id's 'a' (0x61) becomes 'q' (0x71).
            flipped[i] ^= 0x10;
            if (read(flipped, isProgram).empty()) {
                // Bits that inflating ignores (padding of the deflate
                // stream) leave the record as it was written.
                ASSERT_EQ(first(gain()), 40.0) << i;
                // The accepted chunk has set 40. Without this reset the next rejected flip would
                // fail its check for 5.
                setGain(5);
                continue;
            }
            ASSERT_EQ(first(gain()), 5.0) << i;
        }
    }

    // Exactly the prefix, or less: success with nothing done.
    for (size_t n : {1u, 16u})
        EXPECT_EQ(read(Bytes(program.begin(), program.begin() + n), true), Lines{}) << n;
    EXPECT_EQ(first(gain()), 5.0);

    // Null data or a negative size.
    EXPECT_FALSE(test::takeLines(readHostChunk(*registry, nullptr, 40, true, true)).empty());
    // Tried without the prefix, since with it a size of 16 or less is a success. For the same
    // reason the null call above claims 40 bytes.
    EXPECT_FALSE(test::takeLines(readHostChunk(*registry, program.data(), -1, true, false)).empty());
    EXPECT_EQ(first(gain()), 5.0);
}

// A program chunk (a preset) and a bank chunk whose stored gain is NaN or an
// infinity, built with zlib in the chunk's layout: each loads, the gain takes
// its default (0) and the debug log names the parameter.
TEST_F(CAudioWrapperChunkTest, ValuesThatAreNotFiniteLoadAsDefaults) {
    // A binary fraction (99/8) is held exactly, so the search below can compare with ==. It also
    // differs from the default 0 and from the -7 set before loading.
    const double marker = 12.375;
    CDebugLogCollector log;
    setDebugLogSink(&log);
    for (bool isProgram : {true, false}) {
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
            SCOPED_TRACE(std::to_string(isProgram) + " " + std::to_string(bad));
            setGain(marker);
            const Bytes c = chunk(isProgram, true);
            Bytes raw(u32At(c, 20));
            uLongf rawSize = uLongf(raw.size());
            ASSERT_EQ(uncompress(raw.data(), &rawSize, c.data() + 28, uLong(c.size() - 28)), Z_OK);
            // The gain's one stored double, found by its value.
            int found = 0;
            // Tries every byte offset, as the double need not be aligned; memcpy makes such reads
            // valid. Writing the bound as i + 8 avoids wrapping below zero on a record shorter
            // than 8 bytes.
            for (size_t i = 0; i + 8 <= raw.size(); ++i) {
                double v = 0;
                std::memcpy(&v, raw.data() + i, 8);
                if (v == marker) {
                    std::memcpy(raw.data() + i, &bad, 8);
                    ++found;
                }
            }
            // Exactly one match proves that the gain was replaced and that no other bytes happened
            // to look like it.
            ASSERT_EQ(found, 1);
            Bytes packed(compressBound(uLong(raw.size())));
            // Holds the capacity going in and the real compressed size coming out, which is why
            // only packedSize bytes are copied below.
            uLongf packedSize = uLongf(packed.size());
            ASSERT_EQ(compress(packed.data(), &packedSize, raw.data(), uLong(raw.size())), Z_OK);
            // The old header still fits: eight bytes replaced eight, so the record's length and
            // the checksum over it are unchanged, and the compressed size is not stored there.
            Bytes damaged(c.begin(), c.begin() + 28);
            damaged.insert(damaged.end(), packed.begin(), packed.begin() + packedSize);
            // Neither the marker nor the default, so a 0 afterwards must come from the load.
            setGain(-7);
            // Drops lines from earlier rounds, so a match below belongs to this read.
            log.clear();
            EXPECT_EQ(read(damaged, isProgram), Lines{});
            EXPECT_EQ(first(gain()), 0.0);
            bool named = false;
            // Both phrases have to appear in the same line; other lines in the log do no harm.
            for (int32_t i = 0; i < log.count(); ++i)
                named |= test::text(log.line(i)).find("not finite") != std::string::npos &&
                         test::text(log.line(i)).find("plugin.modMain.gain") != std::string::npos;
            EXPECT_TRUE(named);
        }
    }
    setDebugLogSink(nullptr);
}

} // namespace
} // namespace brm::c_audio_wrapper_chunk_test
