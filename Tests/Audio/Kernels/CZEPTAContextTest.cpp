#include "Audio/Kernels/CZEPTAContext.h"

#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Core/Base/CMemoryPool.h"
#include "Platform/Pages.h"
#include "Platform/Sanitizers.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#if BRM_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <utility>
#include <vector>

namespace brm::czepta_context_test {
namespace {

// A heap that counts its calls and can be told to refuse.
struct TestHeap {
    static inline int allocations = 0;
    static inline int releases = 0;
    static inline bool refuse = false;
    // Blocks come written in full, as a block an earlier user made resident.
    static inline bool dirty = false;

    static void* allocate(size_t size) {
        if (refuse)
            return nullptr;
        ++allocations;
        void* block = std::malloc(size);
        if (block != nullptr && dirty)
            std::memset(block, 0x77, size);
        return block;
    }
    static void* allocateZeroed(size_t count, size_t size) { return std::calloc(count, size); }
    static void* reallocate(void* block, size_t size) { return std::realloc(block, size); }
    static void release(void* block) {
        if (block)
            ++releases;
        std::free(block);
    }
    static void reset() {
        allocations = 0;
        releases = 0;
        refuse = false;
        dirty = false;
    }
};

const fft::AllocatorTable kTestHeap = {&TestHeap::allocate, &TestHeap::allocateZeroed, &TestHeap::reallocate,
                                       &TestHeap::release};

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override { TestHeap::reset(); }
    void TearDown() override { TestHeap::reset(); }
};

TEST_F(ContextTest, DescriptorsComeInOrderAndReturnLastInFirstOut) {
    CZEPTAContext context(kTestHeap);
    EXPECT_EQ(context.freeHead(), 0u);
    EXPECT_EQ(context.acquireBuffer(16), 0u);
    EXPECT_EQ(context.acquireBuffer(16), 1u);
    EXPECT_EQ(context.acquireBuffer(16), 2u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(context.descriptor(i).refCount, 1u);

    context.releaseBuffer(1);
    EXPECT_EQ(context.freeHead(), 1u);
    EXPECT_EQ(context.descriptor(1).refCount, 3u); // link to the old head
    EXPECT_EQ(context.acquireBuffer(16), 1u);

    context.releaseBuffer(2);
    context.releaseBuffer(0);
    EXPECT_EQ(context.acquireBuffer(16), 0u);
    EXPECT_EQ(context.acquireBuffer(16), 2u);
    EXPECT_EQ(context.acquireBuffer(16), 3u);
}

TEST_F(ContextTest, BlocksStayWithTheirDescriptorAndOnlyGrow) {
    CZEPTAContext context(kTestHeap);
    CZEPTABufferRef ref = context.acquireBuffer(64);
    EXPECT_EQ(context.descriptor(ref).capacity, 64);
    EXPECT_EQ(TestHeap::allocations, 1);
    double* first = context.samples(ref);
    for (int i = 0; i < 8; ++i)
        first[i] = i + 0.5;
    context.releaseBuffer(ref);

    // No larger: same block, old contents still there.
    ASSERT_EQ(context.acquireBuffer(40), ref);
    EXPECT_EQ(context.samples(ref), first);
    EXPECT_EQ(context.descriptor(ref).capacity, 64);
    EXPECT_EQ(first[7], 7.5);
    EXPECT_EQ(TestHeap::allocations, 1);
    context.releaseBuffer(ref);

    // Larger: a new block of exactly that size; the old one is freed.
    ASSERT_EQ(context.acquireBuffer(200), ref);
    EXPECT_EQ(context.descriptor(ref).capacity, 200);
    EXPECT_EQ(TestHeap::allocations, 2);
    EXPECT_EQ(TestHeap::releases, 1);
    context.samples(ref)[24] = 1.0; // the whole block is usable
    context.releaseBuffer(ref);

    // Zero and negative requests keep what is there.
    ASSERT_EQ(context.acquireBuffer(0), ref);
    EXPECT_EQ(context.descriptor(ref).capacity, 200);
    context.releaseBuffer(ref);
}

TEST_F(ContextTest, ReferencesAreCountedPerDescriptor) {
    CZEPTAContext context(kTestHeap);
    CZEPTABufferRef ref = context.acquireBuffer(8);
    context.addRef(ref);
    EXPECT_EQ(context.descriptor(ref).refCount, 2u);
    context.releaseBuffer(ref);
    EXPECT_EQ(context.descriptor(ref).refCount, 1u);
    EXPECT_NE(context.freeHead(), ref);

    // A third holder made by addRef keeps it alive after the acquirer lets go;
    // a reference with an offset counts like the bare index.
    context.addRef(zeptaAdvance(ref, 1));
    context.releaseBuffer(ref);
    EXPECT_EQ(context.descriptor(ref).refCount, 1u);
    EXPECT_EQ(context.acquireBuffer(8), 1u);
    context.releaseBuffer(zeptaAdvance(ref, 1));
    EXPECT_EQ(context.freeHead(), ref);
}

// Kernel of the test: records, during the call, what the op's operand 0
// looks like from the context.
struct Probe {
    static inline CZEPTAContext* context = nullptr;
    static inline uint32_t refCountSeen = 0;
    static inline void* addressSeen = nullptr;
    static inline int calls = 0;
    static inline uint8_t flagSeen = 0;
    static inline uint8_t* flag = nullptr;
    static void kernel(CZEPTAOp* op) {
        ++calls;
        refCountSeen = context->descriptor(op->buffer[0]).refCount;
        addressSeen = op->data[0];
        flagSeen = flag ? *flag : 0;
    }
};
const CZEPTAKernelDescriptor kProbe2 = {&Probe::kernel, 2, 1, "probe2"};
const CZEPTAKernelDescriptor kProbe3 = {&Probe::kernel, 3, 1, "probe3"};

TEST_F(ContextTest, ReferenceOffsetsResolveToBytes) {
    CZEPTAContext context(kTestHeap);
    CZEPTABufferRef refs[8];
    for (CZEPTABufferRef& r : refs)
        r = context.acquireBuffer(64);
    ASSERT_EQ(refs[7], 7u);
    char* data = static_cast<char*>(context.descriptor(7).data);

    const CZEPTABufferRef ref = 7 + 3 * 32768;
    EXPECT_EQ(ref, zeptaAdvance(7, 3));
    EXPECT_EQ(zeptaBufferIndex(ref), 7u);
    EXPECT_EQ(zeptaBufferOffset(ref), 24);
    EXPECT_EQ(context.bufferData(ref), data + 24);
    EXPECT_EQ(context.bufferData(zeptaAdvance(ref, -1)), data + 16);
    EXPECT_EQ(zeptaBufferOffset(zeptaAdvance(7, -2)), -16);
    EXPECT_EQ(zeptaBufferOffset(7u | 0x7FFFF000u), 524287);
    EXPECT_EQ(zeptaBufferOffset(7u | 0x80000000u), -524288);

    // An op names the descriptor and holds a reference of its own.
    Probe::context = &context;
    Probe::calls = 0;
    context.submitOp(kProbe2, 1, 0.0, {ref, refs[0]});
    EXPECT_EQ(Probe::calls, 1);
    EXPECT_EQ(Probe::refCountSeen, 2u);
    EXPECT_EQ(Probe::addressSeen, data + 24);
    EXPECT_EQ(context.descriptor(7).refCount, 1u);

    // One buffer in two slots: two references, both released.
    context.submitOp3(kProbe3, 1, 0.0, ref, refs[1], 7);
    EXPECT_EQ(Probe::refCountSeen, 3u);
    EXPECT_EQ(context.descriptor(7).refCount, 1u);
    for (CZEPTABufferRef r : refs)
        context.releaseBuffer(r);
}

TEST_F(ContextTest, OpRecordsAreRecycledAndRunInline) {
    CZEPTAContext context(kTestHeap);
    context.run(); // nothing pending on a fresh context
    CZEPTABufferRef a = context.acquireBuffer(8), b = context.acquireBuffer(8);
    Probe::context = &context;
    Probe::calls = 0;

    CZEPTAOp* op = context.allocOp();
    op->kernel = &kProbe2;
    op->length = 1;
    op->scalar = 0.0;
    op->buffer[0] = zeptaBufferIndex(a);
    op->data[0] = context.bufferData(a);
    op->buffer[1] = zeptaBufferIndex(b);
    op->data[1] = context.bufferData(b);
    context.addRef(a);
    context.addRef(b);
    context.submitOp(op);
    EXPECT_EQ(Probe::calls, 1); // done when submitOp returns
    EXPECT_EQ(context.freeOpCount(), 1);
    EXPECT_EQ(context.allocOp(), op);
    EXPECT_EQ(context.freeOpCount(), 0);
    op->kernel = nullptr; // a record without a kernel only goes back
    context.submitOp(op);
    EXPECT_EQ(context.freeOpCount(), 1);

    context.submitOp4(ZEPTA_msenc, 0, a, b, a, b);
    context.run();
    EXPECT_EQ(context.freeOpCount(), 1);
    EXPECT_EQ(context.descriptor(a).refCount, 1u);
    EXPECT_EQ(context.descriptor(b).refCount, 1u);
    context.releaseBuffer(a);
    context.releaseBuffer(b);
}

// The three-operand form given a two-operand kernel: the third operand is
// not the kernel's, so it is neither counted nor released (it once gained a
// reference that nothing dropped).
TEST_F(ContextTest, TheThreeOperandFormCountsOnlyTheKernelsOperands) {
    CZEPTAContext context(kTestHeap);
    CZEPTABufferRef a = context.acquireBuffer(8), b = context.acquireBuffer(8), c = context.acquireBuffer(8);
    Probe::context = &context;
    Probe::calls = 0;
    context.submitOp3(kProbe2, 1, 0.0, a, b, c);
    EXPECT_EQ(Probe::calls, 1);
    for (CZEPTABufferRef r : {a, b, c}) {
        EXPECT_EQ(context.descriptor(r).refCount, 1u) << "buffer " << zeptaBufferIndex(r);
        context.releaseBuffer(r);
    }
}

TEST_F(ContextTest, AnOpWithANoneOperandSkipsItsKernel) {
    CZEPTAContext context(kTestHeap);
    CZEPTABufferRef a = context.acquireBuffer(8), b = context.acquireBuffer(8);
    Probe::context = &context;
    Probe::calls = 0;
    context.submitOp3(kProbe3, 1, 0.0, a, b, kZEPTANoBuffer);
    context.submitOp(kProbe3, 1, 0.0, {a, b});      // one operand short
    context.submitOp(kProbe2, 1, 0.0, {a, 0xFFFu}); // index beyond the table
    EXPECT_EQ(Probe::calls, 0);
    EXPECT_EQ(context.descriptor(a).refCount, 1u);
    EXPECT_EQ(context.descriptor(b).refCount, 1u);
    EXPECT_EQ(context.freeOpCount(), 1);

    // The none reference is ignored everywhere.
    context.addRef(kZEPTANoBuffer);
    context.releaseBuffer(kZEPTANoBuffer);
    context.setNotify(kZEPTANoBuffer, nullptr, nullptr);
    context.clearNotify(kZEPTANoBuffer);
    EXPECT_EQ(context.bufferData(kZEPTANoBuffer), nullptr);
    EXPECT_EQ(context.freeHead(), 2u);
    context.releaseBuffer(a);
    context.releaseBuffer(b);
}

// A record built by hand must name descriptor indices. A whole reference
// with an offset, an index past the table or any larger value skips the
// kernel and is flagged; nothing outside the descriptor table is read or
// written, and the record's valid operands are released as usual.
TEST_F(ContextTest, AnOperandOutsideTheTableSkipsTheOpAndIsFlagged) {
    CZEPTAContext context(kTestHeap);
    std::vector<CZEPTABufferRef> refs;
    for (int i = 0; i < 8; ++i)
        refs.push_back(context.acquireBuffer(64));
    const CZEPTABufferRef a = refs[7];
    Probe::context = &context;
    Probe::calls = 0;
    for (uint32_t bad : {4096u, 4000u, 4095u, zeptaAdvance(a, 3), 0xFFFFF000u | a}) {
        SCOPED_TRACE(bad);
        CZEPTAOp* op = context.allocOp();
        op->kernel = &kProbe2;
        op->length = 1;
        op->scalar = 0.0;
        context.addRef(a);
        op->buffer[0] = zeptaBufferIndex(a);
        op->data[0] = context.bufferData(a);
        op->buffer[1] = bad;
        op->data[1] = context.bufferData(a);
        context.submitOp(op);
        EXPECT_EQ(Probe::calls, 0);
        EXPECT_EQ(context.errorFlags(), uint32_t(CZEPTAContext::kErrorBadOperand));
        EXPECT_EQ(context.descriptor(a).refCount, 1u);
        context.clearErrorFlags();
    }
    EXPECT_EQ(context.freeOpCount(), 1);
    EXPECT_EQ(context.freeHead(), 8u);

    // The none reference and references past the table given to the
    // submitting forms are flagged the same way.
    context.submitOp(kProbe2, 1, 0.0, {a, kZEPTANoBuffer});
    EXPECT_EQ(context.errorFlags(), uint32_t(CZEPTAContext::kErrorBadOperand));
    EXPECT_EQ(Probe::calls, 0);
    for (CZEPTABufferRef r : refs)
        context.releaseBuffer(r);
}

// A free descriptor's count field holds the free-list link: counting on it
// would corrupt the list. Such a call is ignored and flagged, and a debug
// build (NDEBUG not set) stops at it.
TEST_F(ContextTest, CountsOnAFreeDescriptorAreRefused) {
    CZEPTAContext context(kTestHeap);
    const CZEPTABufferRef a = context.acquireBuffer(8), b = context.acquireBuffer(8);
    context.releaseBuffer(a);
    context.releaseBuffer(b); // free list: b, a, 2, 3, ...
    EXPECT_DEBUG_DEATH(context.releaseBuffer(a), "free descriptor");
    EXPECT_DEBUG_DEATH(context.addRef(zeptaAdvance(b, 2)), "free descriptor");
    EXPECT_DEBUG_DEATH(context.submitOp(ZEPTA_fill0, 1, 0.0, {b}), "free descriptor");
#ifdef NDEBUG
    EXPECT_EQ(context.errorFlags(), uint32_t(CZEPTAContext::kErrorFreeDescriptor));
#endif
    EXPECT_EQ(context.acquireBuffer(8), b);
    EXPECT_EQ(context.acquireBuffer(8), a);
    EXPECT_EQ(context.acquireBuffer(8), 2u);
    EXPECT_EQ(context.descriptor(a).refCount, 1u);
    EXPECT_EQ(context.descriptor(b).refCount, 1u);
}

TEST_F(ContextTest, NotifyMarkFiresOnceAtTheEndOfTheFirstOp) {
    CZEPTAContext context(kTestHeap);
    CZEPTABufferRef a = context.acquireBuffer(8), b = context.acquireBuffer(8);
    uint8_t flagA = 0, flagB = 0;
    Probe::context = &context;
    Probe::flag = &flagA;
    context.setNotify(b, &flagA, &flagB);
    EXPECT_EQ(context.descriptor(b).flags, CZEPTABufferDescriptor::kNotifyMark);

    context.submitOp(kProbe2, 1, 0.0, {a, b}); // b only read
    EXPECT_EQ(Probe::flagSeen, 0);             // not yet while the kernel ran
    EXPECT_EQ(flagA, 1);
    EXPECT_EQ(flagB, 1);
    EXPECT_EQ(context.descriptor(b).flags, 0u);
    flagA = flagB = 0;
    context.submitOp(kProbe2, 1, 0.0, {b, a}); // b written
    EXPECT_EQ(flagA, 0);
    EXPECT_EQ(flagB, 0);

    // Cleared marks do not fire, and neither do marks of a buffer that was
    // released and handed out again.
    context.setNotify(b, &flagA, &flagB);
    context.clearNotify(b);
    context.submitOp(kProbe2, 1, 0.0, {a, b});
    EXPECT_EQ(flagA, 0);
    context.setNotify(b, &flagA, &flagB);
    context.releaseBuffer(b);
    EXPECT_EQ(context.descriptor(1).flags, 0u);
    ASSERT_EQ(context.acquireBuffer(8), b);
    context.submitOp(kProbe2, 1, 0.0, {a, b});
    EXPECT_EQ(flagA, 0);
    EXPECT_EQ(flagB, 0);
    Probe::flag = nullptr;
    context.releaseBuffer(a);
    context.releaseBuffer(b);
}

TEST_F(ContextTest, ExhaustedDescriptorsGiveNone) {
    CZEPTAContext context(kTestHeap);
    for (int32_t i = 0; i < CZEPTAContext::kBufferCount; ++i)
        ASSERT_EQ(context.acquireBuffer(8), static_cast<CZEPTABufferRef>(i));
    EXPECT_EQ(context.errorFlags(), 0u);
    EXPECT_EQ(context.freeHead(), CZEPTAContext::kFreeListEnd);
    EXPECT_EQ(context.acquireBuffer(8), kZEPTANoBuffer);
    EXPECT_EQ(context.acquireBuffer(8), kZEPTANoBuffer);
    EXPECT_EQ(context.errorFlags(), uint32_t(CZEPTAContext::kErrorNoFreeDescriptor));
    EXPECT_EQ(TestHeap::allocations, CZEPTAContext::kBufferCount);

    context.clearErrorFlags();
    context.releaseBuffer(1234);
    EXPECT_EQ(context.acquireBuffer(8), 1234u);
    EXPECT_EQ(context.errorFlags(), 0u);
}

TEST_F(ContextTest, ARefusedBlockGivesNoneAndKeepsTheOldBlock) {
    CZEPTAContext context(kTestHeap);
    CZEPTABufferRef ref = context.acquireBuffer(16);
    void* block = context.bufferData(ref);
    context.samples(ref)[1] = 42.0;
    context.releaseBuffer(ref);

    TestHeap::refuse = true;
    EXPECT_EQ(context.acquireBuffer(64), kZEPTANoBuffer);
    EXPECT_EQ(context.errorFlags(), uint32_t(CZEPTAContext::kErrorOutOfMemory));
    EXPECT_EQ(context.freeHead(), ref); // still free
    EXPECT_EQ(context.descriptor(ref).data, block);
    EXPECT_EQ(context.descriptor(ref).capacity, 16);
    // What fits needs no memory.
    EXPECT_EQ(context.acquireBuffer(16), ref);
    EXPECT_EQ(context.samples(ref)[1], 42.0);
    TestHeap::refuse = false;
    context.releaseBuffer(ref);
}

// A workspace that releases its buffer and reads it while it goes.
struct TestWorkspace : CZEPTAContextWorkspace {
    static inline int deleted = 0;
    static inline double lastSeen = 0;
    CZEPTABufferHolder buffer;
    ~TestWorkspace() override {
        ++deleted;
        if (double* p = buffer.samples())
            lastSeen = p[0];
    }
};

TEST_F(ContextTest, WorkspacesAreOwnedAndGoBeforeTheBuffers) {
    TestWorkspace::deleted = 0;
    TestWorkspace::lastSeen = 0;
    auto* context = new CZEPTAContext(kTestHeap);
    EXPECT_EQ(context->findWorkspace(CZEPTAContext::kRealDftWorkspaceKey), nullptr);

    auto* first = new TestWorkspace;
    context->setWorkspace(CZEPTAContext::kRealDftWorkspaceKey, first);
    EXPECT_EQ(context->findWorkspace(CZEPTAContext::kRealDftWorkspaceKey), first);
    context->setWorkspace(CZEPTAContext::kRealDftWorkspaceKey, first); // same one: kept
    EXPECT_EQ(TestWorkspace::deleted, 0);

    auto* second = new TestWorkspace;
    ASSERT_TRUE(second->buffer.acquire(context, 8));
    second->buffer.samples()[0] = 3.25;
    context->setWorkspace(CZEPTAContext::kRealDftWorkspaceKey, second);
    EXPECT_EQ(TestWorkspace::deleted, 1);
    EXPECT_EQ(context->findWorkspace(CZEPTAContext::kRealDftWorkspaceKey), second);
    EXPECT_EQ(context->findWorkspace(CZEPTAContext::kFilterWorkspaceKey), nullptr);

    delete context;
    EXPECT_EQ(TestWorkspace::deleted, 2);
    EXPECT_EQ(TestWorkspace::lastSeen, 3.25);
    EXPECT_EQ(TestHeap::releases, TestHeap::allocations);
}

TEST_F(ContextTest, HoldersOwnOneReference) {
    CZEPTAContext context(kTestHeap);
    {
        CZEPTABufferHolder empty;
        EXPECT_TRUE(empty.isNone());
        empty.reset(); // nothing to release, no context
        CZEPTABufferHolder holder(&context, context.acquireBuffer(8));
        CZEPTABufferRef first = holder.ref();
        context.addRef(first);
        holder.set(context.acquireBuffer(8)); // releases the old one
        EXPECT_EQ(context.descriptor(first).refCount, 1u);
        context.releaseBuffer(first);

        CZEPTABufferHolder moved(std::move(holder));
        EXPECT_TRUE(holder.isNone());
        EXPECT_EQ(context.descriptor(moved.ref()).refCount, 1u);
        moved.set(&context, kZEPTANoBuffer);
        EXPECT_EQ(context.freeHead(), 1u);
        ASSERT_TRUE(moved.acquire(&context, 8));
        CZEPTABufferHandle other;
        other = std::move(moved);
        EXPECT_EQ(other.ref(), 1u);
    }
    EXPECT_EQ(context.freeHead(), 1u); // released on destruction
    EXPECT_EQ(context.acquireBuffer(8), 1u);
    EXPECT_EQ(context.acquireBuffer(8), 0u);
}

TEST_F(ContextTest, SteadyStateAllocatesNothing) {
    CZEPTAContext context(kTestHeap);
    constexpr int32_t kFrames = 512;
    CZEPTABufferRef noise = context.acquireBuffer(4);
    std::memset(context.bufferData(noise), 0, 4);
    auto block = [&] {
        CZEPTABufferRef in = context.acquireBuffer(kFrames * 8);
        CZEPTABufferRef gain = context.acquireBuffer(kFrames * 8);
        context.submitOp(ZEPTA_fillc, kFrames, 0.5, {gain});
        context.submitOp(ZEPTA_denormn, kFrames, 0.0, {in, noise});
        CZEPTABufferRef out = context.acquireBuffer(kFrames * 8);
        context.submitOp3(ZEPTA_mul2, kFrames, 0.0, out, in, gain);
        context.releaseBuffer(in);
        context.releaseBuffer(gain);
        CZEPTABufferRef half = zeptaAdvance(out, kFrames / 2);
        context.submitOp4(ZEPTA_add3, kFrames / 2, out, out, half, half);
        context.submitOp(ZEPTA_max4, kFrames / 2, 0.0, {half, out, half, out, half});
        context.releaseBuffer(out);
        context.run();
    };
    block(); // warm-up
    const int heapBefore = TestHeap::allocations;
    const int32_t opsBefore = context.freeOpCount();
    const uint32_t headBefore = context.freeHead();
    test::AllocCounter counter;
    for (int i = 0; i < 20; ++i)
        block();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(TestHeap::allocations, heapBefore);
    EXPECT_EQ(context.freeOpCount(), opsBefore);
    EXPECT_EQ(context.freeHead(), headBefore);
    context.releaseBuffer(noise);
}

// A graph that ran with small steps, then switches to steps 8 times as long
// that hold more buffers at once: with the free list's first descriptors
// reserved for the long step, the switch takes nothing from the heap and
// releases nothing into it, whatever order the buffers come back in; what
// lies beyond the reserved depth still grows as before, and the reservation
// stops at a heap that refuses (flagged, the grown ones kept).
TEST_F(ContextTest, ReservedDescriptorsServeLongerStepsWithoutTheHeap) {
    constexpr int32_t kShort = 512 * 8, kLong = 8 * 512 * 8;
    CZEPTAContext context(kTestHeap);
    std::vector<CZEPTABufferRef> held;
    // The running graph: 6 buffers held, 10 more at once inside a step.
    for (int i = 0; i < 6; ++i)
        held.push_back(context.acquireBuffer(kShort));
    held.reserve(32);
    auto step = [&](int32_t bytes, int extra, bool reversed) {
        CZEPTABufferRef inStep[64];
        for (int i = 0; i < extra; ++i)
            inStep[i] = context.acquireBuffer(bytes);
        for (int i = 0; i < extra; ++i)
            ASSERT_NE(inStep[i], kZEPTANoBuffer);
        for (int i = 0; i < extra; ++i)
            context.releaseBuffer(inStep[reversed ? extra - 1 - i : i]);
    };
    step(kShort, 10, false);
    EXPECT_EQ(context.peakBuffersInUse(), 16);
    EXPECT_EQ(context.buffersInUse(), 6);

    ASSERT_TRUE(context.reserveBuffers(2 * context.peakBuffersInUse(), kLong));
    EXPECT_EQ(context.reservedBytes(), kLong);
    // 10 grown, 22 new: their parts of one block; the 10 small blocks go.
    EXPECT_EQ(TestHeap::allocations, 16 + 1);
    EXPECT_EQ(TestHeap::releases, 10);

    const int allocations = TestHeap::allocations, releases = TestHeap::releases;
    test::AllocCounter counter;
    // The switch: 8 more long buffers held (the new chain's state), and
    // steps of long buffers with up to 21 at once, released in either order.
    for (int i = 0; i < 8; ++i)
        held.push_back(context.acquireBuffer(kLong));
    for (int i = 0; i < 6; ++i)
        step(kLong, 16 + i, i % 2 == 0);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.releases(), 0u);
    EXPECT_EQ(TestHeap::allocations, allocations);
    EXPECT_EQ(TestHeap::releases, releases);
    EXPECT_EQ(context.errorFlags(), 0u);

    // Beyond the reserved depth a descriptor grows to hold the request.
    step(16, 40, false);
    EXPECT_GT(TestHeap::allocations, allocations);
    for (uint32_t i = 6; i < 60; ++i) {
        if (context.descriptor(i).capacity > 0) {
            EXPECT_GE(context.descriptor(i).capacity, 16) << i;
        }
    }

    // A refusing heap: false, flagged, the descriptor keeps its block.
    TestHeap::refuse = true;
    EXPECT_FALSE(context.reserveBuffers(200, 2 * kLong));
    EXPECT_NE(context.errorFlags() & CZEPTAContext::kErrorOutOfMemory, 0u);
    EXPECT_EQ(context.descriptor(context.freeHead()).capacity, kLong);
    TestHeap::refuse = false;
    for (CZEPTABufferRef ref : held)
        context.releaseBuffer(ref);
    EXPECT_EQ(context.buffersInUse(), 0);
}

// A graph can come to hold more buffers at once than the reservation covers
// (every module of a large chain crossfading after a program change). A
// top-up prepared on another thread from the last block's peak and adopted
// at the owner's next block boundary covers that peak with the block's step
// buffers twice: the owner then takes that many descriptors without the heap. A top-up the owner cannot
// use (a reservation for larger blocks came meanwhile) goes back to the
// preparer, which releases it; one never adopted goes with the context.
TEST_F(ContextTest, ATopUpPreparedOnAnotherThreadCoversTheLastBlocksStepBuffersTwice) {
    constexpr int32_t kState = 64, kLong = 8 * 64 * 8, kReserved = 10, kBlockTakes = 40;
    {
        CZEPTAContext context(kTestHeap);
        std::vector<CZEPTABufferRef> held;
        for (int i = 0; i < 20; ++i)
            held.push_back(context.acquireBuffer(kState));
        ASSERT_TRUE(context.reserveBuffers(kReserved, kLong));
        context.beginBlock();

        // A block that holds kBlockTakes step buffers at once, growing past
        // the reservation.
        std::vector<CZEPTABufferRef> steps;
        for (int i = 0; i < kBlockTakes; ++i)
            steps.push_back(context.acquireBuffer(kLong));
        for (CZEPTABufferRef ref : steps)
            context.releaseBuffer(ref);
        steps.clear();
        context.beginBlock();
        std::thread([&] { EXPECT_TRUE(context.prepareTopUp()); }).join();
        context.beginBlock();
        const int32_t peak = 20 + kBlockTakes;
        EXPECT_GT(context.toppedUpParts(), 0);

        // That peak, its step buffers again (a crossfade's) and the margin
        // in use at once: no heap.
        const int adopted = TestHeap::allocations;
        const int32_t covered = 2 * peak - 20 + CZEPTAContext::kTopUpMargin;
        for (int32_t i = context.buffersInUse(); i < covered; ++i) {
            steps.push_back(context.acquireBuffer(kLong));
            ASSERT_NE(steps.back(), kZEPTANoBuffer);
        }
        EXPECT_EQ(TestHeap::allocations, adopted);
        for (CZEPTABufferRef ref : steps)
            context.releaseBuffer(ref);
        steps.clear();

        // A reservation for larger blocks between preparation and adoption:
        // the top-up comes back and the next preparation releases it.
        context.beginBlock();
        steps.push_back(context.acquireBuffer(kLong));
        context.releaseBuffer(steps.back());
        steps.clear();
        for (int i = 0; i < 3 * covered; ++i)
            steps.push_back(context.acquireBuffer(kState));
        for (CZEPTABufferRef ref : steps)
            context.releaseBuffer(ref);
        steps.clear();
        context.beginBlock();
        const int unprepared = TestHeap::allocations;
        ASSERT_TRUE(context.prepareTopUp());
        ASSERT_EQ(TestHeap::allocations, unprepared + 1);
        ASSERT_TRUE(context.reserveBuffers(kReserved, 2 * kLong));
        const int32_t topped = context.toppedUpParts();
        context.beginBlock();
        EXPECT_EQ(context.toppedUpParts(), topped);
        const int released = TestHeap::releases;
        EXPECT_TRUE(context.prepareTopUp());
        EXPECT_EQ(TestHeap::releases, released + 1);
        for (CZEPTABufferRef ref : held)
            context.releaseBuffer(ref);
        EXPECT_EQ(context.errorFlags(), 0u);
    }
    // Everything the heap gave, the pending top-up included, went back.
    EXPECT_EQ(TestHeap::releases, TestHeap::allocations);
}

// A change made while the graph runs light (1x) may still be crossfading
// when automation takes the chain to a heavier count (8x: more held between
// blocks, more steps): the top-up prepared for it covers the crossfade of
// the heaviest block so far (held 20 + 60 steps: 20 + 2 x 60), not only
// the last, light one's (2 x 25 - 20), so the owner takes no block from the
// heap when the heavy steps come back twice over.
TEST_F(ContextTest, ATopUpAlsoCoversTheCrossfadeOfTheHeaviestBlockSoFar) {
    constexpr int32_t kLong = 8 * 64 * 8, kHeld = 20, kHeavySteps = 60, kLightSteps = 5;
    CZEPTAContext context(kTestHeap);
    std::vector<CZEPTABufferRef> held;
    for (int i = 0; i < kHeld; ++i)
        held.push_back(context.acquireBuffer(kLong));
    ASSERT_TRUE(context.reserveBuffers(kHeavySteps + 10, kLong));
    std::vector<CZEPTABufferRef> steps;
    auto block = [&](int32_t takes) {
        context.beginBlock();
        for (int32_t i = 0; i < takes; ++i)
            steps.push_back(context.acquireBuffer(kLong));
        for (CZEPTABufferRef ref : steps)
            context.releaseBuffer(ref);
        steps.clear();
    };
    block(kHeavySteps);
    for (int i = 0; i < 4; ++i)
        block(kLightSteps);
    context.beginBlock();
    std::thread([&] { EXPECT_TRUE(context.prepareTopUp()); }).join();
    context.beginBlock();
    const int adopted = TestHeap::allocations;
    const int32_t crossfade = kHeld + 2 * kHeavySteps;
    for (int32_t i = context.buffersInUse(); i < crossfade + CZEPTAContext::kTopUpMargin; ++i) {
        steps.push_back(context.acquireBuffer(kLong));
        ASSERT_NE(steps.back(), kZEPTANoBuffer);
    }
    EXPECT_EQ(TestHeap::allocations, adopted);
    for (CZEPTABufferRef ref : steps)
        context.releaseBuffer(ref);
    for (CZEPTABufferRef ref : held)
        context.releaseBuffer(ref);
    EXPECT_EQ(context.errorFlags(), 0u);
}

// State buffers made before the reservation hold small blocks; released
// afterwards (a band or a module goes), they must not end up in front of the
// reserved descriptors: the step buffers that follow take reserved ones and
// the heap sees nothing, while a small request takes a small block back.
TEST_F(ContextTest, SmallBlocksReleasedAfterAReservationLeaveTheReservedOnesInFront) {
    constexpr int32_t kState = 64, kLong = 8 * 512 * 8, kReserved = 12;
    CZEPTAContext context(kTestHeap);
    std::vector<CZEPTABufferRef> states;
    for (int i = 0; i < 8; ++i)
        states.push_back(context.acquireBuffer(kState));
    ASSERT_TRUE(context.reserveBuffers(kReserved, kLong));
    const int allocations = TestHeap::allocations;
    for (CZEPTABufferRef ref : states)
        context.releaseBuffer(ref);
    EXPECT_EQ(context.descriptor(context.freeHead()).capacity, kLong);

    std::vector<CZEPTABufferRef> steps;
    for (int i = 0; i < kReserved; ++i) {
        steps.push_back(context.acquireBuffer(kLong));
        ASSERT_NE(steps.back(), kZEPTANoBuffer);
        EXPECT_GE(context.descriptor(steps.back()).capacity, kLong);
    }
    EXPECT_EQ(TestHeap::allocations, allocations);
    // A state buffer takes the last small block released; a request above
    // it goes to the main list.
    const CZEPTABufferRef state = context.acquireBuffer(kState);
    EXPECT_EQ(state, states.back());
    const CZEPTABufferRef larger = context.acquireBuffer(2 * kState);
    EXPECT_EQ(std::find(states.begin(), states.end(), larger), states.end());
    context.releaseBuffer(larger);
    context.releaseBuffer(state);
    for (CZEPTABufferRef ref : steps)
        context.releaseBuffer(ref);
    EXPECT_EQ(context.errorFlags(), 0u);
}

// A reservation takes one heap block and cuts it into disjoint parts, one
// per descriptor that grows; the block goes back to the heap when its last
// part is dropped (here: a larger reservation regrows them all), and the
// context's end returns every block. With every record of shared blocks in
// use, a reservation grows its descriptors one by one.
TEST_F(ContextTest, AReservationIsOneHeapBlockFreedWithItsLastPart) {
    constexpr int32_t kLong = 8 * 512 * 8;
    {
        CZEPTAContext context(kTestHeap);
        ASSERT_TRUE(context.reserveBuffers(40, kLong));
        EXPECT_EQ(TestHeap::allocations, 1);
        std::vector<std::pair<const char*, const char*>> parts;
        for (uint32_t i = 0; i < 40; ++i) {
            const CZEPTABufferDescriptor& d = context.descriptor(i);
            ASSERT_NE(d.data, nullptr) << i;
            EXPECT_EQ(d.capacity, kLong) << i;
            parts.emplace_back(static_cast<const char*>(d.data), static_cast<const char*>(d.data) + kLong);
        }
        EXPECT_EQ(context.descriptor(40).data, nullptr);
        std::sort(parts.begin(), parts.end());
        for (size_t i = 1; i < parts.size(); ++i)
            EXPECT_LE(parts[i - 1].second, parts[i].first) << "parts overlap";
        // Every part writable in full (AddressSanitizer checks each byte).
        std::vector<CZEPTABufferRef> held;
        for (int i = 0; i < 40; ++i) {
            held.push_back(context.acquireBuffer(kLong));
            std::memset(context.bufferData(held.back()), i, kLong);
        }
        for (uint32_t i = 0; i < 40; ++i)
            EXPECT_EQ(static_cast<const unsigned char*>(context.descriptor(i).data)[kLong - 1], i);
        for (CZEPTABufferRef ref : held)
            context.releaseBuffer(ref);
        EXPECT_EQ(TestHeap::allocations, 1);

        ASSERT_TRUE(context.reserveBuffers(40, 2 * kLong));
        EXPECT_EQ(TestHeap::allocations, 2);
        EXPECT_EQ(TestHeap::releases, 1) << "the first block, with its last part";

        // Seven more records filled (two new descriptors each), then one by one.
        for (int32_t r = 1; r <= CZEPTAContext::kSharedBlockCount - 1; ++r)
            ASSERT_TRUE(context.reserveBuffers(40 + 2 * r, 2 * kLong));
        EXPECT_EQ(TestHeap::allocations, 2 + CZEPTAContext::kSharedBlockCount - 1);
        const int before = TestHeap::allocations;
        ASSERT_TRUE(context.reserveBuffers(40 + 2 * CZEPTAContext::kSharedBlockCount, 2 * kLong));
        EXPECT_EQ(TestHeap::allocations, before + 2);
        for (uint32_t i = 0; i < uint32_t(40 + 2 * CZEPTAContext::kSharedBlockCount); ++i)
            EXPECT_EQ(context.descriptor(i).capacity, 2 * kLong) << i;
    }
    EXPECT_EQ(TestHeap::releases, TestHeap::allocations);
}

// A request of a few samples that takes a reserved part no longer request
// has used gets a slot of its own instead, so the part's pages stay
// untouched; the part comes back with the last reference, and the first
// longer request keeps it for good. Slots never overlap, keep 64-byte
// alignment, and a slot still held when the context goes frees nothing twice.
TEST_F(ContextTest, ShortRequestsLeaveUnusedReservedPartsUntouched) {
    constexpr int32_t kLong = 8 * 512 * 8;
    constexpr int kParts = 8;
    struct Case {
        const char* what;
        int32_t bytes;
        bool parked;
    } cases[] = {{"one sample", 8, true},
                 {"8 samples", 64, true},
                 {"512 bytes", 512, true},
                 {"513 bytes", 513, false},
                 {"a page", 4096, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CZEPTAContext context(kTestHeap);
            ASSERT_TRUE(context.reserveBuffers(kParts, kLong));
            std::vector<unsigned char*> parts;
            for (uint32_t i = 0; i < uint32_t(kParts); ++i) {
                parts.push_back(static_cast<unsigned char*>(context.descriptor(i).data));
                std::memset(parts.back(), 0xA5, kLong);
            }
            auto inAPart = [&](const void* p) {
                for (unsigned char* part : parts) {
                    if (p >= part && p < part + kLong)
                        return true;
                }
                return false;
            };
            auto partsUntouched = [&] {
                for (unsigned char* part : parts) {
                    for (int32_t b = 0; b < kLong; ++b) {
                        if (part[b] != 0xA5)
                            return false;
                    }
                }
                return true;
            };
            std::vector<CZEPTABufferRef> held;
            for (int i = 0; i < kParts; ++i) {
                held.push_back(context.acquireBuffer(c.bytes));
                ASSERT_NE(held.back(), kZEPTANoBuffer);
            }
            std::vector<std::pair<char*, char*>> spans;
            for (int i = 0; i < kParts; ++i) {
                char* p = static_cast<char*>(context.bufferData(held[size_t(i)]));
                EXPECT_EQ(inAPart(p), !c.parked) << i;
                EXPECT_EQ(context.bufferBytes(zeptaBufferIndex(held[size_t(i)])), c.parked ? 512 : kLong) << i;
                EXPECT_EQ(context.descriptor(zeptaBufferIndex(held[size_t(i)])).data, parts[size_t(i)]) << i;
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << i;
                std::memset(p, i + 1, size_t(c.bytes));
                spans.emplace_back(p, p + c.bytes);
            }
            std::sort(spans.begin(), spans.end());
            for (size_t i = 1; i < spans.size(); ++i) {
                EXPECT_LE(spans[i - 1].second, spans[i].first) << "buffers overlap";
            }
            for (int i = 0; i < kParts; ++i) {
                const auto* p = static_cast<const unsigned char*>(context.bufferData(held[size_t(i)]));
                EXPECT_EQ(p[0], i + 1) << i;
                EXPECT_EQ(p[c.bytes - 1], i + 1) << i;
            }
            EXPECT_EQ(partsUntouched(), c.parked);
            // A second reference keeps the slot; the last one returns the part.
            context.addRef(held[0]);
            context.releaseBuffer(held[0]);
            EXPECT_EQ(inAPart(context.bufferData(held[0])), !c.parked);
            for (CZEPTABufferRef ref : held)
                context.releaseBuffer(ref);
            for (uint32_t i = 0; i < uint32_t(kParts); ++i) {
                EXPECT_EQ(context.descriptor(i).data, parts[i]) << i;
                EXPECT_EQ(context.descriptor(i).capacity, kLong) << i;
            }
            if (!c.parked)
                continue;

            // A long request takes its part; from then on a short one does too.
            const CZEPTABufferRef longRef = context.acquireBuffer(kLong);
            EXPECT_TRUE(inAPart(context.bufferData(longRef)));
            context.releaseBuffer(longRef);
            const CZEPTABufferRef again = context.acquireBuffer(c.bytes);
            EXPECT_EQ(context.bufferData(again), context.bufferData(longRef));
            // The next descriptor is still cold: held in its slot while the
            // context goes.
            const CZEPTABufferRef kept = context.acquireBuffer(c.bytes);
            EXPECT_FALSE(inAPart(context.bufferData(kept)));
            EXPECT_EQ(context.errorFlags(), 0u);
        }
        EXPECT_EQ(TestHeap::releases, TestHeap::allocations);
        TestHeap::reset();
    }
}

// Minor page faults this thread has taken so far.
long threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A reservation makes the blocks it grows resident, in free-list order, up
// to the context's bound: the first step that writes them in full (what an
// oversampling switch or a program change does deep in the free list) takes
// no page fault. Past the bound the parts stay untouched, so a context with
// a huge reservation does not hold it all resident.
TEST_F(ContextTest, AReservationIsResidentUpToItsBoundSoFirstWritesTakeNoPageFault) {
    constexpr int32_t kLong = 8 * 512 * 8;
    constexpr int32_t kWithin = 64;
    struct Case {
        const char* what;
        int32_t count;
        bool shared;
    } cases[] = {{"one shared block", kWithin, true}, {"a block of its own", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZEPTAContext context(kTestHeap);
        ASSERT_TRUE(context.reserveBuffers(c.count, kLong));
        EXPECT_EQ(context.descriptor(0).shared, c.shared);
        std::vector<CZEPTABufferRef> held;
        for (int32_t i = 0; i < c.count; ++i)
            held.push_back(context.acquireBuffer(kLong));
        const long before = threadPageFaults();
        for (CZEPTABufferRef ref : held)
            std::memset(context.bufferData(ref), 0x5A, size_t(kLong));
        EXPECT_EQ(threadPageFaults() - before, 0);
        for (CZEPTABufferRef ref : held)
            context.releaseBuffer(ref);
    }
#if !BRM_ASAN
    // Past the bound (the sanitizer's allocator may hand back pages it has
    // touched itself, so this half runs in plain builds).
    constexpr int32_t kPast = int32_t(CZEPTAContext::kPrefaultBytes / size_t(kLong)) + 64;
    CZEPTAContext context(kTestHeap);
    ASSERT_TRUE(context.reserveBuffers(kPast, kLong));
    std::vector<CZEPTABufferRef> held;
    for (int32_t i = 0; i < kPast; ++i)
        held.push_back(context.acquireBuffer(kLong));
    const long before = threadPageFaults();
    for (int32_t i = kPast - 32; i < kPast; ++i)
        std::memset(context.bufferData(held[size_t(i)]), 0x5A, size_t(kLong));
    EXPECT_GT(threadPageFaults() - before, 0) << "the parts past the bound were made resident too";
    for (CZEPTABufferRef ref : held)
        context.releaseBuffer(ref);
#endif
}

// Pages of [data, data + bytes) the system holds resident (mincore), for
// the reservation tests below.
int32_t residentPagesOf(const void* data, size_t bytes) {
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = uintptr_t(data) & ~(page - 1);
    const size_t pages = (uintptr_t(data) + bytes - from + page - 1) / page;
    std::vector<unsigned char> flags(pages);
    if (::mincore(reinterpret_cast<void*>(from), pages * page, flags.data()) != 0)
        return -1;
    return int32_t(std::count_if(flags.begin(), flags.end(), [](unsigned char f) { return (f & 1) != 0; }));
}

// A host that gives its largest block after a reservation for the default
// one: the reservation for the smaller block keeps of each free descriptor's
// block only the pages the smaller step writes (one page here, not eight),
// makes every reserved descriptor resident up to that size, so its steps
// take no page fault, and neither takes from nor gives back to the heap (the
// blocks keep their size); a larger block later makes the blocks resident
// in full again. Descriptors in use keep
// their pages (and contents).
TEST_F(ContextTest, AReservationForASmallerBlockKeepsOnlyThePagesItsStepsWrite) {
    constexpr int32_t kLong = 8 * 512 * 8, kShort = 8 * 64 * 8, kCount = 48;
    constexpr size_t kPage = 4096;
    CZEPTAContext context(kTestHeap);
    const CZEPTABufferRef kept = context.acquireBuffer(kLong);
    std::memset(context.bufferData(kept), 0x5A, size_t(kLong));
    ASSERT_TRUE(context.reserveBuffers(kCount, kLong));
    const int allocations = TestHeap::allocations, releases = TestHeap::releases;

    ASSERT_TRUE(context.reserveBuffers(kCount, kShort));
    EXPECT_EQ(context.reservedBytes(), kLong);
    EXPECT_EQ(TestHeap::allocations, allocations);
    EXPECT_EQ(TestHeap::releases, releases);
    std::vector<CZEPTABufferRef> held;
    for (int32_t i = 0; i < kCount; ++i)
        held.push_back(context.acquireBuffer(kShort));
    for (int32_t i = 0; i < kCount; ++i) {
        ASSERT_NE(held[size_t(i)], kZEPTANoBuffer);
        const CZEPTABufferDescriptor& d = context.descriptor(zeptaBufferIndex(held[size_t(i)]));
        ASSERT_EQ(d.capacity, kLong) << i;
        EXPECT_EQ(residentPagesOf(d.data, size_t(kLong)), int32_t(kShort / kPage)) << i;
    }
    // The descriptor in use kept its pages and what they hold.
    const auto* keptBytes = static_cast<const unsigned char*>(context.bufferData(kept));
    EXPECT_EQ(residentPagesOf(keptBytes, size_t(kLong)), int32_t(kLong / kPage));
    EXPECT_EQ(keptBytes[kLong - 1], 0x5A);
    long before = threadPageFaults();
    for (CZEPTABufferRef ref : held)
        std::memset(context.bufferData(ref), 0x5A, size_t(kShort));
    EXPECT_EQ(threadPageFaults() - before, 0);
    for (CZEPTABufferRef ref : held)
        context.releaseBuffer(ref);

    // The larger block again: resident in full, from the same blocks.
    ASSERT_TRUE(context.reserveBuffers(kCount, kLong));
    EXPECT_EQ(TestHeap::allocations, allocations);
    held.clear();
    for (int32_t i = 0; i < kCount; ++i)
        held.push_back(context.acquireBuffer(kLong));
    before = threadPageFaults();
    for (CZEPTABufferRef ref : held)
        std::memset(context.bufferData(ref), 0x5A, size_t(kLong));
    EXPECT_EQ(threadPageFaults() - before, 0);
    for (CZEPTABufferRef ref : held)
        context.releaseBuffer(ref);
    context.releaseBuffer(kept);
    EXPECT_EQ(context.errorFlags(), 0u);
}

// Resident pages of each of the first `count` descriptors' blocks (the
// free ones a reservation gave parts, in free-list order from index 0).
std::vector<int32_t> residentPagesOfParts(const CZEPTAContext& context, int32_t count, int32_t bytes) {
    std::vector<int32_t> pages;
    for (int32_t i = 0; i < count; ++i)
        pages.push_back(residentPagesOf(context.descriptor(uint32_t(i)).data, size_t(bytes)));
    return pages;
}

// A reservation that covers steps of the highest oversampling at the host's
// largest block makes resident only what steps at the current factor write:
// of the first `residentCount` parts, the pages of `residentBytes`; none of
// a part whose steps are no longer than a parking slot (a 64-frame block at
// 1x: they are served from the parking block). Another thread then makes
// every part resident in full before a switch to the highest factor
// (prepareResident), without writing them, and the owner's steps of that
// size take no page fault and nothing from the heap.
TEST_F(ContextTest, AReservationIsResidentAsFarAsTheCurrentStepsWriteAndAnotherThreadPreparesTheRest) {
    if (!platform::populatePagesWorks())
        GTEST_SKIP() << "the system cannot make pages resident for another thread";
    constexpr int32_t kLong = 8 * 512 * 8; // 8x at 512 frames: 8 pages
    constexpr int32_t kCount = 48;
    constexpr int32_t kPages = kLong / 4096;
    struct Case {
        const char* what;
        int32_t residentCount, residentBytes;
        int32_t firstPages, restPages; // per part, of the first residentCount and of the rest
    } cases[] = {
        {"1x at 64 frames: every step parks", kCount, 512, 0, 0},
        {"1x at 512 frames: one page each", kCount, 512 * 8, 1, 1},
        {"4x at 512 frames, the first 16", 16, 4 * 512 * 8, 4, 0},
        {"8x at 512 frames", kCount, kLong, kPages, kPages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZEPTAContext context(kTestHeap);
        ASSERT_TRUE(context.reserveBuffers(kCount, kLong, c.residentCount, c.residentBytes));
        const std::vector<int32_t> pages = residentPagesOfParts(context, kCount, kLong);
        for (int32_t i = 0; i < kCount; ++i)
            EXPECT_EQ(pages[size_t(i)], i < c.residentCount ? c.firstPages : c.restPages) << "part " << i;

        const int allocations = TestHeap::allocations;
        std::thread([&] { EXPECT_TRUE(context.prepareResident(CZEPTAContext::kWholeParts)); }).join();
        for (int32_t n : residentPagesOfParts(context, kCount, kLong))
            EXPECT_EQ(n, kPages);
        context.beginBlock();
        std::vector<CZEPTABufferRef> held;
        for (int32_t i = 0; i < kCount; ++i)
            held.push_back(context.acquireBuffer(kLong));
        const long before = threadPageFaults();
        for (CZEPTABufferRef ref : held)
            std::memset(context.bufferData(ref), 0x5A, size_t(kLong));
        EXPECT_EQ(threadPageFaults() - before, 0);
        for (CZEPTABufferRef ref : held)
            context.releaseBuffer(ref);
        EXPECT_EQ(TestHeap::allocations, allocations);
        EXPECT_EQ(context.errorFlags(), 0u);
    }
}

// What was resident before a reservation that asks for less does not stay:
// a block the heap hands over with every page written (one the memory pool
// kept from an earlier instance), and the first pages a reservation for the
// default block made resident once the host's block turns out so short that
// its steps park. Asking for more again later makes the difference resident.
TEST_F(ContextTest, PagesAReservationDoesNotNeedGoBack) {
    if (!platform::populatePagesWorks())
        GTEST_SKIP() << "the system cannot make pages resident for another thread";
    constexpr int32_t kLong = 8 * 512 * 8, kShort = 8 * 64 * 8, kCount = 32;
    {
        SCOPED_TRACE("a written block from the heap");
        TestHeap::dirty = true;
        CZEPTAContext context(kTestHeap);
        ASSERT_TRUE(context.reserveBuffers(kCount, kLong, kCount, 512 * 8));
        for (int32_t n : residentPagesOfParts(context, kCount, kLong))
            EXPECT_EQ(n, 1);
        TestHeap::dirty = false;
    }
    {
        SCOPED_TRACE("the host's block after the default one");
        CZEPTAContext context(kTestHeap);
        ASSERT_TRUE(context.reserveBuffers(kCount, kLong, kCount, 512 * 8));
        ASSERT_TRUE(context.reserveBuffers(kCount, kShort, kCount, 64 * 8));
        for (int32_t n : residentPagesOfParts(context, kCount, kLong))
            EXPECT_EQ(n, 0);
        // 2x at the short block: one page each again, and nothing past it.
        ASSERT_TRUE(context.reserveBuffers(kCount, kShort, kCount, 2 * 64 * 8));
        for (int32_t n : residentPagesOfParts(context, kCount, kLong))
            EXPECT_EQ(n, 1);
        EXPECT_EQ(context.errorFlags(), 0u);
    }
}

// A parked descriptor that a larger reservation regrows after its release
// gives its old part back like any other: the old block goes with its last
// part, and the new parts are cold again.
TEST_F(ContextTest, ARegrownDescriptorDropsThePartItParkedOnce) {
    constexpr int32_t kLong = 8 * 512 * 8;
    {
        CZEPTAContext context(kTestHeap);
        ASSERT_TRUE(context.reserveBuffers(4, kLong));
        std::vector<CZEPTABufferRef> held;
        for (int i = 0; i < 4; ++i)
            held.push_back(context.acquireBuffer(8));
        for (CZEPTABufferRef ref : held)
            context.releaseBuffer(ref);
        ASSERT_TRUE(context.reserveBuffers(4, 2 * kLong));
        EXPECT_EQ(TestHeap::allocations, 2);
        EXPECT_EQ(TestHeap::releases, 1);
        std::vector<const char*> parts;
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(context.descriptor(i).capacity, 2 * kLong) << i;
            parts.push_back(static_cast<const char*>(context.descriptor(i).data));
        }
        const CZEPTABufferRef small = context.acquireBuffer(8);
        const char* p = static_cast<const char*>(context.bufferData(small));
        for (const char* part : parts) {
            EXPECT_FALSE(p >= part && p < part + 2 * kLong);
        }
        context.releaseBuffer(small);
    }
    EXPECT_EQ(TestHeap::releases, TestHeap::allocations);
}

bool onPageBoundary(const void* p) { return reinterpret_cast<uintptr_t>(p) % 4096 == 0; }

// A step writes a buffer from its start: a block of a page or more starts on
// a page boundary (its own block and every part of a shared one alike), so
// that a step shorter than the block touches no page more than its length
// needs. Smaller blocks keep the heap's alignment. Every byte of a buffer is
// writable, and under AddressSanitizer the bytes just outside it are not.
TEST_F(ContextTest, BlocksOfAPageOrMoreStartOnAPageBoundary) {
    struct Case {
        int32_t bytes;
        bool paged;
    } cases[] = {{16, false}, {4095, false}, {4096, true}, {5000, true}, {8 * 512 * 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        CZEPTAContext context(kTestHeap);
        // An odd-sized block first, so the next one does not start where
        // the heap happens to be page-aligned.
        const CZEPTABufferRef first = context.acquireBuffer(24);
        const CZEPTABufferRef own = context.acquireBuffer(c.bytes);
        ASSERT_NE(own, kZEPTANoBuffer);
        char* data = static_cast<char*>(context.bufferData(own));
        EXPECT_EQ(onPageBoundary(data), c.paged);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        std::memset(data, 0x5A, size_t(c.bytes));
#if BRM_ASAN
        EXPECT_TRUE(__asan_address_is_poisoned(data - 1));
        EXPECT_TRUE(__asan_address_is_poisoned(data + c.bytes));
#endif
        context.releaseBuffer(own);
        context.releaseBuffer(first);

        // A reservation of that size: one block, every part on a boundary
        // when paged, parts disjoint and writable in full.
        ASSERT_TRUE(context.reserveBuffers(6, c.bytes));
        std::vector<CZEPTABufferRef> held;
        std::vector<std::pair<char*, char*>> parts;
        for (int i = 0; i < 6; ++i) {
            held.push_back(context.acquireBuffer(c.bytes));
            char* p = static_cast<char*>(context.bufferData(held.back()));
            if (c.paged) {
                EXPECT_TRUE(onPageBoundary(p)) << i;
            }
            std::memset(p, i, size_t(c.bytes));
            parts.emplace_back(p, p + c.bytes);
        }
        std::sort(parts.begin(), parts.end());
        for (size_t i = 1; i < parts.size(); ++i)
            EXPECT_LE(parts[i - 1].second, parts[i].first) << "parts overlap";
        for (CZEPTABufferRef ref : held)
            context.releaseBuffer(ref);
    }
    EXPECT_EQ(TestHeap::releases, TestHeap::allocations);
}

// Past the reserved depth (a burst of crossfades holding more buffers at
// once than the reservation covers) each further descriptor takes a block for
// its request, rounded up to a power of two, not one of the reserved size:
// 300 short steps beyond a reservation for 8x at 512 frames cost about 300
// short blocks, not 300 × 32 KiB. Released, those blocks serve the next short
// requests again without the heap; a request above the reserved size still
// grows its descriptor to its own size.
TEST_F(ContextTest, GrowthPastTheReservedDepthTakesTheRequestNotTheReservedSize) {
    constexpr int32_t kLong = 8 * 512 * 8, kShort = 64 * 8;
    struct Case {
        int32_t bytes;    // request past the depth
        int32_t capacity; // block it gets
    } cases[] = {{kShort, kShort}, {kShort + 8, 2 * kShort}, {3000, 4096}, {kLong - 8, kLong}, {kLong + 8, kLong + 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TestHeap::reset();
        CZEPTAContext context(kTestHeap);
        ASSERT_TRUE(context.reserveBuffers(4, kLong));
        std::vector<CZEPTABufferRef> held;
        for (int i = 0; i < 4; ++i)
            held.push_back(context.acquireBuffer(kLong));
        for (int i = 0; i < 300; ++i) {
            held.push_back(context.acquireBuffer(c.bytes));
            ASSERT_NE(held.back(), kZEPTANoBuffer);
            EXPECT_EQ(context.descriptor(held.back()).capacity, c.capacity);
            std::memset(context.bufferData(held.back()), 1, size_t(c.bytes));
        }
        EXPECT_EQ(TestHeap::allocations, 1 + 300);
        // Released and taken again (in another order): the same blocks.
        for (size_t i = 4; i < held.size(); ++i)
            context.releaseBuffer(held[i]);
        held.resize(4);
        for (int i = 0; i < 300; ++i)
            held.push_back(context.acquireBuffer(c.bytes));
        EXPECT_EQ(TestHeap::allocations, 1 + 300);
        for (CZEPTABufferRef ref : held)
            context.releaseBuffer(ref);
        EXPECT_EQ(context.errorFlags(), 0u);
    }
}

// The free lists against a plain model of them (stacks of indices: the main
// one with 0 on top and 3999 at the bottom to begin with, 32 small ones
// empty): a release pushes on small stack floor(log2(size)) when the block is
// below the reserved size, else on the main one; an acquisition takes the
// top of the request's own small stack when that block holds it, else the
// top of the next larger small stack that is not empty, else the main top
// (with the main stack empty: the lowest small stack's top); reservations and
// growth reorder nothing. After every operation the lists read through
// freeHead, smallFreeHead and the descriptors' links are the model's stacks,
// through the descriptors a graph has taken and the ones never taken alike.
TEST_F(ContextTest, TheFreeListFollowsAStackModelThroughTakenAndUntakenDescriptors) {
    struct Case {
        unsigned seed;
        int operations;
        int32_t holdAtMost;
    } cases[] = {{1, 400, 8}, {2, 3000, 300}, {3, 6000, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        CZEPTAContext context(kTestHeap);
        std::vector<uint32_t> stack, small[32]; // back() is the top
        for (uint32_t i = CZEPTAContext::kBufferCount; i-- > 0;)
            stack.push_back(i);
        std::vector<CZEPTABufferRef> held;
        std::mt19937 random(c.seed);
        int32_t reserved = 0; // the largest size reserved so far
        auto matches = [&](uint32_t index, const std::vector<uint32_t>& model) {
            for (size_t k = model.size(); k-- > 0;) {
                if (index != model[k])
                    return false;
                index = context.descriptor(index).refCount;
            }
            return index == CZEPTAContext::kFreeListEnd;
        };
        auto listMatches = [&] {
            for (uint32_t k = 0; k < 32; ++k)
                if (!matches(context.smallFreeHead(k), small[k]))
                    return false;
            return matches(context.freeHead(), stack);
        };
        auto log2Of = [](int32_t bytes) {
            uint32_t k = 0;
            while (k < 31 && (int64_t(2) << k) <= bytes)
                ++k;
            return k;
        };
        auto modelTake = [&](int32_t bytes) {
            std::vector<uint32_t>* from = &stack;
            const uint32_t own = log2Of(bytes);
            if (!small[own].empty() && context.descriptor(small[own].back()).capacity >= bytes) {
                from = &small[own];
            } else {
                for (uint32_t k = own + 1; k < 32 && from == &stack; ++k)
                    if (!small[k].empty())
                        from = &small[k];
                for (uint32_t k = 0; k < 32 && stack.empty() && from == &stack; ++k)
                    if (!small[k].empty())
                        from = &small[k];
            }
            const uint32_t index = from->back();
            from->pop_back();
            return index;
        };
        auto anyFree = [&] {
            return !stack.empty() ||
                   std::any_of(std::begin(small), std::end(small), [](auto& v) { return !v.empty(); });
        };
        for (int op = 0; op < c.operations; ++op) {
            const unsigned pick = random() % 10;
            if (pick < 6 && int32_t(held.size()) < c.holdAtMost) {
                const int32_t bytes = int32_t(8 << (random() % 10));
                const uint32_t expected = modelTake(bytes);
                const CZEPTABufferRef ref = context.acquireBuffer(bytes);
                ASSERT_EQ(ref, expected);
                held.push_back(ref);
                EXPECT_GE(context.descriptor(ref).capacity, bytes);
            } else if (pick < 9 && !held.empty()) {
                const size_t k = random() % held.size();
                context.releaseBuffer(held[k]);
                const int32_t capacity = context.descriptor(held[k]).capacity;
                (capacity < reserved ? small[log2Of(capacity)] : stack).push_back(held[k]);
                held.erase(held.begin() + std::ptrdiff_t(k));
            } else {
                const int32_t bytes = int32_t(64 << (random() % 8));
                ASSERT_TRUE(context.reserveBuffers(int32_t(random() % 64), bytes));
                reserved = std::max(reserved, bytes);
            }
            if (op % 97 == 0) {
                ASSERT_TRUE(listMatches()) << "after operation " << op;
            }
        }
        ASSERT_TRUE(listMatches());
        EXPECT_EQ(context.buffersInUse(), int32_t(held.size()));
        // The rest of the table comes out in the model's order, then none.
        while (anyFree()) {
            const uint32_t expected = modelTake(8);
            ASSERT_EQ(context.acquireBuffer(8), expected);
            held.push_back(expected);
        }
        EXPECT_EQ(context.acquireBuffer(8), kZEPTANoBuffer);
        EXPECT_EQ(context.errorFlags(), uint32_t(CZEPTAContext::kErrorNoFreeDescriptor));
        for (CZEPTABufferRef ref : held)
            context.releaseBuffer(ref);
    }
    EXPECT_EQ(TestHeap::releases, TestHeap::allocations);
}

} // namespace
// A context's step buffers come from the memory pool, which keeps large
// blocks a destroyed context released: the next context of the same shape
// (a further instance) reserves its buffers without the C heap, and finds
// them zero-cost to touch again. Only its descriptor table is new.
TEST(ContextPoolHeap, AFurtherContextReservesItsStepBuffersFromKeptBlocks) {
    constexpr int32_t kStep = 32768; // an 8× step of 512 frames, in doubles
    CMemoryPool::releaseKept();
    {
        CZEPTAContext first;
        ASSERT_TRUE(first.reserveBuffers(120, kStep));
        for (uint32_t i = 0; i < 120; ++i) // every reserved part is writable
            std::memset(first.descriptor(i).data, 0x3C, size_t(kStep));
    }
    EXPECT_GT(CMemoryPool::keptBytes(), uint64_t(120) * kStep) << "the released buffers are kept";
    test::AllocCounter counter;
    CZEPTAContext further;
    ASSERT_TRUE(further.reserveBuffers(120, kStep));
    const size_t allocations = counter.count();
    EXPECT_EQ(allocations, 1u) << "only the descriptor table comes from the C heap";
    for (uint32_t i = 0; i < 120; ++i) {
        ASSERT_GE(further.descriptor(i).capacity, kStep);
        std::memset(further.descriptor(i).data, 0x5A, size_t(kStep));
    }
}

} // namespace brm::czepta_context_test
