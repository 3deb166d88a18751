// The hand-over of parameter changes to the audio thread: 64 changes of one
// parameter (two groups of 8 elements) fanned out to 32 listening processes,
// through the collector (shared reference-counted records, pooled nodes, the
// batch swapped under the host environment's lock), beside the textbook
// form of the same fan-out (the outside reference): a mutex-guarded
// std::vector of std::shared_ptr changes, swapped out per block and pushed
// into each matching listener's std::vector.
//
// "Cycle" times the host side's 64 changes, the hand-over and the processes
// emptying their lists ("OnAudioThread": the changes made on the thread
// whose hand-overs run in real time, as host values applied on the audio
// thread); "HandOver" times the audio thread's part alone (the host side
// runs with the timer paused). Both report the time per block.
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

using namespace brm;

namespace {

constexpr int kChanges = 64;
constexpr int kListeners = 32;
constexpr int kElements = 8;

// The subscription of listener i: every third listens to all groups, every
// fifth to all elements.
int32_t listenerGroup(int i) { return i % 3 == 0 ? -1 : i % 2; }
int32_t listenerElement(int i) { return i % 5 == 0 ? -1 : i % kElements; }

// --- Through the collector --------------------------------------------------------------

struct Process {
    CParamChangeList events;
    CAudioParamStorage storage;
    bool dirty = false;

    void drain() {
        while (CParamChangeRecord* r = events.takeFirst())
            r->release();
        dirty = false;
    }
};

struct CollectorSetup {
    std::unique_ptr<CAudioEnv> env = std::make_unique<CAudioEnv>();
    std::unique_ptr<CAudioParamCollector> collector = std::make_unique<CAudioParamCollector>();
    CAudioParam* param = nullptr;
    std::vector<std::unique_ptr<Process>> processes;
    double time = 0.0;

    CollectorSetup() {
        collector->setEnv(env.get());
        env->setActive(true); // every change keeps its own record
        param = collector->acquireParam("plugin.band");
        std::array<double, kElements> zeros{};
        change(CAudioParamUpdate::kAllGroups, 0, zeros.data(), kElements, true);
        change(1, 0, zeros.data(), kElements, true);
        for (int i = 0; i < kListeners; ++i) {
            processes.push_back(std::make_unique<Process>());
            Process& p = *processes.back();
            collector->addListener(param, &p.events, &p.storage, &p.dirty, listenerGroup(i), listenerElement(i));
        }
        for (int i = 0; i < 4; ++i)
            block(); // warm pools and lists
    }
    ~CollectorSetup() {
        processes.clear();
        collector.reset();
        env.reset();
    }

    void change(uint32_t group, int32_t offset, const double* values, int32_t count, bool replacing) {
        CAudioParamUpdate u;
        u.group = group;
        u.elementOffset = offset;
        u.elementCount = count;
        u.isReplacing = replacing;
        u.format.elementSize = 1;
        u.values = values;
        param->update(u, nullptr, CAudioParamUpdateContext{});
    }
    void hostChanges() {
        for (int c = 0; c < kChanges; ++c) {
            const double value = c;
            change(uint32_t(c % 2), c % kElements, &value, 1, false);
        }
    }
    void handOver() {
        if (realtime) {
            CBackgroundWorker::RealtimeScope scope(true);
            collector->processPendingUpdates(time);
        } else {
            collector->processPendingUpdates(time);
        }
        time += 512.0 / 44100.0;
    }
    // Hand-overs in blocks processed in real time: the changes made on this
    // thread between them are the audio thread's (host values applied
    // there), which try the lock and take records from the pool's reserve.
    bool realtime = false;
    void drain() {
        for (auto& p : processes)
            p->drain();
    }
    void block() {
        hostChanges();
        handOver();
        drain();
    }
};

// Whole blocks: host changes, hand-over to the audio side, drain.
template <class Setup>
void cycle(benchmark::State& st) {
    Setup s;
    for (auto _ : st)
        s.block();
    st.SetItemsProcessed(int64_t(st.iterations()) * kChanges);
}

// The hand-over alone, the host changes and the drain outside the timing.
template <class Setup>
void handOver(benchmark::State& st) {
    Setup s;
    for (auto _ : st) {
        st.PauseTiming();
        s.drain();
        s.hostChanges();
        st.ResumeTiming();
        s.handOver();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kChanges);
}

void BM_CollectorCycle(benchmark::State& st) { cycle<CollectorSetup>(st); }
void BM_CollectorHandOver(benchmark::State& st) { handOver<CollectorSetup>(st); }

// The same blocks with the changes made on the audio thread.
struct AudioThreadSetup : CollectorSetup {
    AudioThreadSetup() {
        realtime = true;
        for (int i = 0; i < 4; ++i)
            block();
    }
};
void BM_CollectorCycleOnAudioThread(benchmark::State& st) { cycle<AudioThreadSetup>(st); }

// --- The reference: a mutex and std::vector ------------------------------------------------

struct RefChange {
    double time;
    int32_t group;
    int32_t offset;
    int32_t count;
    std::array<double, 16> values;
};

struct RefListener {
    int32_t group;
    int32_t element;
    std::vector<std::shared_ptr<const RefChange>> events;

