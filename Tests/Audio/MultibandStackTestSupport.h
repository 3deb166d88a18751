#pragma once
// A fixture for the multiband split and stack tests: the process tree of
// ProcessDefTestSupport.h with the split and stack classes installed and the
// authored document "MultibandStackDoc.xml" loaded under "shared::mbs".
// Its "test:counted" definitions make test processes (kind "gain", factor
// "gain", "pass", "terminal": a terminal that passes its input, or
// "failing": init fails) whose creation and deletion are counted per definition
// name.
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"
#include "ProcessDefTestSupport.h"

#include <map>
#include <string>
#include <vector>

namespace brm::test {

/// Processes made and deleted, by definition name.
struct ProcessCounts {
    static inline std::map<std::string, int> made;
    static inline std::map<std::string, int> deleted;
    static void clear() {
        made.clear();
        deleted.clear();
    }
};

struct CountedGain : GainProcess {
    CountedGain(CZEPTAContext* context, double g, std::string def) : GainProcess(context, g), defName(std::move(def)) {}
    ~CountedGain() override { ++ProcessCounts::deleted[defName]; }
    std::string defName;
};

struct CountedPass : PassThroughProcess {
    CountedPass(CZEPTAContext* context, std::string def) : PassThroughProcess(context), defName(std::move(def)) {}
    ~CountedPass() override { ++ProcessCounts::deleted[defName]; }
    std::string defName;
};

/// A counted gain that binds its definition's parameter 0 and so hears its
/// changes (kind "bound").
struct CountedBound : CountedGain {
    using CountedGain::CountedGain;
    CAudioProcessParamBinding* level = nullptr;
    uint32_t levelMask = 0;
    void bindParams() override { bindParam(0, &level, &levelMask); }
    /// Queued changes not yet taken.
    size_t queued() const {
        size_t n = 0;
        for (const CParamChangeList::Node* node = events.head(); node; node = node->next)
            ++n;
        return n;
    }
};

/// Passes every channel of port 0 through a copy (ZEPTA_copy).
class CopyModule : public CAudioModule {
public:
    void registerParams() override {}
    void configure() {}
    void updateParams() {}
    void buildOps() {
        for (int32_t i = 0; i < channelCount; ++i) {
            const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * 8);
            kernel->submitOp(ZEPTA_copy, static_cast<uint32_t>(stepLength), 0.0, {out, inputBuffer(i)});
            channels[i].buffer = out;
        }
    }
};

/// A terminal that passes its input (kind "terminal"): it fades its output
/// as the terminal framework does (CAudioProcessBase::startOutputFade).
struct CountedTerminal : CAudioProcessTerminal<CopyModule> {
    explicit CountedTerminal(std::string def) : defName(std::move(def)) {}
    ~CountedTerminal() override { ++ProcessCounts::deleted[defName]; }
    std::string defName;
};

class CountedDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext* context) override {
        const std::string defName = getAttr("name").toUtf8();
        ++ProcessCounts::made[defName];
        CZEPTAContext* kernel = context ? context->kernel : nullptr;
        if (getAttr("kind").toUtf8() == "pass")
            return new CountedPass(kernel, defName);
        if (getAttr("kind").toUtf8() == "failing")
            return new FailingInitProcess(kernel);
        if (getAttr("kind").toUtf8() == "terminal")
            return new CountedTerminal(defName);
        if (getAttr("kind").toUtf8() == "bound")
            return new CountedBound(kernel, attributes().getDouble("gain"), defName);
        const CString& gain = getAttr("gain");
        return new CountedGain(kernel, gain.isEmpty() ? 1.0 : attributes().getDouble("gain"), defName);
    }
};

class MultibandStackTree : public ProcessTree {
protected:
    CObject* mbs = nullptr;

    void SetUp() override {
        ProcessTree::SetUp();
        registerPlainTag("test:counted", &createObjectOf<CountedDef>);
        CAudioProcessMB::provideFactory();
        CAudioProcessStack::provideFactory();
        mbs = add(shared, "mbs", "test:param-plain");
        ASSERT_EQ(takeLines(mbs->loadFromResource("MultibandStackDoc.xml", false)), std::vector<std::string>{});
        ProcessCounts::clear();
    }

    CAudioProcessDefBase* mbDef(const char* defName) {
        auto* d = dynamic_cast<CAudioProcessDefBase*>(mbs->findChild(defName));
        EXPECT_NE(d, nullptr) << defName;
        return d;
    }

    /// Instantiates a definition of the document into `slot` under `name`;
    /// the error lines (none on success).
    std::vector<std::string> make(const char* defName, CAudioProcessBase*& slot, const CString& name) {
        return takeLines(mbDef(defName)->instantiate(&slot, &name, &context, 0.0, 0, 0));
    }

    /// A change of elements 0 … n-1 of all groups at `time`, reaching the
    /// listening processes at once.
    void setValues(const std::string& paramName, const std::vector<double>& values, double time) {
        setValues(collector->acquireParam(CString(paramName.c_str())), values, time);
    }
    void setValues(CAudioParam* param, const std::vector<double>& values, double time) {
        Upd u = floats(CAudioParamUpdate::kAllGroups, 0, values, true);
        u.format = param->info().format();
        CAudioParamUpdateContext direct;
        direct.direct = true;
        direct.time = time;
        param->update(u.get(), nullptr, direct);
    }
};

} // namespace brm::test
