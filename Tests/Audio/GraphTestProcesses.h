#pragma once
// Small processes and drivers for tests and benchmarks of the process graph:
//  - Feeder: an outside writer on a process's port (what the plug-in wrapper
//    does with the host's input): it sets up a channel layout and queues
//    blocks of samples;
//  - GainProcess / PassThroughProcess: modules that follow the per-block
//    step contract (a gain through ZEPTA_mulc, a pass-through by reference);
//  - RecorderProcess: a module without outputs that keeps what reaches its
//    ports, per port and channel slot;
//  - ContainerProcess: a container that commits (handing its input on to its
//    forwards) and then runs its children;
//  - freeDescriptorCount: the length of the context's free list;
//  - noise: a seeded block of uniform samples in [-1, 1).
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace brm::test {

/// n uniform samples in [-1, 1), the same for the same seed.
inline std::vector<double> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = value(rng);
    return v;
}

/// Descriptors on the context's free list.
inline int32_t freeDescriptorCount(const CZEPTAContext& context) {
    int32_t n = 0;
    for (uint32_t i = context.freeHead(); i != CZEPTAContext::kFreeListEnd; i = context.descriptor(i).refCount)
        ++n;
    return n;
}

/// An outside writer on one port of a process.
class Feeder {
public:
    struct Channel {
        uint32_t channel;
        uint32_t group;
        uint32_t latency;
    };

    Feeder(CAudioProcessBase& process, uint32_t port = 0, uint32_t fromPort = 0, double writerTime = 0.0)
        : m_kernel(process.kernel()), m_view(process.openInputSource(port, fromPort, writerTime)) {}

    CAudioProcessSourceView* view() const { return m_view; }

    /// Starts a block record of the given rate and channel layout.
    void setLayout(double rate, const std::vector<Channel>& channels) {
        CAudioProcessBlockRecord* block = CAudioProcessBase::renewForwardBlock(m_view, rate);
        for (const Channel& c : channels)
            block->addRing(c.channel, c.group, c.latency);
    }

    /// Queues a buffer holding the samples on a channel; returns its reference.
    CZEPTABufferRef push(uint32_t channel, const double* samples, int32_t frames) {
        const CZEPTABufferRef ref = m_kernel->acquireBuffer(frames * 8);
        std::memcpy(m_kernel->samples(ref), samples, size_t(frames) * 8);
        m_view->newestBlock->slot(channel)->push(ref, frames);
        return ref;
    }
    CZEPTABufferRef push(uint32_t channel, const std::vector<double>& samples) {
        return push(channel, samples.data(), static_cast<int32_t>(samples.size()));
    }

private:
    CZEPTAContext* m_kernel;
    CAudioProcessSourceView* m_view;
};

/// A module following the per-block step contract; `work` queues the
/// operations of one step and publishes its outputs.
class ModuleProcess : public CAudioProcessBase {
public:
    explicit ModuleProcess(CZEPTAContext* context) { setKernel(context); }

    /// Steps run so far.
    int32_t steps = 0;
    /// Output channels are announced on this output port (stamp 16 × port
    /// + slot).
    uint32_t outputPort = 0;
    /// Latency the module adds to what reaches it.
    uint32_t addedLatency = 0;
    /// Takes scheduleStep/commitStep even when the fast path is open.
    bool generalPath = false;

    void preparePorts() override {
        if (!structureChanged || mainInput() == nullptr)
            return;
        setOutputRate(sampleRate);
        prepareOutputBlocks();
        for (int32_t k = 0; k < mainInput()->channelCount; ++k)
            announceOutputChannel(outputPort * 16 + mainInput()->channels[k].channel, mainInput()->channels[k].group,
                                  inputLatency() + addedLatency);
    }

    void processBlock() override {
        if (!schedule())
            return;
        for (;;) {
            work();
            ++steps;
            advanceTime();
            if (commit() || !schedule())
                return;
        }
    }

protected:
    bool schedule() { return generalPath ? scheduleStep() : scheduleBlock(); }
    bool commit() { return generalPath ? commitStep() : commitBlock(); }
    virtual void work() = 0;
};

/// out = in × gain on every channel of port 0.
class GainProcess : public ModuleProcess {
public:
    GainProcess(CZEPTAContext* context, double g) : ModuleProcess(context), gain(g) {}
    double gain;

protected:
    void work() override {
        for (int32_t k = 0; k < mainInput()->channelCount; ++k) {
            const CZEPTABufferRef out = kernel()->acquireBuffer(stepLength() * 8);
            kernel()->submitOp(ZEPTA_mulc, static_cast<uint32_t>(stepLength()), gain,
                               {out, mainInput()->buffers[k]->buffer});
            publishOutput(channels()[k].channel, out, stepLength());
        }
    }
};

/// Publishes every channel of port 0 unchanged, by reference.
class PassThroughProcess : public ModuleProcess {
public:
    using ModuleProcess::ModuleProcess;

protected:
    void work() override {
        for (int32_t k = 0; k < mainInput()->channelCount; ++k) {
            const CZEPTABufferRef in = mainInput()->buffers[k]->buffer;
            kernel()->addRef(in);
            publishOutput(channels()[k].channel, in, stepLength());
        }
    }
};

/// Keeps the samples that reach it: record[{port, channel slot}].
class RecorderProcess : public ModuleProcess {
public:
    using ModuleProcess::ModuleProcess;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<double>> record;
    /// When false, the step reads nothing (for allocation checks).
    bool keep = true;

protected:
    void work() override {
        if (!keep)
            return;
        for (CAudioProcessPort* port : ports()) {
            for (int32_t k = 0; k < port->channelCount; ++k) {
                const double* s = kernel()->samples(port->buffers[k]->buffer);
                std::vector<double>& v = record[{port->number, port->channels[k].channel}];
                v.insert(v.end(), s, s + stepLength());
            }
        }
    }
};

/// A container: commits first (its forwards receive the step), then runs
/// its children in order.
class ContainerProcess : public CAudioProcessBase {
public:
    explicit ContainerProcess(CZEPTAContext* context) : CAudioProcessBase(false) { setKernel(context); }
    std::vector<CAudioProcessBase*> children;
    /// Takes scheduleStep/commitStep even when the fast path is open.
    bool generalPath = false;

    void processBlock() override {
        if (!schedule())
            return;
        for (;;) {
            advanceTime();
            const bool drained = generalPath ? commitStep() : commitBlock();
            for (CAudioProcessBase* child : children)
                child->processBlock();
            if (drained || !schedule())
                return;
        }
    }

private:
    bool schedule() { return generalPath ? scheduleStep() : scheduleBlock(); }
};

} // namespace brm::test
