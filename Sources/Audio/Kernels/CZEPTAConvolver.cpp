/*
 * Convolves a stream with an impulse response in the frequency domain, cutting the response into
 * stages whose partition size grows from one to the next. init checks the sample chain, searches
 * for the cheapest split and builds the stages from one shared cursor. process then submits kernel
 * operations to the context: a stage gathers input until its period is full, transforms it,
 * multiplies it into a queue of accumulators and plays the front one during the next period. The
 * first stage writes the output and later ones add to it.
 */
#include "Audio/Kernels/CZEPTAConvolver.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Audio/Kernels/ZEPTARealDftKernels.h"
#include "Core/Text/CErrorList.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/COutputStream.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CZEPTAConvolver";
constexpr int32_t kLineNoContext = 40;
constexpr int32_t kLineBlockLength = 44;
constexpr int32_t kLineChainPiece = 52;
constexpr int32_t kLineStage = 71;

// Per-stage cost of the partition search by size index, and the cost of one
// partition.
constexpr double kStageCost[10] = {
    0.002119005,    0.00217909125,    0.00232524140625,  0.00255607734375,   0.00267597421875,
    0.002956078125, 0.00316796484375, 0.004176580078125, 0.0059840771484375, 0.00685213439941406,
};
constexpr double kPartitionCost = 0.000994214904606;

// ceil(r / 2^bits) without overflow.
uint32_t partitionsFor(uint32_t r, int32_t bits) {
    // The sum is taken in 64 bits because r plus the rounding term can pass 2^32. With r = 100 and
    // bits = 5 it is 131 >> 5 = 4 partitions.
    return static_cast<uint32_t>((static_cast<uint64_t>(r) + (uint64_t(1) << bits) - 1) >> bits);
}

bool isValidBlockLength(int32_t b) {
    return b >= CZEPTAConvolver::kMinBlockLength && b <= CZEPTAConvolver::kMaxBlockLength && (b & (b - 1)) == 0;
}

int32_t log2Ceil(int32_t b) {
    int32_t l = 0;
    while ((int64_t(1) << l) < b)
        ++l;
    return l;
}

} // namespace

// ---------------------------------------------------------------------------
// Frame records and stages

void* CZEPTAConvolverFrame::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CZEPTAConvolverFrame::operator delete(void* block) noexcept { CMemoryPool::free(block); }
void* CZEPTAConvolverStage::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CZEPTAConvolverStage::operator delete(void* block) noexcept { CMemoryPool::free(block); }
void* CZEPTAConvolver::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CZEPTAConvolver::operator delete(void* block) noexcept { CMemoryPool::free(block); }

void CZEPTAConvolverStage::FrameList::append(CZEPTAConvolverFrame* f) {
    f->next = nullptr;
    if (tail)
        tail->next = f;
    else
        head = f;
    tail = f;
}

CZEPTAConvolverFrame* CZEPTAConvolverStage::FrameList::popFront() {
    CZEPTAConvolverFrame* f = head;
    if (f) {
        head = f->next;
        // Taking the last record must clear tail as well, or the next append would link onto a
        // record that has left the list.
        if (!head)
            tail = nullptr;
        f->next = nullptr;
    }
    return f;
}

void CZEPTAConvolverStage::FrameList::push(CZEPTAConvolverFrame* f) {
    f->next = head;
    head = f;
    if (!tail)
        tail = f;
}

void CZEPTAConvolverStage::FrameList::destroyAll() {
    while (CZEPTAConvolverFrame* f = popFront())
        delete f;
}

int32_t CZEPTAConvolverStage::FrameList::length() const {
    int32_t n = 0;
    for (const CZEPTAConvolverFrame* f = head; f; f = f->next)
        ++n;
    return n;
}

CZEPTAConvolverStage::~CZEPTAConvolverStage() {
    m_inFrame.reset();
    m_outBlock.reset();
    m_spare.destroyAll();
    m_filters.destroyAll();
    m_accums.destroyAll();
    m_history.reset();
    m_dcSum.reset();
    m_steadyOut.reset();
    m_firstScaled.reset();
    // The plan is borrowed, so it goes back to the workspace it was taken from; a stage whose init
    // failed early may have none.
    if (m_workspace && m_plan)
        m_workspace->returnPlan(m_plan);
    m_plan = nullptr;
}

bool CZEPTAConvolverStage::acquireOne(CZEPTABufferHolder& holder, int32_t bytes) {
    return holder.acquire(m_context, bytes) && holder.samples() != nullptr;
}

