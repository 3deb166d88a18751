#pragma once
// Whole objects built off the audio thread, taken over by it at a block
// boundary, and given back to the background worker to be deleted.
//
// A preparing thread (one that may allocate and wait) builds an object
// completely and publishes it: one atomic exchange into the incoming slot.
// An object published earlier that the audio thread never took comes back
// out of that exchange and is deleted there, so only the newest waits.
// The audio thread adopts at a block boundary: one atomic exchange takes
// the incoming object (null when none waits). An object it stops running it
// retires: a compare-and-exchange into a free one of the release job's
// kRetiredSlots slots, then the job's request flag; the worker deletes what
// the slots hold at its next poll. So the audio thread neither allocates
// nor frees nor waits. With every slot full (the worker has not polled since
// as many retirements), or without a job (the worker's table was full when
// the hand-over was made), retire refuses and the caller keeps the object
// for a later block.
//
// Threads: construction and destruction where waiting is allowed (the
// release job is added to the worker, and released with a wait for a run in
// progress; a destruction inside a real-time scope leaves the job to the
// worker, which deletes it and what it holds); publish on a preparing
// thread; adopt and retire on the audio thread. Adopt and retire may each
// run on one thread at a time; publish may race with adopt.
#include "Audio/Kernels/CBackgroundWorker.h"

#include <atomic>
#include <cstdint>

namespace brm {

template <class T>
class CHandOver {
public:
    static constexpr int32_t kRetiredSlots = 4;

    CHandOver() : m_job(new ReleaseJob) {
        if (!CBackgroundWorker::add(m_job)) {
            delete m_job;
            m_job = nullptr;
        }
    }
    /// Deletes an object still waiting; the job (with anything retired)
    /// is released.
    ~CHandOver() {
        T* waiting = m_incoming.exchange(nullptr, std::memory_order_acquire);
        if (waiting != nullptr && !(CBackgroundWorker::inRealtimeScope() && retire(waiting)))
            delete waiting;
        CBackgroundWorker::release(m_job);
    }
    CHandOver(const CHandOver&) = delete;
    CHandOver& operator=(const CHandOver&) = delete;

    /// Preparing thread: `prepared` waits for the audio thread; an earlier
    /// one it never took is deleted here.
    void publish(T* prepared) { delete m_incoming.exchange(prepared, std::memory_order_acq_rel); }
    /// Audio thread, at a block boundary: the waiting object, or null.
    T* adopt() {
        if (m_incoming.load(std::memory_order_relaxed) == nullptr)
            return nullptr;
        return m_incoming.exchange(nullptr, std::memory_order_acquire);
    }
    /// Audio thread: hands `old` to the worker to be deleted; false (the
    /// caller keeps it) when no slot is free or there is no job. Null: true.
    bool retire(T* old) {
        if (old == nullptr)
            return true;
        if (m_job == nullptr)
            return false;
        for (std::atomic<T*>& slot : m_job->retired) {
            T* empty = nullptr;
            if (slot.compare_exchange_strong(empty, old, std::memory_order_release, std::memory_order_relaxed)) {
                m_job->request();
                return true;
            }
        }
        return false;
    }
    /// Whether an object waits to be adopted (tests).
    bool waiting() const { return m_incoming.load(std::memory_order_acquire) != nullptr; }
    /// Whether the release job is in the worker's table.
    bool hasJob() const { return m_job != nullptr; }

private:
    class ReleaseJob final : public CBackgroundJob {
    public:
        ~ReleaseJob() override {
            for (std::atomic<T*>& slot : retired)
                delete slot.exchange(nullptr, std::memory_order_acquire);
        }
        void run() override {
            for (std::atomic<T*>& slot : retired)
                delete slot.exchange(nullptr, std::memory_order_acquire);
        }
        std::atomic<T*> retired[kRetiredSlots] = {};
    };

    std::atomic<T*> m_incoming{nullptr};
    ReleaseJob* m_job;
};

} // namespace brm
