// The UI-parameter converter: the value its child UI parameter reports,
// rounded or not, with its offset, written to an attribute of its target,
// whose handler runs at every report; the element a report names; the
// lookup error of a missing target.
#include "../UIParamTestSupport.h"

#include "UI/Params/CUIParamConverter.h"

#include <string>
#include <vector>

namespace brm::uiparamtest {
namespace cui_param_converter_test {
namespace {

/// Logs every run of its attribute handlers as "<name> <int|double|...>
/// <text>".
class AttrTarget : public CObject {
public:
    static CError onAttr(CObject*, CAttrValue* value) {
        const char* type = value->type() == CAttrValue::kInt      ? "int"
                           : value->type() == CAttrValue::kDouble ? "double"
                                                                  : "other";
        const CString* t = value->toText();
        heard().push_back(std::string(type) + " " + (t ? text(*t) : "?"));
        return nullptr;
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        record->attrHandlerAt("element") = &AttrTarget::onAttr;
        record->attrHandlerAt("value") = &AttrTarget::onAttr;
    }
};

class UIParamConverterTest : public UIParamTree {
protected:
    void SetUp() override {
        UIParamTree::SetUp();
        registerWithRecord("test:ui-param-converter", &CUIParamConverter::create, &CObject::registerEvents);
        registerWithRecord("test:attr-target", &createObjectOf<AttrTarget>, &AttrTarget::registerEvents);
    }

