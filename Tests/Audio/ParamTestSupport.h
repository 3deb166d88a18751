#pragma once
// Helpers of the parameter tests: byte images written by hand from the
// stream formats (the independent side of every golden-byte check), saving
// into and loading from byte vectors, error lists as lines, and a shared
// object tree with linear test converters under "shared::audio.paramcvt".
#include "Audio/Params/CAudioParamConverter.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/StreamTestHelpers.h"
#include "Support/PlainTag.h"

#include <gtest/gtest.h>

#include <algorithm>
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

/// A linear converter with the decimal syntax of the plain converters: an
/// optional leading '-', digits, one '.' or ',' before the fraction, nothing
/// else; the empty text is 0. The plain value is the number times the
/// scale, so a test can tell which component's converter read a text.
class LinearTestConverter : public CAudioParamConverter {
public:
    double scale = 1.0;

    static bool parseDecimal(const CString& text, double& out) {
        int32_t i = 0;
        const bool negative = text.length() > 0 && text.at(0) == '-';
        if (negative)
            i = 1;
        double whole = 0.0;
        double fraction = 0.0;
        double unit = 1.0;
        bool afterSeparator = false;
        for (; i < text.length(); ++i) {
            const uint32_t ch = text.at(i);
            if (ch >= '0' && ch <= '9') {
                if (afterSeparator) {
                    unit /= 10.0;
                    fraction += (ch - '0') * unit;
                } else {
                    whole = whole * 10.0 + (ch - '0');
                }
            } else if ((ch == '.' || ch == ',') && !afterSeparator) {
                afterSeparator = true;
            } else {
                return false;
            }
        }
        out = negative ? -(whole + fraction) : whole + fraction;
        return true;
    }

    double textToPlainUnclamped(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const override {
        double value = 0.0;
        const bool parsed = parseDecimal(text, value);
        if (ok)
            *ok = parsed;
        return parsed ? value * scale : 0.0;
    }
    double textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override {
        bool parsed = false;
        const double value = textToPlainUnclamped(info, c, text, &parsed);
        if (ok)
            *ok = parsed;
        if (!parsed)
            return info.minValue(c);
        const double lo = std::min(info.minValue(c), info.maxValue(c));
        const double hi = std::max(info.minValue(c), info.maxValue(c));
        return std::clamp(value, lo, hi);
    }
    CString plainToText(const CAudioParamInfo&, int32_t, double value, const CAudioParamData&, int32_t) const override {
        CString out;
        out.setDouble(value / scale, 2);
        return out;
    }
};

/// A shared tree for the parameter tests, installed as the shared root:
///   audio.paramcvt.{freq, gain, time (scale 0.001)}: linear test converters
///   audio.paramcvt.plain: an object that is no converter
/// and an instance root for definitions.
class ParamTree : public ::testing::Test {
protected:
    CObject* shared = nullptr;
    CObject* root = nullptr;
    LinearTestConverter* freq = nullptr;
    LinearTestConverter* gain = nullptr;
    LinearTestConverter* time = nullptr;

    static void registerTag(const char* tag, CObjectCreator creator) { registerPlainTag(tag, creator); }

    static CObject* add(CObject* parent, const char* name, const char* tag) {
        CObject* child = nullptr;
        std::vector<std::string> error = takeLines(parent->addChild(child, tag, name, false));
        EXPECT_TRUE(error.empty()) << error.front();
        return child;
    }

    void SetUp() override {
        CObject::registerBaseClassRecord();
        registerTag("test:param-plain", &CObject::create);
        registerTag("test:param-linear-cvt", &createObjectOf<LinearTestConverter>);
        shared = new CObject();
        shared->setUpRoot();
        CObject::setSharedRoot(shared);
        root = new CObject();
        root->setUpRoot();
        CObject* paramcvt = add(add(shared, "audio", "test:param-plain"), "paramcvt", "test:param-plain");
        freq = static_cast<LinearTestConverter*>(add(paramcvt, "freq", "test:param-linear-cvt"));
        gain = static_cast<LinearTestConverter*>(add(paramcvt, "gain", "test:param-linear-cvt"));
        time = static_cast<LinearTestConverter*>(add(paramcvt, "time", "test:param-linear-cvt"));
        time->scale = 0.001;
        add(paramcvt, "plain", "test:param-plain");
    }
    void TearDown() override {
        CObject::releaseTree(root);
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(shared);
    }
};

} // namespace brm::test