    bool matches(const RefChange& c) const {
        if (group != -1 && group != c.group)
            return false;
        return element == -1 || (element >= c.offset && element < c.offset + c.count);
    }
};

struct ReferenceSetup {
    std::mutex lock;
    std::vector<std::shared_ptr<RefChange>> pending;
    std::vector<std::shared_ptr<RefChange>> taken;
    std::vector<std::shared_ptr<const RefChange>> queued; // the audio copy's queue
    std::array<std::array<double, kElements>, 2> audio{};
    std::vector<RefListener> listeners;
    double time = 0.0;

    ReferenceSetup() {
        for (int i = 0; i < kListeners; ++i) {
            listeners.push_back(RefListener{listenerGroup(i), listenerElement(i), {}});
            listeners.back().events.reserve(kChanges);
        }
        pending.reserve(kChanges);
        taken.reserve(kChanges);
        queued.reserve(kChanges);
        for (int i = 0; i < 4; ++i)
            block();
    }

    void hostChanges() {
        for (int c = 0; c < kChanges; ++c) {
            auto change = std::make_shared<RefChange>();
            change->time = 0.0;
            change->group = c % 2;
            change->offset = c % kElements;
            change->count = 1;
            change->values[0] = c;
            std::lock_guard<std::mutex> guard(lock);
            pending.push_back(std::move(change));
        }
    }
    void handOver() {
        {
            std::lock_guard<std::mutex> guard(lock);
            pending.swap(taken);
        }
        // The changes of the block before reach the audio copy.
        for (const auto& c : queued)
            audio[size_t(c->group)][size_t(c->offset)] = c->values[0];
        queued.clear();
        for (auto& c : taken) {
            c->time += time;
            queued.push_back(c);
            for (RefListener& l : listeners) {
                if (l.matches(*c))
                    l.events.push_back(c);
            }
        }
        taken.clear();
        time += 512.0 / 44100.0;
    }
    void drain() {
        for (RefListener& l : listeners)
            l.events.clear();
    }
    void block() {
        hostChanges();
        handOver();
        drain();
    }
};

void BM_ReferenceCycle(benchmark::State& st) { cycle<ReferenceSetup>(st); }
void BM_ReferenceHandOver(benchmark::State& st) { handOver<ReferenceSetup>(st); }

} // namespace

BENCHMARK(BM_ReferenceCycle);
BENCHMARK(BM_CollectorCycle);
BENCHMARK(BM_ReferenceHandOver);
BENCHMARK(BM_CollectorHandOver);
BENCHMARK(BM_CollectorCycleOnAudioThread);

BENCHMARK_MAIN();
