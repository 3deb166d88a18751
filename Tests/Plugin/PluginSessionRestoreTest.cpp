// Morvelance.so through the test host, saved and reopened as a host that
// keeps only the bank chunk (effGetChunk index 0) does it: the reopened
// instance comes back on the program the user left, with every edit made
// in it and in the other programs. A bank chunk without the current
// program (as plug-ins before it wrote them) still loads, on program 0; a
// chunk with it holds a complete bank record first, so a reader that takes
// the bank record alone reads the same bank.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace brm::vsthost {
namespace {

namespace session_restore {

using Bytes = std::vector<uint8_t>;

uint32_t u32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The raw record of a chunk (16 zero bytes, id, length, Adler-32, zlib).
Bytes rawOf(const Bytes& chunk) {
    if (chunk.size() < 28)
        return {};
    Bytes raw(u32At(chunk, 20));
    uLongf size = uLongf(raw.size());
    if (uncompress(raw.data(), &size, chunk.data() + 28, uLong(chunk.size() - 28)) != Z_OK || size != raw.size())
        return {};
    return raw;
}

// A bank chunk around `raw`, laid out as the plug-in lays it out.
Bytes bankChunkOf(const Bytes& raw) {
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    EXPECT_EQ(compress(packed.data(), &packedSize, raw.data(), uLong(raw.size())), Z_OK);
    Bytes out(16, 0);
    out.insert(out.end(), {'a', 'b', 'n', 'k'});
    const uint32_t length = uint32_t(raw.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(length >> (8 * i)));
    const uint32_t check = uint32_t(adler32(1, out.data() + 20, 4));
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(check >> (8 * i)));
    out.insert(out.end(), packed.begin(), packed.begin() + long(packedSize));
    return out;
}

// The byte length of the bank record at the start of `raw` (name, u32
// preset count, presets of name, u32 item count, items of name, u32 length
// and bytes), read by hand; 0 when it does not fit.
size_t bankRecordBytes(const Bytes& raw, uint32_t& presets) {
    size_t at = 0;
    auto take = [&](size_t n) {
        if (at + n > raw.size())
            return false;
        at += n;
        return true;
    };
    auto u32 = [&](uint32_t& v) {
        if (at + 4 > raw.size())
            return false;
        v = u32At(raw, at);
        at += 4;
        return true;
    };
    uint32_t n = 0;
    if (!u32(n) || !take(n) || !u32(presets))
        return 0;
    for (uint32_t p = 0; p < presets; ++p) {
        uint32_t items = 0;
        if (!u32(n) || !take(n) || !u32(items))
            return 0;
        for (uint32_t i = 0; i < items; ++i)
            if (!u32(n) || !take(n) || !u32(n) || !take(n))
                return 0;
    }
    return at;
}

std::string programName(VstInstance& instance) {
    char text[32] = {};
    instance.dispatch(vst::effGetProgramName, 0, 0, text);
    return text;
}

} // namespace session_restore

using session_restore::Bytes;

// A user's session as a host replays it: programs chosen, parameters moved,
// a program renamed. Each step: choose `program` (−1: none), then set
// `parameter` to `value` (−1: none), then rename the current program
// (empty: no rename).
struct SessionStep {
    int32_t program;
    int32_t parameter;
    float value;
    const char* rename;
};

struct SessionCase {
    const char* what;
    std::vector<SessionStep> steps;
};

