#pragma once
// A run of doubles placed `offsetBytes` past a 64-byte boundary, with canary
// bytes on both sides that must survive every call of the code under test.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brm::fft::test {

template <unsigned char Canary>
class GuardedDoubles {
public:
    static constexpr size_t kGuard = 64;
    static constexpr unsigned char kCanary = Canary;

    GuardedDoubles(size_t doubles, size_t offsetBytes) : m_doubles(doubles), m_offset(offsetBytes) {
        m_total = (2 * kGuard + offsetBytes + doubles * sizeof(double) + 63) / 64 * 64;
        m_base = static_cast<unsigned char*>(std::aligned_alloc(64, m_total));
        std::memset(m_base, kCanary, m_total);
    }
    ~GuardedDoubles() { std::free(m_base); }
    GuardedDoubles(const GuardedDoubles&) = delete;
    GuardedDoubles& operator=(const GuardedDoubles&) = delete;

    double* data() { return reinterpret_cast<double*>(m_base + kGuard + m_offset); }
    void fill(const std::vector<double>& v) { std::memcpy(data(), v.data(), v.size() * sizeof(double)); }
    std::vector<double> contents() const {
        std::vector<double> v(m_doubles);
        std::memcpy(v.data(), m_base + kGuard + m_offset, m_doubles * sizeof(double));
        return v;
    }
    bool canariesIntact() const {
        const size_t begin = kGuard + m_offset, end = begin + m_doubles * sizeof(double);
        for (size_t i = 0; i < m_total; ++i)
            if ((i < begin || i >= end) && m_base[i] != kCanary)
                return false;
        return true;
    }

private:
    size_t m_doubles, m_offset, m_total;
    unsigned char* m_base;
};

} // namespace brm::fft::test
