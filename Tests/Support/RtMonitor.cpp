/*
 * Counts calls that allocate, lock, wait or enter the kernel, made by threads that have armed
 * themselves, and keeps a few call stacks of each kind. The program defines the C library's
 * functions itself; the wrappers note a kind through event or record and then forward to the real
 * function. Arming is per thread, but counters and stacks are shared by the whole process. A test
 * arms the thread, runs the code under test, disarms, then reads count, total or report, and calls
 * reset before the next measurement. Names are looked up only in report, since reading symbol
 * tables allocates and opens files.
 */
#include "Support/RtMonitor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <link.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using brm::test::RtMonitor;

namespace {

// Plain values without constructors: touched from inside the allocator at
// any point of a thread's life.
thread_local bool t_armed = false;
// Above 0 while the monitor itself runs on this thread: nothing it calls
// is counted.
thread_local int t_guard = 0;
// The kernel id of the armed thread (taken when it arms).
thread_local pid_t t_tid = 0;

// Both go up by one per recorded call. g_counts is the figure reported; the value g_claims had
// before the increment is the caller's stack slot, so two threads never get the same one between
// resets.
std::atomic<uint64_t> g_counts[RtMonitor::KindCount];
std::atomic<int> g_claims[RtMonitor::KindCount];

// One recorded call stack. The recording thread fills frames and depth first and sets ready last,
// so a reader must see ready before it looks at the other two.
struct Stack {
    void* frames[RtMonitor::kStackDepth];
    int depth = 0;
    std::atomic<bool> ready{false};
};
// Fixed static storage: keeping a stack takes nothing from the heap, which matters because record
// can run inside malloc itself.
Stack g_stacks[RtMonitor::KindCount][RtMonitor::kStacksPerKind];

// Indexed by Kind, so the names must stand in the order of the enum's values; a new kind needs its
// name at the same position.
const char* const kNames[RtMonitor::KindCount] = {
    "malloc",    "realloc",     "memalign",    "free",    "mutex lock",     "mutex wait",   "rwlock",
    "cond wait", "sem wait",    "futex",       "syscall", "write",          "read",         "open/close",
    "sleep",     "sched_yield", "poll/select", "mmap",    "pthread_create", "section enter"};

// Counts one call and keeps the stack of the first few of its kind. The
// stack walk runs under the guard (the unwinder was loaded and warmed before
// any thread armed, so it takes nothing from the heap here).
__attribute__((noinline)) void record(RtMonitor::Kind kind) {
    // Anything the stack walk calls may come back into the wrappers below. With the guard above 0
    // they forward without recording, so record neither counts itself nor recurses.
    ++t_guard;
    g_counts[kind].fetch_add(1, std::memory_order_relaxed);
    // The first claim gets slot 0, the next slot 1, and so on. Once the number reaches
    // kStacksPerKind, calls are still counted but their stacks are not kept.
    const int slot = g_claims[kind].fetch_add(1, std::memory_order_relaxed);
    if (slot < RtMonitor::kStacksPerKind) {
        Stack& stack = g_stacks[kind][slot];
        // Because record is never inlined, it is always frame 0 of the walk, and report relies on
        // that when it starts printing at frame 1.
        stack.depth = ::backtrace(stack.frames, RtMonitor::kStackDepth);
        // The release pairs with the acquire load in report: a reader that sees true also sees the
        // depth and frames written before it.
        stack.ready.store(true, std::memory_order_release);
    }
    --t_guard;
}

// Called at the head of nearly every wrapper. On a thread that is not armed it costs one
// thread-local test and touches no shared data, so other threads run almost undisturbed.
inline void event(RtMonitor::Kind kind) {
    if (t_armed && t_guard == 0) [[unlikely]]
        record(kind);
}

// ---- The real functions -----------------------------------------------------

void* lookUp(const char* name, const char* version = nullptr) {
    // RTLD_NEXT searches only the objects loaded after this one, so it finds the C library's
    // function. A default lookup would find the wrapper defined here, which would then call itself
    // without end.
    void* f = version ? ::dlvsym(RTLD_NEXT, name, version) : ::dlsym(RTLD_NEXT, name);
    if (!f) {
        // Stops at once, since a wrapper without its real function could only jump to a null
        // pointer.
        std::fprintf(stderr, "RtMonitor: no %s after the monitor\n", name);
        std::abort();
    }
    return f;
}

// One pointer per forwarded function, found on first use (always before any
// thread arms: the constructor below touches each). The condition waits
// exist in two versions; the current one is asked for by name.
#define RT_REAL(fn, ...)                                                                                               \
    reinterpret_cast<decltype(&::fn)>([] {                                                                             \
        static std::atomic<void*> real{nullptr};                                                                       \
        void* f = real.load(std::memory_order_acquire);                                                                \
        if (!f) {                                                                                                      \
            f = lookUp(#fn __VA_OPT__(, ) __VA_ARGS__);                                                                \
            real.store(f, std::memory_order_release);                                                                  \
        }                                                                                                              \
        return f;                                                                                                      \
    }())

} // namespace

extern "C" {
// The heap functions forward to these entries and not through RT_REAL, because dlsym may itself
// allocate: a malloc that had to look itself up could end up inside itself.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void __libc_free(void* block);

// ---- The C heap -------------------------------------------------------------

void* malloc(size_t size) noexcept {
    event(RtMonitor::Malloc);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    // Shares a kind with malloc, so the two appear as one figure in the report.
    event(RtMonitor::Malloc);
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept {
    // realloc of a null block is a plain allocation and counts as Malloc. Any other call counts
    // once as Realloc, whether the block moves, grows in place or is given a size of 0.
    event(block ? RtMonitor::Realloc : RtMonitor::Malloc);
    return __libc_realloc(block, size);
}

void free(void* block) noexcept {
    // Freeing null does nothing in the heap, so it is not counted.
    if (block)
        event(RtMonitor::Free);
    __libc_free(block);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    // aligned_alloc, memalign, valloc and posix_memalign share one kind; the stacks tell them
    // apart.
    event(RtMonitor::Memalign);
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    event(RtMonitor::Memalign);
    return __libc_memalign(alignment, size);
}

void* valloc(size_t size) noexcept {
    event(RtMonitor::Memalign);
    return __libc_valloc(size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    // A bad alignment is refused before the count, as no heap call follows. With 8-byte pointers
    // 24 passes the multiple test but fails the power-of-two test (24 & 23 is 16), while 64 passes
    // both (64 & 63 is 0).
    if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    event(RtMonitor::Memalign);
    void* block = __libc_memalign(alignment, size);
    // The error is the return value, and the caller's pointer is left untouched on failure.
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

// ---- Locks and waits --------------------------------------------------------

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
    // Tests the same condition as event but calls record directly, because an armed thread also
    // takes a different path: it tries the lock first to learn whether it would have to wait.
    if (t_armed && t_guard == 0) [[unlikely]] {
        record(RtMonitor::MutexLock);
        // A held mutex (by another thread) is a wait; a free one or a
        // recursive one this thread holds is taken by the try.
        if (RT_REAL(pthread_mutex_trylock)(mutex) == 0)
            return 0;
        // A contested lock is therefore counted twice, once as MutexLock and once as MutexWait,
        // and adds 2 to total(). The blocking call below then does the actual waiting.
        record(RtMonitor::MutexWait);
    }
    return RT_REAL(pthread_mutex_lock)(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until) noexcept {
    // Counted as a lock only: no try comes first, so a wait here does not show up as MutexWait.
    event(RtMonitor::MutexLock);
    return RT_REAL(pthread_mutex_timedlock)(mutex, until);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept {
    event(RtMonitor::RwLock);
    return RT_REAL(pthread_rwlock_rdlock)(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept {
    event(RtMonitor::RwLock);
    return RT_REAL(pthread_rwlock_wrlock)(lock);
}

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    // Counted on entry, before the thread sleeps, so a wait that never ends is already in the
    // counts.
    event(RtMonitor::CondWait);
    return RT_REAL(pthread_cond_wait, "GLIBC_2.3.2")(cond, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* until) {
    event(RtMonitor::CondWait);
    return RT_REAL(pthread_cond_timedwait, "GLIBC_2.3.2")(cond, mutex, until);
}

int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* until) {
    // Needs its own wrapper beside timedwait: libstdc++ can use this call for condition variable
    // waits against the steady clock.
    event(RtMonitor::CondWait);
    return RT_REAL(pthread_cond_clockwait)(cond, mutex, clock, until);
}

int sem_wait(sem_t* sem) {
    // Counts the call even when the semaphore is available and nothing blocks.
    event(RtMonitor::SemWait);
    return RT_REAL(sem_wait)(sem);
}

int sem_timedwait(sem_t* sem, const struct timespec* until) {
    event(RtMonitor::SemWait);
    return RT_REAL(sem_timedwait)(sem, until);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* arg) noexcept {
    // Counted on the creating thread. The new thread starts unarmed, because t_armed is
    // thread-local and begins as false.
    event(RtMonitor::ThreadStart);
    return RT_REAL(pthread_create)(thread, attributes, start, arg);
}

// A critical section's enter (Platform/CriticalSection): counted unless the
// thread holds the section already (a recursive mutex of glibc names its
// owner's kernel id).
void brmCriticalSectionEnterHook(pthread_mutex_t* mutex) {
    if (t_armed && t_guard == 0) [[unlikely]] {
        // Other threads may change the owner during the read, hence the atomic load; relaxed is
        // enough, because only this thread can make the field equal to its own id. A free mutex
        // has owner 0, which differs from t_tid, so a first enter counts and a nested one does
        // not. This needs t_tid, which arm sets before it arms.
        if (__atomic_load_n(&mutex->__data.__owner, __ATOMIC_RELAXED) != t_tid)
            record(RtMonitor::SectionEnter);
    }
}

// ---- System calls -----------------------------------------------------------

long syscall(long number, ...) noexcept {
    va_list list;
    va_start(list, number);
    long a[6];
    for (long& x : a)
        x = va_arg(list, long);
    va_end(list);
    // Futex calls get their own kind because they are how user-space locks sleep and wake. This
    // sees those made through syscall, as libstdc++'s atomic waits do; glibc's own locks issue
    // theirs inside the library.
    event(number == SYS_futex ? RtMonitor::Futex : RtMonitor::Syscall);
    return RT_REAL(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

pid_t gettid() noexcept {
    event(RtMonitor::Syscall);
    return RT_REAL(gettid)();
}

ssize_t write(int fd, const void* data, size_t bytes) {
    // Write covers sending on sockets as well as writing to files, and Read likewise covers
    // receiving.
    event(RtMonitor::Write);
    return RT_REAL(write)(fd, data, bytes);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    event(RtMonitor::Write);
    return RT_REAL(writev)(fd, parts, count);
}

ssize_t pwrite(int fd, const void* data, size_t bytes, off_t offset) {
    event(RtMonitor::Write);
    return RT_REAL(pwrite)(fd, data, bytes, offset);
}

ssize_t send(int fd, const void* data, size_t bytes, int flags) {
    event(RtMonitor::Write);
    return RT_REAL(send)(fd, data, bytes, flags);
}

ssize_t sendto(int fd, const void* data, size_t bytes, int flags, const struct sockaddr* to, socklen_t length) {
    event(RtMonitor::Write);
    return RT_REAL(sendto)(fd, data, bytes, flags, to, length);
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
    event(RtMonitor::Write);
    return RT_REAL(sendmsg)(fd, message, flags);
}

ssize_t read(int fd, void* data, size_t bytes) {
    event(RtMonitor::Read);
    return RT_REAL(read)(fd, data, bytes);
}

ssize_t readv(int fd, const struct iovec* parts, int count) {
    event(RtMonitor::Read);
    return RT_REAL(readv)(fd, parts, count);
}

ssize_t recv(int fd, void* data, size_t bytes, int flags) {
    event(RtMonitor::Read);
    return RT_REAL(recv)(fd, data, bytes, flags);
}

ssize_t recvfrom(int fd, void* data, size_t bytes, int flags, struct sockaddr* from, socklen_t* length) {
    event(RtMonitor::Read);
    return RT_REAL(recvfrom)(fd, data, bytes, flags, from, length);
}

ssize_t recvmsg(int fd, struct msghdr* message, int flags) {
    event(RtMonitor::Read);
    return RT_REAL(recvmsg)(fd, message, flags);
}

int open(const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    // The variable argument is read only when flags has a bit of O_CREAT or O_TMPFILE; without
    // one, 0 is passed on as the mode.
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(list, int)) : 0;
    va_end(list);
    event(RtMonitor::Open);
    return RT_REAL(open)(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(list, int)) : 0;
    va_end(list);
    event(RtMonitor::Open);
    return RT_REAL(openat)(folder, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
    // Wrapped separately because glibc opens the file inside the library, without going through
    // the open wrapper above.
    event(RtMonitor::Open);
    return RT_REAL(fopen)(path, mode);
}

int close(int fd) {
    // Closing counts under the same kind as opening, so opening and closing one file adds 2.
    event(RtMonitor::Open);
    return RT_REAL(close)(fd);
}

int fclose(FILE* file) {
    event(RtMonitor::Open);
    return RT_REAL(fclose)(file);
}

int nanosleep(const struct timespec* duration, struct timespec* left) {
    // The sleep functions are wrapped one by one, since glibc's usleep and sleep do not pass
    // through this public entry.
    event(RtMonitor::Sleep);
    return RT_REAL(nanosleep)(duration, left);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration, struct timespec* left) {
    event(RtMonitor::Sleep);
    return RT_REAL(clock_nanosleep)(clock, flags, duration, left);
}

int usleep(useconds_t micros) {
    event(RtMonitor::Sleep);
    return RT_REAL(usleep)(micros);
}

unsigned int sleep(unsigned int seconds) {
    event(RtMonitor::Sleep);
    return RT_REAL(sleep)(seconds);
}

int sched_yield() noexcept {
    event(RtMonitor::Yield);
    return RT_REAL(sched_yield)();
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
    // Counted whatever the timeout: a call with timeout 0 returns at once but still enters the
    // kernel.
    event(RtMonitor::Poll);
    return RT_REAL(poll)(fds, count, timeout);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
    event(RtMonitor::Poll);
    return RT_REAL(ppoll)(fds, count, timeout, mask);
}

int select(int count, fd_set* reads, fd_set* writes, fd_set* errors, struct timeval* timeout) {
    event(RtMonitor::Poll);
    return RT_REAL(select)(count, reads, writes, errors, timeout);
}

int pselect(int count, fd_set* reads, fd_set* writes, fd_set* errors, const struct timespec* timeout,
            const sigset_t* mask) {
    event(RtMonitor::Poll);
    return RT_REAL(pselect)(count, reads, writes, errors, timeout, mask);
}

int epoll_wait(int fd, struct epoll_event* events, int count, int timeout) {
    event(RtMonitor::Poll);
    return RT_REAL(epoll_wait)(fd, events, count, timeout);
}

void* mmap(void* at, size_t bytes, int protection, int flags, int fd, off_t offset) noexcept {
    // Sees direct calls only. When glibc's malloc maps memory for a large block it does so
    // internally, so that block counts as Malloc and not as Map too.
    event(RtMonitor::Map);
    return RT_REAL(mmap)(at, bytes, protection, flags, fd, offset);
}

int munmap(void* at, size_t bytes) noexcept {
    event(RtMonitor::Map);
    return RT_REAL(munmap)(at, bytes);
}

int mprotect(void* at, size_t bytes, int protection) noexcept {
    event(RtMonitor::Map);
    return RT_REAL(mprotect)(at, bytes, protection);
}

} // extern "C"

namespace {

// Every forwarded function found, and the unwinder loaded and warmed, before
// main: nothing of that runs on an armed thread later.
__attribute__((constructor(101))) void prepareMonitor() {
    (void)RT_REAL(pthread_mutex_trylock);
    (void)RT_REAL(pthread_mutex_lock);
    (void)RT_REAL(pthread_mutex_timedlock);
    (void)RT_REAL(pthread_rwlock_rdlock);
    (void)RT_REAL(pthread_rwlock_wrlock);
    (void)RT_REAL(pthread_cond_wait, "GLIBC_2.3.2");
    (void)RT_REAL(pthread_cond_timedwait, "GLIBC_2.3.2");
    (void)RT_REAL(pthread_cond_clockwait);
    (void)RT_REAL(sem_wait);
    (void)RT_REAL(sem_timedwait);
    (void)RT_REAL(pthread_create);
    (void)RT_REAL(syscall);
    (void)RT_REAL(gettid);
    (void)RT_REAL(write);
    (void)RT_REAL(writev);
    (void)RT_REAL(pwrite);
    (void)RT_REAL(send);
    (void)RT_REAL(sendto);
    (void)RT_REAL(sendmsg);
    (void)RT_REAL(read);
    (void)RT_REAL(readv);
    (void)RT_REAL(recv);
    (void)RT_REAL(recvfrom);
    (void)RT_REAL(recvmsg);
    (void)RT_REAL(open);
    (void)RT_REAL(openat);
    (void)RT_REAL(fopen);
    (void)RT_REAL(close);
    (void)RT_REAL(fclose);
    (void)RT_REAL(nanosleep);
    (void)RT_REAL(clock_nanosleep);
    (void)RT_REAL(usleep);
    (void)RT_REAL(sleep);
    (void)RT_REAL(sched_yield);
    (void)RT_REAL(poll);
    (void)RT_REAL(ppoll);
    (void)RT_REAL(select);
    (void)RT_REAL(pselect);
    (void)RT_REAL(epoll_wait);
    (void)RT_REAL(mmap);
    (void)RT_REAL(munmap);
    (void)RT_REAL(mprotect);
    // The first backtrace in a process loads the unwinder and may allocate. Four frames are
    // plenty, as the result is thrown away.
    void* frames[4];
    (void)::backtrace(frames, 4);
}

// ---- Symbols for the report (after disarming: allocates freely) --------------

struct Symbol {
    // The address as the file states it, before the loader adds the module's base; describe
    // converts to the same form before comparing.
    uintptr_t start = 0;
    uintptr_t size = 0;
    std::string name;
};

// The function symbols of one ELF file (its full symbol table when it has
// one: the plug-in exports a single name), sorted by address.
std::vector<Symbol> readSymbols(const std::string& path) {
    // Every failure ends in an empty list and no error, so describe can fall back to the name the
    // dynamic loader knows.
    std::vector<Symbol> out;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return out;
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The size is tested first, so that neither the comparison nor the header copy below reads
    // past a short file.
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        return out;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    // The whole section table must lie inside the file. For example, 30 headers of 64 bytes at
    // offset 1000 need at least 2920 bytes.
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shoff + uint64_t(header.e_shnum) * sizeof(Elf64_Shdr) > bytes.size())
        return out;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    // The full table is tried first, and the dynamic one only if that gave nothing, as with a
    // stripped file. Reading both would list exported functions twice.
    for (uint32_t wanted : {uint32_t(SHT_SYMTAB), uint32_t(SHT_DYNSYM)}) {
        for (const Elf64_Shdr& section : sections) {
            // For a symbol table, sh_link is the index of the section that holds its names, so it
            // is checked before it is used as an index.
            if (section.sh_type != wanted || section.sh_link >= sections.size() ||
                section.sh_offset + section.sh_size > bytes.size())
                continue;
            const Elf64_Shdr& strings = sections[section.sh_link];
            if (strings.sh_offset + strings.sh_size > bytes.size())
                continue;
            const size_t count = section.sh_size / sizeof(Elf64_Sym);
            for (size_t i = 0; i < count; ++i) {
                Elf64_Sym sym;
                // Copied out because the position in the byte buffer need not be aligned for an
                // Elf64_Sym.
                std::memcpy(&sym, bytes.data() + section.sh_offset + i * sizeof(Elf64_Sym), sizeof sym);
                // Keeps functions defined in this file: a value of 0 marks one imported from
                // elsewhere, which has no address here.
                if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_name >= strings.sh_size)
                    continue;
                const char* name = bytes.data() + strings.sh_offset + sym.st_name;
                // strnlen stops at the end of the string table, even for a name without its
                // closing zero.
                out.push_back(Symbol{uintptr_t(sym.st_value), uintptr_t(sym.st_size),
                                     std::string(name, strnlen(name, strings.sh_size - sym.st_name))});
            }
        }
        if (!out.empty())
            break;
    }
    // describe does a binary search on this order.
    std::sort(out.begin(), out.end(), [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
    return out;
}

// Names that are not mangled C++, such as those of C functions, make the call fail and are
// returned as they are. On success the text comes from malloc and must be freed here.
std::string demangle(const std::string& name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !text)
        return name;
    std::string out(text);
    std::free(text);
    return out;
}

// Turns one return address into "function (module+0xoffset)". The cache belongs to one report, so
// each module's file is read once however many frames fall in it; a file that could not be read
// stays cached as an empty list.
std::string describe(void* address, std::map<std::string, std::vector<Symbol>>& cache) {
    Dl_info info{};
    link_map* map = nullptr;
    // The return address points after the call: look up the call itself.
    const uintptr_t at = reinterpret_cast<uintptr_t>(address) - 1;
    char line[64];
    std::snprintf(line, sizeof line, "%p", address);
    if (!::dladdr1(reinterpret_cast<void*>(at), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ||
        !info.dli_fname)
        return std::string(line) + " ?";
    // An empty file name is taken to mean the running program, whose own file can be read through
    // /proc/self/exe.
    const std::string module = info.dli_fname[0] ? info.dli_fname : "/proc/self/exe";
    auto found = cache.find(module);
    if (found == cache.end())
        found = cache.emplace(module, readSymbols(module)).first;
    // With a module loaded at 0x7f0000000000, the address 0x7f0000001234 becomes 0x1234, the form
    // used in the symbol table.
    const uintptr_t offset = at - (map ? map->l_addr : 0);
    std::string name;
    const std::vector<Symbol>& symbols = found->second;
    // Finds the first symbol that starts after the offset, so the candidate is the one before it.
    // With symbols at 0x1000 and 0x1200 and offset 0x1234, that is the one at 0x1200.
    auto it = std::upper_bound(symbols.begin(), symbols.end(), offset,
                               [](uintptr_t value, const Symbol& s) { return value < s.start; });
    if (it != symbols.begin()) {
        --it;
        // A size of 0x40 from 0x1200 reaches 0x1240 and covers 0x1234; a size of 0x20 would not,
        // and the name stays empty. A symbol that gives no size is taken to reach 65536 bytes.
        if (offset < it->start + (it->size ? it->size : 1 << 16))
            name = demangle(it->name);
    }
    if (name.empty() && info.dli_sname)
        name = demangle(info.dli_sname);
    // report recognises nameless frames by this mark followed by " (", so the two places must
    // change together.
    if (name.empty())
        name = "?";
    const char* slash = std::strrchr(module.c_str(), '/');
    char where[64];
    std::snprintf(where, sizeof where, "+0x%lx", static_cast<unsigned long>(offset));
    return name + " (" + (slash ? slash + 1 : module.c_str()) + where + ")";
}

} // namespace

namespace brm::test {

// Arms the calling thread only. Its id is fetched once, through the real gettid so that it is not
// counted, and before the flag is set because the section hook compares against it.
void RtMonitor::arm() {
    if (t_tid == 0)
        t_tid = RT_REAL(gettid)();
    t_armed = true;
}
// Other armed threads go on counting, and what has been recorded so far is kept.
void RtMonitor::disarm() { t_armed = false; }
bool RtMonitor::armed() { return t_armed; }

void RtMonitor::reset() {
    // Clearing ready is enough to drop a stack, as report skips slots without it; the old frames
    // stay until overwritten. The claims must return to 0 as well, or used slots would stay taken
    // and no new stacks would be kept. Arming is not changed.
    for (int k = 0; k < KindCount; ++k) {
        g_counts[k].store(0, std::memory_order_relaxed);
        for (Stack& stack : g_stacks[k])
            stack.ready.store(false, std::memory_order_relaxed);
        g_claims[k].store(0, std::memory_order_release);
    }
}

uint64_t RtMonitor::count(Kind kind) { return g_counts[kind].load(std::memory_order_relaxed); }

// Adds up kind by kind, so while armed threads are still running the sum is not a snapshot of one
// moment.
uint64_t RtMonitor::total() {
    uint64_t sum = 0;
    for (int k = 0; k < KindCount; ++k)
        sum += count(Kind(k));
    return sum;
}

const char* RtMonitor::name(Kind kind) { return kNames[kind]; }

std::string RtMonitor::report() {
    // Building the text allocates and reads files, which on an armed thread would add to the very
    // counts being printed. The earlier state is put back at the end, so report may be called
    // while armed.
    const bool wasArmed = t_armed;
    t_armed = false;
    std::string out;
    for (int k = 0; k < KindCount; ++k) {
        // Only kinds that occurred are listed, for example "3 malloc, 3 free"; if there are none
        // the text is "none".
        if (count(Kind(k)) == 0)
            continue;
        if (!out.empty())
            out += ", ";
        out += std::to_string(count(Kind(k))) + " " + kNames[k];
    }
    if (out.empty())
        out = "none";
    std::map<std::string, std::vector<Symbol>> cache;
    for (int k = 0; k < KindCount; ++k)
        for (int s = 0; s < kStacksPerKind; ++s) {
            const Stack& stack = g_stacks[k][s];
            // Skips slots that were never claimed and those whose stack is still being written.
            if (!stack.ready.load(std::memory_order_acquire))
                continue;
            out += "\n  " + std::string(kNames[k]) + " #" + std::to_string(s + 1) + ":";
            int same = -1;
            // Stops at the first match, so if #1, #2 and #3 are equal, both later ones refer to #1
            // and the frames are printed once.
            for (int earlier = 0; earlier < s && same < 0; ++earlier) {
                const Stack& other = g_stacks[k][earlier];
                if (other.depth == stack.depth &&
                    std::memcmp(other.frames, stack.frames, sizeof(void*) * size_t(stack.depth)) == 0)
                    same = earlier;
            }
            if (same >= 0) {
                out += " the same stack as #" + std::to_string(same + 1);
                continue;
            }
            // Frame 0 is the monitor's own recorder; the thread's start
            // frames (no symbol) at the end are left out.
            std::vector<std::string> lines;
            for (int f = 1; f < stack.depth; ++f)
                lines.push_back(describe(stack.frames[f], cache));
            // Trims from the end only: a nameless frame between named ones stays, so the chain of
            // calls has no silent gap.
            while (!lines.empty() && lines.back().rfind("? (", 0) == 0)
                lines.pop_back();
            for (const std::string& line : lines)
                out += "\n    " + line;
        }
    t_armed = wasArmed;
    return out;
}

} // namespace brm::test