TEST_F(PluginHostTest, AReopenedBankComesBackOnTheProgramLeftWithItsEdits) {
    const SessionCase cases[] = {
        {"program 3, one edit", {{3, 7, 0.75f, ""}}},
        {"program 0, one edit", {{0, 4, 0.125f, ""}}},
        {"the last program, two edits", {{12, 7, 0.2f, ""}, {-1, 4, 0.9f, ""}}},
        {"edits in two programs, the second left", {{5, 7, 0.3f, ""}, {2, 4, 0.6f, ""}}},
        {"a program renamed by the host", {{6, 7, 0.55f, "Mine"}}},
        {"chosen twice, back to the first", {{4, 7, 0.35f, ""}, {9, 4, 0.7f, ""}, {4, -1, 0.0f, ""}}},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = create();
        ASSERT_NE(before, nullptr);
        vst::AEffect* e = before->effect();
        ASSERT_EQ(e->numPrograms, 13);
        for (const SessionStep& step : c.steps) {
            if (step.program >= 0)
                before->dispatch(vst::effSetProgram, 0, step.program);
            if (step.parameter >= 0)
                e->setParameter(e, step.parameter, step.value);
            if (step.rename[0]) {
                char name[32] = {};
                std::strncpy(name, step.rename, sizeof name - 1);
                before->dispatch(vst::effSetProgramName, 0, 0, name);
            }
        }
        const intptr_t left = before->dispatch(vst::effGetProgram);
        std::vector<float> values(size_t(e->numParams));
        for (int32_t i = 0; i < e->numParams; ++i)
            values[size_t(i)] = e->getParameter(e, i);
        const std::string name = session_restore::programName(*before);
        // What every program holds, as the host would list it after the reload.
        std::vector<std::vector<float>> programs;
        const Bytes chunk = before->getChunk(false);
        for (int32_t p = 0; p < e->numPrograms; ++p) {
            before->dispatch(vst::effSetProgram, 0, p);
            std::vector<float> v(size_t(e->numParams));
            for (int32_t i = 0; i < e->numParams; ++i)
                v[size_t(i)] = e->getParameter(e, i);
            programs.push_back(v);
        }
        before.reset();

        auto after = create();
        ASSERT_NE(after, nullptr);
        vst::AEffect* a = after->effect();
        ASSERT_TRUE(after->setChunk(chunk, false));
        EXPECT_EQ(after->dispatch(vst::effGetProgram), left);
        EXPECT_EQ(session_restore::programName(*after), name);
        for (int32_t i = 0; i < a->numParams; ++i)
            EXPECT_EQ(a->getParameter(a, i), values[size_t(i)]) << "parameter " << i;
        for (int32_t p = 0; p < a->numPrograms; ++p) {
            after->dispatch(vst::effSetProgram, 0, p);
            for (int32_t i = 0; i < a->numParams; ++i)
                EXPECT_EQ(a->getParameter(a, i), programs[size_t(p)][size_t(i)])
                    << "program " << p << " parameter " << i;
        }
    }
}

// The chunk's record is the bank record and then the current program; the
// bank record alone (the chunk of a plug-in that stored no program) loads as
// it always did: the bank's values, on the program the instance is on.
TEST_F(PluginHostTest, ABankChunkWithoutTheCurrentProgramStillLoads) {
    auto before = create();
    ASSERT_NE(before, nullptr);
    vst::AEffect* e = before->effect();
    before->dispatch(vst::effSetProgram, 0, 3);
    e->setParameter(e, 7, 0.75f);
    before->dispatch(vst::effSetProgram, 0, 0);
    e->setParameter(e, 4, 0.25f);
    const float value4 = e->getParameter(e, 4);
    before->dispatch(vst::effSetProgram, 0, 3);
    const float value7 = e->getParameter(e, 7);
    const Bytes chunk = before->getChunk(false);
    before.reset();

    const Bytes raw = session_restore::rawOf(chunk);
    uint32_t presets = 0;
    const size_t record = session_restore::bankRecordBytes(raw, presets);
    ASSERT_GT(record, 0u);
    EXPECT_EQ(presets, 13u);
    ASSERT_LT(record, raw.size()) << "nothing follows the bank record";
    const Bytes bare(raw.begin(), raw.begin() + long(record));

    auto after = create();
    ASSERT_NE(after, nullptr);
    vst::AEffect* a = after->effect();
    ASSERT_TRUE(after->setChunk(session_restore::bankChunkOf(bare), false));
    EXPECT_EQ(after->dispatch(vst::effGetProgram), 0) << "a chunk without a program leaves the program as it is";
    EXPECT_EQ(a->getParameter(a, 4), value4);
    after->dispatch(vst::effSetProgram, 0, 3);
    EXPECT_EQ(a->getParameter(a, 7), value7);

    // What follows the record is skipped by a reader that does not know it,
    // and a program outside the bank is no program: both load as above.
    Bytes unknown(bare);
    unknown.insert(unknown.end(), {'z', 'z', 'z', 'z', 3, 0, 0, 0, 1, 2, 3});
    Bytes outside(raw);
    for (size_t i = raw.size() - 4; i < raw.size(); ++i)
        outside[i] = 0x7F;
    for (const Bytes& variant : {unknown, outside}) {
        auto other = create();
        ASSERT_NE(other, nullptr);
        vst::AEffect* o = other->effect();
        ASSERT_TRUE(other->setChunk(session_restore::bankChunkOf(variant), false));
        EXPECT_EQ(other->dispatch(vst::effGetProgram), 0);
        EXPECT_EQ(o->getParameter(o, 4), value4);
    }
}

} // namespace
} // namespace brm::vsthost
