// Forward and inverse real FFTs at every processor level the machine runs,
// beside FFTW (the outside reference) on the same 32-byte aligned buffers, for
// orders 4 to 20 and the large orders 22 and 24.
//
// The reference is FFTW's real-input interface: r2c forward and c2r inverse
// plans (in place, one thread), which FFTW vectorises. Up to order 18 FFTW
// plans with FFTW_PATIENT (its MEASURE plans of some orders are far from its
// best); above, with FFTW_MEASURE, and at order 24 within two minutes.
// --fftw_wisdom=FILE loads FFTW's plans from FILE when it exists and saves
// them there after planning, so a second run does not plan again.
//
// A busy machine changes speed from one second to the next, so timings taken
// minutes apart are not comparable. Each benchmark here is one order and one
// direction, and each of its iterations is one round that times a batch of
// FFTW and a batch of every level back to back, in a rotating order. The
// ratios level / FFTW are taken per round, and the table after the runs gives
// their median and spread (the lowest and highest ratio of the middle half of
// the rounds). Levels 0 and 1 run the same code: the gap between their
// medians is what noise alone makes, and the table prints it as its noise
// gauge.
//
// Every timed call transforms finite data: the transforms are unscaled, so
// repeated in-place calls grow the values by about sqrt(N) each. A batch
// therefore runs at most kCallsPerCopy calls on each of a few copies of the
// same random input, and the copies are restored from the pristine input
// before every batch, outside the timing. A column's time in a round is the
// sum of enough batches to last about kLeastColumnSeconds, in the thread's
// processor time (so other processes on a busy machine add no time).
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftSpec.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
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
/// FFTW plans with FFTW_PATIENT up to this order.
constexpr int kHighestPatientOrder = 18;
/// In-place calls per copy and batch: values grow by about 2^(order/2) per
/// unscaled call, so eight calls stay far below overflow at every order.
constexpr int kCallsPerCopy = 8;
/// Rounds per order and direction (--benchmark_min_time does not apply).
constexpr int kRounds = 15;
/// First and last order of the summary line under the table.
constexpr int kSummaryOrders[2] = {6, 16};
/// Least processor time of one column in one round.
constexpr double kLeastColumnSeconds = 2e-3;

std::string g_wisdomFile;

