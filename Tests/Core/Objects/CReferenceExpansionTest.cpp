// Reference expansion in detail: how the scan treats literal text that a
// reference copies in (its braces and "?" are data), checked by hand-written
// cases and by a randomized comparison with the plain reference of
// Tests/Support/ExpansionReference.h; and the text that made the old scan
// slow.
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CDebugLog.h"
#include "Support/ExpansionReference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace c_reference_expansion_test {
using namespace brm;

namespace {

// Exposes the expansion itself, so results are seen before typing.
struct Expanding : CObject {
    using CObject::expandReferences;
};

std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? char(c) : '#';
    return out;
}

// Tree: root{p{o}, win}; o is an Expanding object.
class CReferenceExpansionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CObject::registerBaseClassRecord();
        static CObjectClassRecord* record = nullptr;
        if (!record) {
            record = new CObjectClassRecord();
            CObject::registerEvents(record);
            ASSERT_EQ(CObject::registerCreator("test:expanding", &createObjectOf<Expanding>, record), nullptr);
        }
        m_root = new CObject();
        m_root->setUpRoot();
        p = add(m_root, "p", "core:object");
        o = static_cast<Expanding*>(add(p, "o", "test:expanding"));
        win = add(m_root, "win", "core:object");
        setDebugLogSink(&m_log);

        // Plain text, literal text with braces and "?", and a stored
        // (not literal) text with braces, which is scanned again when copied.
        EXPECT_EQ(o->setAttr("a", "A", true), nullptr);
        EXPECT_EQ(o->setAttrLiteral("lit", "{a}}", true), nullptr);
        EXPECT_EQ(o->setAttrLiteral("q", "x?y", true), nullptr);
        EXPECT_EQ(p->setAttrLiteral("open", "{", true), nullptr);
        p->attributes().getOrAdd(CString("raw")).setText(CString("{a}-"));
        EXPECT_EQ(win->setAttrLiteral("t", "{a}?", true), nullptr);
        EXPECT_EQ(o->setAttr("b", "B", true), nullptr);
    }
    void TearDown() override {
        setDebugLogSink(nullptr);
        CObject::releaseTree(m_root);
    }

    static CObject* add(CObject* parent, const char* name, const char* tag) {
        CObject* child = nullptr;
        EXPECT_EQ(parent->addChild(child, tag, name, false), nullptr);
        return child;
    }

    std::string expand(const char* text) {
        CString out("untouched");
        const bool replaced = o->expandReferences(CString("t"), CString(text), out);
        return replaced ? narrow(test::unitsOf(out)) : "(none)";
    }

    CObject* m_root = nullptr;
    CObject* p = nullptr;
    Expanding* o = nullptr;
    CObject* win = nullptr;
    CDebugLogCollector m_log;
};

} // namespace

TEST_F(CReferenceExpansionTest, LiteralTextIsDataToTheScan) {
    struct Case {
        const char* text;
        const char* expanded;
    };
    const Case cases[] = {
        {"no references", "(none)"},
        {"{lit}", "{a}}"}, // copied, not scanned again
        {"{lit}{a}", "{a}}A"},
        {"[{lit}]{", "(none)"},  // the last '{' has no '}' after it
        {"{[{lit}]", "{[{a}}]"}, // a literal '}' closes nothing
        {"{{lit}}", ""},         // the outer head is the literal text: no such attribute
        {"{{q}?d}", "d"},        // the literal "?" is no default marker
        {"{{q}x?d}", "d"},
        {"{x{lit}?d}", "d"},
        {"{raw}", "A-"},     // stored text is scanned again
        {"{open}a}", "{a}"}, // a literal '{' opens nothing
        {"{open}{a}", "{A"},
        {"{/win t}{a}", "{a}?A"},
        {"{/win t}}", "{a}?}"},
        {"{?{lit}}", "A}"}, // a default is plain text again
        {"{a?{lit}}", "A"},
        {"{@a{@lit}", "{@a{a}}"},
        {"{}", ""},
        {"}{", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expand(c.text), c.expanded);
    }
}

TEST_F(CReferenceExpansionTest, AgreesWithAPlainReferenceOnRandomTexts) {
    // Pieces that make references, defaults, paths, bindings and literal
    // copies common.
    const char* const pieces[] = {"{",    "{", "}",      "}",    "?",       "a", "b", "lit",   "q",   "raw",
                                  "open", "@", "/win t", "/^ a", "*/win t", " ", "x", "{lit}", "{q}", "{a}"};
    std::mt19937 random(7051);
    int replacedCount = 0;
    for (int round = 0; round < 4000; ++round) {
        std::u16string text;
        const int n = int(random() % 14);
        for (int i = 0; i < n; ++i)
            for (const char* c = pieces[random() % (sizeof pieces / sizeof pieces[0])]; *c; ++c)
                text += char16_t(*c);
        std::u16string expected;
        const bool expectReplaced = test::referenceExpand(*o, CString("t"), text, expected);
        CString out;
        const bool replaced = o->expandReferences(CString("t"), test::stringOfUnits(text), out);
        ASSERT_EQ(replaced, expectReplaced) << narrow(text);
        if (replaced) {
            ASSERT_EQ(narrow(test::unitsOf(out)), narrow(expected)) << narrow(text);
        }
        replacedCount += replaced;
    }
    EXPECT_GT(replacedCount, 1000);

    // Long texts reach the pass and length limits.
    for (int round = 0; round < 20; ++round) {
        std::u16string text;
        const int n = 100 + int(random() % 400);
        for (int i = 0; i < n; ++i)
            for (const char* c = pieces[random() % (sizeof pieces / sizeof pieces[0])]; *c; ++c)
                text += char16_t(*c);
        std::u16string expected;
        const bool expectReplaced = test::referenceExpand(*o, CString("t"), text, expected);
        CString out;
        ASSERT_EQ(o->expandReferences(CString("t"), test::stringOfUnits(text), out), expectReplaced);
        if (expectReplaced) {
            EXPECT_EQ(narrow(test::unitsOf(out)), narrow(expected)) << round;
        }
    }
}

TEST_F(CReferenceExpansionTest, ManyCopiesOfABraceHeavyLiteralExpandAtOnce) {
    // 256 references to a literal of 240 braces: the old scan tested every
    // unit of the growing text against every literal range on every pass
    // and took about ten seconds; the result fills the length limit exactly.
    std::string braces;
    for (int i = 0; i < 120; ++i)
        braces += "{}";
    ASSERT_EQ(o->setAttrLiteral("braces", braces.c_str(), true), nullptr);
    std::string text;
    for (int i = 0; i < CObject::kMaxExpansionPasses; ++i)
        text += "{braces}";
    CString out;
    ASSERT_TRUE(o->expandReferences(CString("t"), CString(text.c_str()), out));
    ASSERT_EQ(out.length(), CObject::kMaxExpandedLength);
    std::string all;
    for (int i = 0; i < CObject::kMaxExpansionPasses; ++i)
        all += braces;
    EXPECT_EQ(narrow(test::unitsOf(out)), all);
    EXPECT_EQ(m_log.count(), 0);
}
} // namespace c_reference_expansion_test
