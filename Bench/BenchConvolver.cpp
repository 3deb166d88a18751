// The partitioned FFT convolver beside a uniform-partition overlap-save
// convolver on FFTW (the outside reference: partitions of B taps, frames of
// 2B samples, FFTW_MEASURE real-to-complex plans, a frequency-domain delay
// line) at the same latency B. Each iteration convolves one 512-frame piece;
// the mean comes from Google Benchmark's manual time, the worst piece from
// the "worst_us" counter. Responses of 1000, 8192 and 100000 taps at B = 512
// and 1024. The iteration count covers whole periods of the largest stage.
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/CZEPTAConvolver.h"
#include "Core/Text/CErrorList.h"
#include "FFT/Vector/CpuDispatch.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace brm;

namespace {

// Both benchmarks draw the impulse response from seed 1 and the input from seed 2, so for equal
// arguments they convolve identical data. Each builds its convolver, runs 64 untimed pieces to
// fill the history, then hands a lambda for one piece to the shared timing loop. The same input
// piece is fed every time, while the convolvers' state carries on from call to call. The argument
// list at the end gives both the same six rows, which makes them comparable line by line.
constexpr int32_t kPiece = 512;
constexpr int64_t kIterations = 4096;

std::vector<double> randomSignal(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = value(rng);
    return v;
}

// Times each piece; reports the mean as manual time and the worst piece.
template <class F>
void timePieces(benchmark::State& state, F&& piece) {
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        piece();
        // Both clock readings enclose only the piece, so the bookkeeping below stays out of the
        // measured time.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_us"] = worst * 1e6;
    state.SetItemsProcessed(state.iterations() * kPiece);
}

// --- The convolver under test ----------------------------------------------

void BM_Convolver(benchmark::State& state) {
    fft::initCpuDispatch();
    const int32_t b = static_cast<int32_t>(state.range(0));
    const int32_t taps = static_cast<int32_t>(state.range(1));
    CZEPTAContext context;
    const std::vector<double> h = randomSignal(taps, 1);
    std::vector<CZEPTASampleChainPiece> pieces;
    pieces.reserve(taps / 65535 + 1);
    // The response is cut into pieces of at most 65535 samples, each in a buffer of its own:
    // 100000 taps become 65535 and 34465. Buffer sizes are in bytes, 8 per double.
    for (int32_t at = 0; at < taps; at += 65535) {
        const int32_t n = std::min(65535, taps - at);
        CZEPTABufferRef ref = context.acquireBuffer(n * 8);
        std::memcpy(context.samples(ref), h.data() + at, size_t(n) * 8);
        pieces.push_back({&context, ref, n, nullptr});
    }
    // Linked only once the vector is complete, because the links point at its elements and a
    // reallocation would leave them dangling. The last piece keeps its null link.
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
        pieces[i].next = &pieces[i + 1];
    CZEPTASampleChain chain{static_cast<uint32_t>(taps), pieces.data()};
    CZEPTAConvolver convolver;
    if (CError error = convolver.init(&context, b, chain)) {
        error.drop();
        state.SkipWithError("convolver init failed");
        return;
    }
    CZEPTABufferRef in = context.acquireBuffer(kPiece * 8);
    CZEPTABufferRef out = context.acquireBuffer(kPiece * 8);
    const std::vector<double> x = randomSignal(kPiece, 2);
    std::memcpy(context.samples(in), x.data(), kPiece * 8);
    for (int i = 0; i < 64; ++i) // warm-up: every stage past its first period
        convolver.process(in, out, kPiece);
    timePieces(state, [&] {
        convolver.process(in, out, kPiece);
        benchmark::DoNotOptimize(context.samples(out)[0]);
    });
    context.releaseBuffer(in);
    context.releaseBuffer(out);
    for (CZEPTASampleChainPiece& p : pieces)
        context.releaseBuffer(p.ref);
}

// --- Reference: uniform-partition overlap-save on FFTW ----------------------

class UniformConvolver {
public:
    // The partition count rounds up: 1000 taps at b = 512 give (1000 + 511) / 512 = 2. A real
    // transform of 2b samples has b + 1 distinct bins, the rest being their conjugates.
    UniformConvolver(int32_t b, const std::vector<double>& h)
        : m_b(b), m_bins(b + 1), m_parts((static_cast<int32_t>(h.size()) + b - 1) / b) {
        m_frame = fftw_alloc_real(2 * b);
        m_spectrum = fftw_alloc_complex(m_bins);
        // Planning with FFTW_MEASURE overwrites both arrays, so the plans must exist before any
        // data goes into them.
        m_forward = fftw_plan_dft_r2c_1d(2 * b, m_frame, m_spectrum, FFTW_MEASURE);
        m_inverse = fftw_plan_dft_c2r_1d(2 * b, m_spectrum, m_frame, FFTW_MEASURE);
        m_filters.assign(size_t(m_parts) * m_bins, {});
        m_delay.assign(size_t(m_parts) * m_bins, {});
        m_accum.assign(m_bins, {});
        // FFTW's transforms are unnormalised: forward then inverse multiplies by 2b. Dividing the
        // taps here once spares block() a scaling pass.
        const double scale = 1.0 / (2.0 * b);
        for (int32_t j = 0; j < m_parts; ++j) {
            std::fill(m_frame, m_frame + 2 * b, 0.0);
            // Taps fill only the first half of the frame, and a short last partition stays
            // zero-padded: with 1000 taps at b = 512 the second one holds 488.
            for (int32_t i = 0; i < b && j * b + i < static_cast<int32_t>(h.size()); ++i)
                m_frame[i] = h[size_t(j) * b + i] * scale;
            fftw_execute(m_forward);
            std::memcpy(static_cast<void*>(&m_filters[size_t(j) * m_bins]), m_spectrum, sizeof(fftw_complex) * m_bins);
        }
        m_input.assign(2 * b, 0.0);
        m_output.assign(b, 0.0);
    }
    ~UniformConvolver() {
        fftw_destroy_plan(m_forward);
        fftw_destroy_plan(m_inverse);
        fftw_free(m_frame);
        fftw_free(m_spectrum);
    }

