#pragma once
// The framework's growable array with inline room for a few elements.
//
//  - Elements are plain values (pointers, integers, doubles, small records),
//    copied as bytes; the array never constructs or destroys them.
//  - A fresh array has count 0, a null data pointer and capacity 0. Storage
//    grows c -> 2c + 1 until it holds what is asked (1, 3, 7, 15 ...), in the
//    inline slots while the capacity is at most N, else in a CMemoryPool
//    block. Appending is amortised constant.
//  - Lowering the count never frees or clears storage; only destruction or an
//    explicit setCapacity does.
//  - Element access is not bounds-checked: 0 <= i < count is the caller's
//    duty.
//
// No lock: an array is used by one thread at a time or under its owner's lock.
// Storage comes from the pool, so appends after warm-up cost no heap call.
#include "Core/Base/CMemoryPool.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace brm {

/// Storage of a CArray: N inline slots, the data pointer (null, the inline
/// slots or a pool block) and the capacity in elements.
template <class T, int N>
class CSmallArray {
    static_assert(N >= 1, "inline room must hold at least one element");
    static_assert(std::is_trivially_copyable_v<T>, "array elements are copied as bytes");

public:
    CSmallArray() noexcept : m_data(nullptr), m_capacity(0) {}
    ~CSmallArray() { freeStorage(); }
    CSmallArray(const CSmallArray&) = delete;
    CSmallArray& operator=(const CSmallArray&) = delete;

    /// Makes the storage hold exactly c elements; the elements that fit
    /// survive. The owner's count is not touched.
    void setCapacity(int32_t c) {
        if (c < 0)
            c = 0;
        if (c == m_capacity)
            return;
        if (m_data == nullptr) {
            m_data = c > N ? static_cast<T*>(CMemoryPool::alloc(bytes(c))) : inlineSlots();
        } else if (isInline()) {
            if (c > N) {
                T* block = static_cast<T*>(CMemoryPool::alloc(bytes(c)));
                std::memcpy(static_cast<void*>(block), m_inline, bytes(m_capacity));
                m_data = block;
            }
        } else if (c > N) {
            m_data = static_cast<T*>(CMemoryPool::realloc(m_data, bytes(c)));
        } else {
            std::memcpy(m_inline, static_cast<const void*>(m_data), bytes(c));
            CMemoryPool::free(m_data);
            m_data = inlineSlots();
        }
        m_capacity = c;
    }

    /// Frees a pool block (never the inline slots) and forgets the storage.
    void freeStorage() noexcept {
        if (m_data != nullptr && !isInline())
            CMemoryPool::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }

    T* data() const noexcept { return m_data; }
    int32_t capacity() const noexcept { return m_capacity; }
    bool isInline() const noexcept { return m_data == inlineSlots(); }

    static constexpr int kInlineRoom = N;

private:
    static uint64_t bytes(int32_t c) { return uint64_t(c) * sizeof(T); }
    T* inlineSlots() const noexcept { return reinterpret_cast<T*>(const_cast<unsigned char*>(m_inline)); }

    alignas(T) unsigned char m_inline[sizeof(T) * N];
    T* m_data;
    int32_t m_capacity;
};

template <class T, int N = 4>
class CArray {
public:
    CArray() noexcept : m_count(0) {}
    /// Clears the count and frees a storage block.
    ~CArray() { m_count = 0; }

    /// Deep copy of the elements (bytes).
    CArray(const CArray& other) : m_count(0) { copyFrom(other); }
    CArray& operator=(const CArray& other) {
        if (&other != this)
            copyFrom(other);
        return *this;
    }

    /// Arrays that live on their own come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    int32_t count() const noexcept { return m_count; }
    int32_t capacity() const noexcept { return m_storage.capacity(); }
    bool isEmpty() const noexcept { return m_count == 0; }
    /// Whether the elements are in the inline slots.
    bool isInline() const noexcept { return m_storage.isInline(); }

    T* data() const noexcept { return m_storage.data(); }
    /// Element i; no bounds check.
    T& at(int32_t i) const noexcept { return m_storage.data()[i]; }
    T& operator[](int32_t i) const noexcept { return m_storage.data()[i]; }
    T* begin() const noexcept { return m_storage.data(); }
    T* end() const noexcept { return m_storage.data() + m_count; }

    /// Appends a copy of the element; returns its slot. The element may be
    /// one of this array's own: it is copied before the storage can move.
    T* add(const T& element) {
        alignas(T) unsigned char copy[sizeof(T)];
        std::memcpy(copy, &element, sizeof(T));
        if (m_count >= m_storage.capacity())
            grow(m_count + 1);
        T* slot = m_storage.data() + m_count;
        std::memcpy(static_cast<void*>(slot), copy, sizeof(T));
        ++m_count;
        return slot;
    }
    T* append(const T& element) { return add(element); }

    /// Removes element i (0 <= i < count, not checked), moving the later
    /// ones down a slot; the order of the rest is kept and the storage too.
    void removeAt(int32_t i) {
        const int32_t after = m_count - i - 1;
        if (after > 0)
            std::memmove(static_cast<void*>(m_storage.data() + i), m_storage.data() + i + 1,
                         uint64_t(after) * sizeof(T));
        --m_count;
    }

    /// Resizes to n elements. Lowering the count keeps the elements beyond
    /// it in memory and keeps the storage; raising it zeroes the new slots.
    void setCount(int32_t n) {
        if (n < 0)
            n = 0;
        if (n == m_count)
            return;
        if (n > m_storage.capacity())
            grow(n);
        if (n > m_count)
            std::memset(static_cast<void*>(m_storage.data() + m_count), 0, uint64_t(n - m_count) * sizeof(T));
        m_count = n;
    }

    /// Makes the storage hold exactly c elements; a count above c is cut to c
    /// so that no element is ever addressed outside the storage.
    void setCapacity(int32_t c) {
        m_storage.setCapacity(c);
        if (m_count > m_storage.capacity())
            m_count = m_storage.capacity();
    }

    /// Grows the capacity c -> 2c + 1 until it holds n elements.
    void reserve(int32_t n) {
        if (n > m_storage.capacity())
            grow(n);
    }

    static constexpr int kInlineRoom = N;

protected:
    void grow(int32_t n) {
        int64_t c = m_storage.capacity();
        while (c < n)
            c = 2 * c + 1;
        m_storage.setCapacity(c > INT32_MAX ? INT32_MAX : int32_t(c));
    }

    void copyFrom(const CArray& other) {
        m_count = 0;
        reserve(other.m_count);
        if (other.m_count > 0)
            std::memcpy(static_cast<void*>(m_storage.data()), other.data(), uint64_t(other.m_count) * sizeof(T));
        m_count = other.m_count;
    }

    // The storage comes first and may share its tail padding with the count
    // (it is not a plain-data type), which spares 8 bytes per array.
    [[no_unique_address]] CSmallArray<T, N> m_storage;
    int32_t m_count;
};

/// An array whose inline room is given in bytes (40, 48, 128 ...) rather than
/// elements: as many whole elements as fit, at least one.
template <class T, int Bytes>
using CArrayInlineBytes = CArray<T, (Bytes / int(sizeof(T)) > 0 ? Bytes / int(sizeof(T)) : 1)>;

} // namespace brm
