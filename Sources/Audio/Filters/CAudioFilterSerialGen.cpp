/*
 * Turns one generate call into a run of the items' generators, each seeing the caller's values
 * scaled by its item's factors. Each item's init finds its generator and reads its factors, and
 * initChilds fills the item list; generate relies on both and changes neither.
 */
#include "Audio/Filters/CAudioFilterSerialGen.h"

#include "Core/Text/CErrorList.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Filters/CAudioFilterSerialGen";
constexpr int32_t kLineInitChilds = 29;
constexpr int32_t kLineItemInit = 83;
constexpr int32_t kLineItemGenerator = 86;

// Serial generators active on this thread, outermost first.
thread_local int32_t t_nesting = 0;

// Counts one generate call for as long as its scope lasts, so the level drops again on every way
// out.
struct NestingGuard {
    NestingGuard() { ++t_nesting; }
    ~NestingGuard() { --t_nesting; }
};

} // namespace

CError CAudioFilterSerialGen::initChilds() {
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    for (int32_t i = 0; i < childCount(); ++i) {
        if (auto* item = dynamic_cast<CAudioFilterSerialGenItem*>(child(i)))
            m_items.add(item);
    }
    return nullptr;
}

void CAudioFilterSerialGen::generate(CFilterGenResult* result, double sampleRate, const double* values,
                                     int32_t valueCount, const CNamedIntMap* valueIndex, CZEPTAContext* context,
                                     const double* points) const {
    // Tested before this call is counted: levels 0 to 15 run, a seventeenth returns.
    if (!result || m_items.isEmpty() || t_nesting >= kMaxNesting)
        return;
    NestingGuard nesting;
    const int32_t count = values && valueCount > 0 ? valueCount : 0;
    CArray<double, 4> scratch;
    scratch.setCount(count);
    for (int32_t k = 0; k < m_items.count(); ++k) {
        const CAudioFilterSerialGenItem* item = m_items[k];
        const CAudioFilterGen* generator = item->generator();
        if (!generator)
            continue;
        const CArray<double, 4>& factors = item->factors();
        // Scaled afresh from the caller's values, so factors don't carry over between items: {2.0}
        // on {3.0, 5.0} gives {6.0, 5.0}. Through nesting they multiply, as an inner serial
        // generator receives this array as its values.
        for (int32_t i = 0; i < count; ++i)
            scratch[i] = (i < factors.count() ? factors[i] : 1.0) * values[i];
        // With nothing to scale, the caller's pointer goes on as it came, null included.
        generator->generate(result, sampleRate, count > 0 ? scratch.data() : values, valueCount, valueIndex, context,
                            points);
    }
}

CError CAudioFilterSerialGenItem::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineItemInit, fullName(), CString::empty());
    if (CError error = findObjectByAttr(m_generator, "fltgen", true))
        return makeError(std::move(error), kReportedPath, kLineItemGenerator, fullName(), CString::empty());
    readFilterNumberList(getAttr("adjust"), 1.0, m_factors);
    return nullptr;
}

} // namespace brm