CZEPTAConvolverFrame* CZEPTAConvolverStage::takeFrame() {
    CZEPTAConvolverFrame* f = m_spare.popFront();
    if (!f) {
        auto fresh = std::make_unique<CZEPTAConvolverFrame>();
        if (!fresh->buffer.acquire(m_context, 2 * m_size * 8) || !fresh->buffer.samples())
            return nullptr;
        f = fresh.release();
    }
    // The old samples are not cleared. Zero bins marks them as stale, so the first product written
    // to an accumulator overwrites them instead of adding to them.
    f->bins = 0;
    return f;
}

int32_t CZEPTAConvolverStage::frameCount() const {
    return (m_inFrame ? 1 : 0) + (m_outBlock ? 1 : 0) + m_filters.length() + m_accums.length() + m_spare.length();
}

// Reads count partitions of 2^order samples and leaves the cursor where the next stage goes on, so
// stages must be built in response order. After false, the destructor releases what was already
// taken.
bool CZEPTAConvolverStage::init(CZEPTAContext* context, int32_t order, int32_t count, bool isFirst, Cursor& cursor) {
    m_context = context;
    m_order = order;
    m_size = int32_t(1) << order;
    m_binCount = static_cast<uint32_t>(m_size) + 1;
    m_count = count;
    m_isFirst = isFirst;
    m_setKernel = isFirst ? &ZEPTA_copy : &ZEPTA_add2i;

    m_workspace = acquireRealDftWorkspace(context);
    // The transform is twice the partition length, so a zero-padded partition can be multiplied
    // with two periods of input and still give one period of output free of wrap-around.
    m_plan = m_workspace ? m_workspace->takePlan(order + 1) : nullptr;
    if (!m_plan)
        return false;
    const int32_t p = m_size;
    const uint32_t n = static_cast<uint32_t>(m_plan->n);
    const CZEPTABufferRef spec = m_plan->specRef;
    const CZEPTABufferRef work = m_plan->workHolder.ref();

    // Everything the running stage needs is taken here, so that processing
    // never allocates: the history, the seeding values, the frame records
    // (in, out, one spare for the first period end) and the partitions.
    if (!acquireOne(m_history, p * 8) || !acquireOne(m_dcSum, 8) || !acquireOne(m_firstScaled, 8) ||
        !acquireOne(m_steadyOut, 8))
        return false;
    m_inFrame.reset(takeFrame());
    m_outBlock.reset(takeFrame());
    if (!m_inFrame || !m_outBlock)
        return false;
    m_context->submitOp(ZEPTA_fill0, 1, 0.0, {m_dcSum.ref()});

    for (int32_t j = 0; j < count; ++j) {
        // Filters and accumulators are added in pairs, which keeps the two lists equally long;
        // until then f frees its record if no accumulator can be had.
        std::unique_ptr<CZEPTAConvolverFrame> f(takeFrame());
        CZEPTAConvolverFrame* accum = f ? takeFrame() : nullptr;
        if (!accum)
            return false;
        const CZEPTABufferRef frame = f->buffer.ref();
        int32_t pos = 0;
        while (pos < p && cursor.unread > 0) {
            while (cursor.left == 0 && cursor.piece) {
                cursor.piece = cursor.piece->next;
                if (cursor.piece) {
                    cursor.ref = cursor.piece->ref;
                    cursor.left = cursor.piece->count;
                }
            }
            if (!cursor.piece)
                break;
            int32_t run = p - pos;
            if (run > cursor.left)
                run = cursor.left;
            if (static_cast<uint32_t>(run) > cursor.unread)
                run = static_cast<int32_t>(cursor.unread);
            // Scaling the response by invN once here spares processing a scaling step after each
            // inverse transform.
            m_context->submitOp(ZEPTA_mulc, static_cast<uint32_t>(run), m_plan->invN,
                                {zeptaAdvance(frame, pos), cursor.ref});
            cursor.ref = zeptaAdvance(cursor.ref, run);
            cursor.left -= run;
            cursor.unread -= static_cast<uint32_t>(run);
            pos += run;
        }
        // The last partition may be only partly filled: 100 samples in partitions of 32 leave 4
        // samples and 28 zeros in the fourth.
        if (pos < p)
            m_context->submitOp(ZEPTA_fill0, static_cast<uint32_t>(p - pos), 0.0, {zeptaAdvance(frame, pos)});
        m_context->submitOp(ZEPTA_fill0, static_cast<uint32_t>(p), 0.0, {zeptaAdvance(frame, p)});
        m_context->submitOp3(ZEPTA_rdftf, n, 0.0, frame, spec, work);
        // The first bin of a partition's spectrum is the sum of its samples, so after the loop
        // m_dcSum holds the stage's gain for a constant input, still scaled by invN.
        m_context->submitOp(ZEPTA_add2i, 1, 0.0, {m_dcSum.ref(), frame});
        m_filters.append(f.release());
        m_accums.append(accum);
    }
    // The record the first period end takes as the next input frame; from
    // then on the records only circulate.
    CZEPTAConvolverFrame* spare = takeFrame();
    if (!spare)
        return false;
    m_spare.push(spare);
    m_preparePending = true;
    return true;
}

