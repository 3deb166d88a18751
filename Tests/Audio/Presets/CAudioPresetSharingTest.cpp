// Presets that share their items after assign: every kind of write gives the
// written preset its own items and leaves every other holder's record byte
// for byte as it was, whichever holder writes and in whatever order holders
// go away; holders on several threads at once.
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"

#include "Core/Streams/CMemoryWriteBuffer.h"
#include "../ParamTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brm::c_audio_preset_sharing_test {
namespace {

using test::text;
using Lines = std::vector<std::string>;

// The size is passed along with the pointer, so the stored value is exactly the string's
// characters without a terminator.
void setItem(CAudioPreset& p, const char* name, const std::string& value) {
    p.setItem(CString(name), value.data(), uint32_t(value.size()));
}

// Items as "name=value" lines, in map order.
Lines itemsOf(const CAudioPreset& p) {
    Lines out;
    for (auto it = p.items().begin(); !it.atEnd(); it.next())
        out.push_back(text(it->key) + "=" +
                      std::string(reinterpret_cast<const char*>(it->value.data()), it->value.size()));
    return out;
}

// A preset with three items, one of them longer than a buffer's inline room.
void fill(CAudioPreset& p) {
    p.setName(CString("MORV:Source"));
    setItem(p, "gain", "g1");
    setItem(p, "mode", "m1");
    setItem(p, "curve", std::string(100, 'c'));
}

// Map order sorts by name, so "curve" comes first here although fill adds it last.
const Lines kFilled = {"curve=" + std::string(100, 'c'), "gain=g1", "mode=m1"};

// One record of "name", no items: what readData takes in the cases below.
std::vector<uint8_t> emptyRecord() { return {4, 0, 0, 0, 'n', 'a', 'm', 'e', 0, 0, 0, 0}; }

// One table row. The action runs on two freshly filled presets, once as the copy and once as the
// source, so it must not depend on state left by an earlier run.
struct Write {
    const char* what;
    std::function<void(CAudioPreset&)> apply;
    Lines after; // the written preset's items
};

const std::vector<Write>& writes() {
    static const std::vector<Write> table = {
        {"setItem of a new name",
         [](CAudioPreset& p) { setItem(p, "alpha", "a"); },
         {"alpha=a", "curve=" + std::string(100, 'c'), "gain=g1", "mode=m1"}},
        {"setItem of a held name",
         [](CAudioPreset& p) { setItem(p, "gain", "g2"); },
         {"curve=" + std::string(100, 'c'), "gain=g2", "mode=m1"}},
        {"setItem from a buffer",
         [](CAudioPreset& p) {
             // Three bytes replace the 100-byte value, so the written preset goes from a long
             // value to a short one while the other holders still need the long one.
             CBuffer b;
             b.assign("xyz", 3);
             p.setItem(CString("curve"), b);
         },
         {"curve=xyz", "gain=g1", "mode=m1"}},
        {"removeItem of a held name",
         [](CAudioPreset& p) { EXPECT_TRUE(p.removeItem(CString("mode"))); },
         {"curve=" + std::string(100, 'c'), "gain=g1"}},
        {"removeItem of a missing name", [](CAudioPreset& p) { EXPECT_FALSE(p.removeItem(CString("none"))); }, kFilled},
        {"clear", [](CAudioPreset& p) { p.clear(); }, {}},
        {"readData",
         [](CAudioPreset& p) {
             // The record is kept in a local so that its bytes outlive the reader working on them.
             // It holds a name and an item count of 0, hence the empty result.
             const std::vector<uint8_t> record = emptyRecord();
             CMemoryReader reader(record.data(), int32_t(record.size()));
             EXPECT_EQ(test::takeLines(p.readData(reader)), Lines{});
         },
         {}},
    };
    return table;
}

TEST(CAudioPresetSharing, AWriteChangesOnlyTheWrittenHolder) {
    for (const Write& w : writes()) {
        for (const bool writeSource : {false, true}) {
            SCOPED_TRACE(std::string(w.what) + (writeSource ? " (source written)" : " (copy written)"));
            auto source = std::make_unique<CAudioPreset>();
            fill(*source);
            // Taken before any sharing starts, this is the reference the untouched holders are
            // compared with byte for byte.
            const std::vector<uint8_t> sourceRecord = test::savedBytes(*source);
            CAudioPreset copy, second;
            copy.assign(*source);
            // Copying from the copy instead of the source makes a chain, so three holders share
            // the items when the write comes.
            second.assign(copy);
            CAudioPreset& written = writeSource ? *source : copy;
            w.apply(written);
            EXPECT_EQ(itemsOf(written), w.after);
            // Every other holder keeps the record it had.
            for (const CAudioPreset* other : {writeSource ? &copy : source.get(), &second})
                EXPECT_EQ(test::savedBytes(*other), sourceRecord);
            // The holders outlive the one they copied from.
            source.reset();
            // With the source destroyed, the items must live on for the holders left. When the
            // copy was written, second is the last one still using the original items.
            EXPECT_EQ(itemsOf(second), kFilled);
            EXPECT_EQ(itemsOf(copy), writeSource ? kFilled : w.after);
        }
    }
}

TEST(CAudioPresetSharing, AssignReplacesWhatTheTargetHeldAndSelfAssignKeepsIt) {
    CAudioPreset a, b;
    fill(a);
    setItem(b, "other", "o");
    b.assign(a);
    EXPECT_EQ(itemsOf(b), kFilled);
    EXPECT_EQ(text(b.name()), "MORV:Source");
    // Self-assignment must not let go of the items before taking them again, or b would end up
    // empty.
    b.assign(b);
    b.assign(a); // already sharing a's items
    EXPECT_EQ(itemsOf(b), kFilled);
    CAudioPreset empty;
    b.assign(empty);
    EXPECT_EQ(itemsOf(b), Lines{});
    EXPECT_EQ(b.findItem(CString("gain")), nullptr);
    EXPECT_EQ(itemsOf(a), kFilled);
    // The write after taking over an empty preset must start from no items: "gain=new" stands
    // alone, and a keeps its own "g1".
    setItem(b, "gain", "new");
    EXPECT_EQ(itemsOf(b), Lines{"gain=new"});
    EXPECT_EQ(itemsOf(a), kFilled);
}

TEST(CAudioPresetSharing, BankCopiesOnThreadsLeaveTheSourceBankAsItWas) {
    CAudioPresetBank source;
    source.setName(CString("Factory"));
    for (int i = 0; i < 16; ++i) {
        CAudioPreset* p = source.addNewPreset();
        p->setName(CString(("MORV:P" + std::to_string(i)).c_str()));
        // Values run from 40 to 55 bytes, too long for a buffer's inline room, so the threads also
        // deal with values stored outside the buffer object.
        setItem(*p, "gain", std::string(40 + i, char('a' + i)));
        setItem(*p, "mode", std::to_string(i));
    }
    const std::vector<uint8_t> before = test::savedBytes(source);
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes only its own element and the vector
    // never reallocates; no lock is needed.
    std::vector<std::vector<uint8_t>> copies(4);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it. The rest is captured by reference,
        // which holds because the threads are joined before those locals go away.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                CAudioPresetBank own;
                own.assign(source);
                // Thread t writes every second preset from t on: thread 1 takes 1, 3, up to 15,
                // thread 2 takes 2, 4, up to 14. The presets in between stay as assigned, and
                // threads 0 and 2 overlap, writing copies of the same source presets at once.
                for (int i = t; i < own.count(); i += 2)
                    setItem(*own.preset(i), "gain", "thread" + std::to_string(t));
                if (round == 49)
                    copies[t] = test::savedBytes(own);
            }
        });
    }
    // Joining comes before the source and the copies are read, so these checks cannot race with
    // the writers.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(test::savedBytes(source), before);
    for (int t = 0; t < 4; ++t) {
        // The expected bank is built by the same steps on one thread, so a difference points to
        // interference between the threads.
        CAudioPresetBank expected;
        expected.assign(source);
        for (int i = t; i < expected.count(); i += 2)
            setItem(*expected.preset(i), "gain", "thread" + std::to_string(t));
        EXPECT_EQ(copies[t], test::savedBytes(expected)) << t;
    }
}

} // namespace
} // namespace brm::c_audio_preset_sharing_test
