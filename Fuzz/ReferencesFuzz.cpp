// Reference expansion (CObject::expandReferences, through setAttr).
//
// Input: one byte choosing the attribute being set, whether the text is
// 16-bit (bit 7) and the fixture (bit 6), then the text, of which at most
// kMaxTextUnits units are used. Each input gets fresh trees: root{p{o}, win,
// ui{style}} and a shared tree {project}, with plain, literal (braces and "?"
// inside, one of 240 braces) and stored-with-braces attributes, and either
// a literal of a quarter of the length limit ("wide": four references fill
// the limit exactly) or a stored text that refers to itself ("loop": one
// reference runs every pass the limit allows). Properties: the expansion
// equals that of the plain reference of Tests/Support/ExpansionReference.h
// (whole rescans, a literal flag per unit); it stays within the pass and
// length limits; and storing the text with setAttr succeeds. libFuzzer's
// timeout watches the time.
//
// The bounded text and the two fixtures keep both limits in reach of a few
// units while the reference's whole rescans stay cheap: a text near the
// length limit gets few passes, and one that runs all the passes stays
// short. (Many references to a brace-heavy literal, the slow case of old,
// is a test of its own: ManyCopiesOfABraceHeavyLiteralExpandAtOnce.)
#include "FuzzSupport.h"

#include "Core/Objects/CObject.h"
#include "Support/ExpansionReference.h"

#include <string>

using namespace brm;
using namespace brm::fuzz;

namespace brm::fuzz {
// ExpansionOracle.cpp
bool expansionAgrees(CObject& object, const CString& name, const std::u16string& text, bool replaced,
                     const CString& out);
} // namespace brm::fuzz

namespace {

// Enough for some forty references, so the pass limit is reached only
// through "loop" and the length limit only through "wide".
constexpr size_t kMaxTextUnits = 128;

struct Expanding : CObject {
    using CObject::expandReferences;
};

CObject* add(CObject* parent, const char* name, const char* tag = "core:object") {
    CObject* child = nullptr;
    FUZZ_CHECK(!failed(parent->addChild(child, CString(tag), CString(name), false)));
    return child;
}

void setUpClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    CObject::registerBaseClassRecord();
    auto* record = new CObjectClassRecord();
    CObject::registerEvents(record);
    FUZZ_CHECK(!failed(CObject::registerCreator("fuzz:expanding", &createObjectOf<Expanding>, record)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUpClasses();
    Input input(data, size);
    const uint8_t mode = input.byte();
    static const char* const kNames[] = {"t", "a", "lit", "title", "x"};
    const CString name(kNames[mode % 5]);
    const bool deep = mode & 0x40;
    std::u16string text;
    if (mode & 0x80) {
        for (size_t i = 0; i + 1 < input.restSize() && text.size() < kMaxTextUnits; i += 2)
            text += char16_t(input.rest()[i] | input.rest()[i + 1] << 8);
    } else {
        for (size_t i = 0; i < input.restSize() && text.size() < kMaxTextUnits; ++i)
            text += char16_t(input.rest()[i]);
    }

    CObject* shared = new CObject();
    shared->setUpRoot();
    CObject::setSharedRoot(shared);
    CObject* project = add(shared, "project");
    CObject* root = new CObject();
    root->setUpRoot();
    CObject* p = add(root, "p");
    auto* o = static_cast<Expanding*>(add(p, "o", "fuzz:expanding"));
    CObject* win = add(root, "win");
    CObject* ui = add(root, "ui");
    CObject* style = add(ui, "style");
    FUZZ_CHECK(!failed(project->setAttr(CString("app-name"), CString("Morvelance"), true)));
    FUZZ_CHECK(!failed(o->setAttr(CString("a"), CString("A"), true)));
    FUZZ_CHECK(!failed(o->setAttrLiteral(CString("lit"), CString("{a}}?{"), true)));
    FUZZ_CHECK(!failed(p->setAttrLiteral(CString("title"), CString("{/win t}"), true)));
    p->attributes().getOrAdd(CString("x")).setText(CString("{a}-{"));
    FUZZ_CHECK(!failed(win->setAttr(CString("t"), CString("W"), true)));
    FUZZ_CHECK(!failed(style->setAttrLiteral(CString("colour"), CString("?}"), true)));
    static const std::string kBraces = [] {
        std::string b;
        for (int i = 0; i < 120; ++i)
            b += "{}";
        return b;
    }();
    FUZZ_CHECK(!failed(o->setAttrLiteral(CString("braces"), CString(kBraces.c_str()), true)));
    if (deep) {
        p->attributes().getOrAdd(CString("loop")).setText(CString("{loop}"));
    } else {
        static const std::string kWide = [] {
            std::string b;
            for (int i = 0; i < CObject::kMaxExpandedLength / 8; ++i)
                b += "{}";
            return b;
        }();
        FUZZ_CHECK(!failed(o->setAttrLiteral(CString("wide"), CString(kWide.c_str()), true)));
    }

    CString out;
    const bool replaced = o->expandReferences(name, test::stringOfUnits(text), out);
    FUZZ_CHECK(expansionAgrees(*o, name, text, replaced, out), "the expansion differs from the reference");
    if (replaced)
        FUZZ_CHECK(out.length() <= CObject::kMaxExpandedLength || out.length() <= int32_t(text.size()));
    FUZZ_CHECK(!failed(o->setAttr(name, test::stringOfUnits(text), true)));

    CObject::releaseTree(root);
    CObject::setSharedRoot(nullptr);
    CObject::releaseTree(shared);
    return 0;
}
