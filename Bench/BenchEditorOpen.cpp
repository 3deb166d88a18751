// The shipped editor of Morvelance.so through the dlopen host on the
// Offscreen window backend:
//
//   - EditorOpen/first-picture: effEditOpen in a host's window up to the
//     first complete picture (idle calls until no sector of the 770 × 690
//     window waits to be drawn); the close after it is not timed;
//   - EditorOpen/idle-unchanged: one effEditIdle of an open editor whose
//     picture is complete and where nothing changes;
//
// beside the render-step benchmark's reference in the same run: a plain
// loop that clears and copies the window's number of 128 × 128 sectors (42).
#include "Host/EditorInputRequest.h"
#include "Host/EditorPictureRequest.h"
#include "VstHost/VstHost.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace brm;
using namespace brm::vsthost;

constexpr int kSectors = 42; // 7 × 6 sectors of 128 pixels cover 770 × 690

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct Host {
    VstLibrary library;
    std::unique_ptr<VstInstance> instance;
    void* parent = nullptr;
};

/// The library, one instance and a host window, made once.
Host& host() {
    static Host* made = [] {
        ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
        char pattern[] = "/tmp/brm-bench-editor-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            fail("temporary folder");
        const std::filesystem::path root(pattern);
        std::filesystem::create_directories(root / "user");
        std::filesystem::create_directories(root / "common");
        ::setenv("BRM_USER_DATA_DIR", (root / "user").c_str(), 1);
        ::setenv("BRM_COMMON_DATA_DIR", (root / "common").c_str(), 1);
        auto* h = new Host;
        if (!h->library.open(BRM_PLUGIN_PATH))
            fail(h->library.error().c_str());
        h->instance = VstInstance::create(h->library);
        if (!h->instance)
            fail("no instance");
        h->instance->dispatch(vst::effOpen);
        EditorInputRequest request;
        request.kind = EditorInputKind::HostWindow;
        request.x = 100;
        request.y = 100;
        request.width = 1200;
        request.height = 900;
        if (h->instance->dispatch(vst::effVendorSpecific, kEditorInputRequest, kEditorInputRequestArg, &request,
                                  0.0f) != 1)
            fail("no host window");
        h->parent = reinterpret_cast<void*>(uintptr_t(request.window));
        return h;
    }();
    return *made;
}

/// Idles until the picture is complete; false after 100 idles.
bool idleUntilDrawn(VstInstance& instance) {
    for (int i = 0; i < 100; ++i) {
        instance.dispatch(vst::effEditIdle);
        EditorPictureRequest request;
        if (instance.dispatch(vst::effVendorSpecific, kEditorPictureRequest, kEditorPictureRequestArg, &request,
                              0.0f) != 1)
            return false;
        if (request.pending == 0)
            return true;
    }
    return false;
}

void firstPicture(benchmark::State& state) {
    Host& h = host();
    for (auto _ : state) {
        if (h.instance->dispatch(vst::effEditOpen, 0, 0, h.parent) != 1)
            fail("the editor did not open");
        if (!idleUntilDrawn(*h.instance))
            fail("the picture did not complete");
        state.PauseTiming();
        h.instance->dispatch(vst::effEditClose);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

void idleUnchanged(benchmark::State& state) {
    Host& h = host();
    if (h.instance->dispatch(vst::effEditOpen, 0, 0, h.parent) != 1)
        fail("the editor did not open");
    if (!idleUntilDrawn(*h.instance))
        fail("the picture did not complete");
    for (auto _ : state)
        h.instance->dispatch(vst::effEditIdle);
    h.instance->dispatch(vst::effEditClose);
    state.SetItemsProcessed(state.iterations());
}

/// The reference: clear and copy `count` 128 × 128 sectors.
void referenceSectors(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    const size_t bytes = 128 * 128 * 4;
    std::vector<uint8_t> sectors(count * bytes);
    std::vector<uint8_t> copies(count * bytes);
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            std::memset(&sectors[i * bytes], int(i), bytes);
            std::memcpy(&copies[i * bytes], &sectors[i * bytes], bytes);
        }
        benchmark::DoNotOptimize(copies.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(firstPicture)->Name("EditorOpen/first-picture")->Unit(benchmark::kMillisecond);
BENCHMARK(idleUnchanged)->Name("EditorOpen/idle-unchanged")->Unit(benchmark::kMicrosecond);
BENCHMARK(referenceSectors)->Name("Reference/clear-copy-sectors/42")->Arg(kSectors)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
