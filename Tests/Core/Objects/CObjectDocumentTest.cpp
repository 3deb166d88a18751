#include "Core/Objects/CObject.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"

#include "DocCompiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace brm::resources {
extern const CEmbeddedResource coreTestResources[];
}

namespace c_object_document_test {
using namespace brm;

namespace {

std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

std::vector<std::string> lines(CError list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    list.drop();
    return out;
}

std::vector<std::string> g_trace;

// Traces its life cycle and its handlers "a", "b" and "kind"; the handler
// of "fail" fails.
struct DocTraced : CObject {
    std::string me() const { return fullName().isEmpty() ? std::string("<root>") : text(fullName()); }
    CError init() override {
        g_trace.push_back(me() + ".init");
        return CObject::init();
    }
    CError createChildren() override {
        g_trace.push_back(me() + ".createChildren");
        return CObject::createChildren();
    }
    CError initChilds() override {
        g_trace.push_back(me() + ".initChilds");
        return CObject::initChilds();
    }
    void release() override {
        g_trace.push_back(me() + ".release");
        CObject::release();
    }
    static CError onAttr(CObject* o, CAttrValue* v) {
        g_trace.push_back(static_cast<DocTraced*>(o)->me() + " handler " + text(CAttr::getString(*v)));
        return nullptr;
    }
    static CError onFail(CObject*, CAttrValue*) {
        return makeError(nullptr, "Tests/Core/CObjectDocumentTest", 3, CString::empty(), "@id cannot");
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        record->attrHandlerAt("a") = &onAttr;
        record->attrHandlerAt("b") = &onAttr;
        record->attrHandlerAt("kind") = &onAttr;
        record->attrHandlerAt("fail") = &onFail;
    }
};

struct Unrelated : CObject {};

// Documents made at run time, registered as embedded resources (u32 size,
// then the bytes; 16-byte aligned), kept for the life of the program.
const char* registerDocument(const std::vector<uint8_t>& bytes) {
    static std::deque<std::unique_ptr<uint8_t[]>> blocks;
    static std::deque<std::string> names;
    static std::deque<std::unique_ptr<CEmbeddedResource[]>> directories;
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() + 4]);
    const uint32_t size = uint32_t(bytes.size());
    std::memcpy(block.get(), &size, 4);
    if (!bytes.empty())
        std::memcpy(block.get() + 4, bytes.data(), bytes.size());
    names.push_back("RunTimeDocument" + std::to_string(names.size()) + ".xml");
    std::unique_ptr<CEmbeddedResource[]> directory(new CEmbeddedResource[2]);
    directory[0] = {block.get(), names.back().c_str()};
    directory[1] = {nullptr, nullptr};
    CResourceReader::registerResources(directory.get());
    blocks.push_back(std::move(block));
    directories.push_back(std::move(directory));
    return names.back().c_str();
}

std::vector<uint8_t> compiled(const std::string& xml) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(doccompiler::compileDocument(xml, out, error)) << error;
    return out;
}

std::vector<uint8_t> resourceBytes(const char* name) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(CResourceReader::findResource(name, data, size));
    return std::vector<uint8_t>(data, data + size);
}

class CObjectDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_trace.clear();
        CObject::registerBaseClassRecord();
        CResourceReader::registerResources(resources::coreTestResources);
        static CObjectClassRecord* traced = nullptr;
        if (!traced) {
            traced = new CObjectClassRecord();
            DocTraced::registerEvents(traced);
            ASSERT_EQ(CObject::registerCreator("test:doc-traced", &createObjectOf<DocTraced>, traced), nullptr);
        }
        if (!creatorRegistry().find("core:object")) {
            auto* plain = new CObjectClassRecord();
            CObject::registerEvents(plain);
            ASSERT_EQ(CObject::registerCreator("core:object", &CObject::create, plain), nullptr);
        }
        m_shared = new CObject();
        m_shared->setUpRoot();
        CObject::setSharedRoot(m_shared);
        m_root = new CObject();
        m_root->setUpRoot();
        setDebugLogSink(&m_log);
    }
    void TearDown() override {
        setDebugLogSink(nullptr);
        CObject::releaseTree(m_root);
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(m_shared);
    }

    void loadSample() { ASSERT_EQ(m_root->loadFromResource("SampleDoc.xml", false), nullptr); }
    CObject* at(const char* path) {
        CObject* o = m_root->resolvePath(path);
        EXPECT_NE(o, nullptr) << path;
        return o;
    }
    static std::vector<std::string> logLines(CDebugLogCollector& log) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < log.count(); ++i)
            out.push_back(text(log.line(i)));
        return out;
    }

    CObject* m_shared = nullptr;
    CObject* m_root = nullptr;
    CDebugLogCollector m_log;
};

} // namespace