// Starts the stage as if the input had held its first sample forever, so the output begins at its
// settled level and does not ramp up from silence. It reads one sample of in.
void CZEPTAConvolverStage::submitPrepare(CZEPTABufferRef in) {
    if (!m_preparePending)
        return;
    const uint32_t p = static_cast<uint32_t>(m_size);
    // Dividing by invN cancels the scaling of the partitions, so the product with m_dcSum is the
    // true steady output.
    m_context->submitOp(ZEPTA_mulc, 1, 1.0 / m_plan->invN, {m_firstScaled.ref(), in});
    m_context->submitOp3(ZEPTA_mul2, 1, 0.0, m_steadyOut.ref(), m_firstScaled.ref(), m_dcSum.ref());
    m_seedPending = true;
    m_remaining = m_size;
    m_context->submitOp(ZEPTA_filld, p, 0.0, {m_history.ref(), in});
    m_context->submitOp(ZEPTA_filld, p, 0.0, {m_outBlock->buffer.ref(), m_steadyOut.ref()});
    for (CZEPTAConvolverFrame* a = m_accums.head; a; a = a->next)
        a->bins = 0;
    m_preparePending = false;
}

// Splits the call at period ends, so frames may be shorter or longer than a period. A freshly
// prepared stage of size 32 given 100 frames makes runs of 32, 32, 32 and 4, and has 28 left for
// the next call.
void CZEPTAConvolverStage::submitProcess(CZEPTABufferRef in, CZEPTABufferRef out, int32_t frames) {
    const CZEPTABufferRef spec = m_plan->specRef;
    const CZEPTABufferRef work = m_plan->workHolder.ref();
    const uint32_t n = static_cast<uint32_t>(m_plan->n);
    while (frames > 0) {
        const int32_t run = frames < m_remaining ? frames : m_remaining;
        const int32_t pos = m_size - m_remaining;
        m_context->submitOp3(ZEPTA_convacquire, zepta::packedLength(m_order, static_cast<uint32_t>(run)), 1.0,
                             zeptaAdvance(m_inFrame->buffer.ref(), pos), zeptaAdvance(m_history.ref(), pos), in);
        // This block was finished at the last period end, so a stage's output trails its input by
        // m_size samples.
        m_context->submitOp(*m_setKernel, static_cast<uint32_t>(run), 0.0,
                            {out, zeptaAdvance(m_outBlock->buffer.ref(), pos)});
        if (run == m_remaining) {
            // The period ends: transform it, multiply it into every
            // accumulator, and play the next one.
            // Only without buffers does f stay the input frame; then its
            // data is lost.
            CZEPTAConvolverFrame* f = m_inFrame.get();
            if (CZEPTAConvolverFrame* fresh = takeFrame()) {
                f = m_inFrame.release();
                m_inFrame.reset(fresh);
            }
            m_context->submitOp3(ZEPTA_rdftf, n, 0.0, f->buffer.ref(), spec, work);
            const uint32_t length = zepta::packedLength(m_order, m_binCount);
            CZEPTAConvolverFrame* h = m_filters.head;
            // The front accumulator takes the first partition and is played next; the one behind
            // it takes the second and is played a period later, which gives each partition its
            // delay.
            for (CZEPTAConvolverFrame* a = m_accums.head; a && h; a = a->next, h = h->next) {
                const CZEPTAKernelDescriptor* kernel = &ZEPTA_convmultadd;
                if (m_binCount > a->bins) {
                    a->bins = m_binCount;
                    kernel = &ZEPTA_convmult;
                }
                m_context->submitOp3(*kernel, length, 0.0, a->buffer.ref(), f->buffer.ref(), h->buffer.ref());
            }
            if (m_seedPending) {
                // The constant past x0 would have put A * Hk[0] into the DC
                // bin of every accumulator i < k.
                m_seedPending = false;
                CZEPTAConvolverFrame* a = m_accums.head;
                // With three partitions, counted from 0, the first accumulator gets partitions 1
                // and 2, the second gets 2 and the third nothing. This has to follow the products
                // above, because at the first period end they overwrite the accumulators.
                for (CZEPTAConvolverFrame* hi = m_filters.head; a && hi; a = a->next, hi = hi->next) {
                    for (CZEPTAConvolverFrame* k = hi->next; k; k = k->next)
                        m_context->submitOp3(ZEPTA_mul2addi, 1, 0.0, a->buffer.ref(), m_firstScaled.ref(),
                                             k->buffer.ref());
                }
            }
            // While f is still the input frame, m_inFrame owns it, and pushing it as well would
            // give it two owners.
            if (f != m_inFrame.get())
                m_spare.push(f);
            // The block just played is pushed last, so takeFrame below returns it as the new rear
            // accumulator and f stays spare for the next period end.
            m_spare.push(m_outBlock.release());
            m_outBlock.reset(m_accums.popFront());
            CZEPTAConvolverFrame* next = takeFrame();
            if (next)
                m_accums.append(next);
            m_context->submitOp3(ZEPTA_rdfti, n, 0.0, m_outBlock->buffer.ref(), spec, work);
            m_remaining = m_size;
        } else {
            m_remaining -= run;
        }
        frames -= run;
        in = zeptaAdvance(in, run);
        out = zeptaAdvance(out, run);
    }
}

