#pragma once
// Helpers of the filter generator tests: a shared object tree built by hand
// (generators made by test tags, attributes stored as a document stores
// them, the life cycle run as the document reader runs it), a consumer's
// values with their name index, and long-double frequency responses of the
// sections, evaluated from H(z) as written, never from the generator's code.
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/StreamTestHelpers.h"
#include "Support/PlainTag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brm::test {

using Lines = std::vector<std::string>;
using Attrs = std::initializer_list<std::pair<const char*, const char*>>;
using Complex = std::complex<long double>;

inline const long double kPiL = 3.141592653589793238462643383279502884L;

/// A consumer's values: names in the order given, their positions entered
/// into the value index.
struct Values {
    CNamedIntMap index;
    std::vector<double> v;

    Values(std::initializer_list<std::pair<const char*, double>> entries) {
        for (const auto& [name, value] : entries) {
            index.get(name)->value = int32_t(v.size());
            v.push_back(value);
        }
    }
    /// Runs a generator with these values.
    void run(const CAudioFilterGen* gen, CFilterGenResult& result, double fs, CZEPTAContext* context = nullptr) const {
        gen->generate(&result, fs, v.data(), int32_t(v.size()), &index, context, nullptr);
    }
};

/// The "freq", "gain", "bw" values of the IIR consumers.
inline Values fgb(double freq, double gain, double bw) { return Values{{"freq", freq}, {"gain", gain}, {"bw", bw}}; }

/// A kernel context owned by a test.
struct ContextDeleter {
    void operator()(CZEPTAContext* c) const { delete c; }
};
using ContextPtr = std::unique_ptr<CZEPTAContext, ContextDeleter>;
inline ContextPtr makeContext() { return ContextPtr(new CZEPTAContext()); }

/// |H(e^{iw})| of a biquad section from its lists.
inline Complex biquadResponse(const CFilterGenOutput& s, long double w) {
    const Complex z1 = std::polar(1.0L, -w);
    const Complex z2 = z1 * z1;
    const Complex num =
        (long double)s.numerator[0] + (long double)s.numerator[1] * z1 + (long double)s.numerator[2] * z2;
    const Complex den = 1.0L + (long double)s.denominator[0] * z1 + (long double)s.denominator[1] * z2;
    return num / den;
}
/// H(e^{iw}) of a biquad given b0 b1 b2 a0 a1 a2 (a0 not divided out).
inline Complex biquadResponse(const long double (&c)[6], long double w) {
    const Complex z1 = std::polar(1.0L, -w);
    const Complex z2 = z1 * z1;
    return (c[0] + c[1] * z1 + c[2] * z2) / (c[3] + c[4] * z1 + c[5] * z2);
}

/// H(e^{iw}) of a half-band section: ½·[A(z²) + z^-1·B(z²)], A and B the
/// chains of (c + z^-2)/(1 + c·z^-2) of the numerator and denominator lists.
inline Complex halfBandResponse(const CArray<double, 4>& a, const CArray<double, 4>& b, long double w) {
    const Complex z1 = std::polar(1.0L, -w);
    const Complex z2 = z1 * z1;
    Complex A = 1.0L;
    Complex B = 1.0L;
    for (int32_t i = 0; i < a.count(); ++i)
        A *= ((long double)a[i] + z2) / (1.0L + (long double)a[i] * z2);
    for (int32_t i = 0; i < b.count(); ++i)
        B *= ((long double)b[i] + z2) / (1.0L + (long double)b[i] * z2);
    return 0.5L * (A + z1 * B);
}

/// H(e^{iw}) of FIR taps.
inline Complex firResponse(const CArray<double, 4>& taps, long double w) {
    Complex sum = 0.0L;
    for (int32_t k = 0; k < taps.count(); ++k)
        sum += (long double)taps[k] * std::polar(1.0L, -w * k);
    return sum;
}

/// Runs an IIR section through the kernels of its kernel set as a filter
/// module does: a state buffer of the set's size, the coefficients
/// (numerator, then denominator) in a context buffer, the init kernel with
/// the sample rate as scalar, then the process kernel over the input.
inline std::vector<double> runSection(CZEPTAContext* context, const CFilterGenOutput& s,
                                      const std::vector<double>& input, double fs) {
    const CZEPTAFilterKernelSet* k = s.kernels;
    if (!k || !k->init || !k->process) {
        ADD_FAILURE() << "section without kernels";
        return {};
    }
    const int32_t count = s.numerator.count() + s.denominator.count();
    const CZEPTABufferRef state = context->acquireBuffer(int32_t(k->stateSize));
    const CZEPTABufferRef coeffs = context->acquireBuffer(count * 8);
    const CZEPTABufferRef in = context->acquireBuffer(int32_t(input.size() * 8));
    const CZEPTABufferRef out = context->acquireBuffer(int32_t(input.size() * 8));
    double* c = context->samples(coeffs);
    for (int32_t i = 0; i < s.numerator.count(); ++i)
        *c++ = s.numerator[i];
    for (int32_t i = 0; i < s.denominator.count(); ++i)
        *c++ = s.denominator[i];
    std::copy(input.begin(), input.end(), context->samples(in));
    context->submitOp(*k->init, 0, fs, {state, coeffs});
    context->submitOp(*k->process, uint32_t(input.size()), 0.0, {out, state, in});
    std::vector<double> result(context->samples(out), context->samples(out) + input.size());
    for (CZEPTABufferRef r : {out, in, coeffs, state})
        context->releaseBuffer(r);
    return result;
}