TEST_F(CObjectDocumentTest, SampleBuildsInLifeCycleOrder) {
    loadSample();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"first.init", "first.createChildren", "first handler two",
                                                 "first handler 1", "first.initChilds", "panel.init",
                                                 "panel.createChildren", "panel handler p", "panel.initChilds"}));
    // Only the tag without a creator is logged (not "template", "content").
    EXPECT_EQ(logLines(m_log),
              (std::vector<std::string>{"Creating CObject \"mystery\" (tag \"test:no-such-class\") // panel"}));

    CObject* first = at("first");
    EXPECT_EQ(first->getIntAttr("a"), 1);
    EXPECT_EQ(text(first->getAttr("b")), "two");
    EXPECT_FALSE(first->attributes().contains("empty")); // "" on an object without it
    EXPECT_FALSE(first->attributes().contains("off"));   // so is "false"
    ASSERT_TRUE(first->attributes().contains("zero"));   // 0 is stored
    EXPECT_EQ(first->attributes().findValue("zero")->type(), CAttrValue::kInt);
    EXPECT_EQ(first->attributes().findValue("upper")->type(), CAttrValue::kText); // "False" is text
    EXPECT_EQ(first->stage(), uint32_t(CObject::kStageBuilt));
    EXPECT_EQ(text(first->tag()), "test:doc-traced");

    CObject* mystery = at("panel.mystery");
    EXPECT_EQ(typeid(*mystery), typeid(CObject));
    EXPECT_EQ(text(mystery->tag()), "test:no-such-class");
    EXPECT_EQ(text(mystery->getAttr("path")), "panel.mystery.c");
    EXPECT_EQ(text(at("panel.label.content")->getAttr("value")), "Hello, <world>");
    EXPECT_EQ(at("item")->getIntAttr("n"), 0);
    EXPECT_EQ(at("item#1")->getIntAttr("n"), 1);
    EXPECT_EQ(text(at("object")->getAttr("n")), "unnamed");
    EXPECT_NE(at("panel.deep.deeper"), nullptr);

    // The root read without its life cycle: attributes and children only.
    EXPECT_EQ(m_root->stage(), uint32_t(CObject::kStageMade));
    EXPECT_FALSE(m_root->isReadOnly());
    // Templates are children, registered by name; they ran no init.
    EXPECT_NE(m_root->templates().find("row"), nullptr);
    EXPECT_NE(m_root->templates().find("loose"), nullptr);
    EXPECT_NE(at("panel")->templates().find("row"), nullptr);
    EXPECT_EQ(text(m_root->templates().find("row")->value->templateBodyTag()), "test:doc-traced");
    EXPECT_EQ(m_root->templates().find("row")->value->stage(), uint32_t(CObject::kStageBuilt));
}

