// Parameter definitions: the information built from the attributes, the
// flag rules, converter names per component, and the errors of the
// definition and of the parse steps it runs.
#include "Audio/Params/CAudioParamDef.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Core/Objects/CFactoryTable.h"
#include "../ParamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace brm::c_audio_param_def_test {
namespace {

using test::takeLines;
using test::text;

using Attributes = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// Checks how CAudioParamDef turns its text attributes into a CAudioParamInfo and which errors its
// init reports. A test passes attributes to make, often floatDef with a few changes; make adds a
// definition under the root by the tag that SetUp registers, stores the attributes and runs init.
// The test compares the returned lines, where an empty list means success, and then reads
// def->info(). Failures are compared whole: the message first, then the reporting positions from
// the inside out, built with infoAt and at.
class CAudioParamDefTest : public test::ParamTree {
protected:
    void SetUp() override {
        ParamTree::SetUp();
        // A tag of the tests' own; the tag that the class itself provides, "audio:param", is
        // looked up only in the last test.
        registerTag("test:param-def", &createObjectOf<CAudioParamDef>);
    }

    // A definition named "band-low" under the instance root, its attributes
    // stored as a document stores them, then init; returns init's lines.
    Lines make(CAudioParamDef*& def, const Attributes& attributes) {
        // def is set before init runs, so a caller holds the definition even when init reports
        // errors and can still inspect or release it.
        def = static_cast<CAudioParamDef*>(add(root, "band-low", "test:param-def"));
        // The map hands out the attributes sorted by name, whatever order a test writes them in:
        // "converter" is stored before "element-size".
        for (const auto& [name, value] : attributes)
            EXPECT_EQ(takeLines(def->setAttr(name.c_str(), value.c_str(), false)), Lines{});
        return takeLines(def->init());
    }

    // A valid float definition of element size 1, with changes.
    static Attributes floatDef(const Attributes& changes = {}) {
        Attributes a = {{"element-size", "1"}, {"data-type", ""},    {"converter", "shared::audio.paramcvt.gain"},
                        {"converter2", ""},    {"converter3", ""},   {"converter4", ""},
                        {"min-values", "-60"}, {"max-values", "12"}, {"def-values", "0"}};
        // A change replaces a default or adds a new attribute but can't remove one; a test that
        // needs an attribute missing erases it from the returned map. Bounds and defaults don't
        // follow "element-size": with size 2 and no other change, "min-values" still holds the
        // single number -60.
        for (const auto& [name, value] : changes)
            a[name] = value;
        return a;
    }
};

// Copies the names as text in converter order, with empty names kept as "", so that a test can
// compare the whole list at once.
std::vector<std::string> namesOf(const CAudioParamInfo& info) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < info.converterNames().count(); ++i)
        out.push_back(text(*info.converterNames()[i]));
    return out;
}

// The position that CAudioParamDef appends to an error, ending in the name make gives the object.
// The numbers passed in are positions in that class's source, so they have to be updated when code
// moves there.
std::string at(int line) { return "Sources/Audio/CAudioParamDef( " + std::to_string(line) + " ) // band-low"; }
// The same for errors raised in CAudioParamInfo; these positions carry no object name.
std::string infoAt(int line) { return "Sources/Audio/CAudioParamInfo( " + std::to_string(line) + " )"; }