/// A biquad section run sample by sample in long double, direct form I.
inline std::vector<long double> directBiquad(const CFilterGenOutput& s, const std::vector<double>& x) {
    std::vector<long double> y(x.size());
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const long double v = (long double)s.numerator[0] * x[n] + (long double)s.numerator[1] * x1 +
                              (long double)s.numerator[2] * x2 - (long double)s.denominator[0] * y1 -
                              (long double)s.denominator[1] * y2;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = v;
        y[n] = v;
    }
    return y;
}

/// A half-band section run sample by sample in long double: each branch a
/// chain of sections y[n] = c·(v[n] − y[n−2]) + v[n−2], the second branch
/// delayed by one sample, the sum halved.
inline std::vector<long double> directHalfBand(const CFilterGenOutput& s, const std::vector<double>& x) {
    auto branch = [&](const CArray<double, 4>& list) {
        std::vector<long double> v(x.begin(), x.end());
        for (int32_t i = 0; i < list.count(); ++i) {
            std::vector<long double> y(v.size());
            for (size_t n = 0; n < v.size(); ++n) {
                const long double v2 = n >= 2 ? v[n - 2] : 0.0L;
                const long double y2 = n >= 2 ? y[n - 2] : 0.0L;
                y[n] = (long double)list[i] * (v[n] - y2) + v2;
            }
            v = y;
        }
        return v;
    };
    const std::vector<long double> a = branch(s.numerator);
    const std::vector<long double> b = branch(s.denominator);
    std::vector<long double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n)
        y[n] = 0.5L * (a[n] + (n >= 1 ? b[n - 1] : 0.0L));
    return y;
}

/// A shared tree for the generator tests, installed as the shared root; an
/// object "audio.flt" holds the generators a test makes.
class FilterTree : public ::testing::Test {
protected:
    CObject* shared = nullptr;
    CObject* flt = nullptr;

    static void registerTag(const char* tag, CObjectCreator creator) { registerPlainTag(tag, creator); }

    /// Attaches a child made by tag and stores its attributes (handlers
    /// deferred, as the document reader does).
    static CObject* add(CObject* parent, const char* name, const char* tag, Attrs attrs = {}) {
        CObject* child = nullptr;
        Lines error = takeLines(parent->addChild(child, tag, name, false));
        EXPECT_TRUE(error.empty()) << error.front();
        for (const auto& [key, value] : attrs) {
            Lines e = takeLines(child->setAttr(key, value, false));
            EXPECT_TRUE(e.empty()) << e.front();
        }
        return child;
    }

    /// The life cycle of the document reader: init, createChildren, the
    /// children, initChilds; stops at the first error and returns its lines.
    static Lines build(CObject* o) {
        Lines e = takeLines(o->init());
        if (!e.empty())
            return e;
        e = takeLines(o->createChildren());
        if (!e.empty())
            return e;
        for (int32_t i = 0; i < o->childCount(); ++i) {
            e = build(o->child(i));
            if (!e.empty())
                return e;
        }
        return takeLines(o->initChilds());
    }

    /// A generator under "audio.flt", built; its build errors are expected
    /// to be `expected`.
    template <class T>
    T* make(const char* name, const char* tag, Attrs attrs, const Lines& expected = {}) {
        CObject* o = add(flt, name, tag, attrs);
        EXPECT_EQ(build(o), expected) << name;
        T* typed = dynamic_cast<T*>(o);
        EXPECT_NE(typed, nullptr) << name;
        return typed;
    }

    void SetUp() override {
        CObject::registerBaseClassRecord();
        registerTag("test:flt-plain", &CObject::create);
        registerTag("test:fltgen-bypass", &createObjectOf<CAudioFilterBypassGen>);
        registerTag("test:fltgen-firlp", &createObjectOf<CAudioFilterFIRLPGen>);
        registerTag("test:fltgen-hbf", &createObjectOf<CAudioFilterHBFGen>);
        registerTag("test:fltgen-rbj", &createObjectOf<CAudioFilterRBJGen>);
        registerTag("test:fltgen-magnus", &createObjectOf<CAudioFilterMagnusGen>);
        registerTag("test:fltgen-serial", &createObjectOf<CAudioFilterSerialGen>);
        registerTag("test:fltgen-serial-item", &createObjectOf<CAudioFilterSerialGenItem>);
        registerTag("test:fltgen-array", &createObjectOf<CAudioFilterGenArray>);
        registerTag("test:fltgen-array-item", &createObjectOf<CAudioFilterGenArrayItem>);
        shared = new CObject();
        shared->setUpRoot();
        CObject::setSharedRoot(shared);
        flt = add(add(shared, "audio", "test:flt-plain"), "flt", "test:flt-plain");
    }
    void TearDown() override {
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(shared);
    }
};

} // namespace brm::test