TEST_F(CObjectDocumentTest, TemplatesAreVisibleBelowTheirDeclarationAndNearerOnesHideFartherOnes) {
    loadSample();
    g_trace.clear();
    CObject* r1 = nullptr;
    ASSERT_EQ(m_root->createChild(r1, "row", "r1", true), nullptr);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"r1.init", "r1.createChildren", "r1 handler row-a", "r1 handler outer",
                                                 "r1.initChilds"}));
    EXPECT_NE(dynamic_cast<DocTraced*>(r1), nullptr);
    EXPECT_EQ(text(r1->tag()), "test:doc-traced");
    EXPECT_EQ(r1->templateSource(), m_root->templates().find("row")->value);
    EXPECT_EQ(r1->stage(), uint32_t(CObject::kStageInitChildsDone));
    EXPECT_FALSE(r1->attributes().contains("off"));
    EXPECT_EQ(text(at("r1.cell")->getAttr("value")), "outer");
    EXPECT_EQ(at("r1.cell")->stage(), uint32_t(CObject::kStageBuilt)); // read from the body

    // Declared deeper: found from the declaring object and below, nearer
    // first.
    CObject* inner = nullptr;
    ASSERT_EQ(at("panel.deep.deeper")->createChild(inner, "row", "r", true), nullptr);
    EXPECT_EQ(text(inner->getAttr("kind")), "inner");
    EXPECT_EQ(inner->childCount(), 0);
    CObject* outer = nullptr;
    ASSERT_EQ(at("item")->createChild(outer, "row", "r", true), nullptr);
    EXPECT_EQ(text(outer->getAttr("kind")), "outer");

    // Two templates of one name: the later one, both stay children.
    CObject* dup = nullptr;
    ASSERT_EQ(m_root->createChild(dup, "dup", "d", true), nullptr);
    EXPECT_EQ(text(dup->getAttr("which")), "second");
    int templates = 0;
    for (int32_t i = 0; i < m_root->childCount(); ++i)
        templates += text(m_root->child(i)->tag()) == "template" ? 1 : 0;
    EXPECT_EQ(templates, 4);

    // A body tag without a creator: a plain object under the template's name.
    m_log.clear();
    CObject* loose = nullptr;
    ASSERT_EQ(m_root->createChild(loose, "loose", "l", true), nullptr);
    EXPECT_EQ(typeid(*loose), typeid(CObject));
    EXPECT_EQ(text(loose->tag()), "loose");
    EXPECT_EQ(text(loose->getAttr("colour")), "red");
    EXPECT_EQ(logLines(m_log), (std::vector<std::string>{"Creating CObject \"l\" (tag \"test:no-such-body\")"}));

    // Templates of the shared tree are seen from any tree.
    ASSERT_EQ(m_shared->loadFromResource("SampleDoc.xml", false), nullptr);
    CObject* other = new CObject();
    other->setUpRoot();
    CObject* fromShared = nullptr;
    EXPECT_EQ(other->createChild(fromShared, "row", "s", true), nullptr);
    EXPECT_EQ(fromShared->templateSource(), m_shared->templates().find("row")->value);
    CObject::releaseTree(other);
}

TEST_F(CObjectDocumentTest, CreateChildAttributesAndErrors) {
    loadSample();
    // The optional list comes first, the template's attributes override it,
    // the pending attributes override both.
    CAttrList given;
    given.setText("a", "given");
    given.setText("extra", "e");
    given.setText("off", "true");
    CObject* made = nullptr;
    ASSERT_EQ(m_root->createChild(made, "row", "x", true, nullptr, &given), nullptr);
    EXPECT_EQ(text(made->getAttr("a")), "row-a");
    EXPECT_EQ(text(made->getAttr("extra")), "e");
    ASSERT_TRUE(made->attributes().contains("off")); // "false" stored: the instance had "off"
    EXPECT_EQ(made->attributes().findValue("off")->type(), CAttrValue::kBool);
    EXPECT_FALSE(made->getBoolAttr("off"));
    CAttrList pending;
    pending.setText("a", "pending");
    ASSERT_EQ(m_root->createChild(made, "row", "y", true, &pending, &given), nullptr);
    EXPECT_EQ(text(made->getAttr("a")), "pending");
    EXPECT_EQ(made->pendingAttributes(), nullptr);

    // Typed results.
    DocTraced* typed = nullptr;
    ASSERT_EQ(m_root->createChild(typed, "row", "z", true), nullptr);
    EXPECT_NE(typed, nullptr);
    const int32_t children = m_root->childCount();
    Unrelated* wrong = reinterpret_cast<Unrelated*>(m_root);
    EXPECT_EQ(lines(m_root->createChild(wrong, "row", "w", true)),
              (std::vector<std::string>{"Object of invalid class created (child tag 'row', child name 'w').",
                                        "Sources/Core/CObject( 531 )"}));
    EXPECT_EQ(wrong, nullptr);
    EXPECT_EQ(m_root->childCount(), children); // released

    // Missing templates.
    EXPECT_EQ(
        lines(at("panel")->createChild(made, "nope", "n", true)),
        (std::vector<std::string>{"Run-time template 'nope' does not exist.", "Sources/Core/CObject( 516 ) // panel"}));
    ASSERT_EQ(at("panel")->createChild(made, "core:object", "byTag", false), nullptr);
    EXPECT_EQ(made->templateSource(), nullptr);
    EXPECT_EQ(text(made->tag()), "core:object");

    // Failing steps carry the create-child position.
    CAttrList failing;
    failing.setText("fail", "1");
    const std::vector<std::string> trail = lines(m_root->createChild(made, "row", "f", true, &failing));
    ASSERT_GE(trail.size(), 3u);
    EXPECT_EQ(trail[0], "cannot");
    EXPECT_EQ(trail.back(), "Sources/Core/CObject( 544 )");
    EXPECT_EQ(trail[trail.size() - 2], "Sources/Core/CObject( 123 ) // f");
    ASSERT_NE(made, nullptr); // stays attached for the caller to release
    CObject::releaseTree(made);
}

