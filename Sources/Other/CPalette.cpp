#include "Other/CPalette.h"

#include "Core/Text/CDebugLog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace brm {
namespace {

const CString kPath("Sources/Other/CPalette");
constexpr int32_t kLineReadVersion = 20;
constexpr int32_t kLineReadBadVersion = 22;
constexpr int32_t kLineReadColorCount = 25;
constexpr int32_t kLineReadColorName = 31;
constexpr int32_t kLineReadColor = 33;
constexpr int32_t kLineReadGradientCount = 52;
constexpr int32_t kLineReadGradientName = 57;
constexpr int32_t kLineReadGradientSteps = 59;
constexpr int32_t kLineWriteVersion = 72;
constexpr int32_t kLineWriteColorCount = 74;
constexpr int32_t kLineWriteColorName = 78;
constexpr int32_t kLineWriteColor = 80;
constexpr int32_t kLineWriteGradientCount = 83;
constexpr int32_t kLineWriteGradientName = 87;
constexpr int32_t kLineWriteGradientSteps = 89;

// A colour entry takes at least its name's count and the colour record; a
// gradient entry its name's count and the step count.
constexpr uint64_t kMinColorEntryBytes = 4 + CColor::kStreamBytes;
constexpr uint64_t kMinGradientEntryBytes = 8;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

// The name as 8-bit text for the log (characters above 255 keep their low
// byte, as the log writes 8-bit lines).
std::string narrowText(const CString& name) {
    std::string out;
    out.reserve(size_t(name.length()));
    for (int32_t i = 0; i < name.length(); ++i)
        out.push_back(char(uint8_t(name.at(i))));
    return out;
}

} // namespace

CPalette::~CPalette() {
    m_colors.clear();
    m_gradients.clear();
    m_default.reset();
}

void CPalette::makeDefaultColor() {
    auto color = std::make_unique<CColor>();
    color->setOpacity(1.0);
    uint8_t* ramps = color->makeOwnedRamps();
    // A neutral grey: every channel runs from black (shade 0) to mid grey
    // (shade 255), so names the palette lacks draw visibly but quietly.
    for (int s = 0; s < 256; ++s) {
        const uint8_t v = uint8_t((s * 128 + 127) / 255);
        ramps[s] = ramps[256 + s] = ramps[512 + s] = v;
    }
    m_default = std::move(color);
}

CError CPalette::read(CInputStream& stream) {
    m_colors.clear();
    m_gradients.clear();
    // Whatever happens below, a palette that has been read answers every
    // lookup with a colour: the first read makes the default colour before
    // anything can fail.
    if (!m_default)
        makeDefaultColor();

    uint32_t version = 0;
    if (CError error = stream.readUInt32(version))
        return trail(std::move(error), kLineReadVersion);
    if (version != kVersion)
        return makeError(nullptr, kPath, kLineReadBadVersion, CString::empty(),
                         "@brmstr_CPalette_read_InvalidVersion Invalid palette version %1 (expected 1).",
                         decimalText(version));

    uint32_t colorCount = 0;
    if (CError error = stream.readUInt32(colorCount))
        return trail(std::move(error), kLineReadColorCount);
    if (CError error = checkCount(stream, colorCount, kMinColorEntryBytes, "colour", kPath, kLineReadColorCount))
        return error;

    CString name;
    CColor scratch;
    scratch.setOpacity(1.0);
    scratch.makeOwnedRamps();
    for (uint32_t i = 0; i < colorCount; ++i) {
        if (CError error = stream.readString(name))
            return trail(std::move(error), kLineReadColorName);
        if (CError error = scratch.read(stream))
            return trail(std::move(error), kLineReadColor);
        setColor(name, scratch);
    }

    makeDefaultColor();
    CColor* named = findColor(CString("Default"), 0.0);
    if (named != m_default.get())
        *m_default = *named;

    uint32_t gradientCount = 0;
    if (CError error = stream.readUInt32(gradientCount))
        return trail(std::move(error), kLineReadGradientCount);
    if (CError error =
            checkCount(stream, gradientCount, kMinGradientEntryBytes, "gradient", kPath, kLineReadGradientCount))
        return error;
    for (uint32_t i = 0; i < gradientCount; ++i) {
        uint32_t steps = 0;
        if (CError error = stream.readString(name))
            return trail(std::move(error), kLineReadGradientName);
        if (CError error = stream.readUInt32(steps))
            return trail(std::move(error), kLineReadGradientSteps);
        setGradient(name, steps);
    }
    return nullptr;
}

void CPalette::setColor(const CString& name, const CColor& color) {
    ColorMap::Node* node = m_colors.getOrAdd(name);
    node->value = std::make_unique<CColor>(color);
}

void CPalette::setGradient(const CString& name, uint32_t steps) { m_gradients.getOrAdd(name)->value = steps; }

CColor* CPalette::findColor(const CString& name, double t) const {
    // A gradient step is looked up like any name, so a step name that is
    // itself a gradient leads on (at position 0); a loop keeps even a long
    // chain of such names off the stack. Names compare up to their first
    // zero unit, so a name holding one can find the same gradient again
    // after "|k" is appended: the chain stops there, and it never visits
    // more gradients than the palette holds.
    CString current(name);
    const GradientMap::Node* previous = nullptr;
    for (int32_t steps = 0;; ++steps) {
        if (ColorMap::Node* node = m_colors.find(current))
            return node->value.get();
        GradientMap::Node* gradient = m_gradients.find(current);
        if (!gradient || gradient == previous || steps >= m_gradients.count())
            break;
        previous = gradient;
        const double k = roundNearest(t * (double(gradient->value) - 1.0));
        // Whole-number text of the step; a position so far out (or not a
        // number) that no step could match names no step at all.
        char digits[32];
        if (std::isfinite(k) && std::fabs(k) < 9.0e18)
            std::snprintf(digits, sizeof digits, "|%lld", static_cast<long long>(k));
        else
            std::snprintf(digits, sizeof digits, "|%s", std::isnan(k) ? "nan" : (k < 0 ? "-inf" : "inf"));
        current.append(CString(digits));
        t = 0.0;
    }
    debugLog(CString(("Color not found: '" + narrowText(current) + "'").c_str()));
    return m_default.get();
}

CError CPalette::write(COutputStream& stream) {
    if (CError error = stream.writeUInt32(kVersion))
        return trail(std::move(error), kLineWriteVersion);
    if (CError error = stream.writeUInt32(uint32_t(m_colors.count())))
        return trail(std::move(error), kLineWriteColorCount);
    for (auto it = m_colors.begin(); !it.atEnd(); it.next()) {
        if (CError error = stream.writeString(it->key))
            return trail(std::move(error), kLineWriteColorName);
        static const CColor kNone;
        if (CError error = (it->value ? *it->value : kNone).write(stream))
            return trail(std::move(error), kLineWriteColor);
    }
    if (CError error = stream.writeUInt32(uint32_t(m_gradients.count())))
        return trail(std::move(error), kLineWriteGradientCount);
    for (auto it = m_gradients.begin(); !it.atEnd(); it.next()) {
        if (CError error = stream.writeString(it->key))
            return trail(std::move(error), kLineWriteGradientName);
        if (CError error = stream.writeUInt32(it->value))
            return trail(std::move(error), kLineWriteGradientSteps);
    }
    return nullptr;
}

} // namespace brm
