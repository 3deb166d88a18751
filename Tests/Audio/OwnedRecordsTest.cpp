// Release orders of the audio side's owned records: the buffer set and the
// port buffers (and the graph's queue block records and delay lines, which
// release through them) give their references back to the kernel context in
// a fixed order, and presets and banks release their members in the reverse
// of their field order.
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Graph/CAudioProcessDelayLine.h"
#include "Audio/Graph/CAudioProcessSource.h"
#include "Audio/Kernels/CZEPTABufferSet.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/CZEPTAPortBuffers.h"
#include "Core/Base/CMemoryPool.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brm::owned_records_test {
namespace {

// Every block handed to CMemoryPool::free while a recorder is alive.
std::vector<void*>* g_released = nullptr;

struct ReleaseRecorder {
    std::vector<void*> blocks;
    ReleaseRecorder() {
        g_released = &blocks;
        CMemoryPool::setReleaseObserver([](void* block) { g_released->push_back(block); });
    }
    ~ReleaseRecorder() {
        CMemoryPool::setReleaseObserver(nullptr);
        g_released = nullptr;
    }
};

std::unique_ptr<CZEPTAContext> makeContext() { return std::unique_ptr<CZEPTAContext>(new CZEPTAContext()); }

TEST(ZEPTABufferSet, CountZeroFreesOnlyTheFirstBlockAndKeepsReferences) {
    auto context = makeContext();
    const CZEPTABufferRef a = context->acquireBuffer(64);
    auto* set = new CZEPTABufferSet(context.get());
    set->list(0) = CZEPTABufferSet::makeList(2);
    set->list(0).head->buffer = a;
    set->list(0).head->state = 7;
    void* first = set->list(0).block;
    {
        ReleaseRecorder recorder;
        delete set;
        EXPECT_EQ(recorder.blocks, (std::vector<void*>{first, set}));
    }
    EXPECT_TRUE(context->descriptor(a).inUse);
    EXPECT_EQ(context->descriptor(a).refCount, 1u);
    EXPECT_EQ(context->errorFlags(), 0u);
    context->releaseBuffer(a);
}

TEST(ZEPTABufferSet, TwoListsDropEveryReferenceAndZeroTheStates) {
    auto context = makeContext();
    const CZEPTABufferRef a = context->acquireBuffer(64), b = context->acquireBuffer(64),
                          c = context->acquireBuffer(64);
    context->addRef(b); // held elsewhere too: only its count goes down
    auto* set = new CZEPTABufferSet(context.get());
    CZEPTABufferListNode* first = set->addList(2);
    CZEPTABufferListNode* second = set->addList(2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first[0] = {a, 1, &first[1]};
    first[1] = {zeptaAdvance(b, 4), 2, nullptr}; // an offset names the same descriptor
    second[0] = {c, 3, &second[1]};
    second[1] = {kZEPTANoBuffer, 4, nullptr};
    void* blocks[2] = {set->list(0).block, set->list(1).block};
    // Keep the nodes readable after the set is gone: check the states from
    // inside the release, when each block is handed back.
    std::vector<uint32_t> states;
    static std::vector<uint32_t>* s_states;
    static void* s_blocks[2];
    s_states = &states;
    s_blocks[0] = blocks[0];
    s_blocks[1] = blocks[1];
    CMemoryPool::setReleaseObserver([](void* block) {
        if (block == s_blocks[0] || block == s_blocks[1]) {
            auto* nodes = static_cast<CZEPTABufferListNode*>(block);
            s_states->push_back(nodes[0].state);
            s_states->push_back(nodes[1].state);
            s_states->push_back(block == s_blocks[0] ? 0u : 1u);
        }
    });
    delete set;
    CMemoryPool::setReleaseObserver(nullptr);
    // The last list first, then the first; every state 0.
    EXPECT_EQ(states, (std::vector<uint32_t>{0, 0, 1, 0, 0, 0}));
    EXPECT_FALSE(context->descriptor(a).inUse);
    EXPECT_TRUE(context->descriptor(b).inUse);
    EXPECT_EQ(context->descriptor(b).refCount, 1u);
    EXPECT_FALSE(context->descriptor(c).inUse);
    EXPECT_EQ(context->errorFlags(), 0u);
    // c was dropped before a: a comes back first.
    EXPECT_EQ(context->acquireBuffer(64), a);
    EXPECT_EQ(context->acquireBuffer(64), c);
}

TEST(ZEPTAPortBuffers, ReleasesArrayThenSecondThenFirst) {
    auto context = makeContext();
    auto other = makeContext();
    const CZEPTABufferRef a = context->acquireBuffer(64), b = context->acquireBuffer(64),
                          c = context->acquireBuffer(64), d = context->acquireBuffer(64),
                          s1 = context->acquireBuffer(64), s2 = context->acquireBuffer(64);
    const CZEPTABufferRef o = other->acquireBuffer(64);
    const uint32_t headBefore = context->freeHead();
    context->addRef(d);
    context->addRef(d); // count 3: the record's drop only lowers it
    auto* port = new CZEPTAPortBuffers(context.get());
    port->addBuffer(a);
    port->addBuffer(kZEPTANoBuffer);
    port->addBuffer(zeptaAdvance(b, 16));
    port->addBuffer(d);
    port->addBuffer(c);
    port->setFirst(context.get(), s1);
    port->setSecond(context.get(), s2);
    delete port;

    EXPECT_EQ(context->errorFlags(), 0u);
    EXPECT_TRUE(context->descriptor(d).inUse);
    EXPECT_EQ(context->descriptor(d).refCount, 2u);
    // Dropped a, b, c, s2, s1: the free list hands them back in reverse.
    for (CZEPTABufferRef expected : {s1, s2, c, b, a})
        EXPECT_EQ(context->acquireBuffer(64), expected);
    EXPECT_EQ(context->freeHead(), headBefore);

    // Single references of another context go back to that context; an
    // all-bits-set single reference is left alone.
    auto* mixed = new CZEPTAPortBuffers(context.get());
    mixed->setFirst(nullptr, kZEPTANoBuffer);
    mixed->setSecond(other.get(), o);
    delete mixed;
    EXPECT_FALSE(other->descriptor(o).inUse);
    EXPECT_EQ(other->errorFlags(), 0u);
    EXPECT_EQ(context->errorFlags(), 0u);
}

// A queue block record is the graph's buffer set: its counted rings go from
// the last to the first, each drained (from its read to its write cursor)
// and freed before the ring before it is touched.
TEST(AudioProcessBlockRecord, ReleasesRingsLastToFirstEachDrainedThenFreed) {
    auto context = makeContext();
    const CZEPTABufferRef a = context->acquireBuffer(64), b = context->acquireBuffer(64),
                          c = context->acquireBuffer(64), d = context->acquireBuffer(64),
                          e = context->acquireBuffer(64);
    context->addRef(d); // held elsewhere too: only its count goes down
    auto* block = new CAudioProcessBlockRecord(context.get(), 48000.0);
    CAudioProcessRing* rings[3] = {block->addRing(0, 0, 0), block->addRing(1, 0, 0), block->addRing(2, 0, 0)};
    for (CAudioProcessRing* ring : rings)
        ASSERT_NE(ring, nullptr);
    rings[0]->push(a, 16);
    rings[0]->push(b, 16);
    rings[1]->push(c, 16);
    rings[2]->push(d, 16);
    rings[2]->push(zeptaAdvance(e, 2), 14);
    // Ring 0 lives in the record; rings 1 and 2 are blocks of their own.
    // When each is freed, note which of c (ring 1) and a (ring 0) are still
    // held: ring 2 goes before ring 1 is drained, ring 1 before ring 0.
    static CZEPTAContext* s_context;
    static CZEPTABufferRef s_a, s_c;
    static void* s_rings[2];
    static std::vector<std::string>* s_seen;
    std::vector<std::string> seen;
    s_context = context.get();
    s_a = a;
    s_c = c;
    s_rings[0] = rings[1];
    s_rings[1] = rings[2];
    s_seen = &seen;
    CMemoryPool::setReleaseObserver([](void* freed) {
        for (int i = 0; i < 2; ++i) {
            if (freed == s_rings[i]) {
                const auto held = [](CZEPTABufferRef r) { return s_context->descriptor(r).inUse ? "+" : "-"; };
                s_seen->push_back("ring " + std::to_string(i + 1) + " c" + held(s_c) + " a" + held(s_a));
            }
        }
    });
    delete block;
    CMemoryPool::setReleaseObserver(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"ring 2 c+ a+", "ring 1 c- a+"}));
    EXPECT_EQ(context->errorFlags(), 0u);
    EXPECT_TRUE(context->descriptor(d).inUse);
    EXPECT_EQ(context->descriptor(d).refCount, 1u);
    // Dropped e, c, a, b (d only went down): handed out again as b, a, c, e.
    for (CZEPTABufferRef expected : {b, a, c, e})
        EXPECT_EQ(context->acquireBuffer(64), expected);
    context->releaseBuffer(d);
}

