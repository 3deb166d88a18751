// The split-array engines of levels 2 and 4 and the planar engines of levels
// 0/1 and 5 at 4096 points, forward, out of place, beside FFTW's split-array
// transform (the outside reference: an FFTW_MEASURE guru plan of the split
// DFT, one thread) on the same 32-byte aligned arrays. Levels the machine
// lacks are skipped.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftPlanar.h"
#include "FFT/RealDftRadixSplitArrays.h"
#include "FFT/RealDftTables.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

using namespace brm::fft;

namespace {

// Times one 4096-point complex transform per iteration, each benchmark on its own freshly built
// arrays. The engine benchmarks pass a level, an engine and a matching table builder to a shared
// runner, which checks processor support before it builds tables or runs the engine. The FFTW
// benchmark takes its input from the same arrays but makes its own plan. Setup stays outside the
// timed loops, and results are reported as points per second.
constexpr int kOrder = 12;
constexpr int64_t kPoints = int64_t(1) << kOrder;

// The caller frees the result with std::free. std::aligned_alloc wants a size that is a multiple
// of the alignment, so count should be a multiple of 4; 4096 doubles make 32768 bytes, which is
// 1024 * 32.
double* alignedDoubles(int64_t count) {
    return static_cast<double*>(std::aligned_alloc(32, size_t(count) * sizeof(double)));
}

/// Input, output and work arrays plus one level's engine tables.
struct Arrays {
    explicit Arrays(double* (*buildTwiddles)(int32_t, double*, const double*, int32_t)) {
        re = alignedDoubles(kPoints);
        im = alignedDoubles(kPoints);
        outRe = alignedDoubles(kPoints);
        outIm = alignedDoubles(kPoints);
        work = alignedDoubles(2 * kPoints);
        twiddles = alignedDoubles(2 * kPoints);
        // The fixed seed gives every benchmark the same input.
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (int64_t i = 0; i < kPoints; ++i) {
            re[i] = value(rng);
            im[i] = value(rng);
        }
        bitRev.assign(size_t(kPoints / 4 + 1), 0);
        buildBitReverseIndex(kOrder, bitRev.data());
        // The sine table is needed only while the twiddles are built. Rounding its start up to 32
        // bytes skips at most three doubles, so of the 1032 allocated at least 1029 remain.
        std::vector<double> sine(size_t(kPoints / 4 + 8));
        double* table = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(sine.data()) + 31) & ~uintptr_t(31));
        buildSineTable(kOrder, table);
        buildTwiddles(kOrder, twiddles, table, kOrder);
    }
    ~Arrays() {
        for (double* p : {re, im, outRe, outIm, work, twiddles})
            std::free(p);
    }
    // The raw pointers are owned, so a copy would free them twice.
    Arrays(const Arrays&) = delete;
    Arrays& operator=(const Arrays&) = delete;
    double *re, *im, *outRe, *outIm, *work, *twiddles;
    std::vector<int32_t> bitRev;
};

using SplitEngine = void (*)(const double*, const double*, double*, double*, int32_t, const double*, const int32_t*,
                             double*);

void runEngine(benchmark::State& state, int level, SplitEngine engine,
               double* (*buildTwiddles)(int32_t, double*, const double*, int32_t)) {
    // This must come before Arrays, whose constructor already runs the level's own table builder.
    if (!cpuSupportsLevel(level)) {
        state.SkipWithError("the processor lacks this level");
        return;
    }
    Arrays a(buildTwiddles);
    for (auto _ : state) {
        engine(a.re, a.im, a.outRe, a.outIm, int32_t(kPoints), a.twiddles, a.bitRev.data(), a.work);
        // Together these two calls keep the compiler from dropping output that nothing reads.
        benchmark::DoNotOptimize(a.outRe);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

void BM_SplitForward_ssse3(benchmark::State& state) {
    runEngine(state, 2, &l2::fftComplexForwardSplit_ssse3, &l2::buildComplexTwiddles_ssse3);
}
void BM_SplitForward_sse41(benchmark::State& state) {
    // The level 4 engine runs on tables from the level 2 builder.
    runEngine(state, 4, &l4::fftComplexForwardSplit_sse41, &l2::buildComplexTwiddles_ssse3);
}
void BM_PlanarForward_sse2(benchmark::State& state) {
    runEngine(state, 0, &l0::fftPlanarForward, &l0::buildComplexTwiddles);
}
void BM_PlanarForward_avx(benchmark::State& state) {
    runEngine(state, 5, &l5::fftPlanarForward_avx, &l5::buildComplexTwiddles_avx);
}

void BM_FftwSplitForward(benchmark::State& state) {
    Arrays a(&l0::buildComplexTwiddles);
    fftw_iodim dim{int(kPoints), 1, 1};
    // FFTW_MEASURE overwrites the arrays it plans on, so planning reads from work and leaves re
    // and im intact. The halves of work lie 32768 bytes apart, so both are 32-byte aligned like re
    // and im, as new-array execution requires.
    const fftw_plan plan =
        fftw_plan_guru_split_dft(1, &dim, 0, nullptr, a.work, a.work + kPoints, a.outRe, a.outIm, FFTW_MEASURE);
    for (int64_t i = 0; i < kPoints; ++i) {
        a.work[i] = a.re[i];
        a.work[kPoints + i] = a.im[i];
    }
    // The input arrays of the plan are the ones measured with; new-array
    // execution runs it on the benchmark's own arrays.
    for (auto _ : state) {
        fftw_execute_split_dft(plan, a.re, a.im, a.outRe, a.outIm);
        benchmark::DoNotOptimize(a.outRe);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
    fftw_destroy_plan(plan);
}

BENCHMARK(BM_FftwSplitForward);
BENCHMARK(BM_SplitForward_ssse3);
BENCHMARK(BM_SplitForward_sse41);
BENCHMARK(BM_PlanarForward_sse2);
BENCHMARK(BM_PlanarForward_avx);

} // namespace

BENCHMARK_MAIN();
