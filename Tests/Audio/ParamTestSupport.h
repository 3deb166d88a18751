#pragma once
// Helpers of the parameter tests: byte images written by hand from the
// stream formats (the independent side of every golden-byte check), saving
// into and loading from byte vectors, and error lists as lines.
#include "Core/CErrorList.h"
#include "Core/CMemoryReader.h"
#include "Core/StreamTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace brm::test {

/// A byte image built field by field: little-endian integers, doubles by
/// their bits, stream strings as a u32 byte count and the bytes.
struct Bytes {
    std::vector<uint8_t> b;

    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& f64(double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i)
            b.push_back(uint8_t(bits >> (8 * i)));
        return *this;
    }
    Bytes& str(const std::string& s) {
        u32(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& append(const Bytes& other) { return raw(other.b); }
};

/// What an object with `save(COutputStream&)` writes; a failing save is a
/// test failure and gives no bytes.
template <class T>
std::vector<uint8_t> savedBytes(const T& object) {
    CollectingOutput out;
    std::vector<std::string> error = takeLines(object.save(out));
    if (!error.empty()) {
        ADD_FAILURE() << "save failed: " << error.front();
        return {};
    }
    return out.bytes;
}

/// Loads an object from a byte vector through a positioned memory reader;
/// returns the error lines (empty on success).
template <class T>
std::vector<std::string> loadLines(T& object, const std::vector<uint8_t>& bytes) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return takeLines(object.load(reader));
}

/// The same through a stream that does not know its size.
template <class T>
std::vector<std::string> loadLinesUnsized(T& object, const std::vector<uint8_t>& bytes) {
    UnsizedInput reader(bytes);
    return takeLines(object.load(reader));
}

} // namespace brm::test
