// One frame of meter records (8 channels × 32 bands) into a level-meter
// listener owned by a level meter base, beside a plain loop that makes the
// same sums over flat arrays, in the same run. Each record updates the
// listener's maps, its channel and band values and the base's sums and
// texts; the reference recomputes, per record, the channel's band sum, the
// band's channel sum and the signed-square sums over the channels. Items per
// second count records.
//
// The tree is made by hand: a root with a notify server, "ui" with a group
// selector, a palette stand-in and a root view, and under the root view the
// base ("sum", "%0.1f") with one listener; no exchange (records are handed
// to the listener as the exchange would).
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Objects/CObject.h"
#include "UI/View/CDynamicPalette.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/View/CView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace brm;

constexpr int kChannels = 8;
constexpr int kBands = 32;

// Failures of the set-up are printed before the program stops.
struct StderrSink : CDebugLogSink {
    void writeLine(const CString& line) override {
        CString narrow(line);
        narrow.makeNarrow();
        std::fprintf(stderr, "%s\n", narrow.chars());
    }
};

void check(const char* what, CError error) {
    if (error == nullptr)
        return;
    std::fprintf(stderr, "%s failed\n", what);
    static StderrSink sink;
    setDebugLogSink(&sink);
    logError(error);
    error.drop();
    std::abort();
}

CObjectClassRecord* recordOf(void (*registration)(CObjectClassRecord*)) {
    auto* record = new CObjectClassRecord();
    registration(record);
    return record;
}

CObject* make(CObject* parent, const char* tag, const char* name,
              const std::vector<std::pair<const char*, const char*>>& attributes, bool lifeCycle = true) {
    CObject* made = nullptr;
    check("addChild", parent->addChild(made, tag, name, false));
    CAttrList list;
    for (const auto& [key, value] : attributes)
        list.setText(key, value);
    check("attributes", made->setAttributes(list, false));
    if (lifeCycle) {
        check("init", made->init());
        check("createChildren", made->createChildren());
        check("initChilds", made->initChilds());
    }
    return made;
}

struct Tree {
    CObject* shared = nullptr;
    CObject* root = nullptr;
    CLevelMeterBase* base = nullptr;
    CLevelMeterListener* listener = nullptr;

    Tree() {
        check("creator",
              CObject::registerCreator("bench:object", &CObject::create, recordOf(&CObject::registerEvents)));
        check("creator", CObject::registerCreator("bench:groupsel", &CParamGroupSelector::create,
                                                  recordOf(&CParamGroupSelector::registerEvents)));
        check("creator", CObject::registerCreator("bench:palette", &createObjectOf<CDynamicPalette>,
                                                  recordOf(&CObject::registerEvents)));
        check("creator", CObject::registerCreator("bench:view", &CView::create, recordOf(&CView::registerEvents)));
        check("creator", CObject::registerCreator("bench:base", &CLevelMeterBase::create,
                                                  recordOf(&CLevelMeterBase::registerEvents)));
        check("creator", CObject::registerCreator("bench:listener", &CLevelMeterListener::create,
                                                  recordOf(&CLevelMeterListener::registerEvents)));
        // An editor tree, not the shared one: a shared root is installed.
        shared = new CObject();
        shared->setUpRoot();
        CObject::setSharedRoot(shared);
        root = new CObject();
        root->setUpRoot();
        root->setNotifyServer(new CNotifyServer());
        CObject* ui = make(root, "bench:object", "ui", {});
        make(ui, "bench:groupsel", "groupsel", {});
        make(ui, "bench:palette", "palette", {});
        CObject* view = make(ui, "bench:view", "root", {{"is-root-view", "true"}, {"width", "100"}, {"height", "100"}});
        CObject* b = make(view, "bench:base", "meter",
                          {{"combo-mode", "sum"}, {"group-selector", "ui.groupsel"}, {"out-format", "%0.1f"}}, false);
        check("init", b->init());
        check("createChildren", b->createChildren());
        make(b, "bench:listener", "listener",
             {{"viz-name", "m"}, {"group-selector", "ui.groupsel"}, {"init-band-count", "32"}});
        check("initChilds", b->initChilds());
        base = static_cast<CLevelMeterBase*>(b);
        listener = base->listeners[0];
    }
    ~Tree() {
        CObject::releaseTree(root);
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(shared);
    }
};

double levelOf(int c, int b) { return 0.01 + 0.9 * double((c * 7 + b * 13) % 97) / 97.0; }

void BM_ListenerFrame(benchmark::State& state) {
    static Tree tree;
    const CString name("m");
    CAudioVizDataMeter record;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            for (int b = 0; b < kBands; ++b) {
                record.channel = uint32_t(c);
                record.element = uint32_t(b);
                record.value1 = levelOf(c, b);
                record.value2 = 2.0 * record.value1;
                tree.listener->onVizRecord(name, record);
            }
        benchmark::DoNotOptimize(tree.base->sumValue());
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBands);
}
BENCHMARK(BM_ListenerFrame);

// The reference: flat arrays, the same sums per record.
void BM_FlatArraysFrame(benchmark::State& state) {
    std::vector<double> values(kChannels * kBands, 0.0);
    std::vector<double> peaks(kChannels * kBands, 0.0);
    std::vector<double> bandValues(kBands, 0.0);
    std::vector<char> seen(kChannels * kBands, 0);
    double sumValue = 0.0;
    double sumPeak = 0.0;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            for (int b = 0; b < kBands; ++b) {
                values[c * kBands + b] = levelOf(c, b);
                peaks[c * kBands + b] = 2.0 * levelOf(c, b);
                seen[c * kBands + b] = 1;
                double band = 0.0;
                for (int k = 0; k < kChannels; ++k)
                    if (seen[k * kBands + b])
                        band += values[k * kBands + b];
                bandValues[b] = band;
                double p = 0.0;
                double v = 0.0;
                int live = 0;
                for (int k = 0; k < kChannels; ++k)
                    live += seen[k * kBands] != 0;
                for (int k = 0; k < kChannels && live > 0; ++k) {
                    double cp = 0.0;
                    double cv = 0.0;
                    for (int j = 0; j < kBands; ++j) {
                        cp += peaks[k * kBands + j];
                        cv += values[k * kBands + j];
                    }
                    p += cp * std::fabs(cp) / live;
                    v += cv * std::fabs(cv) / live;
                }
                sumPeak = 20.0 * std::log10(std::sqrt(std::fabs(p)) + 1e-20);
                sumValue = 20.0 * std::log10(std::sqrt(std::fabs(v)) + 1e-20);
            }
        benchmark::DoNotOptimize(sumValue);
        benchmark::DoNotOptimize(sumPeak);
        benchmark::DoNotOptimize(bandValues.data());
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBands);
}
BENCHMARK(BM_FlatArraysFrame);

} // namespace

BENCHMARK_MAIN();