// A delay line keeps its buffers in a port buffers record: deleting it
// drops the chunks from the first to the last, then the fade state, then
// the hold buffer.
TEST(AudioProcessDelayLine, ReleasesChunksFirstToLastThenFadeStateThenHold) {
    auto context = makeContext();
    auto* line = new CAudioProcessDelayLine(context.get(), 64, 32, 0.0, true);
    const CZEPTABufferRef hold = line->holdBuffer();
    ASSERT_NE(hold, kZEPTANoBuffer);
    line->setDelay(100);
    const CZEPTABufferRef input = context->acquireBuffer(300 * 8);
    ASSERT_NE(input, kZEPTANoBuffer);
    std::fill_n(context->samples(input), 300, 0.5);
    line->submit(input, input, 300);
    line->setDelay(40); // the line has run: a fade starts and takes a state buffer
    const CZEPTABufferRef state = line->stateBuffer();
    ASSERT_NE(state, kZEPTANoBuffer);
    line->submit(input, input, 300);
    context->releaseBuffer(input);

    std::vector<CZEPTABufferRef> expected{hold, state};
    int32_t held = 0;
    for (int32_t i = line->chunkCount(); i-- > 0;) {
        if (line->chunks()[i] != kZEPTANoBuffer) {
            expected.push_back(line->chunks()[i]);
            ++held;
        }
    }
    ASSERT_GE(held, 3);
    expected.push_back(input);
    delete line;
    EXPECT_EQ(context->errorFlags(), 0u);
    for (CZEPTABufferRef want : expected)
        EXPECT_EQ(context->acquireBuffer(64), want);
}

