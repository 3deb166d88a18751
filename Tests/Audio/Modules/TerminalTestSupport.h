#pragma once
// Helpers of the terminal process tests: a rig that feeds a terminal process
// from an outside writer and records what reaches one or more recorders
// linked from its port 0; value storages set like the process side's; a
// probe module type that multiplies by slot 0, adds slot 1 frames of latency
// and moves its output by 4 channels while slot 2 is set; the raised-cosine
// reference of the crossfade.
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Audio/GraphTestProcesses.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"
#include "Audio/ParamValueTestSupport.h"

#include <cmath>
#include <memory>
#include <vector>

namespace brm::test {

/// A float storage of element size 1 holding `values` in group g.
inline void setStored(CAudioParamStorage& s, uint32_t g, std::vector<double> values) {
    if (!s.formatValid())
        s.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
    s.applyUpdate(floats(g, 0, std::move(values)).get());
}

/// out = in × slot 0 on every channel, latency + slot 1, channel + 4 while
/// slot 2 is 0.5 or more.
class ProbeModule : public CAudioModule {
public:
    void registerParams() override {
        registerSlot(0, factorSlot);
        registerSlot(1, latencySlot);
        registerSlot(2, moveSlot);
    }
    void configure() { ++configures; }
    void updateParams() {
        ++updates;
        lastFull = fullUpdate;
        factor = readParam(factorSlot, 1.0);
        const uint32_t extra = static_cast<uint32_t>(readParam(latencySlot, 0.0));
        const bool move = readParam(moveSlot, 0.0) >= 0.5;
        for (int32_t i = 0; i < channelCount; ++i) {
            channels[i].latency = latency + extra;
            if (move)
                channels[i].channel = static_cast<int32_t>(process->mainInput()->channels[i].channel) + 4;
        }
    }
    void buildOps() {
        for (int32_t i = 0; i < channelCount; ++i) {
            const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * 8);
            kernel->submitOp(ZEPTA_mulc, static_cast<uint32_t>(stepLength), factor, {out, inputBuffer(i)});
            channels[i].buffer = out;
        }
    }
    CModuleParamSlot factorSlot, latencySlot, moveSlot;
    double factor = 1.0;
    int32_t updates = 0;
    int32_t configures = 0;
    uint8_t lastFull = 0;
};

class ProbeProcess : public CAudioProcessTerminal<ProbeModule> {};

/// A terminal process fed by a Feeder, linked to `recorders` recorders.
template <class P>
struct Rig {
    explicit Rig(std::vector<Feeder::Channel> layout, double rate = 44100.0, int32_t recorders = 1) {
        proc.setKernel(&context);
        for (int32_t i = 0; i < recorders; ++i) {
            rec.push_back(std::make_unique<RecorderProcess>(&context));
            proc.addLink(rec.back().get(), 0, 0);
        }
        in = std::make_unique<Feeder>(proc);
        in->setLayout(rate, layout);
    }
    ~Rig() {
        in.reset();
        proc.unlinkAll();
    }

    /// Queues one block per channel and runs the process and the recorders.
    void run(const std::vector<std::pair<uint32_t, std::vector<double>>>& blocks) {
        for (const auto& [channel, samples] : blocks)
            in->push(channel, samples);
        proc.processBlock();
        for (auto& r : rec)
            r->processBlock();
    }
    /// What recorder r received on a channel slot of its port 0.
    std::vector<double>& out(uint32_t channel, size_t r = 0) { return rec[r]->record[{0u, channel}]; }

    CZEPTAContext context;
    P proc;
    std::vector<std::unique_ptr<RecorderProcess>> rec;
    std::unique_ptr<Feeder> in;
};

/// Sample k of the raised-cosine crossfade of length n from old to new.
inline double crossfadeReference(double oldValue, double newValue, int32_t k, int32_t n) {
    const long double c = 0.5L * std::cos(static_cast<long double>(k) * 3.14159265358979323846264338327950288L / n);
    return static_cast<double>((0.5L - c) * newValue + (0.5L + c) * oldValue);
}

} // namespace brm::test
