#pragma once
// Helpers of the parameter value, storage and collector tests: updates
// written as values, storages read back as plain vectors, informations built
// through the shared test converters, doubles for the undo, registry,
// filter and deferred-call interfaces, and a lock held by another thread.
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistryHooks.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/ParamFilters/CAudioParamFilter.h"
#include "ParamTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brm::test {

/// A host thread inside a long call: holds `lock` from construction until
/// destruction. returnsWhileHeld runs work on a thread of its own (the audio
/// thread) and tells whether it returned within two seconds while the lock
/// was held; a thread still waiting is joined once the lock goes.
class HeldLock {
public:
    explicit HeldLock(platform::CriticalSection& lock)
        : m_holder([this, &lock] {
              platform::CriticalSectionLock held(lock);
              m_held = true;
              while (!m_release)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }) {
        while (!m_held)
            std::this_thread::yield();
    }
    ~HeldLock() {
        m_release = true;
        m_holder.join();
        if (m_worker.joinable())
            m_worker.join();
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool returnsWhileHeld(std::function<void()> work) {
        m_returned = false;
        m_worker = std::thread([this, work = std::move(work)] {
            work();
            m_returned = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!m_returned && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!m_returned)
            return false;
        m_worker.join();
        return true;
    }

private:
    std::atomic<bool> m_held{false}, m_release{false}, m_returned{false};
    std::thread m_worker;
    std::thread m_holder;
};

using Groups = std::vector<std::vector<double>>;

/// One update as a test writes it; `values` (and `items`) back the record.
struct Upd {
    uint32_t group = 0;
    int32_t offset = 0;
    int32_t count = 0;
    bool replacing = false;
    std::vector<double> values;
    CAudioParamFormat format{1, kParamFloat, false, false, 0};
    const CAudioParamData* items = nullptr;
    void* originator = nullptr;

    CAudioParamUpdate get() const {
        CAudioParamUpdate u;
        u.group = group;
        u.elementOffset = offset;
        u.elementCount = count;
        u.isReplacing = replacing;
        u.originator = originator;
        u.format = format;
        u.values = values.empty() ? nullptr : values.data();
        u.items = items;
        return u;
    }
};

/// A float update of element size 1 (count = number of values).
inline Upd floats(uint32_t group, int32_t offset, std::vector<double> values, bool replacing = false,
                  uint32_t revision = 0) {
    Upd u;
    u.group = group;
    u.offset = offset;
    u.count = int32_t(values.size());
    u.replacing = replacing;
    u.values = std::move(values);
    u.format.revision = revision;
    return u;
}

/// Every group's values.
inline Groups groupsOf(const CAudioParamStorage& s) {
    Groups out;
    for (int32_t g = 0; g < s.groupCount(); ++g) {
        const double* v = s.groupValues(g);
        out.emplace_back(v, v + int64_t(s.elementCount(g)) * s.elementSize());
    }
    return out;
}

inline std::vector<double> templateOf(const CAudioParamStorage& s) {
    return std::vector<double>(s.templateValues(), s.templateValues() + s.templateCount());
}

/// The texts of a string storage's groups, read through its items.
inline std::vector<std::vector<std::string>> textsOf(const CAudioParamStorage& s) {
    std::vector<std::vector<std::string>> out;
    for (int32_t g = 0; g < s.groupCount(); ++g) {
        out.emplace_back();
        for (int32_t e = 0; e < s.elementCount(g); ++e)
            out.back().push_back(text(s.data().getString(CAudioParamData::idOfValue(s.elementValues(g, e)[0]))));
    }
    return out;
}

/// Whether every item of a storage is named by exactly one value (group or
/// template) and every value names an item.
inline bool itemsNamedOnce(const CAudioParamStorage& s) {
    std::vector<int32_t> ids;
    for (int32_t g = 0; g < s.groupCount(); ++g)
        for (int32_t e = 0; e < s.elementCount(g); ++e)
            ids.push_back(CAudioParamData::idOfValue(s.elementValues(g, e)[0]));
    for (int32_t i = 0; i < s.templateCount(); ++i)
        ids.push_back(CAudioParamData::idOfValue(s.templateValues()[i]));
    if (int32_t(ids.size()) != s.data().count())
        return false;
    for (int32_t id : ids)
        if (!s.data().contains(id))
            return false;
    return true;
}

/// A change set's records, one line each: "name group before->after"
/// (element counts), entries in name order, records in recording order.
inline std::vector<std::string> undoLines(const CAudioParamUndoData& set) {
    std::vector<std::string> out;
    for (auto it = set.entries().begin(); !it.atEnd(); it.next()) {
        for (int32_t i = 0; i < it->value->records.count(); ++i) {
            const CAudioParamUndoRecord& r = *it->value->records[i];
            out.push_back(text(it->key) + " " + std::to_string(r.group) + " " + std::to_string(r.beforeCount) + "->" +
                          std::to_string(r.afterCount));
        }
    }
    return out;
}

/// A registry double: claims names under its prefix and records what it
/// is told.
class FakeRegistry : public CObject, public CAudioParamRegistryHooks {
public:
    CString prefix;
    CString objectName;
    bool enumerated = false;
    bool claims = true;
    std::vector<std::string> claimed;
    std::vector<std::string> defined;
    std::vector<std::string> events;
    std::vector<double> enumValues;
    /// When set, every claim is logged here as "objectName:name".
    std::vector<std::string>* log = nullptr;

    FakeRegistry(const char* prefix_ = "", bool enumerated_ = false, const char* objectName_ = "")
        : prefix(prefix_), objectName(objectName_), enumerated(enumerated_) {}

    const CString& hierarchyPrefix() const override { return prefix; }
    bool isEnumerated() const override { return enumerated; }
    const CString& registryObjectName() const override { return objectName; }
    const CString& registryPath() const override { return fullName(); }
    bool claimParam(const CString& name, CAudioParam*) override {
        const std::string n = text(name);
        const std::string p = text(prefix);
        if (!claims || n.size() <= p.size() || n.compare(0, p.size(), p) != 0)
            return false;
        claimed.push_back(n);
        if (log)
            log->push_back(text(objectName) + ":" + n);
        return true;
    }
    bool definesParam(const CString& name) override {
        for (const std::string& d : defined)
            if (d == text(name))
                return true;
        return false;
    }
    void onEnumParamUpdate(const CAudioParamUpdate& update, const CAudioParamUpdateContext&) override {
        enumValues.push_back(update.elementCount > 0 ? update.values[0] : -1.0);
    }
    void onBindingComplete() override { events.push_back("bound " + std::to_string(claimed.size())); }
};

/// A deferred-call target that records its calls and, when given, checks
/// that no parameter lock is held by the calling thread.
class DeferredSpy : public CAudioParamDeferredTarget {
public:
    std::vector<std::pair<uint32_t, double>> calls;
    std::vector<CAudioParam*> mustBeUnlocked;
    int lockedCalls = 0;

    void runDeferredCall(uint32_t index, double value) override {
        calls.emplace_back(index, value);
        for (CAudioParam* p : mustBeUnlocked) {
            // Another thread probes the lock: it gets it only when this
            // thread holds it not at all.
            bool free = false;
            std::thread([&] {
                free = p->lock().tryEnter();
                if (free)
                    p->lock().leave();
            }).join();
            if (!free)
                ++lockedCalls;
        }
    }
};

/// A bridge on a parameter that records the changes it hears and may defer
/// a call with the change's first value.
class ParamBridgeSpy : public CBridge {
public:
    std::vector<std::string> heard;
    DeferredSpy* defer = nullptr;
    uint32_t deferIndex = 0;

    ~ParamBridgeSpy() override { attach(nullptr, nullptr); }

    void notify(CBridgeRecord* record) override {
        auto* message = static_cast<CAudioParamBridgeRecord*>(record);
        const CAudioParamUpdate& u = *message->update;
        heard.push_back(std::to_string(u.group) + ":" + std::to_string(u.elementOffset) + "+" +
                        std::to_string(u.elementCount) + (u.isReplacing ? "r" : ""));
        if (defer && message->scope && u.elementCount > 0)
            message->scope->defer(defer, deferIndex, u.values[0]);
    }
};

/// A filter that copies the first value of every change of its source into
/// element 0 of group 0 of each destination (times `scale`), through nested
/// scopes in the order sources then destinations, and counts its runs.
class CopyFilter : public CAudioParamFilter {
public:
    std::vector<CAudioParam*> sources;
    std::vector<CAudioParam*> destinations;
    double scale = 1.0;
    std::atomic<int> runs{0};
    std::vector<std::string> seen;
    bool record = true;

    int32_t getRequiredSrcCount() const override { return 1; }
    int32_t getRequiredDstCount() const override { return 1; }
    void onSourceChange(CAudioParam* changed, const CAudioParamUpdate& update, const CAudioParamUpdateContext& context,
                        CAudioParamNotifyScope* scope) override {
        ++runs;
        if (record)
            seen.push_back(std::to_string(update.group) + ":" + std::to_string(update.elementCount) +
                           (context.direct ? "d" : ""));
        if (update.elementCount < 1 || update.values == nullptr)
            return;
        std::vector<std::unique_ptr<CAudioParamNotifyScope>> scopes;
        for (CAudioParam* s : sources)
            if (s != changed)
                scopes.push_back(std::make_unique<CAudioParamNotifyScope>(*s, scope, false));
        for (CAudioParam* d : destinations) {
            scopes.push_back(std::make_unique<CAudioParamNotifyScope>(*d, scope, false));
            if (!d->info().isSet())
                continue;
            const double value = update.values[0] * scale;
            CAudioParamUpdate out;
            out.group = 0;
            out.elementCount = 1;
            out.originator = this;
            out.format = d->info().format();
            out.values = &value;
            CAudioParamUpdateContext inner = context;
            inner.undo = nullptr;
            d->update(out, scopes.back().get(), inner);
        }
        while (!scopes.empty())
            scopes.pop_back(); // last to first
    }
};

/// The shared tree of ParamTree plus informations built through its
/// converters.
class ParamValueTree : public ParamTree {
protected:
    /// A float information "name" of element size 1 (gain converter) with
    /// bounds and default-value text.
    static void floatInfo(CAudioParamInfo& info, const char* name, const char* defaults, const char* min = "-100",
                          const char* max = "100", int32_t elementSize = 1) {
        info.setElementSize(elementSize);
        info.setDataType(kParamFloat);
        for (int32_t k = 0; k < elementSize; ++k)
            info.converterNames().add("shared::audio.paramcvt.gain");
        ASSERT_EQ(takeLines(info.parseConverterNames()), std::vector<std::string>{});
        ASSERT_EQ(takeLines(info.convertMinMaxValues(min, max)), std::vector<std::string>{});
        ASSERT_EQ(takeLines(info.parseDefValues(defaults)), std::vector<std::string>{});
        info.setParamName(name);
        info.setSet(true);
    }
    /// A string information "name" with default texts.
    static void stringInfo(CAudioParamInfo& info, const char* name, const char* defaults) {
        info.setElementSize(1);
        info.setDataType(kParamString);
        info.converterNames().add("shared::audio.paramcvt.gain");
        ASSERT_EQ(takeLines(info.parseConverterNames()), std::vector<std::string>{});
        ASSERT_EQ(takeLines(info.convertMinMaxValues("", "")), std::vector<std::string>{});
        ASSERT_EQ(takeLines(info.parseDefValues(defaults)), std::vector<std::string>{});
        info.setParamName(name);
        info.setSet(true);
    }
};

} // namespace brm::test

namespace brm::test {

/// ParamValueTree with a host environment "audio-env" and a collector
/// "param-collector" (wired directly, init not run) under the instance root.
class CollectorTree : public ParamValueTree {
protected:
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;

    void SetUp() override {
        ParamValueTree::SetUp();
        registerTag("test:param-env", &createObjectOf<CAudioEnv>);
        registerTag("test:param-collector", &createObjectOf<CAudioParamCollector>);
        registerTag("test:fake-registry", &createObjectOf<FakeRegistry>);
        env = static_cast<CAudioEnv*>(add(root, "audio-env", "test:param-env"));
        collector = static_cast<CAudioParamCollector*>(add(root, "param-collector", "test:param-collector"));
        collector->setEnv(env);
    }

    /// The parameter of that name, defined by `info`.
    CAudioParam* defined(const char* name, const CAudioParamInfo& info) {
        CAudioParam* p = collector->acquireParam(name);
        p->setInfo(info, nullptr, CAudioParamUpdateContext{});
        return p;
    }
};

} // namespace brm::test
