#pragma once
// Helpers of the data set tests: byte builders for hand-made streams, a
// positioned reader that keeps no bytes in place (as a file does), error
// lists as text, and a scoped user-interface scale.
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CPosInputStream.h"
#include "Other/CDataSet.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace brm::test {

/// Little-endian stream bytes built by hand.
struct Bytes {
    std::vector<uint8_t> v;

    Bytes& u8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    Bytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    Bytes& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
    Bytes& i32(int32_t x) { return u32(uint32_t(x)); }
    Bytes& f64(double d) {
        uint64_t b;
        std::memcpy(&b, &d, 8);
        return u32(uint32_t(b)).u32(uint32_t(b >> 32));
    }
    Bytes& str(const std::string& s) {
        u32(uint32_t(s.size()));
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& block(const std::vector<uint8_t>& b) { return u32(uint32_t(b.size())).raw(b); }
    Bytes& fill(size_t n, uint8_t x) {
        v.insert(v.end(), n, x);
        return *this;
    }
};

/// A positioned reader over a copy of some bytes that never hands them out
/// in place (getDataPtr stays null), as a file reader behaves.
class CopyingReader : public CPosInputStream {
public:
    explicit CopyingReader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    CError consume(int32_t count) override {
        if (count < 0 || size_t(count) > m_bytes.size() - m_pos)
            return makeError(nullptr, "Test", 1, CString::empty(), "@x consume past end");
        m_pos += size_t(count);
        return nullptr;
    }
    CError read(void* buffer, int32_t count) override {
        if (count < 0 || size_t(count) > m_bytes.size() - m_pos)
            return makeError(nullptr, "Test", 2, CString::empty(), "@x read past end");
        if (count > 0)
            std::memcpy(buffer, m_bytes.data() + m_pos, size_t(count));
        m_pos += size_t(count);
        return nullptr;
    }
    CError getPosition(int64_t& position) override {
        position = int64_t(m_pos);
        return nullptr;
    }
    CError setPosition(int64_t position) override {
        m_pos = size_t(position);
        return nullptr;
    }
    CError getSize(int64_t& size) override {
        size = int64_t(m_bytes.size());
        return nullptr;
    }

    size_t position() const { return m_pos; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

/// The lines of an error list, which is deleted; empty for null.
inline std::vector<std::string> takeLines(CError list) {
    std::vector<std::string> out;
    if (!list)
        return out;
    for (int32_t i = 0; i < list->count(); ++i) {
        const CString& line = *list->at(i);
        std::string s;
        for (int32_t k = 0; k < line.length(); ++k)
            s.push_back(char(line.at(k)));
        out.push_back(s);
    }
    list.drop();
    return out;
}

/// Whether any line of the (deleted) list contains `part`; false for null.
inline bool failsWith(CError list, const std::string& part) {
    for (const std::string& line : takeLines(std::move(list)))
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

/// The bytes written to a memory write buffer.
inline std::vector<uint8_t> bytesOf(CMemoryWriteBuffer& buffer) {
    CBuffer block;
    buffer.getData(block, false);
    return std::vector<uint8_t>(block.data(), block.data() + block.size());
}

/// Sets the user-interface scale for a scope.
class ScopedUiScale {
public:
    explicit ScopedUiScale(double scale) : m_old(CDataSet::userInterfaceScale()) {
        CDataSet::setUserInterfaceScale(scale);
    }
    ~ScopedUiScale() { CDataSet::setUserInterfaceScale(m_old); }

private:
    double m_old;
};

} // namespace brm::test
