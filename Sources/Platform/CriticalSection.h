#pragma once
// Re-entrant critical section: a recursive mutex that the thread holding it
// may enter again, with a non-blocking try-enter. It is constant-initialised,
// so a static one is usable before any dynamic initialiser has run.
#include <pthread.h>

namespace brm::platform {

class CriticalSection {
public:
    constexpr CriticalSection() noexcept : m_mutex(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP) {}
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    /// Blocks until the calling thread owns the section; a thread that owns it
    /// already enters again at once. Each enter needs one leave. A thread that
    /// must never wait (the audio thread) uses tryEnter only: the real-time
    /// tests' monitor counts every enter there, free section or not, through
    /// a hook the test program defines (`brmCriticalSectionEnterHook`, a weak
    /// reference, null in a host).
    void enter() noexcept;

    /// Enters without waiting: true when the calling thread now owns the
    /// section (including when it owned it already), false when another
    /// thread holds it.
    bool tryEnter() noexcept;

    /// Leaves once; only the owning thread may call it.
    void leave() noexcept;

    /// How many times enter() on the calling thread found the section held
    /// by another thread and had to wait, over every section since the
    /// thread started. Tests read it around the host's real-time calls,
    /// which must never wait for another thread.
    static unsigned long contendedEnters() noexcept;

private:
    pthread_mutex_t m_mutex;
};

/// Holds a critical section for the lifetime of the object.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) noexcept : m_section(section) { m_section.enter(); }
    ~CriticalSectionLock() { m_section.leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& m_section;
};

} // namespace brm::platform
