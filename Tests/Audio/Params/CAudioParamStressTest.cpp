// Three threads on one instance's parameters: a host thread changing and
// redefining parameters that feed chained filters, an editor thread changing
// others, writing and reading strings, marking linked parameters and
// submitting change lists, and an audio thread taking the batch every block,
// making direct changes and attaching and detaching filters as processes do
// while they are built. None may wait for another forever; a watchdog ends
// the run if one does.
#include "Audio/Params/CAudioParamCollector.h"

#include "../ParamValueTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace brm::c_audio_param_stress_test {
namespace {

using test::floats;
using test::Upd;

constexpr int kHostChanges = 3000;
constexpr int kEditorChanges = 3000;
constexpr int kAudioBlocks = 3000;
constexpr auto kDeadline = std::chrono::seconds(60);

// Counts deferred calls; any thread.
class CountingTarget : public CAudioParamDeferredTarget {
public:
    std::atomic<int> calls{0};
    void runDeferredCall(uint32_t, double) override { ++calls; }
};

// A bridge that defers one call per change it hears.
class DeferringBridge : public CBridge {
public:
    CountingTarget* target = nullptr;
    ~DeferringBridge() override { attach(nullptr, nullptr); }
    void notify(CBridgeRecord* record) override {
        auto* message = static_cast<CAudioParamBridgeRecord*>(record);
        if (message->scope)
            message->scope->defer(target, 1, message->update->elementCount);
    }
};

// What a process keeps for one subscription.
struct Listening {
    CParamChangeList events;
    CAudioParamStorage storage;
    bool dirty = false;
};

class CAudioParamStress : public test::CollectorTree {
protected:
    CAudioParam* make(const char* name, const char* defaults) {
        CAudioParamInfo info;
        floatInfo(info, name, defaults);
        return defined(name, info);
    }

