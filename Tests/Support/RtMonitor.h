#pragma once
// The audio-thread monitor of the real-time tests: counts, on the threads
// that armed it and only while they are armed, every call that breaks the
// real-time rule of the audio thread (the C heap, blocking locks and waits,
// sleeps, yields, system calls, writes and reads), and keeps the stack of the
// first calls of each kind:
//
//   brm::test::RtMonitor::reset();
//   ... warm-up ...
//   brm::test::RtMonitor::arm();      // on the audio thread
//   ... process blocks ...
//   brm::test::RtMonitor::disarm();
//   EXPECT_EQ(brm::test::RtMonitor::total(), 0u) << brm::test::RtMonitor::report();
//
// How: the object defines the C library's functions itself (malloc and its
// family, pthread_mutex_lock, the condition and semaphore waits, syscall,
// write, nanosleep ...). A program's definitions take precedence over the C
// library's for every caller, a library loaded with dlopen included, so the
// plug-in's calls come here; each counts when its thread is armed and
// forwards to the C library's own function (__libc_malloc ..., the others
// looked up with dlsym(RTLD_NEXT) before any thread arms). A thread-local
// guard keeps the monitor's own calls (the stack walk) out of the counts.
// The framework's CriticalSection::enter takes a free section with a try,
// which no C library function sees: it calls the hook the monitor defines
// (brmCriticalSectionEnterHook, exported by the test program so that the
// plug-in it loads finds it), which counts it. A spin's yield reaches
// sched_yield (platform::yieldThread included) and counts there.
//
// Only for plain builds: a sanitizer owns the heap and intercepts the same
// functions. A program links this object instead of Support/AllocCounter
// (both define malloc).
#include <cstddef>
#include <cstdint>
#include <string>

namespace brm::test {

class RtMonitor {
public:
    /// The kinds of calls counted.
    enum Kind : int {
        Malloc,      ///< malloc, calloc, realloc of no block
        Realloc,     ///< realloc of a block
        Memalign,    ///< aligned_alloc, posix_memalign, memalign, valloc
        Free,        ///< free of a block
        MutexLock,   ///< pthread_mutex_lock (a blocking lock, taken at once or not)
        MutexWait,   ///< pthread_mutex_lock that found the mutex held by another thread
        RwLock,      ///< pthread_rwlock_rdlock / wrlock
        CondWait,    ///< pthread_cond_wait / timedwait / clockwait
        SemWait,     ///< sem_wait / sem_timedwait
        Futex,       ///< syscall(SYS_futex, ...)
        Syscall,     ///< syscall() of any other number (gettid ...), gettid()
        Write,       ///< write, writev, pwrite, send, sendto, sendmsg
        Read,        ///< read, readv, recv, recvfrom, recvmsg
        Open,        ///< open, openat, fopen, close, fclose
        Sleep,       ///< nanosleep, clock_nanosleep, usleep, sleep
        Yield,       ///< sched_yield
        Poll,        ///< poll, ppoll, select, pselect, epoll_wait
        Map,         ///< mmap, munmap, mprotect
        ThreadStart, ///< pthread_create
        /// platform::CriticalSection::enter of a section the thread does not
        /// hold yet, free or held elsewhere (a blocking entry even when it
        /// takes the section at once; an enter of a section the thread holds
        /// already cannot wait and is not counted, nor is tryEnter)
        SectionEnter,
        KindCount
    };

    /// Counting on the calling thread starts / stops.
    static void arm();
    static void disarm();
    static bool armed();
    /// All counts and recorded stacks to zero (no thread may be armed).
    static void reset();

    static uint64_t count(Kind kind);
    /// The sum over every kind.
    static uint64_t total();
    static const char* name(Kind kind);

    /// The counts of every kind that occurred ("3 malloc, 1 free"; "none"),
    /// then each recorded stack, symbolised (function names from the
    /// libraries' symbol tables). Call with no thread armed.
    static std::string report();

    /// Stacks recorded for each kind (the first calls counted).
    static constexpr int kStacksPerKind = 3;
    static constexpr int kStackDepth = 28;
};

/// Arms the calling thread for its scope.
class RtArmedScope {
public:
    RtArmedScope() { RtMonitor::arm(); }
    ~RtArmedScope() { RtMonitor::disarm(); }
    RtArmedScope(const RtArmedScope&) = delete;
    RtArmedScope& operator=(const RtArmedScope&) = delete;
};

} // namespace brm::test
