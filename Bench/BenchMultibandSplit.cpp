// One 512-frame block of 4 channels in two groups through a 32-band
// multiband split (each band a gain process over a pass-through band filter,
// all bands summed by the process that reads the split) beside a plain loop
// that does the same per band on arrays: copy the input (the band filter),
// apply the gain (ZEPTA_mulc) and add the band into the output. The outside
// reference shows what the split's queues, forwards and summing cost on top
// of the kernels. Only steady blocks are timed; the rebuild of 32 bands into
// 64 (every new band module and filter instantiated and wired) is timed on
// its own beside them.
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Audio/Kernels/CZEPTAOp.h"
#include "Audio/GraphTestProcesses.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace brm;

namespace {

constexpr int32_t kChannels = 4;
constexpr int32_t kFrames = 512;
constexpr int32_t kBands = 32;
constexpr double kGain = 0.999;

// The band module: the tests' gain process.
struct BandDef : CAudioProcessDefBase {
    CAudioProcessBase* createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext* context) override {
        return new test::GainProcess(context->kernel, kGain);
    }
};

// The band filter: a pass-through.
struct FilterDef : CAudioProcessDefBase {
    CAudioProcessBase* createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext* context) override {
        return new test::PassThroughProcess(context->kernel);
    }
};

CAudioProcessDefBase* splitDefinition() {
    static CAudioProcessDefBase* def = [] {
        CObject::registerBaseClassRecord();
        auto* record = new CObjectClassRecord();
        CObject::registerEvents(record);
        CObject::registerCreator("bench:band", &createObjectOf<BandDef>, record).drop();
        CObject::registerCreator("bench:filter", &createObjectOf<FilterDef>, record).drop();
        CAudioProcessMB::provideFactory();
        auto* root = new CObject();
        root->setUpRoot();
        CObject* made = nullptr;
        root->addChild(made, "bench:band", "split", false).drop();
        made->setAttr("is-multiband", "true", false).drop();
        made->setAttr("is-group0", "true", false).drop();
        made->setAttr("multiband-count-param", "bandcount", false).drop();
        made->setAttr("multiband-freq-param", "freqs", false).drop();
        made->setAttr("multiband-lp", ".lp", false).drop();
        made->setAttr("bypass-state-id", "-1", false).drop();
        CObject* lp = nullptr;
        made->addChild(lp, "bench:filter", "lp", false).drop();
        lp->setAttr("is-prototype", "true", false).drop();
        lp->setAttr("bypass-state-id", "-1", false).drop();
        lp->init().drop();
        made->init().drop();
        made->initChilds().drop();
        return static_cast<CAudioProcessDefBase*>(made);
    }();
    return def;
}

// The split's parameter values, written straight into its storages (the
// benchmark runs without a parameter collector).
void setBands(CAudioProcessMB* mb, int32_t bands) {
    const CAudioParamFormat format{1, kParamFloat, false, false, 0};
    CAudioParamUpdate update;
    update.group = 0;
    update.elementOffset = 0;
    update.isReplacing = true;
    update.format = format;
    const double count = bands;
    mb->countStorage.storage.reset(format);
    mb->countStorage.storage.setGroupCount(1);
    update.elementCount = 1;
    update.values = &count;
    mb->countStorage.storage.applyUpdate(update);
    std::vector<double> freqs;
    for (int32_t i = 0; i < 63; ++i)
        freqs.push_back(100.0 * (i + 1));
    mb->freqStorage.storage.reset(format);
    mb->freqStorage.storage.setGroupCount(1);
    update.elementCount = int32_t(freqs.size());
    update.values = freqs.data();
    mb->freqStorage.storage.applyUpdate(update);
}

std::vector<std::vector<double>> input() {
    std::vector<std::vector<double>> x;
    for (int32_t k = 0; k < kChannels; ++k)
        x.push_back(test::noise(kFrames, uint32_t(k + 1)));
    return x;
}

