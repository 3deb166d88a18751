#pragma once
// A terminal filter module run on its own in a benchmark: one channel fed by
// the graph tests' feeder, a sink that drops what it receives, and parameter
// bindings that the benchmark sets and changes as the collector would.
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/GraphTestProcesses.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace brm::bench {

/// Stores one float value in a binding (formatting it on first use).
inline void store(CAudioProcessParamBinding& b, double v) {
    if (!b.storage.formatValid())
        b.storage.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
    CAudioParamUpdate u;
    u.group = 0;
    u.elementOffset = 0;
    u.elementCount = 1;
    u.format = b.storage.format();
    u.values = &v;
    b.storage.applyUpdate(u);
}

// A filter process on one channel at `rate` with a sink, bound to `values`
// (a NaN leaves its binding unset), processed in blocks of `frames`.
template <class P>
struct Rig {
    Rig(CAudioProcessDefBase* def, const std::vector<double>& values, double rate, int32_t frames)
        : frames(frames), sink(&context), bindings(values.size()) {
        proc.setKernel(&context);
        proc.setDefinition(def);
        for (size_t i = 0; i < values.size(); ++i) {
            if (!std::isnan(values[i]))
                store(bindings[i], values[i]);
            proc.addBinding(uint32_t(i), false, &bindings[i]);
        }
        sink.keep = false;
        proc.addLink(&sink, 0, 0);
        in = std::make_unique<test::Feeder>(proc);
        in->setLayout(rate, {{0, 0, 0}});
    }
    ~Rig() {
        in.reset();
        proc.unlinkAll();
    }
    void block(const std::vector<double>& x) {
        in->push(0, x.data(), frames);
        proc.processBlock();
        sink.processBlock();
    }
    void change(int32_t i, double v) {
        store(bindings[size_t(i)], v);
        proc.paramSlots[i].changeMask = 1;
        proc.markParamsChanged();
    }
    int32_t frames;
    CZEPTAContext context;
    P proc;
    test::RecorderProcess sink;
    std::deque<CAudioProcessParamBinding> bindings;
    std::unique_ptr<test::Feeder> in;
};

} // namespace brm::bench