TEST_F(CAudioParamDefTest, ABandDefinitionBecomesItsInformation) {
    CAudioParamDef* def = nullptr;
    ASSERT_EQ(make(def, {{"element-size", "2"},
                         {"data-type", ""},
                         {"is-single-group", "false"},
                         {"is-single-element", "true"},
                         {"is-discrete", "true"},
                         {"is-undo-disabled", "true"},
                         {"visual-name", "Low Band"},
                         {"param-registry", "^param-registry"},
                         {"converter", "shared::audio.paramcvt.freq"},
                         {"converter2", "shared::audio.paramcvt.gain"},
                         {"converter3", ""},
                         {"converter4", ""},
                         {"min-values", "20 -66"},
                         {"max-values", "20000 6"},
                         {"def-values", "20 -12,20000 -12"}}),
              Lines{});
    const CAudioParamInfo& info = def->info();
    EXPECT_FALSE(info.isSet());
    // The two single flags are given opposite values, false for the group and true for the
    // element, so mixing them up would fail here.
    EXPECT_EQ(info.format(), (CAudioParamFormat{2, kParamFloat, false, true, 0}));
    EXPECT_TRUE(info.isDiscrete());
    EXPECT_TRUE(info.isUndoDisabled());
    EXPECT_FALSE(info.isGlobal());
    EXPECT_EQ(text(info.visualName()), "Low Band");
    EXPECT_EQ(text(info.paramName()), "band-low");
    EXPECT_EQ(text(info.registryName()), "^param-registry");
    EXPECT_EQ(namesOf(info), (std::vector<std::string>{"shared::audio.paramcvt.freq", "shared::audio.paramcvt.gain"}));
    // The names must also have been resolved, in the order of the attributes: element 0 uses freq
    // and element 1 uses gain.
    EXPECT_EQ(info.converter(0), freq);
    EXPECT_EQ(info.converter(1), gain);
    // Bounds hold one number per element, separated by spaces: "20 -66" gives minimum 20 for
    // element 0 and -66 for element 1, and "20000 6" gives the maxima 20000 and 6.
    EXPECT_EQ(info.minValue(0), 20.0);
    EXPECT_EQ(info.maxValue(1), 6.0);
    ASSERT_EQ(info.groupCount(), 1);
    // In the defaults a comma separates elements and a space the values within one. "20 -12,20000
    // -12" is two elements of size 2 in one group, stored flat as four numbers.
    EXPECT_EQ(std::vector<double>(info.group(0).begin(), info.group(0).end()),
              (std::vector<double>{20, -12, 20000, -12}));

    // A string definition: items for its defaults, the data range as bounds.
    CAudioParamDef* labels = nullptr;
    ASSERT_EQ(make(labels, floatDef({{"data-type", "string"},
                                     {"converter", "shared::audio.paramcvt.freq"},
                                     {"min-values", ""},
                                     {"max-values", ""},
                                     {"def-values", "L,R,IN3,IN4"}})),
              Lines{});
    EXPECT_EQ(labels->info().dataType(), kParamString);
    // The group holds item numbers instead of text. They count from 1 in the order of the
    // defaults, so L is 1 and IN4 is 4, the number getString takes below.
    EXPECT_EQ(std::vector<double>(labels->info().group(0).begin(), labels->info().group(0).end()),
              (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(text(labels->info().data().getString(4)), "IN4");
    // The bound is 2 to the power of 23, set although "max-values" was empty.
    EXPECT_EQ(labels->info().maxValue(0), 8388608.0);
}

TEST_F(CAudioParamDefTest, ElementSizeAndDataTypeAreChecked) {
    struct Case {
        const char* elementSize; // null: attribute missing
        const char* dataType;
        Lines error;
        // Compared only when error is empty; the failing rows just hold 0.
        int32_t expectedType;
    };
    // A missing size is reported as empty text, which leaves two spaces in the message. Any size
    // other than 1 here is refused for string and raw data. Type names are case-sensitive, and
    // unknown ones fall back to float: "str" and "1" mean string, but "String" and "2" give
    // kParamFloat.
    const std::vector<Case> cases = {
        {nullptr, "", {"Invalid element size  specified.", at(33)}, 0},
        {"0", "", {"Invalid element size 0 specified.", at(33)}, 0},
        {"x", "", {"Invalid element size x specified.", at(33)}, 0},
        {"-3", "", {"Invalid element size -3 specified.", at(33)}, 0},
        {"2", "raw", {"Invalid element size 2 for non-float data specified.", at(45)}, 0},
        {"2", "str", {"Invalid element size 2 for non-float data specified.", at(45)}, 0},
        {"2", "1", {"Invalid element size 2 for non-float data specified.", at(45)}, 0},
        {"1", "string", {}, kParamString},
        {"1", "str", {}, kParamString},
        {"1", "1", {}, kParamString},
        {"1", "raw", {}, kParamRaw},
        {"1", "float", {}, kParamFloat},
        {"1", "String", {}, kParamFloat},
        {"1", "2", {}, kParamFloat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.elementSize ? c.elementSize : "(none)") + " / " + c.dataType);
        Attributes attributes = floatDef({{"data-type", c.dataType}});
        if (c.elementSize)
            attributes["element-size"] = c.elementSize;
        else
            attributes.erase("element-size");
        // Keeps the float bounds of floatDef, -60 and 12, out of the string and raw definitions.
        if (c.expectedType != kParamFloat) {
            attributes["min-values"] = "";
            attributes["max-values"] = "";
        }
        CAudioParamDef* def = nullptr;
        EXPECT_EQ(make(def, attributes), c.error);
        if (c.error.empty()) {
            EXPECT_EQ(def->info().dataType(), c.expectedType);
        }
        // Outside the check above, so that definitions whose init failed are released too.
        CObject::releaseTree(def);
    }
}

// Persistent wins over storable when both are set, and either of them makes the parameter global
// even if "is-global" says false. Without them "is-global" decides alone.
TEST_F(CAudioParamDefTest, PersistentAndStorableImplyGlobal) {
    struct Case {
        const char* persistent;
        const char* storable;
        const char* global;
        bool isPersistent, isStorable, isGlobal;
    };
    for (const Case& c :
         {Case{"true", "true", "false", true, false, true}, Case{"false", "true", "false", false, true, true},
          Case{"false", "false", "true", false, false, true}, Case{"false", "false", "false", false, false, false}}) {
        CAudioParamDef* def = nullptr;
        ASSERT_EQ(
            make(def,
                 floatDef({{"is-persistent", c.persistent}, {"is-storable", c.storable}, {"is-global", c.global}})),
            Lines{});
        EXPECT_EQ(def->info().isPersistent(), c.isPersistent);
        EXPECT_EQ(def->info().isStorable(), c.isStorable);
        EXPECT_EQ(def->info().isGlobal(), c.isGlobal);
        CObject::releaseTree(def);
    }
}

TEST_F(CAudioParamDefTest, ConverterNamesFollowTheElementSize) {
    // Size 3 with two names: the third is empty and not found.
    CAudioParamDef* def = nullptr;
    // "converter3" is erased below, not left empty, to show that a missing name is handled like an
    // empty one and still takes its place in the list.
    Attributes three = floatDef({{"element-size", "3"}, {"converter2", "shared::audio.paramcvt.freq"}});
    three.erase("converter3");
    // The bounds of floatDef hold one number, too few for size 3, yet the converter is what gets
    // reported: converters are resolved before the bounds are parsed.
    EXPECT_EQ(make(def, three), (Lines{"Audio parameter converter '' not found.", infoAt(40), at(78)}));
    // The names stay readable after the failure, including the one that wasn't found.
    EXPECT_EQ(namesOf(def->info()),
              (std::vector<std::string>{"shared::audio.paramcvt.gain", "shared::audio.paramcvt.freq", ""}));
    CObject::releaseTree(def);

    // Size 2: converters beyond the second are ignored.
    ASSERT_EQ(make(def, floatDef({{"element-size", "2"},
                                  {"converter2", "shared::audio.paramcvt.time"},
                                  {"converter3", "shared::audio.paramcvt.none"},
                                  {"converter5", "shared::audio.paramcvt.none"},
                                  {"min-values", "-60 1"},
                                  {"max-values", "12 1000"},
                                  {"def-values", "0 50"}})),
              Lines{});
    EXPECT_EQ(namesOf(def->info()),
              (std::vector<std::string>{"shared::audio.paramcvt.gain", "shared::audio.paramcvt.time"}));
    // Defaults are stored converted: the time converter of element 1 turns 50 into 0.05.
    EXPECT_EQ(def->info().group(0)[1], 0.05);
}

TEST_F(CAudioParamDefTest, ParseErrorsArePassedOnWithThisPosition) {
    struct Case {
        Attributes changes;
        Lines error;
    };
    // Each row breaks one attribute of a valid definition, so a single parse step fails. The last
    // position tells which: 78 for converters, 82 for bounds, 85 for defaults. A maximum of -60
    // equals the default minimum, which leaves a range of zero.
    const std::vector<Case> cases = {
        {{{"def-values", ""}}, {"Default values parsing error.", infoAt(121), at(85)}},
        {{{"def-values", "1;"}}, {"Default values parsing error.", infoAt(121), at(85)}},
        {{{"min-values", ""}}, {"Not enough minimum values defined 0 (should be 1).", infoAt(71), at(82)}},
        {{{"max-values", "-60"}},
         {"Zero default min-max values difference detected in element 0.", infoAt(90), at(82)}},
        {{{"converter", "shared::audio.paramcvt.plain"}},
         {"Audio parameter converter 'shared::audio.paramcvt.plain' not found.", infoAt(40), at(78)}},
    };
    for (const Case& c : cases) {
        CAudioParamDef* def = nullptr;
        EXPECT_EQ(make(def, floatDef(c.changes)), c.error);
        CObject::releaseTree(def);
    }
}

TEST_F(CAudioParamDefTest, ProvidesItsFactoryTag) {
    ASSERT_TRUE(CAudioParamDef::provideFactory());
    const CFactoryEntry* entry = CFactoryTable::entries();
    // The table ends with an entry whose tag is empty. The loop stops there or at the match, so a
    // tag that isn't empty afterwards proves that "audio:param" was found.
    for (; entry->tag[0]; ++entry) {
        if (std::strcmp(entry->tag, "audio:param") == 0)
            break;
    }
    ASSERT_NE(entry->tag[0], 0);
    EXPECT_EQ(entry->creator, &createObjectOf<CAudioParamDef>);
    EXPECT_EQ(entry->registration, &CObject::registerEvents);
    CObject* made = entry->creator(nullptr);
    EXPECT_NE(dynamic_cast<CAudioParamDef*>(made), nullptr);
    // The object came straight from the creator and was never added under the root, so the test
    // deletes it itself.
    delete made;
}

} // namespace
} // namespace brm::c_audio_param_def_test
