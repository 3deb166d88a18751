#pragma once
// The buffers of one process port: an array of buffer references of one
// kernel context and two single references, each with its own context.
// The record owns one reference per entry; all bits set (kZEPTANoBuffer)
// means no buffer and is never released. The delay lines of the process
// graph keep their chunks in the array, their hold buffer as the first and
// their fade state as the second single reference.
//
// Destruction: the array's references from the first to the last, the
// array's storage, the second single reference, the first single reference.
// Every drop goes through CZEPTAContext::releaseBuffer, so descriptors whose
// count reaches 0 return to the free list in that order (and come back
// from it in the reverse order).
//
// The array keeps inline room for 8 references, so a record of up to 8
// takes no pool block.
//
// Threads: as the contexts (one thread at a time).
#include "Audio/Kernels/CZEPTAContext.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"

#include <cstddef>
#include <cstdint>

namespace brm {

class CZEPTAPortBuffers {
public:
    /// The array of references.
    using Array = CArray<CZEPTABufferRef, 8>;

    explicit CZEPTAPortBuffers(CZEPTAContext* context) : m_context(context) {}
    ~CZEPTAPortBuffers();
    CZEPTAPortBuffers(const CZEPTAPortBuffers&) = delete;
    CZEPTAPortBuffers& operator=(const CZEPTAPortBuffers&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Appends a reference the caller owns (taken over) to the array.
    void addBuffer(CZEPTABufferRef ref) { m_buffers.add(ref); }
    /// Takes over a reference of `context` as the first or second single
    /// reference, releasing the one held before.
    void setFirst(CZEPTAContext* context, CZEPTABufferRef ref);
    void setSecond(CZEPTAContext* context, CZEPTABufferRef ref);
    /// Releases the first or second single reference; its context stays
    /// (release before acquiring a replacement to reuse the descriptor).
    void resetFirst() { setFirst(m_firstContext, kZEPTANoBuffer); }
    void resetSecond() { setSecond(m_secondContext, kZEPTANoBuffer); }
    /// Releases every reference the record holds, in the destructor's order;
    /// the array keeps its length with every entry none, the contexts stay.
    /// Pooled frees only: the record may then be deleted on another thread.
    void releaseAll();

    CZEPTAContext* context() const { return m_context; }
    int64_t bufferCount() const { return m_buffers.count(); }
    CZEPTABufferRef buffer(int64_t i) const { return m_buffers[static_cast<int32_t>(i)]; }
    /// The array itself, for owners that manage it in place: every entry
    /// other than kZEPTANoBuffer is a reference of context() the record owns.
    Array& buffers() { return m_buffers; }
    const Array& buffers() const { return m_buffers; }
    CZEPTABufferRef first() const { return m_first; }
    CZEPTABufferRef second() const { return m_second; }

private:
    static void drop(CZEPTAContext* context, CZEPTABufferRef ref) {
        if (context && ref != kZEPTANoBuffer)
            context->releaseBuffer(ref);
    }

    CZEPTAContext* m_context;
    CZEPTAContext* m_firstContext = nullptr;
    CZEPTABufferRef m_first = kZEPTANoBuffer;
    CZEPTAContext* m_secondContext = nullptr;
    CZEPTABufferRef m_second = kZEPTANoBuffer;
    Array m_buffers;
};

} // namespace brm
