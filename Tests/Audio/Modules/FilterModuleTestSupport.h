#pragma once
// Helpers of the filter module tests: the generator tree of the filter tests
// with module definitions and generator arrays added, a terminal rig whose
// process is bound to a definition's allocations through value storages the
// test sets, long-double references (textbook RBJ band-pass, difference
// equations, direct convolution), and a generator that records its calls.
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Filters/FilterGenTestSupport.h"
#include "Audio/Modules/CModFilterFIR.h"
#include "Audio/Modules/CModFilterIIR.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Core/Text/CDebugLog.h"

#include "TerminalTestSupport.h"

#include <deque>
#include <string>
#include <vector>

namespace brm::test {

/// A generator that appends one FIR section with the taps a test gives it,
/// adds `delay` to the result's latency, and records each call.
class TapsGen : public CAudioFilterGen {
public:
    struct Call {
        double rate;
        std::vector<double> values;
        std::vector<double> points;
    };
    void generate(CFilterGenResult* result, double sampleRate, const double* values, int32_t valueCount,
                  const CNamedIntMap*, CZEPTAContext*, const double* points) const override {
        Call c{sampleRate, std::vector<double>(values, values + valueCount), {}};
        if (points)
            c.points.assign(points, points + pointsToRead);
        calls.push_back(c);
        CFilterGenOutput* s = result->addElement();
        for (double t : taps)
            s->numerator.add(t);
        result->latency += delay;
    }
    std::vector<double> taps{1.0};
    uint32_t delay = 0;
    /// Doubles of the points read into a call record.
    size_t pointsToRead = 0;
    mutable std::vector<Call> calls;
};

class FilterModuleTree : public FilterTree {
protected:
    void SetUp() override {
        FilterTree::SetUp();
        registerTag("test:param-alloc", &createObjectOf<CAudioParamAllocDef>);
        registerTag("test:modFilterIIR", &createObjectOf<CModFilterIIRDef>);
        registerTag("test:modFilterFIR", &createObjectOf<CModFilterFIRDef>);
        registerTag("test:fltgen-taps", &createObjectOf<TapsGen>);
        arrays = add(shared->findChild("audio"), "fltarray", "test:flt-plain");
        procs = add(shared, "procs", "test:flt-plain");
        setDebugLogSink(&log);
    }
    void TearDown() override {
        setDebugLogSink(nullptr);
        FilterTree::TearDown();
    }

    /// An array "shared::audio.fltarray.<name>" whose item i names gens[i]
    /// ("" leaves entry i empty).
    CAudioFilterGenArray* array(const char* name, const std::vector<std::string>& gens) {
        CObject* a = add(arrays, name, "test:fltgen-array");
        for (size_t i = 0; i < gens.size(); ++i) {
            if (gens[i].empty())
                continue;
            const std::string item = "item" + std::to_string(i);
            const std::string index = std::to_string(i);
            add(a, item.c_str(), "test:fltgen-array-item", {{"fltgen", gens[i].c_str()}, {"index", index.c_str()}});
        }
        EXPECT_EQ(build(a), Lines{});
        return dynamic_cast<CAudioFilterGenArray*>(a);
    }

    /// A module definition with "gen-array" and one allocation per name, at
    /// indexes 0, 1, …
    CAudioProcessDefBase* definition(const char* tag, const char* name, const char* genArray,
                                     const std::vector<std::string>& params) {
        CObject* d = add(procs, name, tag, {{"gen-array", genArray}, {"xfade-length", "0.015"}});
        for (size_t i = 0; i < params.size(); ++i) {
            const std::string a = "a" + std::to_string(i);
            const std::string index = std::to_string(i);
            add(d, a.c_str(), "test:param-alloc", {{"param-name", params[i].c_str()}, {"index", index.c_str()}});
        }
        EXPECT_EQ(build(d), Lines{});
        return dynamic_cast<CAudioProcessDefBase*>(d);
    }

    CObject* arrays = nullptr;
    CObject* procs = nullptr;
    LogLines log;
};

/// A terminal process of module type P bound to a definition's allocations
/// through storages of its own.
template <class P>
struct FilterRig {
    FilterRig(CAudioProcessDefBase* def, std::vector<Feeder::Channel> layout, double rate = 44100.0)
        : rig(std::move(layout), rate), processName("procs.filter") {
        rig.proc.setDefinition(def);
        rig.proc.setName(&processName);
        int32_t n = 0;
        for (auto it = def->paramAllocs.begin(); !it.atEnd(); ++it)
            ++n;
        bindings.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i)
            rig.proc.addBinding(uint32_t(i), false, &bindings[size_t(i)]);
    }
    /// Stores values in group 0 of allocation i and flags the change.
    void set(int32_t i, std::vector<double> values) {
        setStored(bindings[size_t(i)].storage, 0, std::move(values));
        rig.proc.paramSlots[i].changeMask = 1;
        rig.proc.markParamsChanged();
    }
    typename P::Module* module(int32_t element = 0) {
        return static_cast<typename P::Module*>(rig.proc.elements[element]->module.get());
    }
    /// The reference that the process published for channel c in the last
    /// step.
    CZEPTABufferRef published(uint32_t c) { return rig.proc.linkQueue(0)->slot(c)->read->buffer; }

    Rig<P> rig;
    CString processName;
    std::deque<CAudioProcessParamBinding> bindings;
};

/// RBJ band-pass (constant 0 dB peak gain) with the bandwidth in octaves, in
/// long double: b0 b1 b2 a0 a1 a2.
struct LBiquad {
    long double b0, b1, b2, a0, a1, a2;
};
inline LBiquad rbjBandPassL(long double f, long double bw, long double fs) {
    const long double w0 = 2.0L * kPiL * f / fs;
    const long double s = std::sin(w0);
    const long double alpha = s * std::sinh(std::log(2.0L) / 2.0L * bw * w0 / s);
    return {alpha, 0.0L, -alpha, 1.0L + alpha, -2.0L * std::cos(w0), 1.0L - alpha};
}

/// y = H x from zero state.
inline std::vector<long double> runBiquadL(const LBiquad& c, const std::vector<double>& x) {
    std::vector<long double> y(x.size());
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const long double v = (c.b0 * x[n] + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2) / c.a0;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = v;
        y[n] = v;
    }
    return y;
}

/// y[n] = Σ h[m]·x[n − delay − m], x extended into the past with x[0].
inline std::vector<long double> directConvolution(const std::vector<double>& h, const std::vector<double>& x,
                                                  size_t delay) {
    std::vector<long double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        long double sum = 0.0L;
        for (size_t m = 0; m < h.size(); ++m) {
            const long long k = (long long)n - (long long)delay - (long long)m;
            sum += (long double)h[m] * (long double)x[k >= 0 ? size_t(k) : 0];
        }
        y[n] = sum;
    }
    return y;
}

/// Largest |a − b| over the first n samples from `from`.
inline long double maxError(const std::vector<double>& a, const std::vector<long double>& b, size_t from = 0,
                            size_t n = SIZE_MAX) {
    long double e = 0.0L;
    for (size_t k = from; k < a.size() && k < b.size() && k - from < n; ++k)
        e = std::max(e, std::fabs((long double)a[k] - b[k]));
    return e;
}

/// Descriptors in use in a context.
inline int32_t buffersInUse(const CZEPTAContext& c) { return CZEPTAContext::kBufferCount - freeDescriptorCount(c); }

} // namespace brm::test
