#pragma once
// Helpers shared by the stream tests: error lists as text, strings from
// units, and streams that misbehave on purpose.
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CString.h"

#include <cstring>
#include <string>
#include <vector>

namespace brm::test {

/// The units of a string (each below 256 where it matters) as std::string.
inline std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out.push_back(char(s.at(i)));
    return out;
}

/// The lines of an error list, which is deleted; empty for null.
inline std::vector<std::string> takeLines(CError list) {
    std::vector<std::string> out;
    if (!list)
        return out;
    for (int32_t i = 0; i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    list.drop();
    return out;
}

/// A 16-bit string of the given units.
inline CString wideString(std::initializer_list<char16_t> units) {
    CString s;
    s.makeWide();
    s.setLength(int32_t(units.size()), false);
    int32_t i = 0;
    for (char16_t u : units)
        s.wideData()[i++] = u;
    return s;
}

/// An input stream of unknown size over a byte vector, recording the counts
/// it was asked to read; reading past the end fails.
class UnsizedInput : public CInputStream {
public:
    explicit UnsizedInput(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    CError consume(int32_t count) override {
        if (count < 0 || size_t(count) > m_bytes.size() - m_pos)
            return makeError(nullptr, "Test", 1, CString::empty(), "@x consume past end");
        m_pos += size_t(count);
        return nullptr;
    }
    CError read(void* buffer, int32_t count) override {
        requests.push_back(count);
        if (count < 0 || size_t(count) > m_bytes.size() - m_pos)
            return makeError(nullptr, "Test", 2, CString::empty(), "@x read past end");
        std::memcpy(buffer, m_bytes.data() + m_pos, size_t(count));
        m_pos += size_t(count);
        return nullptr;
    }

    std::vector<int32_t> requests;

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

/// An output stream that collects bytes and fails once `failAfter` writes
/// have succeeded.
class CollectingOutput : public COutputStream {
public:
    explicit CollectingOutput(int failAfter = -1) : m_failAfter(failAfter) {}

    CError write(const void* buffer, int32_t count) override {
        if (m_failAfter >= 0 && m_writes >= m_failAfter)
            return makeError(nullptr, "Test", 3, CString::empty(), "@x write refused");
        ++m_writes;
        const auto* b = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), b, b + count);
        writeSizes.push_back(count);
        return nullptr;
    }

    std::vector<uint8_t> bytes;
    std::vector<int32_t> writeSizes;

private:
    int m_failAfter;
    int m_writes = 0;
};

} // namespace brm::test
