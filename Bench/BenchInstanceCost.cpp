// What one more instance of a plug-in costs a host that already holds one:
// Morvelance.so beside the multiband compressor of Debian's lsp-plugins-vst
// (stereo), both loaded with dlopen through the test host.
//
//   - InstanceCost/create-destroy/…: the host's sequence for one further
//     instance (VSTPluginMain, effOpen, 48 kHz, 512-frame blocks, resume)
//     and its end (suspend, effClose), while the first instance stays open;
//   - InstanceCost/create-destroy-interleaved: the same for every library in
//     turn within each iteration (ours, the peer and a baseline build), so
//     that the ratios see the same load; counters ours_ms, peer_ms,
//     baseline_ms are the mean times, ours_over_peer their ratio;
//   - InstanceCost/create-destroy-fresh-process/…: the same cycle, 300 of
//     them after 20 untimed, each run in a fresh process (this program run
//     again, three runs per row). The rows above share one long-lived
//     process whose C heap earlier rows have shaped; a host's heap is not
//     shaped for us, and there a library that hands megabytes back to the C
//     heap at every close pays fresh pages at the next open;
//   - InstanceCost/resident/…: resident memory per further instance: the
//     first instance opened and processing, then 8 more opened, resumed and
//     given 16 blocks of noise each; the counter kb_per_instance is the
//     growth of the process's resident set (/proc/self/statm) over the 8,
//     divided by 8. Each such row runs in a fresh process (this program
//     run again), so no other row's libraries or freed memory count.
//
// After the rows a table gives ours beside the peer's with the ratios.
//
// The peer library: $BRM_BENCH_PEER_VST, else
// /usr/lib/vst/lsp-plugins/mb-compressor-stereo.so (package lsp-plugins-vst).
// $BRM_BENCH_BASELINE_VST, when set, names another build of Morvelance.so
// (an earlier commit's) measured in the same run: before and after a change
// under the same load.
#include "PluginBench.h"
#include "VstHost/VstHost.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace brm::vsthost;
namespace vst = brm::platform::vst;