TEST_F(CObjectDocumentTest, TheLiteralFormStoresTextOfBothListsAsItIs) {
    loadSample();
    m_root->setAttrLiteral("secret", "0x10", true).drop();
    // User text in both lists: the ordinary form expands it and retypes the
    // result, the literal form keeps it as text, marked literal; values of
    // other types stay as they are.
    struct Case {
        bool literal;
        const char* title;
        CAttrValue::Type titleType;
        const char* caption;
    } cases[] = {{false, "16", CAttrValue::kInt, "0x10 2"}, {true, "{secret}", CAttrValue::kText, "{secret} 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal ? "literal" : "ordinary");
        CAttrList given;
        given.setText("title", "{secret}");
        given.setInt("count", 3);
        CAttrList pending;
        pending.setText("caption", "{secret} 2");
        CObject* made = nullptr;
        CError e = c.literal ? m_root->createChildLiteral(made, "row", "u", true, &pending, &given)
                             : m_root->createChild(made, "row", "u", true, &pending, &given);
        ASSERT_EQ(e, nullptr);
        EXPECT_EQ(text(made->getAttr("title")), c.title);
        EXPECT_EQ(made->attributes().findValue("title")->type(), c.titleType);
        EXPECT_EQ(text(made->getAttr("caption")), c.caption);
        EXPECT_EQ(made->isLiteralAttr("title"), c.literal);
        EXPECT_EQ(made->isLiteralAttr("caption"), c.literal);
        EXPECT_EQ(made->attributes().findValue("count")->type(), CAttrValue::kInt);
        EXPECT_EQ(text(made->getAttr("a")), "row-a"); // the template's own attributes as usual
        CObject::releaseTree(made);
    }
    // Typed results have the literal form too.
    CAttrList given;
    given.setText("title", "{secret}");
    DocTraced* typed = nullptr;
    ASSERT_EQ(m_root->createChildLiteral(typed, "row", "t", true, nullptr, &given), nullptr);
    EXPECT_EQ(text(typed->getAttr("title")), "{secret}");
}

TEST_F(CObjectDocumentTest, TemplatesInsideTemplateBodiesBelongToTheInstance) {
    const char* name = registerDocument(compiled("<doc><template name='window'><core:object title='w'>"
                                                 "  <template name='row'><core:object cells='3'/></template>"
                                                 "  <core:object name='list'/>"
                                                 "</core:object></template></doc>"));
    ASSERT_EQ(m_root->loadFromResource(name, false), nullptr);
    CObject* window = nullptr;
    ASSERT_EQ(m_root->createChild(window, "window", "w1", true), nullptr);
    EXPECT_EQ(text(window->getAttr("title")), "w");
    ASSERT_NE(window->templates().find("row"), nullptr);
    EXPECT_FALSE(m_root->findTemplate("row"));
    CObject* row = nullptr;
    ASSERT_EQ(at("w1.list")->createChild(row, "row", "r", true), nullptr);
    EXPECT_EQ(row->getIntAttr("cells"), 3);
    // A second instance gets its own template object.
    CObject* second = nullptr;
    ASSERT_EQ(m_root->createChild(second, "window", "w2", true), nullptr);
    EXPECT_NE(second->templates().find("row")->value, window->templates().find("row")->value);
    // The instances outlive the document's template object.
    CObject::releaseTree(m_root->templates().find("window")->value);
    ASSERT_EQ(second->createChild(row, "row", "r", true), nullptr);
    EXPECT_EQ(row->getIntAttr("cells"), 3);
}

TEST_F(CObjectDocumentTest, FailingChildIsReleasedWithItsTrail) {
    const char* name =
        registerDocument(compiled("<doc><test:doc-traced name='ok'/>"
                                  "<test:doc-traced name='bad' fail='1'><core:object name='inner'/></test:doc-traced>"
                                  "<core:object name='after'/></doc>"));
    EXPECT_EQ(
        lines(m_root->loadFromResource(name, false)),
        (std::vector<std::string>{"cannot", "Tests/Core/CObjectDocumentTest( 3 )", "Sources/Core/CObject( 614 ) // bad",
                                  "Sources/Core/CObject( 123 ) // bad", "Sources/Core/CObject( 1024 ) // bad",
                                  "Sources/Core/CObject( 1043 )", "Sources/Core/CObject( 86 )"}));
    EXPECT_NE(m_root->findChild("ok"), nullptr);
    EXPECT_EQ(m_root->findChild("bad"), nullptr);
    EXPECT_EQ(m_root->findChild("after"), nullptr);
    EXPECT_EQ(m_root->childCount(), 1);
    EXPECT_EQ(g_trace.back(), "bad.release");
}

TEST_F(CObjectDocumentTest, RootLifeCycleAndRootAttributes) {
    const char* name = registerDocument(compiled("<doc a='1' b='{zero?none}'><core:object name='kid'/></doc>"));
    DocTraced* root = new DocTraced();
    root->setUpRoot();
    ASSERT_EQ(root->loadFromResource(name, true), nullptr);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"<root>.init", "<root>.createChildren", "<root>.initChilds"}));
    EXPECT_EQ(root->stage(), uint32_t(CObject::kStageBuilt));
    EXPECT_EQ(text(root->getAttr("b")), "none");
    EXPECT_NE(root->findChild("kid"), nullptr);
    CObject::releaseTree(root);
}

