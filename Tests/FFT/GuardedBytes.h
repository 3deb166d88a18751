#pragma once
// A run of bytes placed `offsetBytes` past a 64-byte boundary, with 64 canary
// bytes on both sides that must survive every call of the code under test.
// Elements of any type are put and read as bytes, so the run may start at any
// address (odd ones included) without a misaligned typed access in the test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brm::fft::test {

class GuardedBytes {
public:
    static constexpr size_t kGuard = 64;
    static constexpr unsigned char kCanary = 0xA5;

    GuardedBytes(size_t bytes, size_t offsetBytes) : m_bytes(bytes), m_offset(offsetBytes) {
        m_total = (2 * kGuard + offsetBytes + bytes + 63) / 64 * 64;
        m_base = static_cast<unsigned char*>(std::aligned_alloc(64, m_total));
        std::memset(m_base, kCanary, m_total);
    }
    ~GuardedBytes() { std::free(m_base); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    unsigned char* bytes() { return m_base + kGuard + m_offset; }
    /// The run as a pointer to T (for the call under test only: the test itself
    /// reads and writes through put / get).
    template <class T>
    T* as() {
        return reinterpret_cast<T*>(bytes());
    }
    template <class T>
    void put(const std::vector<T>& values) {
        std::memcpy(bytes(), values.data(), values.size() * sizeof(T));
    }
    template <class T>
    std::vector<T> get() const {
        std::vector<T> v(m_bytes / sizeof(T));
        std::memcpy(v.data(), m_base + kGuard + m_offset, v.size() * sizeof(T));
        return v;
    }
    /// Every byte outside the run still holds the canary.
    bool guardsIntact() const {
        const size_t begin = kGuard + m_offset, end = begin + m_bytes;
        for (size_t i = 0; i < m_total; ++i)
            if ((i < begin || i >= end) && m_base[i] != kCanary)
                return false;
        return true;
    }

private:
    size_t m_bytes, m_offset, m_total;
    unsigned char* m_base;
};

} // namespace brm::fft::test