    /// A target "name" with a converter "cvt" whose simple UI parameter "p"
    /// reports what the test stores in it.
    CUIParam* converterOn(const char* name, const std::vector<std::pair<const char*, const char*>>& attributes) {
        CObject* target = make<CObject>(ui, "test:attr-target", name);
        auto* cvt = make<CUIParamConverter>(target, "test:ui-param-converter", "cvt", attributes);
        EXPECT_NE(cvt, nullptr);
        return cvt ? param(cvt, "p", {{"is-simple-attr", "true"}}) : nullptr;
    }
    /// What the target's handler sees when `p` reports the plain value in
    /// `text`.
    Lines report(CUIParam* p, const char* value) {
        heard().clear();
        EXPECT_EQ(takeLines(p->setAttr("shared-attribute-value", value, true)), Lines{}) << value;
        return takeHeard();
    }
    static CObject* converterOf(CUIParam* p) { return p->parent(); }
};

TEST_F(UIParamConverterTest, IntegerModeRoundsAddsTheOffsetAndMaySkipNegativeResults) {
    CUIParam* p = converterOn("t", {{"target", "^"}, {"attr", "element"}, {"is-integer", "true"}});
    ASSERT_NE(p, nullptr);
    // The binding itself reports once: the empty text is 0.
    EXPECT_EQ(takeHeard(), Lines{"int 0"});
    CUIParam* q = converterOn(
        "u",
        {{"target", "^"}, {"attr", "element"}, {"is-integer", "true"}, {"is-ignore-negative", "true"}, {"incr", "-1"}});
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(takeHeard(), Lines{}); // 0 - 1 is negative

    struct Case {
        CUIParam* param;
        const char* incr;
        const char* value;
        Lines written;
    };
    const Case cases[] = {
        {p, "", "2.5", {"int 3"}},
        {p, "", "-2.5", {"int -3"}},
        {p, "", "2.4999", {"int 2"}},
        {p, "abc", "2.5", {"int 3"}}, // an unreadable offset is 0
        {p, "-1", "0.4", {"int -1"}},
        {p, "0x10", "1", {"int 17"}},
        {p, "5", "3000000000.5", {"int 2147483647"}}, // clamped, then added in 64 bits
        {p, "-5", "-3000000000.5", {"int -2147483648"}},
        {p, "-5", "2147483647", {"int 2147483642"}},
        {q, "-1", "0.4", {}},
        {q, "-1", "0.6", {"int 0"}},
        {q, "-1", "-0.5", {}},
        {q, "2", "-0.5", {"int 1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(takeLines(converterOf(c.param)->setAttr("incr", c.incr, true)), Lines{});
        EXPECT_EQ(report(c.param, c.value), c.written) << c.value << " + " << c.incr;
    }
    // The written value is the target's attribute.
    report(p, "41.5");
    EXPECT_EQ(p->parent()->parent()->getIntAttr("element"), 37); // 42 - 5
    // The same value twice runs the target's handler twice.
    EXPECT_EQ(takeLines(converterOf(p)->setAttr("incr", "0", true)), Lines{});
    EXPECT_EQ(report(p, "7"), Lines{"int 7"});
    EXPECT_EQ(report(p, "7"), Lines{"int 7"});
    // No attribute name: nothing is written.
    EXPECT_EQ(takeLines(converterOf(p)->setAttr("attr", "", true)), Lines{});
    EXPECT_EQ(report(p, "8"), Lines{});
}

TEST_F(UIParamConverterTest, NumberModeAddsTheOffsetAsANumberWhateverTheSign) {
    CUIParam* p = converterOn("t", {{"target", "^"}, {"attr", "value"}, {"is-ignore-negative", "true"}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(takeHeard(), Lines{"double 0.0000"});
    EXPECT_EQ(report(p, "-3.0"), Lines{"double -3.0000"});
    EXPECT_EQ(takeLines(converterOf(p)->setAttr("incr", "0.5", true)), Lines{});
    EXPECT_EQ(report(p, "1.25"), Lines{"double 1.7500"});
    CAttrValue* written = p->parent()->parent()->attributes().findValue("value");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->type(), CAttrValue::kDouble);
    EXPECT_EQ(written->getDouble(), 1.75);
}

TEST_F(UIParamConverterTest, AReportReadsItsElementFromTheFirstElementOfTheOwnGroup) {
    bridge("band", "audio.band");
    CObject* target = make<CObject>(ui, "test:attr-target", "t");
    auto* cvt = make<CUIParamConverter>(target, "test:ui-param-converter", "cvt", {{"target", "^"}, {"attr", "value"}});
    ASSERT_NE(cvt, nullptr);
    CUIParam* p = param(cvt, "p", {{"bridge", "ui.band"}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(takeHeard(), Lines{"double 10.0000"}); // element 0 of group 0
    // A change of element 2 reads element 2.
    const double v[4] = {42};
    p->setPlainValue(2, v, -1);
    EXPECT_EQ(takeHeard(), Lines{"double 42.0000"});
    // The offset counts from the first element.
    EXPECT_EQ(takeLines(p->setAttr("element", "1", true)), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"double 11.0000"});
    EXPECT_EQ(takeLines(cvt->handleUIParam(p, 1, 1)), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"double 42.0000"});
    // An inactive UI parameter reads 0; activity notices write nothing.
    EXPECT_EQ(takeLines(p->setAttr("element", "-1", true)), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"double 0.0000"});
}

TEST_F(UIParamConverterTest, AnEmptyOrMissingTargetIsTheLookupsErrorAndWritesNothing) {
    CObject* target = make<CObject>(ui, "test:attr-target", "t");
    auto* cvt =
        make<CUIParamConverter>(target, "test:ui-param-converter", "cvt", {{"attr", "value"}, {"is-integer", "true"}});
    ASSERT_NE(cvt, nullptr);
    Lines error;
    CUIParam* p = param(cvt, "p", {{"is-simple-attr", "true"}}, &error);
    ASSERT_NE(p, nullptr);
    ASSERT_GE(error.size(), 3u);
    EXPECT_EQ(error[0], "Object name attribute 'target' cannot be empty.");
    EXPECT_EQ(error[2], "Sources/UI/CUIParamConverter( 48 ) // ui.t.cvt");
    EXPECT_EQ(takeHeard(), Lines{});

    EXPECT_EQ(takeLines(cvt->setAttr("target", "ui.nothing", true)), Lines{});
    error = takeLines(p->setAttr("shared-attribute-value", "1", true));
    ASSERT_GE(error.size(), 3u);
    EXPECT_EQ(error[2], "Sources/UI/CUIParamConverter( 48 ) // ui.t.cvt");
    EXPECT_EQ(takeHeard(), Lines{});
    // Another object by path.
    EXPECT_EQ(takeLines(cvt->setAttr("target", "ui.t", true)), Lines{});
    EXPECT_EQ(takeLines(p->setAttr("shared-attribute-value", "1", true)), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"int 1"});
}

} // namespace
} // namespace cui_param_converter_test
} // namespace brm::uiparamtest
