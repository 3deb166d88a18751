// Forward and inverse real FFTs at every processor level the machine runs,
// beside FFTW (the outside reference) on the same 32-byte aligned buffers, for
// orders 4 to 20 and the large orders 22 and 24 (where FFTW's planner measures
// for at most two minutes).
//
// The reference is FFTW's real-input interface: r2c forward and c2r inverse
// plans (FFTW_MEASURE, in place, one thread), which FFTW vectorises.
// FFTW's r2r kinds (R2HC / HC2R), which it does not vectorise, stay as a
// second reference under their own label ("fftw_r2r").
//
// Every timed call transforms finite data: the transforms are unscaled, so
// repeated in-place calls grow the values by about sqrt(N) each. A timed batch
// therefore runs at most kCallsPerCopy calls on each of a few copies of the
// same random input (enough copies to make a batch long against the clock),
// and the copies are restored from the pristine input before every batch,
// outside the timing. Each batch is timed by hand in the thread's processor
// time (so other processes on a busy machine add no time); the counter
// "ns_per_call" gives it per transform call. After the runs a table gives
// each level's time as a ratio to FFTW r2c per order (the median over
// repetitions when --benchmark_repetitions is given).
#include "FFT/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftSpec.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <time.h>

using namespace brm::fft;

namespace {

constexpr int kLowestOrder = 4;
constexpr int kHighestOrder = 20;
/// Beyond the contiguous range: two orders deep in the large-order class.
constexpr int kLargeOrders[] = {22, 24};
/// In-place calls per copy and batch: values grow by about 2^(order/2) per
/// unscaled call, so eight calls stay far below overflow at every order.
constexpr int kCallsPerCopy = 8;

/// Copies of one random input of N = 2^order doubles, each in a slot of
/// N + 2 doubles (FFTW's in-place r2c layout) rounded up to 32 bytes, so
/// every copy is 32-byte aligned; small orders get copies up to 16 KiB.
struct Buffers {
    explicit Buffers(int order)
        : n(size_t(1) << order), stride((n + 2 + 3) & ~size_t(3)),
          copies(order < 10 ? size_t(1) << (10 - order) : 1), pristine(n) {
        data = static_cast<double*>(std::aligned_alloc(32, stride * copies * 8));
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (double& v : pristine)
            v = value(rng);
        restore();
    }
    ~Buffers() { std::free(data); }
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;

    double* copy(size_t i) const { return data + i * stride; }
    void restore() {
        for (size_t i = 0; i < copies; ++i) {
            std::memcpy(copy(i), pristine.data(), n * 8);
            copy(i)[n] = copy(i)[n + 1] = 0.0;
        }
    }
    int64_t callsPerBatch() const { return int64_t(copies) * kCallsPerCopy; }

