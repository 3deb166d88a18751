#pragma once
// Intrusive lock-free LIFO (an interlocked singly linked list).
//
// The caller's entries carry the link in their first 8 bytes; the stack never
// allocates. The header is one 16-byte word {top entry, sequence count}
// replaced with a single 16-byte compare-and-swap (cmpxchg16b, -mcx16). Every
// successful push, pop and flush advances the sequence count, so a pop that
// read a top entry and its link cannot succeed if the stack changed in between
// even when the same entry is on top again (the ABA case).
//
// Memory contract: pop reads the link of the entry it sees on top, which a
// concurrent pop may have taken already. Entries must therefore stay readable
// memory for as long as the stack is in use (the pooled allocator never hands
// its chunks back before unload). The value read may be stale; it is never
// used unless the compare-and-swap proves it current.
//
// All operations are safe from any number of threads at once.
#include "Platform/Sanitizers.h"

#include <cstddef>
#include <cstdint>

namespace brm::platform {

/// The link of an entry; place it (or 8 bytes used as one) first.
struct LockFreeEntry {
    LockFreeEntry* next;
};

class LockFreeStack {
public:
    constexpr LockFreeStack() noexcept = default;
    LockFreeStack(const LockFreeStack&) = delete;
    LockFreeStack& operator=(const LockFreeStack&) = delete;

    /// Pushes `entry` (not null, not on any stack) on top.
    void push(LockFreeEntry* entry) noexcept {
        Word seen = load();
        for (;;) {
            __atomic_store_n(&entry->next, seen.top, __ATOMIC_RELAXED);
            if (exchange(seen, Word{entry, seen.sequence + 1}))
                return;
        }
    }

    /// Pushes an entry given as raw memory of at least 8 bytes, 8-aligned.
    void push(void* entry) noexcept { push(static_cast<LockFreeEntry*>(entry)); }

    /// Takes the top entry, or returns null when the stack is empty.
    LockFreeEntry* pop() noexcept {
        Word seen = load();
        for (;;) {
            if (!seen.top)
                return nullptr;
            LockFreeEntry* next = readLink(seen.top);
            if (exchange(seen, Word{next, seen.sequence + 1}))
                return seen.top;
        }
    }

    /// Takes every entry at once; returns the former top (linked through next,
    /// the last entry's next being null), or null when the stack was empty.
    LockFreeEntry* flush() noexcept {
        Word seen = load();
        for (;;) {
            if (!seen.top)
                return nullptr;
            if (exchange(seen, Word{nullptr, seen.sequence + 1}))
                return seen.top;
        }
    }

    /// The current top entry, for inspection only (it may be gone already).
    LockFreeEntry* peek() const noexcept { return __atomic_load_n(&m_word.top, __ATOMIC_ACQUIRE); }

    /// Successful operations so far (wraps at 2^64).
    uint64_t sequence() const noexcept { return __atomic_load_n(&m_word.sequence, __ATOMIC_ACQUIRE); }

private:
    struct alignas(16) Word {
        LockFreeEntry* top = nullptr;
        uint64_t sequence = 0;
    };
    using Raw = unsigned __int128 __attribute__((may_alias));

    static Raw toRaw(Word w) noexcept { return Raw(reinterpret_cast<uintptr_t>(w.top)) | (Raw(w.sequence) << 64); }
    static Word fromRaw(Raw r) noexcept {
        return Word{reinterpret_cast<LockFreeEntry*>(uintptr_t(uint64_t(r))), uint64_t(r >> 64)};
    }

    // Reads the sequence before the top: if a later exchange finds the header
    // still holding both values, no operation came in between (each one
    // advances the sequence), so the top and the link read from it are
    // current. A torn pair simply fails the exchange.
    Word load() const noexcept {
        Word w;
        w.sequence = __atomic_load_n(&m_word.sequence, __ATOMIC_ACQUIRE);
        w.top = __atomic_load_n(&m_word.top, __ATOMIC_ACQUIRE);
        return w;
    }

    // The link of an entry seen on top. Another thread may own the entry by
    // now and be writing to it; the value is then stale and the exchange that
    // would use it fails. That race is part of the design, so the thread
    // sanitizer is told not to watch this one read: g++ leaves the function
    // uninstrumented; clang still instruments its atomic load, and the
    // suppression file (Tests/tsan.supp, "race:readLink") silences the report.
#if BRM_TSAN
    __attribute__((no_sanitize("thread"), noinline))
#endif
    static LockFreeEntry*
    readLink(LockFreeEntry* entry) noexcept {
        return __atomic_load_n(&entry->next, __ATOMIC_RELAXED);
    }

    // One cmpxchg16b (a full barrier). On failure `seen` receives the
    // header's current value.
    bool exchange(Word& seen, Word desired) noexcept {
        Raw expected = toRaw(seen);
        Raw previous = __sync_val_compare_and_swap(reinterpret_cast<Raw*>(&m_word), expected, toRaw(desired));
        if (previous == expected)
            return true;
        seen = fromRaw(previous);
        return false;
    }

    Word m_word;
};

static_assert(sizeof(LockFreeStack) == 16 && alignof(LockFreeStack) == 16);

} // namespace brm::platform