namespace {

constexpr int32_t kFrames = 512;
constexpr float kRate = 48000.0f;
constexpr int32_t kFurther = 8;

std::string baselinePath() {
    const char* path = std::getenv("BRM_BENCH_BASELINE_VST");
    return path && *path ? path : "";
}

std::string peerPath() { return brm::bench::peerPluginPath(); }

/// The plug-in's user and common data in a fresh temporary folder, so that
/// no user's presets or settings change what an instance loads.
void privateDataFolders() {
    static bool done = [] {
        char pattern[] = "/tmp/brm-bench-instance-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return false;
        const std::filesystem::path root(pattern);
        std::filesystem::create_directories(root / "user");
        std::filesystem::create_directories(root / "common");
        ::setenv("BRM_USER_DATA_DIR", (root / "user").c_str(), 1);
        ::setenv("BRM_COMMON_DATA_DIR", (root / "common").c_str(), 1);
        return true;
    }();
    (void)done;
}

/// The host's sequence up to a running instance; null when refused.
std::unique_ptr<VstInstance> openInstance(const VstLibrary& library) {
    std::unique_ptr<VstInstance> instance = VstInstance::create(library);
    if (!instance)
        return nullptr;
    instance->dispatch(vst::effOpen);
    instance->setSampleRate(kRate);
    instance->setBlockSize(kFrames);
    instance->resume();
    return instance;
}

void closeInstance(std::unique_ptr<VstInstance>& instance) {
    instance->suspend();
    instance->close();
    instance.reset();
}

void processNoise(VstInstance& instance, int32_t blocks) {
    PlanarBuffers<float> in(instance.effect()->numInputs, kFrames), out(instance.effect()->numOutputs, kFrames);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (auto& channel : in.data)
        for (float& s : channel)
            s = noise(random);
    for (int32_t b = 0; b < blocks; ++b)
        instance.process(in.get(), out.get(), kFrames);
}

/// Resident pages of this process, in kB.
double residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

struct Row {
    double kbPerInstance = 0.0;
    double kbFirst = 0.0;
    double freshMs = 0.0; ///< a create-destroy cycle in a fresh process
};
std::map<std::string, Row>& rows() {
    static std::map<std::string, Row> map;
    return map;
}

void createDestroy(benchmark::State& state, const std::string& path) {
    if (path.empty()) {
        state.SkipWithError("BRM_BENCH_BASELINE_VST names no baseline build");
        return;
    }
    privateDataFolders();
    VstLibrary library;
    if (!library.open(path)) {
        state.SkipWithError(("cannot load " + path + ": " + library.error()).c_str());
        return;
    }
    std::unique_ptr<VstInstance> first = openInstance(library);
    if (!first) {
        state.SkipWithError("the plug-in refused the instance");
        return;
    }
    processNoise(*first, 4);
    for (auto _ : state) {
        std::unique_ptr<VstInstance> further = openInstance(library);
        if (!further) {
            state.SkipWithError("the plug-in refused a further instance");
            break;
        }
        closeInstance(further);
    }
    closeInstance(first);
}

/// One library with its first instance open, for the interleaved row.
struct Held {
    std::string path;
    VstLibrary library;
    std::unique_ptr<VstInstance> first;
    double seconds = 0.0;
};

void createDestroyInterleaved(benchmark::State& state) {
    privateDataFolders();
    std::vector<std::unique_ptr<Held>> held;
    for (const std::string& path : {std::string(BRM_PLUGIN_PATH), peerPath(), baselinePath()}) {
        if (path.empty())
            continue;
        auto h = std::make_unique<Held>();
        h->path = path;
        if (!h->library.open(path) || !(h->first = openInstance(h->library))) {
            state.SkipWithError(("cannot load or open " + path).c_str());
            return;
        }
        processNoise(*h->first, 4);
        held.push_back(std::move(h));
    }
    for (auto _ : state) {
        for (auto& h : held) {
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<VstInstance> further = openInstance(h->library);
            if (!further) {
                state.SkipWithError("a further instance was refused");
                return;
            }
            closeInstance(further);
            h->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    const double n = double(state.iterations());
    const double ours = 1e3 * held[0]->seconds / n;
    const double peer = 1e3 * held[1]->seconds / n;
    state.counters["ours_ms"] = ours;
    state.counters["peer_ms"] = peer;
    state.counters["ours_over_peer"] = ours / peer;
    if (held.size() > 2) {
        state.counters["baseline_ms"] = 1e3 * held[2]->seconds / n;
        state.counters["ours_over_baseline"] = 1e3 * held[0]->seconds / n / state.counters["baseline_ms"];
    }
    for (auto& h : held)
        closeInstance(h->first);
}

/// The first instance, then kFurther more; writes {first kB, kB per further
/// instance} to `fd`. The instances stay open.
void residentMeasure(int fd, const std::string& path) {
    double out[2] = {-1.0, -1.0};
    privateDataFolders();
    VstLibrary library;
    const double before = residentKb();
    if (library.open(path)) {
        if (std::unique_ptr<VstInstance> first = openInstance(library)) {
            processNoise(*first, 16);
            const double afterFirst = residentKb();
            std::vector<std::unique_ptr<VstInstance>> further;
            for (int32_t i = 0; i < kFurther; ++i) {
                further.push_back(openInstance(library));
                if (!further.back())
                    break;
                processNoise(*further.back(), 16);
            }
            if (further.size() == size_t(kFurther) && further.back()) {
                out[0] = afterFirst - before;
                out[1] = (residentKb() - afterFirst) / double(kFurther);
            }
        }
    }
    (void)!::write(fd, out, sizeof out);
}

constexpr int32_t kFreshCycles = 300;

/// The first instance, 20 further instances opened and closed, then
/// kFreshCycles more timed; writes {mean ms per cycle, 0} to `fd`.
void cyclesMeasure(int fd, const std::string& path) {
    double out[2] = {-1.0, 0.0};
    privateDataFolders();
    VstLibrary library;
    if (library.open(path)) {
        if (std::unique_ptr<VstInstance> first = openInstance(library)) {
            processNoise(*first, 4);
            bool refused = false;
            std::chrono::steady_clock::time_point start;
            for (int32_t i = 0; i < 20 + kFreshCycles && !refused; ++i) {
                if (i == 20)
                    start = std::chrono::steady_clock::now();
                std::unique_ptr<VstInstance> further = openInstance(library);
                refused = !further;
                if (further)
                    closeInstance(further);
            }
            if (!refused)
                out[0] = 1e3 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         double(kFreshCycles);
            closeInstance(first);
        }
    }
    (void)!::write(fd, out, sizeof out);
}

constexpr const char* kResidentChildFlag = "--brm-resident-child";
constexpr const char* kCyclesChildFlag = "--brm-cycles-child";

/// A measurement in a fresh process: this program run again (fork, then
/// exec) with `flag`, so that nothing an earlier row loaded, made or freed
/// in this process (the libraries, their pools' free blocks, the C heap's
/// layout) counts or is reused.
[[noreturn]] void measureInChild(const char* flag, int fd, const std::string& path) {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::string fdText = std::to_string(fd);
        ::execl(self, self, flag, fdText.c_str(), path.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(1);
}

/// Runs `measure` (resident or cycles) in a fresh process, or in this one
/// when BRM_BENCH_NO_FORK is set (for heap profilers, which follow no fork:
/// run one row at a time then); false when it gave nothing.
bool measureFresh(const char* flag, void (*measure)(int, const std::string&), const std::string& path,
                  double (&got)[2]) {
    got[0] = got[1] = -1.0;
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    if (std::getenv("BRM_BENCH_NO_FORK")) {
        measure(fds[1], path);
        ::close(fds[1]);
        if (::read(fds[0], got, sizeof got) != ssize_t(sizeof got))
            got[0] = got[1] = -1.0;
        ::close(fds[0]);
        return got[0] >= 0.0;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        measureInChild(flag, fds[1], path);
    }
    ::close(fds[1]);
    if (pid <= 0 || ::read(fds[0], got, sizeof got) != ssize_t(sizeof got))
        got[0] = got[1] = -1.0;
    ::close(fds[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    return got[0] >= 0.0;
}

void resident(benchmark::State& state, const std::string& name, const std::string& path) {
    double got[2] = {-1.0, -1.0};
    if (path.empty()) {
        state.SkipWithError("BRM_BENCH_BASELINE_VST names no baseline build");
        return;
    }
    for (auto _ : state)
        measureFresh(kResidentChildFlag, &residentMeasure, path, got);
    if (got[1] < 0.0) {
        state.SkipWithError(("no instances of " + path).c_str());
        return;
    }
    state.counters["kb_first_instance"] = got[0];
    state.counters["kb_per_instance"] = got[1];
    rows()[name].kbFirst = got[0];
    rows()[name].kbPerInstance = got[1];
}

void createDestroyFresh(benchmark::State& state, const std::string& name, const std::string& path) {
    if (path.empty()) {
        state.SkipWithError("BRM_BENCH_BASELINE_VST names no baseline build");
        return;
    }
    double sum = 0.0;
    int32_t runs = 0;
    for (auto _ : state) {
        double got[2];
        if (!measureFresh(kCyclesChildFlag, &cyclesMeasure, path, got)) {
            state.SkipWithError(("no instances of " + path).c_str());
            return;
        }
        state.SetIterationTime(got[0] * 1e-3);
        sum += got[0];
        ++runs;
    }
    if (runs > 0)
        rows()[name].freshMs = sum / double(runs);
}

/// Keeps each create-destroy row's mean time for the table.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const double ms = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond   ? 1.0
                                                           : run.time_unit == benchmark::kMicrosecond ? 1e-3
                                                                                                      : 1e-6);
            if (name.find("create-destroy/MorvelanceBaseline") != std::string::npos)
                times["baseline"].push_back(ms);
            else if (name.find("create-destroy/Morvelance") != std::string::npos)
                times["ours"].push_back(ms);
            else if (name.find("create-destroy/Peer") != std::string::npos)
                times["peer"].push_back(ms);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times;
};

} // namespace

BENCHMARK_CAPTURE(createDestroy, ours, std::string(BRM_PLUGIN_PATH))
    ->Name("InstanceCost/create-destroy/Morvelance")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(createDestroy, baseline, baselinePath())
    ->Name("InstanceCost/create-destroy/MorvelanceBaseline")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(createDestroy, peer, peerPath())
    ->Name("InstanceCost/create-destroy/PeerMultibandCompressor")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(createDestroyInterleaved)
    ->Name("InstanceCost/create-destroy-interleaved")
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resident, ours, std::string("ours"), std::string(BRM_PLUGIN_PATH))
    ->Name("InstanceCost/resident/Morvelance")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resident, baseline, std::string("baseline"), baselinePath())
    ->Name("InstanceCost/resident/MorvelanceBaseline")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resident, peer, std::string("peer"), peerPath())
    ->Name("InstanceCost/resident/PeerMultibandCompressor")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(createDestroyFresh, ours, std::string("ours"), std::string(BRM_PLUGIN_PATH))
    ->Name("InstanceCost/create-destroy-fresh-process/Morvelance")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(createDestroyFresh, baseline, std::string("baseline"), baselinePath())
    ->Name("InstanceCost/create-destroy-fresh-process/MorvelanceBaseline")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(createDestroyFresh, peer, std::string("peer"), peerPath())
    ->Name("InstanceCost/create-destroy-fresh-process/PeerMultibandCompressor")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kResidentChildFlag) == 0) {
        residentMeasure(std::atoi(argv[2]), argv[3]);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], kCyclesChildFlag) == 0) {
        cyclesMeasure(std::atoi(argv[2]), argv[3]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    auto mean = [](const std::vector<double>& v) {
        double s = 0.0;
        for (double x : v)
            s += x;
        return v.empty() ? 0.0 : s / double(v.size());
    };
    auto& map = rows();
    std::printf("\nOne further instance       ours       peer    ratio\n");
    const double a = mean(reporter.times["ours"]), b = mean(reporter.times["peer"]);
    if (a > 0.0 && b > 0.0)
        std::printf("%-20s %10.2f %10.2f %8.2f\n", "create-destroy ms", a, b, a / b);
    if (map.count("ours") && map.count("peer") && map["peer"].freshMs > 0.0)
        std::printf("%-20s %10.2f %10.2f %8.2f   (each in a fresh process)\n", "create-destroy ms", map["ours"].freshMs,
                    map["peer"].freshMs, map["ours"].freshMs / map["peer"].freshMs);
    if (map.count("ours") && map.count("peer") && map["peer"].kbPerInstance > 0.0)
        std::printf("%-20s %10.0f %10.0f %8.2f\n", "resident kB", map["ours"].kbPerInstance, map["peer"].kbPerInstance,
                    map["ours"].kbPerInstance / map["peer"].kbPerInstance);
    const double c = mean(reporter.times["baseline"]);
    if (a > 0.0 && c > 0.0)
        std::printf("%-20s %10.2f %10.2f %8.2f   (ours, baseline build, ratio)\n", "create-destroy ms", a, c, a / c);
    if (map.count("ours") && map.count("baseline") && map["baseline"].freshMs > 0.0)
        std::printf("%-20s %10.2f %10.2f %8.2f   (ours, baseline build, ratio; fresh processes)\n", "create-destroy ms",
                    map["ours"].freshMs, map["baseline"].freshMs, map["ours"].freshMs / map["baseline"].freshMs);
    if (map.count("ours") && map.count("baseline") && map["baseline"].kbPerInstance > 0.0)
        std::printf("%-20s %10.0f %10.0f %8.2f   (ours, baseline build, ratio)\n", "resident kB",
                    map["ours"].kbPerInstance, map["baseline"].kbPerInstance,
                    map["ours"].kbPerInstance / map["baseline"].kbPerInstance);
    return 0;
}