    // Latency B: the samples of one block come out one block later.
    void process(const double* in, double* out, int32_t frames) {
        // Calls of any length are split at block boundaries. At b = 1024 a 512-frame piece
        // completes a block only every second call, so that call bears the whole transform cost
        // and shows up in the worst time.
        while (frames > 0) {
            const int32_t n = std::min(frames, m_b - m_fill);
            std::memcpy(&m_input[m_b + m_fill], in, size_t(n) * 8);
            std::memcpy(out, &m_output[m_fill], size_t(n) * 8);
            m_fill += n;
            in += n;
            out += n;
            frames -= n;
            if (m_fill == m_b)
                block();
        }
    }

private:
    using Complex = std::complex<double>;

    void block() {
        std::memcpy(m_frame, m_input.data(), size_t(2 * m_b) * 8);
        fftw_execute(m_forward);
        // The head steps backwards, overwriting the oldest spectrum, so slot head + j holds the
        // input from j blocks ago, the one partition j needs. Adding m_parts - 1 keeps the
        // remainder from going negative.
        m_head = (m_head + m_parts - 1) % m_parts;
        std::memcpy(static_cast<void*>(&m_delay[size_t(m_head) * m_bins]), m_spectrum, sizeof(fftw_complex) * m_bins);
        std::fill(m_accum.begin(), m_accum.end(), Complex());
        for (int32_t j = 0; j < m_parts; ++j) {
            const Complex* x = &m_delay[size_t((m_head + j) % m_parts) * m_bins];
            const Complex* hj = &m_filters[size_t(j) * m_bins];
            for (int32_t k = 0; k < m_bins; ++k)
                m_accum[k] += x[k] * hj[k];
        }
        // The inverse complex-to-real transform may destroy its input, which is harmless here
        // since the next forward transform rewrites m_spectrum anyway.
        std::memcpy(m_spectrum, m_accum.data(), sizeof(fftw_complex) * m_bins);
        fftw_execute(m_inverse);
        // The first b samples are spoiled by circular wrap-around, so only the second half is
        // kept.
        std::memcpy(m_output.data(), m_frame + m_b, size_t(m_b) * 8);
        // The newest block becomes the history in front of the next one.
        std::memmove(m_input.data(), m_input.data() + m_b, size_t(m_b) * 8);
        m_fill = 0;
    }

    int32_t m_b, m_bins, m_parts;
    // m_fill is both the write position in the second half of m_input and the read position in
    // m_output, which is what fixes the delay at b samples.
    int32_t m_fill = 0, m_head = 0;
    double* m_frame;
    fftw_complex* m_spectrum;
    fftw_plan m_forward, m_inverse;
    // m_filters and m_delay are flat tables of m_parts rows with m_bins values each.
    std::vector<Complex> m_filters, m_delay, m_accum;
    std::vector<double> m_input, m_output;
};

void BM_FftwUniform(benchmark::State& state) {
    const int32_t b = static_cast<int32_t>(state.range(0));
    const int32_t taps = static_cast<int32_t>(state.range(1));
    UniformConvolver convolver(b, randomSignal(taps, 1));
    const std::vector<double> x = randomSignal(kPiece, 2);
    std::vector<double> y(kPiece);
    for (int i = 0; i < 64; ++i)
        convolver.process(x.data(), y.data(), kPiece);
    timePieces(state, [&] {
        convolver.process(x.data(), y.data(), kPiece);
        benchmark::DoNotOptimize(y[0]);
    });
}

void arguments(benchmark::internal::Benchmark* bench) {
    for (int64_t b : {512, 1024})
        for (int64_t taps : {1000, 8192, 100000})
            bench->Args({b, taps});
    // Manual time is required: without it the benchmark would ignore the values timePieces
    // reports.
    bench->ArgNames({"B", "taps"})->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_Convolver)->Apply(arguments);
BENCHMARK(BM_FftwUniform)->Apply(arguments);

BENCHMARK_MAIN();