TEST(ZEPTAContextDrop, RefusesReferencesPastTheTable) {
    auto context = makeContext();
    const CZEPTABufferRef a = context->acquireBuffer(64);
    const uint32_t head = context->freeHead();
    for (CZEPTABufferRef bad : {4000u, 4095u, zeptaAdvance(4001u, 3)}) {
        SCOPED_TRACE(bad);
        context->releaseBuffer(bad);
        EXPECT_EQ(context->errorFlags(), uint32_t(CZEPTAContext::kErrorBadReference));
        EXPECT_EQ(context->freeHead(), head);
        context->clearErrorFlags();
    }
    context->releaseBuffer(kZEPTANoBuffer);
    EXPECT_EQ(context->errorFlags(), 0u);
    EXPECT_EQ(context->descriptor(a).refCount, 1u);
    // A drop on a descriptor whose count is already 0 (a free one) is
    // refused as well, leaving the free list intact.
    context->releaseBuffer(a);
    EXPECT_DEBUG_DEATH(context->releaseBuffer(a), "free descriptor");
    EXPECT_EQ(context->freeHead(), zeptaBufferIndex(a));
    EXPECT_EQ(context->descriptor(a).refCount, head);
}

TEST(AudioPresetBank, ReleasesNameThenPresetsLastToFirstThenStorage) {
    // Names and item values long enough to live in pool blocks of their own.
    const std::string longText(60, 'x');
    auto* bank = new CAudioPresetBank();
    bank->setName(CString(("bank " + longText).c_str()));
    std::map<const void*, std::string> labels;
    labels[bank->name().narrowData()] = "bank name";
    for (int i = 0; i < 3; ++i) {
        CAudioPreset* preset = bank->addNewPreset();
        const std::string n = std::to_string(i);
        preset->setName(CString(("preset " + n + longText).c_str()));
        const std::string value(100, char('a' + i));
        preset->setItem(CString("item"), value.data(), uint32_t(value.size()));
        labels[preset->name().narrowData()] = "name " + n;
        labels[preset->findItem(CString("item"))->data()] = "item " + n;
        labels[preset] = "preset " + n;
    }
    labels[bank] = "bank";

    std::vector<std::string> order;
    {
        ReleaseRecorder recorder;
        delete bank;
        for (void* block : recorder.blocks) {
            auto it = labels.find(block);
            order.push_back(it == labels.end() ? "?" : it->second);
        }
    }
    std::vector<std::string> known;
    for (const std::string& label : order)
        if (label != "?")
            known.push_back(label);
    EXPECT_EQ(known, (std::vector<std::string>{"bank name", "name 2", "item 2", "preset 2", "name 1", "item 1",
                                               "preset 1", "name 0", "item 0", "preset 0", "bank"}));
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "bank");
}

} // namespace
} // namespace brm::owned_records_test
