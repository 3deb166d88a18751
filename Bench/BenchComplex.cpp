// Complex vector products, the packed-spectrum product and the in-place
// complex square at every processor level the machine runs, each beside a
// plain scalar loop of the same formula (the outside reference), over lengths
// from one spectrum partition to a large convolution block.
#include "FFT/Vector/ComplexProducts.h"
#include "FFT/Vector/CpuDispatch.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

using namespace brm::fft;

namespace {

// Owns three buffers of n complex values, stored as real and imaginary doubles side by side. The
// benchmarks keep one as a local and pass on only its pointers.
struct Vectors {
    explicit Vectors(int32_t n) : n(n) {
        // aligned_alloc needs a size that is a multiple of the alignment, so 16 bytes per value
        // are rounded up to 64: n = 5 takes 80 bytes and gets 128.
        const size_t bytes = (16 * size_t(n) + 63) / 64 * 64;
        a = static_cast<double*>(std::aligned_alloc(64, bytes));
        b = static_cast<double*>(std::aligned_alloc(64, bytes));
        dst = static_cast<double*>(std::aligned_alloc(64, bytes));
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (int32_t i = 0; i < 2 * n; ++i) {
            a[i] = value(rng);
            b[i] = value(rng);
            // dst is filled as well because the multiply-add reads it before writing.
            dst[i] = value(rng);
        }
    }
    ~Vectors() {
        std::free(a);
        std::free(b);
        std::free(dst);
    }
    int32_t n;
    double *a, *b, *dst;
};

// All four inputs are read before the pair is stored, so dst may be the same array as a or b. (1 +
// 2i)(3 + 4i) gives 3 - 8 = -5 and 6 + 4 = 10.
void scalarProduct(const double* a, const double* b, double* dst, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        dst[2 * k] = ar * br - ai * bi;
        dst[2 * k + 1] = ai * br + ar * bi;
    }
}

void scalarMultiplyAdd(const double* a, const double* b, double* dst, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        // The brackets fix the order of the two additions, and with it the rounding. Each timed
        // pass adds the same product again, so dst grows only linearly.
        dst[2 * k] = (dst[2 * k] + ar * br) - ai * bi;
        dst[2 * k + 1] = (dst[2 * k + 1] + ai * br) + ar * bi;
    }
}

// The packed spectra of 2n doubles: DC and Nyquist real, then n - 1 bins.
void scalarPackedProduct(const double* a, const double* b, double* dst, int32_t len) {
    // The first two doubles are separate real values, not one complex number, so each is
    // multiplied on its own. len must therefore be at least 2.
    dst[0] = a[0] * b[0];
    dst[1] = a[1] * b[1];
    // Takes whole pairs only: len = 8 gives k = 2, 4 and 6, three bins.
    for (int32_t k = 2; k + 1 < len; k += 2) {
        const double ar = a[k], ai = a[k + 1], br = b[k], bi = b[k + 1];
        dst[k] = ar * br - ai * bi;
        dst[k + 1] = ai * br + ar * bi;
    }
}

void scalarSquare(double* data, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        const double a = data[2 * k], b = data[2 * k + 1];
        // Both parts are read before either is stored, which makes the in-place update correct; p
        // + p is the 2ab of the square.
        const double p = a * b;
        data[2 * k] = a * a - b * b;
        data[2 * k + 1] = p + p;
    }
}

