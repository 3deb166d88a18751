// The parameter filters over frequency and the envelope curve.
//
// "BandCountChange": one change of the band count of a chain as the shared
// document declares it (the multiband filter writing 32 band frequencies,
// bandwidth and post gain; nine envelope filters and two slope filters
// reading the frequencies), through CAudioParam::update with every lock and
// notify scope; beside it, the same values computed by plain loops into
// std::vectors (the outside reference: the arithmetic alone).
//
// "Render": CEnvelopeCurve::render of 8 points into 1024 samples (cubic,
// 64 steps per segment, spacing 0.5); beside it, a plain loop that
// evaluates the Catmull-Rom polynomial at the same steps and interpolates
// linearly between them.
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/ParamFilters/CAudioParamFilterEnv.h"
#include "Audio/ParamFilters/CAudioParamFilterMB.h"
#include "Audio/ParamFilters/CAudioParamFilterMBSlope.h"
#include "Audio/ParamFilters/CEnvelopeCurve.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace brm;

namespace {

// Sets the library's filter chain and curve renderer beside hand-written arithmetic on matching
// inputs. Tree builds the converters, environment and collector that the chain needs; its param()
// publishes a parameter and filter() hooks a filter between parameters that param() has already
// made. A single update of "bandcount" then drives the chain, while the plain version computes
// from local constants that must agree with the strings given to param(). The two render
// benchmarks read the same curve points.
constexpr int kEnvelopes = 9;

// A shared tree with a logarithmic and a linear converter, a host
// environment and a collector.
struct Tree {
    CObject* shared = nullptr;
    std::unique_ptr<CAudioEnv> env;
    std::unique_ptr<CAudioParamCollector> collector;
    // Owned here past setInfo(); the destructor body resets the collector before the members,
    // these infos among them, are destroyed.
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
    std::vector<std::unique_ptr<CAudioParamFilter>> filters;

    // Takes name before tag, the reverse of addChild, so check the order when adding calls.
    static CObject* add(CObject* parent, const char* name, const char* tag) {
        CObject* child = nullptr;
        parent->addChild(child, tag, name, false).drop();
        return child;
    }

    Tree() {
        CObject::registerBaseClassRecord();
        auto* record = new CObjectClassRecord();
        CObject::registerEvents(record);
        CObject::registerCreator("bench:plain", &CObject::create, record).drop();
        CObject::registerCreator("bench:cvt-freq", &createObjectOf<CAudioParamConverterFreq>, record).drop();
        CObject::registerCreator("bench:cvt-real", &createObjectOf<CAudioParamConverterReal>, record).drop();
        shared = new CObject();
        // The "shared::audio.cvt.freq" and "shared::audio.cvt.real" paths in param() name the
        // nodes built below this root, so the tree's names and those strings must change together.
        shared->setUpRoot();
        CObject::setSharedRoot(shared);
        CObject* cvt = add(add(shared, "audio", "bench:plain"), "cvt", "bench:plain");
        add(cvt, "freq", "bench:cvt-freq");
        add(cvt, "real", "bench:cvt-real");
        env = std::make_unique<CAudioEnv>();
        collector = std::make_unique<CAudioParamCollector>();
        collector->setEnv(env.get());
    }
    ~Tree() {
        // Filters go first because they were initialised with the collector, and the collector
        // goes before the environment it was given as a raw pointer. The shared root is cleared
        // before the tree is released so that it does not dangle.
        filters.clear();
        collector.reset();
        env.reset();
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(shared);
    }

    // One converter per element: {"freq", "real"} gives element size 2, and the minimum "20 -100"
    // then supplies 20 for the first and -100 for the second. Names other than "freq" select the
    // linear converter.
    CAudioParam* param(const std::string& name, std::vector<const char*> converters, const char* min, const char* max,
                       const char* defaults) {
        auto info = std::make_unique<CAudioParamInfo>();
        info->setElementSize(int32_t(converters.size()));
        for (const char* c : converters)
            info->converterNames().add(std::string(c) == "freq" ? "shared::audio.cvt.freq" : "shared::audio.cvt.real");
        info->parseConverterNames().drop();
        info->convertMinMaxValues(min, max).drop();
        info->parseDefValues(defaults).drop();
        info->setParamName(name.c_str());
        info->setSet(true);
        CAudioParam* p = collector->acquireParam(name.c_str());
        p->setInfo(*info, nullptr, CAudioParamUpdateContext{});
        infos.push_back(std::move(info));
        return p;
    }

