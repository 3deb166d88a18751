// One 512-frame block of 8 channels through a container built from its
// definition (CAudioProcessDef with "is-auto-links": 16 gain children in a
// chain, instantiated and wired by the container's first rebuild) beside a
// plain loop that calls the same gain kernel (ZEPTA_mulc) 16 times per
// channel on arrays: the outside reference for what the container's
// queues, scheduling and run order cost on top of the kernels. Only steady
// blocks are timed (the rebuild happens in the warm-up).
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Audio/Kernels/CZEPTAOp.h"
#include "Audio/GraphTestProcesses.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace brm;

namespace {

constexpr int32_t kChannels = 8;
constexpr int32_t kFrames = 512;
constexpr int32_t kChildren = 16;
constexpr double kGain = 0.999;

// A child definition whose processes are the tests' gain process.
struct GainDef : CAudioProcessDefBase {
    CAudioProcessBase* createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext* context) override {
        return new test::GainProcess(context->kernel, kGain);
    }
};

// The definition tree: "main" with kChildren gain children.
CAudioProcessDef* mainDefinition() {
    static CAudioProcessDef* def = [] {
        CObject::registerBaseClassRecord();
        auto* record = new CObjectClassRecord();
        CObject::registerEvents(record);
        CObject::registerCreator("audio:process-def", &createObjectOf<CAudioProcessDef>, record).drop();
        CObject::registerCreator("bench:gain", &createObjectOf<GainDef>, record).drop();
        auto* root = new CObject();
        root->setUpRoot();
        CObject* made = nullptr;
        root->addChild(made, "audio:process-def", "main", false).drop();
        made->setAttr("is-auto-links", "true", false).drop();
        for (int32_t i = 0; i < kChildren; ++i) {
            CObject* child = nullptr;
            made->addChild(child, "bench:gain", ("g" + std::to_string(i)).c_str(), false).drop();
            child->setAttr("bypass-state-id", "-1", false).drop();
            child->init().drop();
        }
        made->init().drop();
        made->initChilds().drop();
        return static_cast<CAudioProcessDef*>(made);
    }();
    return def;
}

std::vector<std::vector<double>> input() {
    std::vector<std::vector<double>> x;
    for (int32_t k = 0; k < kChannels; ++k)
        x.push_back(test::noise(kFrames, uint32_t(k + 1)));
    return x;
}

void setPerBlock(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kChannels * kFrames);
}

void BM_Container(benchmark::State& state) {
    CZEPTAContext kernel;
    CAudioProcessContext context{nullptr, &kernel, nullptr};
    const CString name("plugin.modMain");
    CAudioProcessBase* slot = nullptr;
    if (CError error = mainDefinition()->instantiate(&slot, &name, &context, 0.0, 0, 0)) {
        error.drop();
        state.SkipWithError("instantiation failed");
        return;
    }
    std::unique_ptr<CAudioProcess> container(static_cast<CAudioProcess*>(slot));
    test::RecorderProcess sink(&kernel);
    sink.keep = false;
    container->addLink(&sink, 0, 0);
    test::Feeder in(*container);
    std::vector<test::Feeder::Channel> layout;
    for (int32_t k = 0; k < kChannels; ++k)
        layout.push_back({uint32_t(k), 0, 0});
    in.setLayout(44100.0, layout);
    const auto x = input();
    auto block = [&] {
        for (int32_t k = 0; k < kChannels; ++k)
            in.push(uint32_t(k), x[k].data(), kFrames);
        container->processBlock();
        sink.processBlock();
    };
    for (int32_t i = 0; i < 16; ++i) // warm-up: the rebuild, layouts, buffers
        block();
    for (auto _ : state)
        block();
    setPerBlock(state);
    if (container->processSeq.count() != kChildren || sink.steps != 16 + int32_t(state.iterations()))
        state.SkipWithError("the container did not run its chain once per block");
    container->unlinkAll();
    container.reset(); // before the sink and the feeder it was linked to
}

void BM_PlainKernelLoop(benchmark::State& state) {
    const auto x = input();
    std::vector<double> a(kFrames), b(kFrames);
    for (auto _ : state) {
        for (int32_t k = 0; k < kChannels; ++k) {
            const double* source = x[k].data();
            for (int32_t stage = 0; stage < kChildren; ++stage) {
                double* out = stage % 2 == 0 ? a.data() : b.data();
                CZEPTAOp op{};
                op.kernel = &ZEPTA_mulc;
                op.length = kFrames;
                op.scalar = kGain;
                op.data[0] = out;
                op.data[1] = const_cast<double*>(source);
                ZEPTA_mulc.function(&op);
                source = out;
            }
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
        }
    }
    setPerBlock(state);
}

} // namespace

BENCHMARK(BM_PlainKernelLoop);
BENCHMARK(BM_Container);

BENCHMARK_MAIN();
