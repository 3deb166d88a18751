/*
 * Passes coefficients listed in the document on to the half-band kernels, without designing
 * anything itself. init parses and checks the two branch lists, and generate copies them into one
 * section whose kernel set is chosen by the branch length k. The delay calculation reads the same
 * lists and repeats the same count tests, so it reports 0 when no section would be produced.
 */
#include "Audio/Filters/CAudioFilterHBFGen.h"

#include "Core/Text/CErrorList.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Filters/CAudioFilterHBFGen";
constexpr int32_t kLineInit = 42;
constexpr int32_t kLineNoCoeffsA = 49;
constexpr int32_t kLineNoCoeffsB = 57;
constexpr int32_t kLineCountError = 63;

// Init and process kernels by k - 1.
const CZEPTAKernelDescriptor* const kInitKernels[] = {
    &ZEPTA_flthbf2i,  &ZEPTA_flthbf4i,  &ZEPTA_flthbf6i,  &ZEPTA_flthbf8i,
    &ZEPTA_flthbf10i, &ZEPTA_flthbf12i, &ZEPTA_flthbf14i, &ZEPTA_flthbf16i,
};
// Kernel names count both branches, so k = 3 picks entry 2, ZEPTA_flthbf6. Both tables must keep
// this order and hold kMaxCoefficients entries.
const CZEPTAKernelDescriptor* const kProcessKernels[] = {
    &ZEPTA_flthbf2,  &ZEPTA_flthbf4,  &ZEPTA_flthbf6,  &ZEPTA_flthbf8,
    &ZEPTA_flthbf10, &ZEPTA_flthbf12, &ZEPTA_flthbf14, &ZEPTA_flthbf16,
};

} // namespace

CError CAudioFilterHBFGen::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    readFilterNumberList(getAttr("a"), 0.0, m_a);
    if (m_a.isEmpty())
        return makeError(nullptr, kReportedPath, kLineNoCoeffsA, fullName(),
                         "@brmstr_CAudioFilterHBFGen_init_NoCoeffsA Not enough 'a' coefficients defined.");
    readFilterNumberList(getAttr("b"), 0.0, m_b);
    if (m_b.isEmpty())
        return makeError(nullptr, kReportedPath, kLineNoCoeffsB, fullName(),
                         "@brmstr_CAudioFilterHBFGen_init_NoCoeffsB Not enough 'b' coefficients defined.");
    if (m_a.count() != m_b.count() || m_a.count() > kMaxCoefficients)
        return makeError(nullptr, kReportedPath, kLineCountError, fullName(),
                         "@brmstr_CAudioFilterHBFGen_init_CoeffsCountError Coefficient count should match in 'a' "
                         "and 'b' coefficient lists.");
    return nullptr;
}

CZEPTAFilterKernelSet* CAudioFilterHBFGen::acquireKernelSet(CZEPTAContext* context, int32_t k) {
    if (k < 1 || k > kMaxCoefficients)
        return nullptr;
    bool created = false;
    CZEPTAFilterKernelSet* set = acquireFilterKernelSet(context, k, &created);
    // A set that already existed for this key is returned as it is; only a new one is filled, with
    // the same kernel serving init and update.
    if (set && created) {
        set->init = kInitKernels[k - 1];
        set->update = kInitKernels[k - 1];
        set->process = kProcessKernels[k - 1];
        // k = 1 gives 160 and k = 8 gives 720.
        set->stateSize = uint32_t(80 * (k + 1));
    }
    return set;
}

double CAudioFilterHBFGen::lowFrequencyDelay() const {
    const int32_t k = m_a.count();
    if (k < 1 || k != m_b.count() || k > kMaxCoefficients)
        return 0.0;
    // Starts at 1 for the extra z^-1 of the second branch. With k = 1 and both coefficients 0 the
    // sum is 1 + 2 + 2 = 5, a delay of 2.5 samples.
    double sum = 1.0;
    // The negated test below also catches NaN, and it keeps 1 + c above zero in the divisions.
    for (int32_t i = 0; i < k; ++i) {
        // An unstable section has no delay to speak of.
        if (!(std::fabs(m_a[i]) < 1.0 && std::fabs(m_b[i]) < 1.0))
            return 0.0;
        sum += 2.0 * (1.0 - m_a[i]) / (1.0 + m_a[i]) + 2.0 * (1.0 - m_b[i]) / (1.0 + m_b[i]);
    }
    return 0.5 * sum;
}

void CAudioFilterHBFGen::generate(CFilterGenResult* result, double, const double*, int32_t, const CNamedIntMap*,
                                  CZEPTAContext* context, const double*) const {
    const int32_t k = m_a.count();
    if (!result || k < 1 || k != m_b.count() || k > kMaxCoefficients)
        return;
    CFilterGenOutput* section = result->addElement();
    // Without a context the section still gets its coefficients, but no kernel set is assigned.
    if (context)
        section->kernels = acquireKernelSet(context, k);
    for (int32_t i = 0; i < k; ++i)
        section->numerator.add(m_a[i]);
    for (int32_t i = 0; i < k; ++i)
        section->denominator.add(m_b[i]);
}

} // namespace brm