    // Attaches a filter to its sources as a process does: the instance lock
    // first, then each source's registration.
    void attach(test::CopyFilter& filter, double time) {
        platform::CriticalSectionLock instance(collector->instanceLock());
        for (CAudioParam* source : filter.sources)
            source->addFilter(&filter, time);
    }
    void detach(test::CopyFilter& filter) {
        platform::CriticalSectionLock instance(collector->instanceLock());
        for (CAudioParam* source : filter.sources) {
            platform::CriticalSectionLock lock(source->lock());
            source->removeFilter(&filter);
        }
    }
};

TEST_F(CAudioParamStress, HostEditorAndAudioThreadNeverWaitForEachOtherForever) {
    CAudioParam* a = make("a", "0,0,0,0;0,0,0,0");
    CAudioParam* b = make("b", "0,0,0,0");
    CAudioParam* c = make("c", "0,0,0,0");
    CAudioParam* d = make("d", "0,0,0,0");
    CAudioParam* e = make("e", "0,0,0,0");
    CAudioParam* x = make("x", "0,0,0,0");
    CAudioParam* tempo = make("tempo", "120");
    CAudioParam* redefined = make("redefined", "1");
    CAudioParamInfo nameInfo;
    stringInfo(nameInfo, "name", "Default");
    CAudioParam* name = defined("name", nameInfo);
    a->addLinkedParam(name);

    // Chains: e -> a -> b -> c, and d from c and a (two sources, taken in
    // both orders depending on which one changed).
    test::CopyFilter ea, ab, bc, cad;
    ea.sources = {e};
    ea.destinations = {a};
    ab.sources = {a};
    ab.destinations = {b};
    bc.sources = {b};
    bc.destinations = {c};
    cad.sources = {c, a};
    cad.destinations = {d};
    for (test::CopyFilter* f : {&ea, &ab, &bc, &cad}) {
        f->record = false;
        attach(*f, 0.0);
    }

    CountingTarget host;
    DeferringBridge bridges[3];
    CAudioParam* bridged[3] = {a, d, name};
    for (int i = 0; i < 3; ++i) {
        bridges[i].target = &host;
        bridges[i].attach(collector, bridged[i]);
    }

    std::vector<std::unique_ptr<Listening>> processes;
    for (CAudioParam* p : {a, b, d, x, tempo}) {
        processes.push_back(std::make_unique<Listening>());
        Listening& l = *processes.back();
        collector->addListener(p, &l.events, &l.storage, &l.dirty, -1, -1);
    }

    std::mutex doneLock;
    std::condition_variable doneSignal;
    int running = 3;
    auto finished = [&] {
        std::lock_guard<std::mutex> lock(doneLock);
        --running;
        doneSignal.notify_all();
    };

    std::thread hostThread([&] {
        CAudioParamInfo shapes[2];
        floatInfo(shapes[0], "redefined", "1");
        floatInfo(shapes[1], "redefined", "1 2", "-100 -100", "100 100", 2);
        for (int i = 0; i < kHostChanges; ++i) {
            Upd u = floats(uint32_t(i % 2), i % 4, {double(i % 100)});
            u.format = {1, kParamFloat, false, false, 1};
            a->update(u.get(), nullptr, CAudioParamUpdateContext{});
            if (i % 50 == 0)
                redefined->setInfo(shapes[(i / 50) % 2], nullptr, CAudioParamUpdateContext{});
        }
        finished();
    });

    std::thread editorThread([&] {
        for (int i = 0; i < kEditorChanges; ++i) {
            Upd u = floats(0, i % 4, {double(i % 50)});
            u.format = {1, kParamFloat, false, false, 1};
            (i % 2 ? e : c)->update(u.get(), nullptr, CAudioParamUpdateContext{});
            if (i % 10 == 0) {
                name->setStringValue(0, 0, CString(i % 20 ? "Mine" : "Other"), nullptr, nullptr, nullptr);
                EXPECT_FALSE(name->getStringValue(0, 0).isEmpty());
                a->markLinkedUser(0, nullptr);
            }
            if (i % 25 == 0) {
                // A preset's worth of changes handed over in one piece.
                auto* list = new CParamChangeList();
                CAudioParamUpdateContext context;
                context.changeList = list;
                Upd v = floats(0, 0, {1.0});
                v.format = u.format;
                b->update(v.get(), nullptr, context);
                x->update(v.get(), nullptr, context);
                collector->submitChangeList(list);
                delete list;
            }
        }
        finished();
    });

    std::thread audioThread([&] {
        std::unique_ptr<test::CopyFilter> attached;
        double time = 0.0;
        for (int i = 0; i < kAudioBlocks; ++i) {
            if (i % 100 == 0) {
                platform::CriticalSectionLock lock(env->lock());
                env->setActive(!env->isActive());
            }
            collector->processPendingUpdates(time);
            Upd t = floats(0, 0, {120.0 + i % 7});
            t.format = {1, kParamFloat, false, false, 1};
            CAudioParamUpdateContext direct;
            direct.direct = true;
            direct.time = time;
            tempo->update(t.get(), nullptr, direct);
            if (i % 16 == 0) {
                // A process being rebuilt: its filter goes, a new one comes.
                if (attached)
                    detach(*attached);
                attached = std::make_unique<test::CopyFilter>();
                attached->record = false;
                attached->sources = {b, d};
                attached->destinations = {x};
                attach(*attached, time);
            }
            for (auto& process : processes) {
                while (CParamChangeRecord* r = process->events.takeFirst())
                    r->release();
                process->dirty = false;
            }
            time += 512.0 / 44100.0;
        }
        if (attached)
            detach(*attached);
        finished();
    });

    {
        std::unique_lock<std::mutex> lock(doneLock);
        if (!doneSignal.wait_for(lock, kDeadline, [&] { return running == 0; })) {
            std::fprintf(stderr, "parameter stress run: %d thread(s) still waiting after %lld s: deadlock\n", running,
                         static_cast<long long>(kDeadline.count()));
            std::abort();
        }
    }
    hostThread.join();
    editorThread.join();
    audioThread.join();

    EXPECT_GT(ab.runs.load(), kHostChanges);
    EXPECT_GT(host.calls.load(), 0);
    // The audio thread's own changes reach its copy at the next two
    // hand-overs (each needs a batch).
    for (double at : {1000.0, 1001.0}) {
        Upd u = floats(0, 0, {at});
        u.format = {1, kParamFloat, false, false, 1};
        x->update(u.get(), nullptr, CAudioParamUpdateContext{});
        collector->processPendingUpdates(at);
    }
    EXPECT_EQ(test::groupsOf(tempo->audioStorage()), test::groupsOf(tempo->storage()));
    for (test::CopyFilter* f : {&ea, &ab, &bc, &cad})
        detach(*f);
}

} // namespace
} // namespace brm::c_audio_param_stress_test
