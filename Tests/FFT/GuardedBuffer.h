#pragma once
// A run of doubles placed `offsetBytes` past a 64-byte boundary (and so past a
// 32-byte one), with 64 guard bytes on both sides that must survive every
// call of the code under test. Every 8-byte slot of the block starts as a
// signalling-NaN pattern, so a kernel that reads a guard or an unwritten
// output turns its result into NaN.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brm::fft::test {

class GuardedDoubles {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint64_t kCanary = 0x7FF4DEADBEEF1234ull;

    GuardedDoubles(size_t doubles, size_t offsetBytes) : m_doubles(doubles), m_offset(offsetBytes) {
        m_total = (2 * kGuard + offsetBytes + doubles * sizeof(double) + 63) / 64 * 64;
        m_base = static_cast<unsigned char*>(std::aligned_alloc(64, m_total));
        std::fill_n(reinterpret_cast<uint64_t*>(m_base), m_total / 8, kCanary);
    }
    ~GuardedDoubles() { std::free(m_base); }
    GuardedDoubles(const GuardedDoubles&) = delete;
    GuardedDoubles& operator=(const GuardedDoubles&) = delete;

    double* data() { return reinterpret_cast<double*>(m_base + kGuard + m_offset); }
    /// Copies `doubles` values in.
    void assign(const double* values) { std::memcpy(data(), values, m_doubles * sizeof(double)); }
    void fill(const std::vector<double>& v) { std::memcpy(data(), v.data(), v.size() * sizeof(double)); }
    std::vector<double> contents() const {
        std::vector<double> v(m_doubles);
        std::memcpy(v.data(), m_base + kGuard + m_offset, m_doubles * sizeof(double));
        return v;
    }
    /// Every byte outside the doubles still holds its canary byte.
    bool guardsIntact() const {
        unsigned char pattern[8];
        std::memcpy(pattern, &kCanary, 8);
        const size_t begin = kGuard + m_offset, end = begin + m_doubles * sizeof(double);
        for (size_t i = 0; i < begin; ++i)
            if (m_base[i] != pattern[i % 8])
                return false;
        for (size_t i = end; i < m_total; ++i)
            if (m_base[i] != pattern[i % 8])
                return false;
        return true;
    }

private:
    size_t m_doubles, m_offset, m_total;
    unsigned char* m_base;
};

} // namespace brm::fft::test