TEST_F(CObjectDocumentTest, DocumentsThatCannotBeReadFailCleanly) {
    EXPECT_EQ(lines(m_root->loadFromResource("NoSuchDocument.xml", false)).back(), "Sources/Core/CObject( 57 )");
    EXPECT_EQ(lines(m_root->loadFromResource("Empty.bin", false)),
              (std::vector<std::string>{"Malformed object document: the header is cut short.",
                                        "Sources/Core/CObject( 990 )", "Sources/Core/CObject( 86 )"}));
    // A file, not an embedded resource.
    char path[] = "/tmp/brm-doc-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> sample = resourceBytes("SampleDoc.xml");
    ASSERT_EQ(write(fd, sample.data(), sample.size()), ssize_t(sample.size()));
    close(fd);
    EXPECT_EQ(lines(m_root->loadFromResource(path, false)),
              (std::vector<std::string>{std::string("Object document '") + path + "' is not an embedded resource.",
                                        "Sources/Core/CObject( 61 )"}));
    unlink(path);

    // Hand-made documents: one string (""), then an element whose attribute
    // value index is out of range / a node of unknown kind.
    const std::vector<uint8_t> badIndex = {1, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 0, // header, "" at 4
                                           0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 0};      // root, A=1, (0, 5)
    EXPECT_EQ(lines(m_root->loadFromResource(registerDocument(badIndex), false)),
              (std::vector<std::string>{"Malformed object document: a string index is out of range.",
                                        "Sources/Core/CObject( 990 )", "Sources/Core/CObject( 86 )"}));
    const std::vector<uint8_t> badKind = {1, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    EXPECT_EQ(lines(m_root->loadFromResource(registerDocument(badKind), false))[0],
              "Malformed object document: a node of unknown kind.");
    const std::vector<uint8_t> badOffset = {1, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(lines(m_root->loadFromResource(registerDocument(badOffset), false))[0],
              "Malformed object document: a string offset lies outside the string pool.");
    const std::vector<uint8_t> rootTemplate = {1, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(lines(m_root->loadFromResource(registerDocument(rootTemplate), false))[0],
              "Malformed object document: a template body outside a template entry.");
    EXPECT_EQ(m_root->childCount(), 0);
}

// A document whose root holds a chain of `depth` nested "content" children
// named "c" (the tag writes no log line).
static std::vector<uint8_t> nestedDocument(int depth) {
    std::vector<uint8_t> b = {3, 0, 0, 0, 23, 0, 0, 0, 12, 0, 0, 0, 13, 0, 0, 0, 21, 0, 0, 0};
    const char pool[] = "\0content\0c"; // "", "content", "c", each ended by a NUL
    b.insert(b.end(), pool, pool + sizeof pool);
    auto u16 = [&b](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    b.insert(b.end(), {0, 0, 0, 0}); // the root record's tag index
    for (int level = 0; level <= depth; ++level) {
        if (level > 0) {
            u16(1); // tag "content"
            u16(2); // name "c"
        }
        b.push_back(0); // element
        u16(0);         // no attributes
        u16(level < depth ? 1 : 0);
    }
    return b;
}

TEST_F(CObjectDocumentTest, NestingBeyond256LevelsIsMalformed) {
    // 256 levels below the root read; 257 are refused.
    ASSERT_EQ(m_root->loadFromResource(registerDocument(nestedDocument(256)), false), nullptr);
    CObject* deepest = m_root;
    int levels = 0;
    while (deepest->childCount() > 0) {
        deepest = deepest->children()[0];
        ++levels;
    }
    EXPECT_EQ(levels, 256);
    CObject::releaseTree(m_root->children()[0]);

    std::vector<std::string> trail = lines(m_root->loadFromResource(registerDocument(nestedDocument(257)), false));
    ASSERT_GE(trail.size(), 3u);
    EXPECT_EQ(trail[0], "Malformed object document: elements are nested too deeply.");
    EXPECT_EQ(trail.back(), "Sources/Core/CObject( 86 )");
    EXPECT_EQ(m_root->childCount(), 0) << "the failing chain is released";

    // 50,000 levels: refused at once; reading them overflowed the stack.
    trail = lines(m_root->loadFromResource(registerDocument(nestedDocument(50000)), false));
    ASSERT_FALSE(trail.empty());
    EXPECT_EQ(trail[0], "Malformed object document: elements are nested too deeply.");
    EXPECT_EQ(m_root->childCount(), 0);
}

TEST_F(CObjectDocumentTest, TruncatedOrCorruptedDocumentsNeverCrash) {
    const std::vector<uint8_t> sample = resourceBytes("SampleDoc.xml");
    ASSERT_GT(sample.size(), 100u);
    // Every truncation is an error (the document has no spare bytes).
    for (size_t size = 0; size < sample.size(); ++size) {
        SCOPED_TRACE(size);
        const char* name = registerDocument(std::vector<uint8_t>(sample.begin(), sample.begin() + size));
        CObject* root = new CObject();
        root->setUpRoot();
        CError error = root->loadFromResource(name, false);
        EXPECT_NE(error, nullptr);
        error.drop();
        CObject::releaseTree(root);
    }
    // Corrupted bytes: an error or a tree, never a read outside the document
    // (the sanitizers watch); templates of what was read are instantiated.
    for (size_t i = 0; i < sample.size(); ++i) {
        for (uint8_t pattern : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
            std::vector<uint8_t> bytes = sample;
            bytes[i] ^= pattern;
            const char* name = registerDocument(bytes);
            CObject* root = new CObject();
            root->setUpRoot();
            root->loadFromResource(name, false).drop();
            for (auto it = root->templates().begin(); !it.atEnd(); it.next()) {
                CObject* made = nullptr;
                root->createChild(made, it->key, "instance", false).drop();
            }
            CObject::releaseTree(root);
        }
    }
}
} // namespace c_object_document_test
