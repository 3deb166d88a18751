#pragma once
// Helpers of the converter tests: the shared tree's converters built as the
// shared document declares them (tags from the factory table, attributes
// stored before init as the document reader stores them), parameter
// information with exact plain bounds (read from a hand-built data set) or
// with bounds read from definition texts, and converters made on their own
// to see their initialisation errors.
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/ParamTestSupport.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brm::test {

using Lines = std::vector<std::string>;
using Attributes = std::vector<std::pair<std::string, std::string>>;

/// One converter object of the shared document: its name, tag and
/// attributes in document order.
struct ConverterDecl {
    const char* name;
    const char* tag;
    Attributes attributes;
};

/// The converters the shared document puts under "audio.paramcvt".
inline const std::vector<ConverterDecl>& documentConverters() {
    static const std::vector<ConverterDecl> decls = {
        {"gain", "audio:cvt-gain", {{"decimals", "1"}, {"label", "dB"}}},
        {"enum", "audio:cvt-enum", {{"is-discrete", "true"}}},
        {"enum-enable", "audio:cvt-enum", {{"is-discrete", "true"}, {"state-names", "Off;On"}}},
        {"enum-leveler-mode", "audio:cvt-enum", {{"is-discrete", "true"}, {"state-names", "Maximum;Minimum"}}},
        {"enum-msmod", "audio:cvt-enum", {{"is-discrete", "true"}, {"state-names", "Encode;Decode;Inline"}}},
        {"freq", "audio:cvt-freq", {{"label", "Hz"}}},
        {"real", "audio:cvt-real", {{"decimals", "2"}}},
        {"percent", "audio:cvt-percent", {{"label", "%"}}},
        {"time",
         "audio:cvt-time",
         {{"is-log", "false"}, {"scale", "0.001"}, {"is-exact", "false"}, {"is-precise", "false"}, {"label", "ms"}}},
        {"time-sec",
         "audio:cvt-time",
         {{"is-log", "false"}, {"is-exact", "false"}, {"is-precise", "false"}, {"label", "ms"}, {"scale", "1.0"}}},
        {"ratio", "audio:cvt-ratio", {{"decimals", "1"}}},
        {"ratio2", "audio:cvt-ratio", {{"decimals", "2"}}},
        {"text", "audio:cvt-text", {{"is-discrete", "true"}}},
        {"pan", "audio:cvt-pan", {}},
        {"bw", "audio:cvt-bw", {{"label", "Oct"}}},
        {"enum-filters-std",
         "audio:cvt-enum",
         {{"is-discrete", "true"}, {"state-names", "Off;Peaking;Lo-shelf|Lo-shlf;Hi-shelf|Hi-shlf;Lo-pass;Hi-pass"}}},
        {"enum-filters-hbf-steep5",
         "audio:cvt-enum",
         {{"is-discrete", "true"},
          {"state-names", "-212/0.05;-186/0.05;-159/0.05;-133/0.05;-106/0.05;-80/0.05;-53/0.05"}}},
        {"enum-filters-hbf-soft",
         "audio:cvt-enum",
         {{"is-discrete", "true"}, {"state-names", "-225/0.25;-171/0.25;-116/0.25;-62/0.25"}}},
        {"enum-mscoder", "audio:cvt-enum", {{"is-discrete", "true"}, {"state-names", "Encoder;Decoder"}}},
        {"enum-mspairs", "audio:cvt-enum", {{"is-discrete", "true"}, {"state-names", "---;MS1;MS2;MS3;MS4"}}},
        {"enum-oversampling", "audio:cvt-enum", {{"is-discrete", "true"}, {"state-names", "Auto;1x;2x;4x;8x"}}},
    };
    return decls;
}

/// The three enumeration converters directly under "audio".
inline const std::vector<ConverterDecl>& rootConverters() {
    static const std::vector<ConverterDecl> decls = {
        {"paramcvt-display", "audio:cvt-enum", {{"is-discrete", "true"}, {"state-names", "Off;Input;Output;Bal;Corr"}}},
        {"paramcvt-gainrange",
         "audio:cvt-enum",
         {{"is-discrete", "true"}, {"state-names", "3 dB;4 dB;6 dB;9 dB;12 dB;18 dB"}}},
        {"paramcvt-filter", "audio:cvt-enum", {{"is-discrete", "true"}, {"state-names", "Off;Bandpass|BPass"}}},
    };
    return decls;
}

/// One component of a parameter: its converter's path and exact bounds.
struct Component {
    const char* converter;
    double minimum;
    double maximum;
};

/// A shared tree holding the document's converters, made through the
/// creators and registrations that start-up installs in the factory table,
/// and an instance root for converters made on their own.
class ConverterTree : public ::testing::Test {
protected:
    CObject* shared = nullptr;
    CObject* root = nullptr;
    CAudioParamData noData;

    /// Enters every "audio:cvt-" tag of the factory table into the creator
    /// registry with a record filled by the tag's registration function.
    static void registerConverterTags() {
        static const bool done = [] {
            EXPECT_TRUE(CAudioParamConverter::provideFactories());
            CObject::registerBaseClassRecord();
            for (const CFactoryEntry* e = CFactoryTable::entries(); e->creator; ++e) {
                if (std::strncmp(e->tag, "audio:cvt-", 10) != 0 || creatorRegistry().find(e->tag))
                    continue;
                auto* record = new CObjectClassRecord();
                e->registration(record);
                EXPECT_EQ(takeLines(CObject::registerCreator(e->tag, e->creator, record)), Lines{});
            }
            if (!creatorRegistry().find("test:cvt-folder")) {
                auto* record = new CObjectClassRecord();
                CObject::registerEvents(record);
                EXPECT_EQ(takeLines(CObject::registerCreator("test:cvt-folder", &CObject::create, record)), Lines{});
            }
            return true;
        }();
        (void)done;
    }

    static CObject* folder(CObject* parent, const char* name) {
        CObject* child = nullptr;
        Lines error = takeLines(parent->addChild(child, "test:cvt-folder", name, false));
        EXPECT_EQ(error, Lines{});
        return child;
    }

    /// Makes a converter under `parent` as the document reader does: the
    /// object by tag, its attributes stored with their handlers queued, then
    /// init, createChildren and initChilds (stopping at the first error).
    /// Returns the error lines; `made` receives the object.
    static Lines build(CObject* parent, const ConverterDecl& decl, CObject** made = nullptr) {
        CObject* child = nullptr;
        Lines error = takeLines(parent->addChild(child, decl.tag, decl.name, false));
        if (made)
            *made = child;
        if (!error.empty() || !child)
            return error;
        for (const auto& [name, value] : decl.attributes) {
            error = takeLines(child->setAttr(name.c_str(), value.c_str(), false));
            if (!error.empty())
                return error;
        }
        error = takeLines(child->init());
        if (error.empty())
            error = takeLines(child->createChildren());
        if (error.empty())
            error = takeLines(child->initChilds());
        return error;
    }

    void SetUp() override {
        registerConverterTags();
        shared = new CObject();
        shared->setUpRoot();
        CObject::setSharedRoot(shared);
        root = new CObject();
        root->setUpRoot();
        CObject* audio = folder(shared, "audio");
        CObject* paramcvt = folder(audio, "paramcvt");
        for (const ConverterDecl& decl : documentConverters())
            EXPECT_EQ(build(paramcvt, decl), Lines{}) << decl.name;
        for (const ConverterDecl& decl : rootConverters())
            EXPECT_EQ(build(audio, decl), Lines{}) << decl.name;
    }
    void TearDown() override {
        CObject::releaseTree(root);
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(shared);
    }

    /// The document's converter of that name under "audio.paramcvt" (or, with
    /// a leading '/', the path from the shared root), as a T.
    template <class T = CAudioParamConverter>
    T& cvt(const std::string& name) const {
        const std::string path = name[0] == '/' ? name.substr(1) : "audio.paramcvt." + name;
        auto* found = dynamic_cast<T*>(shared->resolvePath(path.c_str()));
        if (!found)
            ADD_FAILURE() << "no converter " << path;
        return *found;
    }

    /// Parameter information of float components with exact plain bounds,
    /// read from a data set as the editor side receives it (converters
    /// resolved by name from the shared root).
    static std::unique_ptr<CAudioParamInfo> info(const std::vector<Component>& components) {
        Bytes b;
        b.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).str("").str("p").str("");
        b.u32(uint32_t(components.size())).u32(kParamFloat).u32(0).u32(0).u32(0);
        for (const Component& k : components)
            b.str(k.converter).f64(k.minimum).f64(k.maximum);
        b.u32(0);
        auto made = std::make_unique<CAudioParamInfo>();
        Lines error = loadLines(*made, b.b);
        EXPECT_EQ(error, Lines{});
        return made;
    }
    static std::unique_ptr<CAudioParamInfo> info(const char* converter, double minimum, double maximum) {
        return info({{converter, minimum, maximum}});
    }

    /// Parameter information of one float component whose bounds a
    /// definition writes as texts, read through the component's converter.
    static std::unique_ptr<CAudioParamInfo> defined(const char* converter, const char* minText, const char* maxText) {
        auto made = std::make_unique<CAudioParamInfo>();
        made->setElementSize(1);
        made->converterNames().add(CString(converter));
        EXPECT_EQ(takeLines(made->parseConverterNames()), Lines{});
        EXPECT_EQ(takeLines(made->convertMinMaxValues(minText, maxText)), Lines{});
        return made;
    }

    /// The display text of a value of component c in a mode.
    std::string show(const CAudioParamConverter& converter, const CAudioParamInfo& in, double value, int32_t mode = 0,
                     int32_t c = 0) const {
        return text(converter.plainToText(in, c, value, noData, mode));
    }
};

/// The result of parsing a text: the value and the success flag.
struct Parsed {
    double value;
    bool ok;
};

/// Parses `typed` with textToPlain (clamped) or textToPlainUnclamped. The
/// call runs twice, the flag primed true and then false, so a flag the
/// converter leaves unwritten shows as a failure.
inline Parsed parse(const CAudioParamConverter& converter, const CAudioParamInfo& in, const char* typed, bool clamped,
                    int32_t c = 0) {
    const CString t(typed);
    bool flags[2] = {true, false};
    double values[2] = {};
    for (int i = 0; i < 2; ++i)
        values[i] =
            clamped ? converter.textToPlain(in, c, t, &flags[i]) : converter.textToPlainUnclamped(in, c, t, &flags[i]);
    EXPECT_EQ(flags[0], flags[1]) << "flag not written for '" << typed << "'";
    EXPECT_EQ(values[0], values[1]);
    // A null flag is allowed and gives the same value.
    const double unflagged =
        clamped ? converter.textToPlain(in, c, t, nullptr) : converter.textToPlainUnclamped(in, c, t, nullptr);
    EXPECT_EQ(unflagged, values[0]);
    return {values[0], flags[0]};
}

} // namespace brm::test