// ---------------------------------------------------------------------------
// The convolver

CZEPTAConvolver::~CZEPTAConvolver() { destroyStages(); }

void CZEPTAConvolver::destroyStages() {
    while (m_stageCount > 0) {
        --m_stageCount;
        m_stages[m_stageCount].reset();
    }
    m_blockLength = 0;
}

// Depth-first search over stage sizes. m_plan holds the current path as pairs of size index and
// partition count, cost is the price so far and remaining the samples not yet covered. Each call
// takes its own entries off again before it returns.
void CZEPTAConvolver::planPartitions(double cost, uint32_t remaining, int32_t e) {
    if (m_planLength + 2 > kMaxPlanEntries)
        return;
    m_plan[m_planLength++] = static_cast<uint32_t>(e);
    if (e == m_orderLimit - 1) {
        const uint32_t n = partitionsFor(remaining, e + 5);
        const double total = (cost + kStageCost[e]) + static_cast<double>(n) * kPartitionCost;
        m_plan[m_planLength++] = n;
        if (m_bestCost > total) {
            m_bestCost = total;
            for (int32_t i = 0; i < m_planLength; ++i)
                m_bestPlan[i] = m_plan[i];
            m_bestPlanLength = m_planLength;
        }
        m_planLength -= 2;
        return;
    }
    if (e >= m_orderLimit || e < 0) {
        --m_planLength;
        return;
    }
    const uint32_t n = partitionsFor(remaining, e + 5);
    const double withStage = cost + kStageCost[e];
    for (int32_t k = 1; e + k <= m_orderLimit - 1; ++k) {
        // A stage answers one of its own periods late, so a stage of size 2^k * p must begin (2^k
        // - 1) * p samples into the response to line up with one of size p. With p = 32 and k = 2,
        // three partitions cover 96 samples, and 96 + 32 = 128 is the next stage's delay.
        uint32_t count = (uint32_t(1) << k) - 1;
        const uint64_t covered = static_cast<uint64_t>(count) << (e + 5);
        // The rest fits in this stage, so it takes only the partitions needed and the path ends.
        // Larger k repeat the same plan at the same cost and cannot replace it.
        if (covered >= remaining)
            count = n;
        m_plan[m_planLength++] = count;
        const double total = static_cast<double>(count) * kPartitionCost + withStage;
        if (covered < remaining) {
            planPartitions(total, remaining - static_cast<uint32_t>(covered), e + k);
        } else if (m_bestCost > total) {
            m_bestCost = total;
            for (int32_t i = 0; i < m_planLength; ++i)
                m_bestPlan[i] = m_plan[i];
            m_bestPlanLength = m_planLength;
        }
        --m_planLength;
    }
    --m_planLength;
}

// Returns the number of stages. For a block of 32 and 100 samples, four partitions of 32 cost
// about 0.0061, while one of 32 plus two of 64 cost about 0.0073, so the first plan wins with one
// stage.
int32_t CZEPTAConvolver::choosePlan(int32_t blockLength, uint32_t total) {
    m_bestCost = 1e10;
    m_bestPlanLength = 0;
    m_planLength = 0;
    if (total == 0 || !isValidBlockLength(blockLength))
        return 0;
    const int32_t l = log2Ceil(blockLength) < 1 ? 1 : log2Ceil(blockLength);
    // The first stage's partitions are as long as the block, which sets the delay of the whole
    // convolver to one block.
    const int32_t e0 = l - 5;
    // The limit is one past the largest index: 9 stops at partitions of 8192 samples, 10 at 16384.
    // A block of 16384 starts at index 9 and so needs the higher limit.
    m_orderLimit = blockLength < 8192 ? 9 : 10;
    planPartitions(0.0, total, e0);
    return m_bestPlanLength / 2;
}