struct Rig {
    CZEPTAContext kernel;
    CAudioProcessContext context{nullptr, &kernel, nullptr};
    CString name{"plugin.split"};
    CAudioProcessBase* slot = nullptr;
    CAudioProcessMB* mb = nullptr;
    test::RecorderProcess sink{&kernel};
    std::unique_ptr<test::Feeder> in;
    std::vector<std::vector<double>> x = input();

    bool make() {
        if (CError error = splitDefinition()->instantiate(&slot, &name, &context, 0.0, 0, 0)) {
            error.drop();
            return false;
        }
        mb = static_cast<CAudioProcessMB*>(slot);
        setBands(mb, kBands);
        sink.keep = false;
        mb->addLink(&sink, 0, 0);
        in = std::make_unique<test::Feeder>(*mb);
        // Two stereo groups.
        in->setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}});
        return true;
    }
    void block() {
        for (int32_t k = 0; k < kChannels; ++k)
            in->push(uint32_t(k), x[k].data(), kFrames);
        mb->processBlock();
        sink.processBlock();
    }
    ~Rig() {
        if (mb)
            mb->unlinkAll();
        {
            // The slot holds what instantiate left in it, made or not.
            std::unique_ptr<CAudioProcessBase> process(slot);
        }
        in.reset();
        sink.prepare();
    }
};

void BM_MultibandSplit32(benchmark::State& state) {
    Rig rig;
    if (!rig.make()) {
        state.SkipWithError("instantiation failed");
        return;
    }
    for (int32_t i = 0; i < 16; ++i) // warm-up: bands, layouts, buffers
        rig.block();
    for (auto _ : state)
        rig.block();
    state.SetItemsProcessed(int64_t(state.iterations()) * kChannels * kFrames);
    if (rig.mb->bands.count() != kBands)
        state.SkipWithError("the split did not make its bands");
}

void BM_PlainBandLoop32(benchmark::State& state) {
    const auto x = input();
    std::vector<double> band(kFrames), gained(kFrames), out(kFrames);
    CZEPTAOp op{};
    op.kernel = &ZEPTA_mulc;
    op.length = kFrames;
    op.scalar = kGain;
    op.data[0] = gained.data();
    op.data[1] = band.data();
    for (auto _ : state) {
        for (int32_t k = 0; k < kChannels; ++k) {
            std::memset(out.data(), 0, sizeof(double) * kFrames);
            for (int32_t b = 0; b < kBands; ++b) {
                std::memcpy(band.data(), x[k].data(), sizeof(double) * kFrames);
                ZEPTA_mulc.function(&op);
                for (int32_t t = 0; t < kFrames; ++t)
                    out[t] += gained[t];
            }
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChannels * kFrames);
}

// The structural update from 32 to 64 bands (32 band modules and 32 band
// filters instantiated and wired); the way back to 32 is not timed.
void BM_Rebuild32To64(benchmark::State& state) {
    Rig rig;
    if (!rig.make()) {
        state.SkipWithError("instantiation failed");
        return;
    }
    for (int32_t i = 0; i < 4; ++i)
        rig.block();
    for (auto _ : state) {
        setBands(rig.mb, 64);
        rig.mb->structureChanged = true;
        rig.mb->applyParamEvents();
        state.PauseTiming();
        if (rig.mb->bands.count() != 2 * kBands) {
            state.SkipWithError("the split did not grow to 64 bands");
            break;
        }
        setBands(rig.mb, 32);
        rig.mb->structureChanged = true;
        rig.mb->applyParamEvents();
        rig.block(); // the removed bands' queues drain
        state.ResumeTiming();
    }
    if (rig.mb->bands.count() != kBands)
        state.SkipWithError("the split did not return to 32 bands");
}

} // namespace

BENCHMARK(BM_PlainBandLoop32);
BENCHMARK(BM_MultibandSplit32);
BENCHMARK(BM_Rebuild32To64)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
