#pragma once
// The convolver of one FIR filter module, with a slot for its replacement.
//
// A new filter is built completely (post: partition plan and tap spectra)
// and waits in the replacement slot while the running convolver stays
// untouched; the next step with samples (process) takes it over and deletes
// the old one. A convolver that is taken over starts primed from the first
// input sample it sees; rearm makes the running one start over the same way.
//
// Threads: everything that touches the kernel context runs on the audio
// thread of the owning plug-in instance (the context serves one thread).
// The replacement slot is one atomic pointer, the owner of the convolver
// it holds: post puts a new convolver in by an exchange, process takes it
// out by an exchange, so the step never takes a lock or waits. The current convolver is used without any guard,
// so process, rearm and destruction must not overlap.
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/CZEPTAConvolver.h"
#include "Core/Text/CErrorList.h"

#include <atomic>
#include <memory>

#include <cstddef>
#include <cstdint>

namespace brm {

class CZEPTAConvolverHolder {
public:
    /// Stores the context and the block length P (a power of two from 32 to
    /// 16384); the running convolver is an empty one (no stage), which
    /// writes nothing: post a response before the first process.
    CZEPTAConvolverHolder(CZEPTAContext* context, int32_t blockLength);
    /// Deletes the running convolver and a waiting replacement.
    ~CZEPTAConvolverHolder();
    CZEPTAConvolverHolder(const CZEPTAConvolverHolder&) = delete;
    CZEPTAConvolverHolder& operator=(const CZEPTAConvolverHolder&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Builds a convolver for the response `list` and exchanges it into the
    /// slot, deleting a replacement that was still waiting.
    /// The list's buffers may be released when it returns. On an error (a
    /// block length or a piece the convolver refuses, a context out of
    /// buffers or plans) nothing changes and the error list is returned.
    CError post(const CZEPTASampleChain& list);
    /// One step: `in` convolved with the current response, delayed by P
    /// samples, into `out` (`frames` samples). Takes a waiting replacement
    /// over first. Zero frames do nothing, not even the take-over.
    void process(CZEPTABufferRef in, CZEPTABufferRef out, int32_t frames);
    /// The running convolver primes itself again from the next step's first
    /// input sample (a waiting replacement is primed already).
    void rearm();

    CZEPTAContext* context() const { return m_context; }
    int32_t blockLength() const { return m_blockLength; }
    const CZEPTAConvolver* current() const { return m_current.get(); }
    /// The waiting replacement, or null (test view; audio thread only).
    const CZEPTAConvolver* replacement() const { return m_replacement.load(std::memory_order_acquire); }

private:
    CZEPTAContext* m_context;
    int32_t m_blockLength;
    /// The waiting replacement; non-null means a take-over is pending.
    std::atomic<CZEPTAConvolver*> m_replacement{nullptr};
    std::unique_ptr<CZEPTAConvolver> m_current;
};

} // namespace brm
