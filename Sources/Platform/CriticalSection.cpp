#include "Platform/CriticalSection.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace brm::platform {
namespace {

// A failing lock call means a destroyed or corrupted section, or a leave by a
// thread that does not own it: continuing would break mutual exclusion.
[[noreturn]] void lockFailure(const char* what, int code) {
    std::fprintf(stderr, "brm: critical section %s failed (error %d)\n", what, code);
    std::abort();
}

// The calling thread's count of enters that had to wait.
thread_local unsigned long t_contendedEnters = 0;

} // namespace

// The audio-thread monitor of the real-time tests defines this (and exports
// it to the plug-in the test program loads), so that an enter that finds the
// section free, which no lock function of the C library sees, is counted
// too. Elsewhere it is absent: the cost is one test of its address.
extern "C" __attribute__((weak, visibility("default"))) void brmCriticalSectionEnterHook(pthread_mutex_t* mutex);

CriticalSection::~CriticalSection() { pthread_mutex_destroy(&m_mutex); }

void CriticalSection::enter() noexcept {
    if (brmCriticalSectionEnterHook) [[unlikely]]
        brmCriticalSectionEnterHook(&m_mutex);
    // A free (or already owned) section is taken at once; only a wait is
    // counted.
    if (tryEnter())
        return;
    ++t_contendedEnters;
    if (int rc = pthread_mutex_lock(&m_mutex); rc != 0)
        lockFailure("enter", rc);
}

unsigned long CriticalSection::contendedEnters() noexcept { return t_contendedEnters; }

bool CriticalSection::tryEnter() noexcept {
    int rc = pthread_mutex_trylock(&m_mutex);
    if (rc == 0)
        return true;
    if (rc != EBUSY)
        lockFailure("try-enter", rc);
    return false;
}

void CriticalSection::leave() noexcept {
    if (int rc = pthread_mutex_unlock(&m_mutex); rc != 0)
        lockFailure("leave", rc);
}

} // namespace brm::platform