    size_t n, stride, copies;
    std::vector<double> pristine;
    double* data;
};

/// A plan of the forced level with its work buffer; null spec when the level
/// builds no plan of that order.
struct Plan {
    Plan(int order) {
        int32_t specBytes = 0, initBytes = 0, workBytes = 0;
        if (realDftGetSize(order, kRealDftNoScale, 1, &specBytes, &initBytes, &workBytes) != kFftOk)
            return;
        memory.resize(size_t(specBytes));
        init.resize(size_t(initBytes) + 1);
        work.resize(size_t(workBytes) + 1);
        if (realDftInit(&spec, order, kRealDftNoScale, 1, memory.data(), init.data()) != kFftOk)
            spec = nullptr;
    }
    std::vector<uint8_t> memory, init, work;
    RealDftSpec* spec = nullptr;
};

/// The calling thread's processor time: other work on a busy machine does
/// not count against a batch (on a quiet one it equals the elapsed time).
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

/// Runs the benchmark loop: restore (untimed), then one timed batch of
/// kCallsPerCopy calls on every copy. The reported time is per batch; the
/// counter "ns_per_call" gives it per transform call.
template <typename Call>
void runBatches(benchmark::State& state, Buffers& buffers, Call call) {
    double total = 0.0;
    for (auto _ : state) {
        buffers.restore();
        benchmark::ClobberMemory();
        const double start = threadSeconds();
        for (size_t c = 0; c < buffers.copies; ++c) {
            double* p = buffers.copy(c);
            for (int r = 0; r < kCallsPerCopy; ++r) {
                call(p);
                benchmark::ClobberMemory();
            }
        }
        const double seconds = threadSeconds() - start;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double calls = double(state.iterations()) * double(buffers.callsPerBatch());
    state.SetItemsProcessed(int64_t(calls) * int64_t(buffers.n));
    state.counters["ns_per_call"] = calls > 0 ? 1e9 * total / calls : 0.0;
}

void benchLevel(benchmark::State& state, int level, bool inverse) {
    const int order = int(state.range(0));
    forceCpuDispatchLevelForTest(level);
    Buffers buffers(order);
    Plan plan(order);
    if (plan.spec == nullptr) {
        state.SkipWithError("no plan of this order at this level yet");
        return;
    }
    uint8_t* work = plan.work.data();
    if (inverse)
        runBatches(state, buffers, [&](double* p) { realDftInverse(p, plan.spec, work); });
    else
        runBatches(state, buffers, [&](double* p) { realDftForward(p, plan.spec, work); });
}

enum class FftwKind { RealToComplex, RealToReal };

void benchFftw(benchmark::State& state, FftwKind kind, bool inverse) {
    const int order = int(state.range(0));
    Buffers buffers(order);
    const int n = int(buffers.n);
    double* p0 = buffers.copy(0);
    fftw_complex* c0 = reinterpret_cast<fftw_complex*>(p0);
    // Measuring every algorithm of a 2^24-point transform takes a quarter of
    // an hour: at order 24 the planner gets two minutes and keeps the best
    // plan it found, which may be slower than its best. FFTW_MEASURE
    // overwrites the buffer while planning; the batches restore it.
    fftw_set_timelimit(order >= 24 ? 120.0 : FFTW_NO_TIMELIMIT);
    fftw_plan plan;
    if (kind == FftwKind::RealToReal)
        plan = fftw_plan_r2r_1d(n, p0, p0, inverse ? FFTW_HC2R : FFTW_R2HC, FFTW_MEASURE);
    else if (inverse)
        plan = fftw_plan_dft_c2r_1d(n, c0, p0, FFTW_MEASURE);
    else
        plan = fftw_plan_dft_r2c_1d(n, p0, c0, FFTW_MEASURE);
    if (plan == nullptr) {
        state.SkipWithError("FFTW made no plan");
        return;
    }
    // Every copy has the plan's alignment, so the new-array calls are valid.
    if (kind == FftwKind::RealToReal)
        runBatches(state, buffers, [&](double* p) { fftw_execute_r2r(plan, p, p); });
    else if (inverse)
        runBatches(state, buffers,
                   [&](double* p) { fftw_execute_dft_c2r(plan, reinterpret_cast<fftw_complex*>(p), p); });
    else
        runBatches(state, buffers,
                   [&](double* p) { fftw_execute_dft_r2c(plan, p, reinterpret_cast<fftw_complex*>(p)); });
    fftw_destroy_plan(plan);
}

void orders(benchmark::internal::Benchmark* b) {
    for (int order = kLowestOrder; order <= kHighestOrder; ++order)
        b->Arg(order);
    for (int order : kLargeOrders)
        b->Arg(order);
    b->UseManualTime()->Unit(benchmark::kNanosecond);
}

/// The console report, plus per-call times kept for the ratio table: the
/// median aggregate where repetitions ran, the single run otherwise.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            const std::string& name = run.run_name.function_name; // "realDftForward/level5"
            const size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            Entry& e = times_[name.substr(0, slash)][name.substr(slash + 1)][std::atoi(run.run_name.args.c_str())];
            if (median || !e.median) {
                const auto counter = run.counters.find("ns_per_call");
                if (counter == run.counters.end())
                    continue;
                e.ns = counter->second.value;
                e.median = median;
            }
        }
    }

    void printRatios() const {
        for (const auto& [op, columns] : times_) {
            const auto reference = columns.find("fftw_r2c");
            if (reference == columns.end())
                continue;
            std::printf("\n%s: time / FFTW r2c time (FFTW r2c in ns per call)\n%5s %12s", op.c_str(), "order",
                        "fftw_r2c ns");
            for (const auto& [column, byOrder] : columns)
                if (column != "fftw_r2c")
                    std::printf(" %9s", column.c_str());
            std::printf("\n");
            for (const auto& [order, ref] : reference->second) {
                std::printf("%5d %12.1f", order, ref.ns);
                for (const auto& [column, byOrder] : columns) {
                    if (column == "fftw_r2c")
                        continue;
                    const auto it = byOrder.find(order);
                    if (it == byOrder.end())
                        std::printf(" %9s", "-");
                    else
                        std::printf(" %9.2f", it->second.ns / ref.ns);
                }
                std::printf("\n");
            }
        }
        std::fflush(stdout);
    }

private:
    struct Entry {
        double ns = 0.0;
        bool median = false;
    };
    std::map<std::string, std::map<std::string, std::map<int, Entry>>> times_;
};

} // namespace

int main(int argc, char** argv) {
    uint64_t mask = 0;
    getCpuFeatures(&mask, nullptr);
    std::printf("processor feature mask 0x%llx, levels run:", static_cast<unsigned long long>(mask));
    for (int level = 0; level < kCpuLevelCount; ++level)
        if (cpuSupportsLevel(level))
            std::printf(" %d", level);
    std::printf("\n");

    for (bool inverse : {false, true}) {
        const std::string op = inverse ? "realDftInverse" : "realDftForward";
        benchmark::RegisterBenchmark((op + "/fftw_r2c").c_str(), benchFftw, FftwKind::RealToComplex, inverse)
            ->Apply(orders);
        benchmark::RegisterBenchmark((op + "/fftw_r2r").c_str(), benchFftw, FftwKind::RealToReal, inverse)
            ->Apply(orders);
        for (int level = 0; level < kCpuLevelCount; ++level)
            if (cpuSupportsLevel(level))
                benchmark::RegisterBenchmark((op + "/level" + std::to_string(level)).c_str(), benchLevel, level,
                                             inverse)
                    ->Apply(orders);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