CError CZEPTAConvolver::init(CZEPTAContext* context, int32_t blockLength, const CZEPTASampleChain& chain) {
    // The old stages go first, so a failed init leaves no stages behind, not even those of the
    // previous response.
    destroyStages();
    m_bestCost = 1e10;
    m_bestPlanLength = 0;
    if (!context)
        return makeError(nullptr, kReportedPath, kLineNoContext, CString::empty(),
                         "The convolver has no kernel context.");
    if (!isValidBlockLength(blockLength))
        return makeError(nullptr, kReportedPath, kLineBlockLength, CString::empty(),
                         "The convolution block length %1 is not a power of two from 32 to 16384.",
                         decimalText(blockLength));
    // The pieces that will be read (those within `total`) must lie inside
    // their buffers of this context, and a cursor walking one must keep its
    // byte offset inside the reference's 20 bits.
    uint64_t seen = 0;
    for (const CZEPTASampleChainPiece* piece = chain.head; piece && seen < chain.total; piece = piece->next) {
        bool ok = piece->count >= 0 && piece->count <= kMaxChainPiece &&
                  (piece->context == nullptr || piece->context == context);
        if (ok && piece->count > 0) {
            const int64_t offset = zeptaBufferOffset(piece->ref);
            // At 8 bytes a sample, a piece of 65535 samples spans 524280 bytes and fits only if it
            // starts at byte 8 or before.
            const int64_t end = offset + 8 * static_cast<int64_t>(piece->count);
            ok = CZEPTAContext::isValid(piece->ref) && offset >= 0 && end <= 524288 &&
                 context->descriptor(zeptaBufferIndex(piece->ref)).data != nullptr &&
                 end <= context->bufferBytes(zeptaBufferIndex(piece->ref));
        }
        if (!ok)
            return makeError(nullptr, kReportedPath, kLineChainPiece, CString::empty(),
                             "An impulse-response piece of %1 samples is not usable (at most 65535 samples inside "
                             "one buffer of the convolver's context).",
                             decimalText(piece->count));
        seen += static_cast<uint32_t>(piece->count);
    }
    // The response is what the pieces hold, at most `total` samples: a total
    // beyond the pieces would only add partitions of zeros (and their
    // transforms, buffers and spectral products).
    const uint32_t held = seen < chain.total ? static_cast<uint32_t>(seen) : chain.total;
    // An empty response is not an error: there are no stages, and process then leaves out
    // untouched.
    if (held == 0)
        return nullptr;
    choosePlan(blockLength, held);

    CZEPTAConvolverStage::Cursor cursor;
    cursor.piece = chain.head;
    cursor.ref = chain.head ? chain.head->ref : kZEPTANoBuffer;
    cursor.left = chain.head ? chain.head->count : 0;
    cursor.unread = held;
    for (int32_t i = 0; i + 1 < m_bestPlanLength && m_stageCount < kMaxStages; i += 2) {
        m_stages[m_stageCount] = std::make_unique<CZEPTAConvolverStage>();
        CZEPTAConvolverStage* stage = m_stages[m_stageCount++].get();
        if (!stage->init(context, static_cast<int32_t>(m_bestPlan[i]) + 5, static_cast<int32_t>(m_bestPlan[i + 1]),
                         i == 0, cursor)) {
            destroyStages();
            return makeError(nullptr, kReportedPath, kLineStage, CString::empty(),
                             "The convolver could not get a transform plan or buffers for partitions of %1 samples.",
                             decimalText(int64_t(1) << (m_bestPlan[i] + 5)));
        }
    }
    m_blockLength = blockLength;
    return nullptr;
}

// Later stages read in again after the first has written out, so with more than one stage the two
// ranges must not overlap.
void CZEPTAConvolver::process(CZEPTABufferRef in, CZEPTABufferRef out, int32_t frames) {
    if (frames < 1)
        return;
    for (int32_t i = 0; i < m_stageCount; ++i)
        m_stages[i]->submitPrepare(in);
    for (int32_t i = 0; i < m_stageCount; ++i)
        m_stages[i]->submitProcess(in, out, frames);
}

void CZEPTAConvolver::rearm() {
    for (int32_t i = 0; i < m_stageCount; ++i)
        m_stages[i]->rearm();
}

} // namespace brm
