#pragma once
// Helpers of the parameter filter tests: a collector tree with a logarithmic
// frequency converter, parameters defined from converter lists and default
// texts, filters made from definitions, and bridges that log the updates
// their parameters hear.
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/ParamValueTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brm::test {

/// Logs "name group:offset+count[r]" for every update of its parameter.
class LoggingBridge : public CBridge {
public:
    std::vector<std::string>* log = nullptr;
    std::string name;
    std::vector<void*> originators;

    ~LoggingBridge() override { attach(nullptr, nullptr); }
    void notify(CBridgeRecord* record) override {
        const CAudioParamUpdate& u = *static_cast<CAudioParamBridgeRecord*>(record)->update;
        originators.push_back(u.originator);
        log->push_back(name + " " + std::to_string(u.group) + ":" + std::to_string(u.elementOffset) + "+" +
                       std::to_string(u.elementCount) + (u.isReplacing ? "r" : ""));
    }
};

class ParamFilterTree : public CollectorTree {
protected:
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
    std::vector<std::unique_ptr<LoggingBridge>> bridges;
    std::vector<std::unique_ptr<CAudioParamFilter>> filters;
    std::vector<std::string> log;

    void SetUp() override {
        CollectorTree::SetUp();
        registerTag("test:cvt-freq", &createObjectOf<CAudioParamConverterFreq>);
        registerTag("test:filter-env-def", &createObjectOf<CAudioParamFilterEnvDef>);
        registerTag("test:filter-mb-def", &createObjectOf<CAudioParamFilterMBDef>);
        registerTag("test:filter-mbslope-def", &createObjectOf<CAudioParamFilterMBSlopeDef>);
        add(shared->resolvePath("audio.paramcvt"), "logfreq", "test:cvt-freq");
    }
    void TearDown() override {
        filters.clear();
        bridges.clear();
        CollectorTree::TearDown();
    }

    /// Defines a float parameter: one converter per component ("freq" is the
    /// logarithmic one, "lin" the linear test converter), bounds and
    /// defaults as a definition writes them.
    CAudioParam* param(const char* name, std::vector<std::string> converters, const char* min, const char* max,
                       const char* defaults) {
        auto info = std::make_unique<CAudioParamInfo>();
        info->setElementSize(int32_t(converters.size()));
        info->setDataType(kParamFloat);
        for (const std::string& c : converters)
            info->converterNames().add(c == "freq" ? "shared::audio.paramcvt.logfreq" : "shared::audio.paramcvt.gain");
        EXPECT_EQ(takeLines(info->parseConverterNames()), std::vector<std::string>{});
        EXPECT_EQ(takeLines(info->convertMinMaxValues(min, max)), std::vector<std::string>{});
        EXPECT_EQ(takeLines(info->parseDefValues(defaults)), std::vector<std::string>{});
        info->setParamName(name);
        info->setSet(true);
        CAudioParam* p = defined(name, *info);
        infos.push_back(std::move(info));
        return p;
    }

    /// Logs the updates of a parameter under its name.
    void watch(CAudioParam* p, const std::string& name) {
        auto bridge = std::make_unique<LoggingBridge>();
        bridge->log = &log;
        bridge->name = name;
        bridge->attach(collector, p);
        bridges.push_back(std::move(bridge));
    }

    /// A filter of a definition kind made, initialised and attached as a
    /// process does; null (with a test failure) when init fails.
    template <class Def>
    CAudioParamFilter* filter(const char* tag, const char* src, const char* dst, const char* flag = nullptr) {
        static int serial = 0;
        auto* def = static_cast<Def*>(add(root, ("filter-def" + std::to_string(++serial)).c_str(), tag));
        def->setAttr("src", src, false).drop();
        def->setAttr("dst", dst, false).drop();
        if (flag)
            def->setAttr(flag, "true", false).drop();
        EXPECT_EQ(takeLines(def->init()), std::vector<std::string>{});
        std::unique_ptr<CAudioParamFilter> made(def->createFilter());
        const std::vector<std::string> error =
            takeLines(made->init(def, collector, def->sourceNames(), def->destNames()));
        EXPECT_EQ(error, std::vector<std::string>{});
        if (!error.empty())
            return nullptr;
        made->attach(0.0);
        filters.push_back(std::move(made));
        return filters.back().get();
    }

    /// Group g of a parameter's current values.
    static std::vector<double> values(CAudioParam* p, int32_t g = 0) {
        platform::CriticalSectionLock lock(p->lock());
        const CAudioParamStorage& s = p->storage();
        const double* v = s.groupValues(g);
        return v ? std::vector<double>(v, v + int64_t(s.elementCount(g)) * s.elementSize()) : std::vector<double>{};
    }

    /// A host-side change (not direct).
    /// A host-side change (not direct) in the parameter's own format.
    static void change(CAudioParam* p, Upd u, CAudioParamUndoData* undo = nullptr) {
        u.format = p->info().format();
        CAudioParamUpdateContext context;
        context.undo = undo;
        p->update(u.get(), nullptr, context);
    }
};

} // namespace brm::test
