#pragma once
// A holder of one kernel-context buffer: {context, buffer reference}, owning
// one reference. Storing a new reference first releases the old one through
// the stored context; destruction releases what is held. The none reference
// is skipped. Modules, real-DFT plans and convolver stages keep their
// long-lived buffers in holders.
//
// Threads: as the context it belongs to (one thread at a time).
#include "Audio/Kernels/CZEPTAContext.h"

namespace brm {

class CZEPTABufferHolder {
public:
    CZEPTABufferHolder() = default;
    /// Takes over a reference the caller owns (no reference is added).
    CZEPTABufferHolder(CZEPTAContext* context, CZEPTABufferRef ref) : m_context(context), m_ref(ref) {}
    ~CZEPTABufferHolder() { reset(); }

    CZEPTABufferHolder(const CZEPTABufferHolder&) = delete;
    CZEPTABufferHolder& operator=(const CZEPTABufferHolder&) = delete;
    CZEPTABufferHolder(CZEPTABufferHolder&& other) noexcept : m_context(other.m_context), m_ref(other.m_ref) {
        other.m_context = nullptr;
        other.m_ref = kZEPTANoBuffer;
    }
    CZEPTABufferHolder& operator=(CZEPTABufferHolder&& other) noexcept {
        if (this != &other) {
            reset();
            m_context = other.m_context;
            m_ref = other.m_ref;
            other.m_context = nullptr;
            other.m_ref = kZEPTANoBuffer;
        }
        return *this;
    }

    /// Releases the held reference, then holds `ref` of `context` (taken
    /// over, not added).
    void set(CZEPTAContext* context, CZEPTABufferRef ref) {
        reset();
        m_context = context;
        m_ref = ref;
    }
    /// Releases the held reference, then holds `ref` of the same context.
    void set(CZEPTABufferRef ref) { set(m_context, ref); }
    /// Acquires a new buffer of `byteCount` bytes in `context` and holds it
    /// (after releasing the old one); false when the context had none to
    /// give (the holder then holds none).
    bool acquire(CZEPTAContext* context, int32_t byteCount) {
        reset();
        m_context = context;
        m_ref = context ? context->acquireBuffer(byteCount) : kZEPTANoBuffer;
        return m_ref != kZEPTANoBuffer;
    }
    /// Releases the held reference; the context stays.
    void reset() {
        if (m_context && m_ref != kZEPTANoBuffer)
            m_context->releaseBuffer(m_ref);
        m_ref = kZEPTANoBuffer;
    }
    /// Gives the reference up without releasing it.
    CZEPTABufferRef take() {
        CZEPTABufferRef ref = m_ref;
        m_ref = kZEPTANoBuffer;
        return ref;
    }

    CZEPTAContext* context() const { return m_context; }
    CZEPTABufferRef ref() const { return m_ref; }
    bool isNone() const { return m_ref == kZEPTANoBuffer; }
    /// The held buffer's address, or null.
    double* samples() const { return m_context ? m_context->samples(m_ref) : nullptr; }

private:
    CZEPTAContext* m_context = nullptr;
    CZEPTABufferRef m_ref = kZEPTANoBuffer;
};

/// The name other parts of the audio side use for the same holder.
using CZEPTABufferHandle = CZEPTABufferHolder;

} // namespace brm