    // Takes ownership of f, so callers pass a fresh new object and do not delete it.
    void filter(CAudioParamFilter* f, std::vector<const char*> sources, std::vector<const char*> dests) {
        CAudioParamCollector* collector = this->collector.get();
        CStringPtrArray src;
        CStringPtrArray dst;
        for (const char* s : sources)
            src.add(s);
        for (const char* d : dests)
            dst.add(d);
        f->init(nullptr, collector, src, dst).drop();
        f->attach(0.0);
        filters.emplace_back(f);
    }
};

// The size is fixed by kEnvelopes. With fewer names the rest would be null pointers, which the
// string building in the loop over kinds cannot take.
const char* const kKinds[kEnvelopes] = {"threshold", "ratio",   "range", "attack", "release",
                                        "chlink",    "sidemix", "pan",   "outgain"};
// The same four points as the "env-" defaults "20 -10,150 5,2500 -20,20000 0"; change both
// together or the two benchmarks compute different curves.
const double kPointsHz[4] = {20.0, 150.0, 2500.0, 20000.0};
const double kPointsY[4] = {-10.0, 5.0, -20.0, 0.0};

void BM_BandCountChange(benchmark::State& state) {
    Tree tree;
    CAudioParam* bandcount = tree.param("bandcount", {"real"}, "1", "64", "32");
    tree.param("freqs", {"freq"}, "20", "20000", "1000");
    tree.param("bw", {"real"}, "0", "10", "1");
    tree.param("postgain", {"real"}, "0", "10", "1");
    // Writes "freqs", which the envelope and slope filters below take as their second source.
    tree.filter(new CAudioParamFilterMB(), {"bandcount"}, {"freqs", "bw", "postgain"});
    for (const char* kind : kKinds) {
        const std::string env = std::string("env-") + kind;
        tree.param(env, {"freq", "real"}, "20 -100", "20000 100", "20 -10,150 5,2500 -20,20000 0");
        tree.param(kind, {"real"}, "-100", "100", "0");
        tree.filter(new CAudioParamFilterEnv(), {env.c_str(), "freqs"}, {kind});
    }
    for (const char* slope : {"slope", "slopeout"}) {
        tree.param(slope, {"real"}, "-100", "100", "4.5");
        const std::string gain = std::string(slope) + "gain";
        tree.param(gain, {"real"}, "0", "100", "1");
        tree.filter(new CAudioParamFilterMBSlope(), {slope, "freqs"}, {gain.c_str()});
    }
    double count = 32.0;
    for (auto _ : state) {
        // Alternates 31 and 32, starting away from the default of 32, so each update carries a
        // value different from the one before.
        count = count == 32.0 ? 31.0 : 32.0;
        CAudioParamUpdate u;
        u.elementCount = 1;
        u.format = bandcount->info().format();
        u.values = &count;
        bandcount->update(u, nullptr, CAudioParamUpdateContext{});
    }
}
BENCHMARK(BM_BandCountChange);

// The same values by plain loops.
void BM_BandCountChangePlainLoops(benchmark::State& state) {
    std::vector<double> freqs;
    std::vector<std::vector<double>> envelopes(kEnvelopes);
    std::vector<std::vector<double>> slopes(2);
    const double lnRange = std::log(1000.0);
    // Maps 20 Hz to 0 and 20000 Hz to 1 on a log scale; 150 Hz lands at ln 7.5 / ln 1000, about
    // 0.292.
    auto nx = [&](double f) { return std::log(f / 20.0) / lnRange; };
    std::vector<double> xs;
    std::vector<double> ys;
    for (int i = 0; i < 4; ++i) {
        xs.push_back(nx(kPointsHz[i]));
        // Scales -100..100 to 0..1, so -10 becomes 0.45 and 5 becomes 0.525.
        ys.push_back((kPointsY[i] + 100.0) / 200.0);
    }
    auto at = [&](double x) {
        int i = 0;
        // Stopping at 2 keeps i + 1 inside the four points; an x beyond the last point continues
        // the last segment's line.
        while (i < 2 && x >= xs[size_t(i + 1)])
            ++i;
        return ys[size_t(i)] +
               (ys[size_t(i + 1)] - ys[size_t(i)]) * (x - xs[size_t(i)]) / (xs[size_t(i + 1)] - xs[size_t(i)]);
    };
    int n = 32;
    for (auto _ : state) {
        n = n == 32 ? 31 : 32;
        // The ratio between neighbouring bands, 1000^(1/(n-1)), so that the last band falls on
        // 20000: about 1.2496 for 32 bands and 1.2589 for 31. It needs n of at least 2.
        const double r = std::exp(std::log(1000.0) / (n - 1) + std::log(20.0)) / 20.0;
        freqs.assign(size_t(n), 0.0);
        double f = 20.0;
        for (int i = 0; i < n; ++i, f *= r)
            freqs[size_t(i)] = f;
        const double l = std::log(r);
        double bw =
            1.46652 * l + 13.5476 * l / ((r * r + 13.643) - 0.627139 * r / (r * std::cos(r + 0.0936392) - 0.676112));
        double pg = 0.190897 +
                    r * (0.287591 +
                         r * (-0.0979994 + r * (0.0230334 + r * (-0.00292178 + r * (0.000167729 - r * 3.02098e-6)))));
        benchmark::DoNotOptimize(bw);
        benchmark::DoNotOptimize(pg);
        // A third of a band step in log frequency, used to sample the envelope on either side of
        // each band.
        const double q = std::cbrt(freqs[1] / freqs[0]);
        for (auto& out : envelopes) {
            out.assign(size_t(n), 0.0);
            for (int j = 0; j < n; ++j) {
                const double fj = freqs[size_t(j)];
                double v = at(nx(fj));
                // Averages the envelope at the band and a third of a step below and above. The
                // first and last bands have one neighbour only, so c ends at 2 there and at 3
                // elsewhere.
                double c = 1.0;
                if (j > 0)
                    v += at(nx(fj / q)), c = 2.0;
                if (j < n - 1)
                    v += at(nx(fj * q)), c += 1.0;
                out[size_t(j)] = -100.0 + 200.0 * (v / c);
            }
        }
        for (auto& out : slopes) {
            out.assign(size_t(n), 0.0);
            // The gain is 1 at 632.46 Hz and rises 1.5 dB per octave, a factor of about 1.189 for
            // each doubling.
            for (int j = 0; j < n; ++j)
                out[size_t(j)] =
                    std::exp(std::log(freqs[size_t(j)] / 632.46) * (1.5 / std::log(2.0)) * std::log(10.0) / 20.0);
        }
        benchmark::DoNotOptimize(envelopes.data());
        benchmark::DoNotOptimize(slopes.data());
    }
}
BENCHMARK(BM_BandCountChangePlainLoops);

const double kCurveX[8] = {0.0, 0.1, 0.25, 0.4, 0.55, 0.7, 0.85, 1.0};
const double kCurveY[8] = {0.2, 0.8, 0.3, 0.6, 0.1, 0.9, 0.4, 0.5};

void BM_Render(benchmark::State& state) {
    CEnvelopeCurve curve;
    curve.init(64, 0.5, false);
    std::vector<double> out(1024);
    for (auto _ : state) {
        curve.render(kCurveX, kCurveY, 8, out.data(), 1024, 0.0, 1);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Render);

// Catmull-Rom at 64 steps per segment and linear interpolation onto the
// samples, by plain loops.
void BM_RenderPlainLoop(benchmark::State& state) {
    std::vector<double> out(1024);
    for (auto _ : state) {
        double ax = kCurveX[0];
        double ay = kCurveY[0];
        for (int k = 0; k < 7; ++k) {
            // The end points stand in for missing neighbours: segment 0 uses point 0 twice and
            // segment 6 uses point 7 twice.
            const int p = k > 0 ? k - 1 : 0;
            const int q1 = k + 1;
            const int q2 = k + 2 < 8 ? k + 2 : 7;
            // Starts at 1 because step 0 is where the previous step ended. At s = 64 the weights
            // are 0, 0, 1, 0, which lands on point q1.
            for (int s = 1; s <= 64; ++s) {
                const double t = s / 64.0;
                const double w0 = -0.5 * t * t * t + t * t - 0.5 * t;
                const double w1 = 1.5 * t * t * t - 2.5 * t * t + 1.0;
                const double w2 = -1.5 * t * t * t + 2.0 * t * t + 0.5 * t;
                const double w3 = 0.5 * t * t * t - 0.5 * t * t;
                const double qx = w0 * kCurveX[p] + w1 * kCurveX[k] + w2 * kCurveX[q1] + w3 * kCurveX[q2];
                const double qy = w0 * kCurveY[p] + w1 * kCurveY[k] + w2 * kCurveY[q1] + w3 * kCurveY[q2];
                // Both ends round the same way and the sample range is half-open, so adjoining
                // steps neither overlap nor leave gaps. When both round to one index the loop is
                // empty and the division is not reached.
                const int ia = int(std::lround(ax * 1023.0));
                const int iq = int(std::lround(qx * 1023.0));
                for (int i = std::max(ia, 0); i < std::min(iq, 1024); ++i)
                    out[size_t(i)] = ay + (qy - ay) * (i - ax * 1023.0) / ((qx - ax) * 1023.0);
                ax = qx;
                ay = qy;
            }
        }
        // The last step ends at index 1023, which the half-open loop excludes, so that sample is
        // set here.
        out[1023] = kCurveY[7];
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RenderPlainLoop);

} // namespace

BENCHMARK_MAIN();