/// Copies of one random input of N = 2^order doubles, each in a slot of
/// N + 2 doubles (FFTW's in-place r2c layout) rounded up to 32 bytes, so
/// every copy is 32-byte aligned; small orders get copies up to 16 KiB.
struct Buffers {
    explicit Buffers(int order)
        : n(size_t(1) << order), stride((n + 2 + 3) & ~size_t(3)), copies(order < 10 ? size_t(1) << (10 - order) : 1),
          pristine(n) {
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

/// The calling thread's processor time: other work on a busy machine does
/// not count against a batch (on a quiet one it equals the elapsed time).
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

/// One column of a round: FFTW or one processor level, with what it needs
/// to transform one buffer in place.
class Column {
public:
    virtual ~Column() = default;
    /// Prepares the call (a level forces its dispatch level) before a batch.
    virtual void select() {}
    virtual void call(double* p) = 0;
    std::string name;
};

class LevelColumn : public Column {
public:
    LevelColumn(int level, int order, bool inverse) : level_(level), inverse_(inverse) {
        name = "level" + std::to_string(level);
        forceCpuDispatchLevelForTest(level);
        int32_t specBytes = 0, initBytes = 0, workBytes = 0;
        if (realDftGetSize(order, kRealDftNoScale, 1, &specBytes, &initBytes, &workBytes) != kFftOk)
            return;
        memory_.resize(size_t(specBytes));
        init_.resize(size_t(initBytes) + 1);
        work_.resize(size_t(workBytes) + 1);
        if (realDftInit(&spec_, order, kRealDftNoScale, 1, memory_.data(), init_.data()) != kFftOk)
            spec_ = nullptr;
    }
    bool valid() const { return spec_ != nullptr; }
    void select() override { forceCpuDispatchLevelForTest(level_); }
    void call(double* p) override {
        if (inverse_)
            realDftInverse(p, spec_, work_.data());
        else
            realDftForward(p, spec_, work_.data());
    }

private:
    int level_;
    bool inverse_;
    std::vector<uint8_t> memory_, init_, work_;
    RealDftSpec* spec_ = nullptr;
};

class FftwColumn : public Column {
public:
    FftwColumn(int order, bool inverse, double* buffer) : inverse_(inverse) {
        name = "fftw";
        const int n = 1 << order;
        fftw_complex* c = reinterpret_cast<fftw_complex*>(buffer);
        // Measuring every algorithm of a 2^24-point transform takes a quarter
        // of an hour: there the planner gets two minutes and keeps the best
        // plan it found. Planning overwrites the buffer; batches restore it.
        fftw_set_timelimit(order >= 24 ? 120.0 : FFTW_NO_TIMELIMIT);
        const unsigned flags = order <= kHighestPatientOrder ? FFTW_PATIENT : FFTW_MEASURE;
        plan_ = inverse ? fftw_plan_dft_c2r_1d(n, c, buffer, flags) : fftw_plan_dft_r2c_1d(n, buffer, c, flags);
        if (plan_ != nullptr && !g_wisdomFile.empty())
            fftw_export_wisdom_to_filename(g_wisdomFile.c_str());
    }
    ~FftwColumn() override {
        if (plan_ != nullptr)
            fftw_destroy_plan(plan_);
    }
    bool valid() const { return plan_ != nullptr; }
    // Every copy has the plan's alignment, so the new-array calls are valid.
    void call(double* p) override {
        fftw_complex* c = reinterpret_cast<fftw_complex*>(p);
        if (inverse_)
            fftw_execute_dft_c2r(plan_, c, p);
        else
            fftw_execute_dft_r2c(plan_, p, c);
    }

private:
    bool inverse_;
    fftw_plan plan_ = nullptr;
};

/// Per-round times of each column (seconds per call), kept for the table.
struct Series {
    std::vector<std::string> names;           // column 0 is FFTW
    std::vector<std::vector<double>> perCall; // [column][round]
};
std::map<std::string, std::map<int, Series>> g_series; // [direction][order]

/// Processor seconds of `batches` batches of one column; the copies are
/// restored before each batch, outside the timing.
double timeBatches(Column& column, Buffers& buffers, int batches) {
    column.select();
    double total = 0.0;
    for (int b = 0; b < batches; ++b) {
        buffers.restore();
        benchmark::ClobberMemory();
        const double start = threadSeconds();
        for (size_t c = 0; c < buffers.copies; ++c) {
            double* p = buffers.copy(c);
            for (int r = 0; r < kCallsPerCopy; ++r) {
                column.call(p);
                benchmark::ClobberMemory();
            }
        }
        total += threadSeconds() - start;
    }
    return total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 != 0 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

/// The value at fraction `f` of the sorted values (nearest rank).
double quantile(std::vector<double> v, double f) {
    std::sort(v.begin(), v.end());
    return v[size_t(std::lround(f * double(v.size() - 1)))];
}

void benchRounds(benchmark::State& state, bool inverse) {
    const int order = int(state.range(0));
    Buffers buffers(order);
    std::vector<std::unique_ptr<Column>> columns;
    auto fftw = std::make_unique<FftwColumn>(order, inverse, buffers.copy(0));
    if (!fftw->valid()) {
        state.SkipWithError("FFTW made no plan");
        return;
    }
    columns.push_back(std::move(fftw));
    for (int level = 0; level < kCpuLevelCount; ++level) {
        if (!cpuSupportsLevel(level))
            continue;
        auto column = std::make_unique<LevelColumn>(level, order, inverse);
        if (column->valid())
            columns.push_back(std::move(column));
    }
    // Batches per column and round: enough for kLeastColumnSeconds of the
    // slowest column in a trial batch (each column gets the same count).
    double slowest = 0.0;
    for (auto& column : columns)
        slowest = std::max(slowest, timeBatches(*column, buffers, 1));
    const int batches = std::max(1, int(std::ceil(kLeastColumnSeconds / std::max(slowest, 1e-7))));
    const double callsPerColumn = double(batches) * double(buffers.callsPerBatch());

    Series series;
    for (auto& column : columns)
        series.names.push_back(column->name);
    series.perCall.resize(columns.size());
    size_t round = 0;
    for (auto _ : state) {
        // Rotate the starting column so that no column always follows the
        // same neighbour (caches, frequency steps).
        double total = 0.0;
        for (size_t i = 0; i < columns.size(); ++i) {
            const size_t c = (i + round) % columns.size();
            const double seconds = timeBatches(*columns[c], buffers, batches);
            series.perCall[c].push_back(seconds / callsPerColumn);
            total += seconds;
        }
        state.SetIterationTime(total);
        ++round;
    }
    forceCpuDispatchLevelForTest(0);
    for (size_t c = 0; c < columns.size(); ++c)
        state.counters[series.names[c] + "_ns"] = 1e9 * median(series.perCall[c]);
    g_series[inverse ? "realDftInverse" : "realDftForward"][order] = std::move(series);
}

void orders(benchmark::internal::Benchmark* b) {
    for (int order = kLowestOrder; order <= kHighestOrder; ++order)
        b->Arg(order);
    for (int order : kLargeOrders)
        b->Arg(order);
    b->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
}

/// The table: per order, FFTW's median time per call and, per level, the
/// median of the per-round ratios level / FFTW with the interquartile range
/// of those ratios; then the noise gauge |median(level0) / median(level1) - 1|.
void printTables() {
    for (const auto& [direction, byOrder] : g_series) {
        if (byOrder.empty())
            continue;
        const Series& first = byOrder.begin()->second;
        std::printf("\n%s: per-round ratio time / FFTW time, median [25%% .. 75%%] over %d rounds\n%5s %10s",
                    direction.c_str(), kRounds, "order", "fftw ns");
        for (size_t c = 1; c < first.names.size(); ++c)
            std::printf(" %20s", first.names[c].c_str());
        std::printf(" %7s\n", "noise");
        double worstNoise = 0.0;
        std::map<std::string, double> worstRatio; // per level over kSummaryOrders
        for (const auto& [order, series] : byOrder) {
            std::printf("%5d %10.1f", order, 1e9 * median(series.perCall[0]));
            int l0 = -1, l1 = -1;
            for (size_t c = 1; c < series.names.size(); ++c) {
                std::vector<double> ratios;
                for (size_t r = 0; r < series.perCall[c].size(); ++r)
                    ratios.push_back(series.perCall[c][r] / series.perCall[0][r]);
                std::printf("   %5.2f [%5.2f ..%5.2f]", median(ratios), quantile(ratios, 0.25), quantile(ratios, 0.75));
                if (order >= kSummaryOrders[0] && order <= kSummaryOrders[1])
                    worstRatio[series.names[c]] = std::max(worstRatio[series.names[c]], median(ratios));
                if (series.names[c] == "level0")
                    l0 = int(c);
                if (series.names[c] == "level1")
                    l1 = int(c);
            }
            if (l0 > 0 && l1 > 0) {
                const double noise = std::fabs(median(series.perCall[l0]) / median(series.perCall[l1]) - 1.0);
                worstNoise = std::max(worstNoise, noise);
                std::printf(" %6.1f%%", 100.0 * noise);
            }
            std::printf("\n");
        }
        std::printf("noise gauge (levels 0 and 1 run the same code): at most %.1f%%\n", 100.0 * worstNoise);
        if (!worstRatio.empty()) {
            std::printf("highest median ratio over orders %d to %d:", kSummaryOrders[0], kSummaryOrders[1]);
            for (const auto& [name, ratio] : worstRatio)
                std::printf(" %s %.2f", name.c_str(), ratio);
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    // --fftw_wisdom=FILE is ours; the rest goes to Google Benchmark.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* prefix = "--fftw_wisdom=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
            g_wisdomFile = argv[i] + std::strlen(prefix);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (!g_wisdomFile.empty())
        fftw_import_wisdom_from_filename(g_wisdomFile.c_str());

    uint64_t mask = 0;
    getCpuFeatures(&mask, nullptr);
    std::printf("processor feature mask 0x%llx, levels run:", static_cast<unsigned long long>(mask));
    for (int level = 0; level < kCpuLevelCount; ++level)
        if (cpuSupportsLevel(level))
            std::printf(" %d", level);
    std::printf("\n");

    for (bool inverse : {false, true}) {
        const std::string op = inverse ? "realDftInverse" : "realDftForward";
        benchmark::RegisterBenchmark((op + "/rounds").c_str(), benchRounds, inverse)->Apply(orders);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printTables();
    benchmark::Shutdown();
    return 0;
}
