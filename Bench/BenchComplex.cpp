// Complex vector products at every processor level the machine runs, beside a
// plain scalar loop of the same formula (the outside reference), over lengths
// from one spectrum partition to a large convolution block.
#include "FFT/ComplexProducts.h"
#include "FFT/CpuDispatch.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace brm::fft;

namespace {

struct Vectors {
    explicit Vectors(int32_t n) : n(n) {
        const size_t bytes = (16 * size_t(n) + 63) / 64 * 64;
        a = static_cast<double*>(std::aligned_alloc(64, bytes));
        b = static_cast<double*>(std::aligned_alloc(64, bytes));
        dst = static_cast<double*>(std::aligned_alloc(64, bytes));
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (int32_t i = 0; i < 2 * n; ++i) {
            a[i] = value(rng);
            b[i] = value(rng);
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
        dst[2 * k] = (dst[2 * k] + ar * br) - ai * bi;
        dst[2 * k + 1] = (dst[2 * k + 1] + ai * br) + ar * bi;
    }
}

void setBytes(benchmark::State& state, int32_t n) {
    state.SetBytesProcessed(int64_t(state.iterations()) * 48 * n);
}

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

    for (bool multiplyAdd : {false, true}) {
        const std::string op = multiplyAdd ? "addProductComplex" : "mulComplex";
        benchmark::RegisterBenchmark((op + "/scalarLoop").c_str(), benchScalar, multiplyAdd)->Apply(lengths);
        for (int level = 0; level < kCpuLevelCount; ++level)
            if (cpuSupportsLevel(level))
                benchmark::RegisterBenchmark((op + "/level" + std::to_string(level)).c_str(), benchLevel, level,
                                             multiplyAdd)
                    ->Apply(lengths);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
