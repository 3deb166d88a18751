#pragma once
// Definitions and a fixture for the tests of process definitions and
// containers:
//  - TestModuleDef ("test:module"): a module definition whose processes are
//    the graph's test processes: "kind" "gain" (the default; factor "gain",
//    1 when absent), "pass" or "recorder";
//  - TestNodeDef ("audio:modNode"): a junction; containers never instantiate
//    it;
//  - ProcessTree: the collector fixture with a kernel context, the instance's
//    audio context, the definition tags, and the authored document
//    "ProcessGraphDoc.xml" loaded under "shared::procs".
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "GraphTestProcesses.h"
#include "ParamValueTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource audioProcessTestResources[];
}

namespace brm::test {

/// A process whose init fails.
struct FailingInitProcess : PassThroughProcess {
    using PassThroughProcess::PassThroughProcess;
    CError init() override {
        return makeError(nullptr, "Tests/Audio/ProcessDefTestSupport", 1, CString::empty(), "@test init failed");
    }
};

class TestModuleDef : public CAudioProcessDefBase {
public:
    /// Processes made by every TestModuleDef.
    static inline int made = 0;

    CAudioProcessBase* createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext* context) override {
        ++made;
        CZEPTAContext* kernel = context ? context->kernel : nullptr;
        const std::string kind = getAttr("kind").toUtf8();
        if (kind == "pass")
            return new PassThroughProcess(kernel);
        if (kind == "recorder")
            return new RecorderProcess(kernel);
        if (kind == "failing")
            return new FailingInitProcess(kernel);
        const CString& gain = getAttr("gain");
        return new GainProcess(kernel, gain.isEmpty() ? 1.0 : attributes().getDouble("gain"));
    }
};

class TestNodeDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext* context) override {
        ADD_FAILURE() << "a node was instantiated";
        return new PassThroughProcess(context ? context->kernel : nullptr);
    }
};

/// Collects the debug log's lines.
struct LogLines : CDebugLogSink {
    std::vector<std::string> lines;
    void writeLine(const CString& line) override { lines.push_back(line.toUtf8()); }
};

inline void registerProcessTags() {
    registerPlainTag("core:object", &CObject::create);
    registerPlainTag(CAudioParamDef::kTag, &createObjectOf<CAudioParamDef>);
    registerPlainTag(CAudioParamAllocDef::kTag, &createObjectOf<CAudioParamAllocDef>);
    registerPlainTag(CAudioParamScopeDef::kTag, &createObjectOf<CAudioParamScopeDef>);
    registerPlainTag(CAudioParamRemapDef::kTag, &createObjectOf<CAudioParamRemapDef>);
    registerPlainTag(CAudioParamFilterMBDef::kTag, &createObjectOf<CAudioParamFilterMBDef>);
    registerPlainTag(CAudioProcessDef::kTag, &createObjectOf<CAudioProcessDef>);
    registerPlainTag(CAudioProcessLinkDef::kTag, &createObjectOf<CAudioProcessLinkDef>);
    registerPlainTag(CAudioProcessBypassStateDef::kTag, &createObjectOf<CAudioProcessBypassStateDef>);
    registerPlainTag("test:module", &createObjectOf<TestModuleDef>);
    registerPlainTag(CAudioProcess::kNodeTag, &createObjectOf<TestNodeDef>);
}

class ProcessTree : public CollectorTree {
protected:
    CZEPTAContext kernel;
    CAudioProcessContext context;
    CObject* procs = nullptr;
    LogLines log;

    void SetUp() override {
        CollectorTree::SetUp();
        registerProcessTags();
        CResourceReader::registerResources(resources::audioProcessTestResources);
        context = {env, &kernel, collector};
        procs = add(shared, "procs", "test:param-plain");
        ASSERT_EQ(takeLines(procs->loadFromResource("ProcessGraphDoc.xml", false)), std::vector<std::string>{});
        setDebugLogSink(&log);
    }
    void TearDown() override {
        setDebugLogSink(nullptr);
        CollectorTree::TearDown();
    }

    CAudioProcessDef* def(const char* name) {
        auto* d = dynamic_cast<CAudioProcessDef*>(procs->findChild(name));
        EXPECT_NE(d, nullptr) << name;
        return d;
    }

    /// Instantiates a top definition into `slot` under `name`.
    CAudioProcess* top(const char* defName, CAudioProcessBase*& slot, const CString& name) {
        EXPECT_EQ(takeLines(def(defName)->instantiate(&slot, &name, &context, 0.0, 0, 0)), std::vector<std::string>{});
        return dynamic_cast<CAudioProcess*>(slot);
    }

    /// A change of element 0 of all groups made on the audio thread at
    /// `time`: it reaches the listening processes' event lists at once.
    void setDirect(const char* name, double value, double time) {
        CAudioParam* param = collector->acquireParam(name);
        Upd u = floats(CAudioParamUpdate::kAllGroups, 0, {value});
        u.format = param->info().format();
        CAudioParamUpdateContext direct;
        direct.direct = true;
        direct.time = time;
        param->update(u.get(), nullptr, direct);
    }
};

/// "source:sourcePort>destPort" of every entry ("*" for the container's
/// input), with ×n for a count other than 1.
inline std::vector<std::string> entriesOf(const CAudioProcessLinkList& list, const CString& prefix,
                                          bool activeOnly = true) {
    std::vector<std::string> out;
    for (const CAudioProcessLinkEntry& e : list) {
        if (activeOnly && e.activeCount <= 0)
            continue;
        std::string s = e.source ? e.source->name.mid(prefix.length() + 1).toUtf8() : "*";
        s += ":" + std::to_string(e.sourcePort) + ">" + std::to_string(e.destPort);
        if (e.activeCount != 1)
            s += " x" + std::to_string(e.activeCount);
        out.push_back(s);
    }
    return out;
}

} // namespace brm::test