// Values that squaring maps into themselves (0, +-1, +-i), so repeated
// in-place squares never reach subnormals or overflow.
void fillSquareFixedPoints(double* data, int32_t n) {
    // The set is closed under squaring: i and -i become -1, then 1, while 0 and 1 stay. From the
    // second pass on the data holds only zeros and ones.
    static const double kPoints[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    std::mt19937 rng(2);
    for (int32_t k = 0; k < n; ++k) {
        const double* p = kPoints[rng() % 5];
        data[2 * k] = p[0];
        data[2 * k + 1] = p[1];
    }
}

// Counts 48 bytes per complex element, two inputs and one result of 16 each, also for the
// multiply-add. The 64-bit iteration count comes first, so the product is formed in 64 bits.
void setBytes(benchmark::State& state, int32_t n) { state.SetBytesProcessed(int64_t(state.iterations()) * 48 * n); }

void benchScalar(benchmark::State& state, bool multiplyAdd) {
    Vectors v(int32_t(state.range(0)));
    for (auto _ : state) {
        if (multiplyAdd)
            scalarMultiplyAdd(v.a, v.b, v.dst, v.n);
        else
            scalarProduct(v.a, v.b, v.dst, v.n);
        benchmark::ClobberMemory();
    }
    setBytes(state, v.n);
}

void benchLevel(benchmark::State& state, int level, bool multiplyAdd) {
    Vectors v(int32_t(state.range(0)));
    // The level is forced before the timed loop and not put back here, so every benchmark that
    // depends on a level has to force its own.
    forceCpuDispatchLevelForTest(level);
    for (auto _ : state) {
        if (multiplyAdd)
            addProductComplex(v.a, v.b, v.dst, v.n);
        else
            mulComplex(v.a, v.b, v.dst, v.n);
        benchmark::ClobberMemory();
    }
    setBytes(state, v.n);
}

// Picks the plain loop or the library function. For Scalar the level argument is ignored, and main
// passes 0.
enum class Kind { Scalar, Level };

void benchPacked(benchmark::State& state, Kind kind, int level) {
    Vectors v(int32_t(state.range(0)));
    if (kind == Kind::Level)
        forceCpuDispatchLevelForTest(level);
    for (auto _ : state) {
        // The packed functions take their length in doubles, hence 2 * n for n complex values.
        if (kind == Kind::Scalar)
            scalarPackedProduct(v.a, v.b, v.dst, 2 * v.n);
        else
            mulPackedSpectra(v.a, v.b, v.dst, 2 * v.n);
        benchmark::ClobberMemory();
    }
    setBytes(state, v.n);
}

void benchSquare(benchmark::State& state, Kind kind, int level) {
    Vectors v(int32_t(state.range(0)));
    // Only dst is squared, so the random values placed there by the constructor are replaced
    // first.
    fillSquareFixedPoints(v.dst, v.n);
    if (kind == Kind::Level)
        forceCpuDispatchLevelForTest(level);
    for (auto _ : state) {
        if (kind == Kind::Scalar)
            scalarSquare(v.dst, v.n);
        else
            sqrComplexInPlace(v.dst, v.n);
        benchmark::ClobberMemory();
    }
    // The square reads and writes one array, 16 bytes each way per element.
    state.SetBytesProcessed(int64_t(state.iterations()) * 32 * v.n);
}

// Lengths are in complex values, so one buffer ranges from 1 KiB at 64 to 1 MiB at 65536.
void lengths(benchmark::internal::Benchmark* b) {
    for (int64_t n : {64, 1024, 8192, 65536})
        b->Arg(n);
}

} // namespace

int main(int argc, char** argv) {
    uint64_t mask = 0;
    getCpuFeatures(&mask, nullptr);
    std::printf("processor feature mask 0x%llx, levels run:", static_cast<unsigned long long>(mask));
    for (int level = 0; level < kCpuLevelCount; ++level)
        if (cpuSupportsLevel(level))
            std::printf(" %d", level);
    std::printf("\n");

    // The levels a machine supports are known only at run time, so the benchmarks are registered
    // here instead of by macro. Names come out as mulComplex/level2/1024, next to
    // mulComplex/scalarLoop/1024.
    for (bool multiplyAdd : {false, true}) {
        const std::string op = multiplyAdd ? "addProductComplex" : "mulComplex";
        benchmark::RegisterBenchmark((op + "/scalarLoop").c_str(), benchScalar, multiplyAdd)->Apply(lengths);
        for (int level = 0; level < kCpuLevelCount; ++level)
            if (cpuSupportsLevel(level))
                benchmark::RegisterBenchmark((op + "/level" + std::to_string(level)).c_str(), benchLevel, level,
                                             multiplyAdd)
                    ->Apply(lengths);
    }
    using Bench = void (*)(benchmark::State&, Kind, int);
    // Both functions share one signature, so a single loop registers them.
    const std::pair<const char*, Bench> more[] = {{"mulPackedSpectra", &benchPacked},
                                                  {"sqrComplexInPlace", &benchSquare}};
    for (const auto& [name, fn] : more) {
        const std::string op = name;
        benchmark::RegisterBenchmark((op + "/scalarLoop").c_str(), fn, Kind::Scalar, 0)->Apply(lengths);
        for (int level = 0; level < kCpuLevelCount; ++level)
            if (cpuSupportsLevel(level))
                benchmark::RegisterBenchmark((op + "/level" + std::to_string(level)).c_str(), fn, Kind::Level, level)
                    ->Apply(lengths);
    }
    // The command line is parsed before the run so that options such as a name filter apply to the
    // benchmarks registered above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
