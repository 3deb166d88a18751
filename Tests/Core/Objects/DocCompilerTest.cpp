/*
 * Checks the compiler that turns document XML into the binary form from which object trees are
 * loaded. Two tests spell out the expected bytes with the Bytes builder and compare the whole
 * output, and one matches the messages of refused documents. The last test compiles an embedded
 * sample, compares the result with the embedded compiled copy, loads that copy into a CObject tree
 * and parses the same XML with pugixml. compareTree then walks both trees side by side, calling
 * itself for child elements and for an instance of each template.
 */
#include "Core/Objects/CObject.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"

#include "DocCompiler.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource coreTestResources[];
}

namespace doc_compiler_test {
using namespace brm;

namespace {

// Casts each unit to char, so the result is faithful for ASCII text only.
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// Little-endian builders for the expected bytes.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    // The low byte goes first, and u32 builds on this with the low half first: u32(82) gives the
    // bytes 52 00 00 00 in hex.
    Bytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    Bytes& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
    Bytes& str(const char* s) {
        // The + 1 takes in the closing zero, so "a" fills two bytes of the pool.
        v.insert(v.end(), s, s + std::strlen(s) + 1);
        return *this;
    }
};

std::string compileError(const std::string& xml) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(doccompiler::compileDocument(xml, out, error));
    return error;
}

std::vector<uint8_t> resourceBytes(const char* name) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(CResourceReader::findResource(name, data, size));
    return std::vector<uint8_t>(data, data + size);
}

} // namespace

TEST(DocCompiler, WritesTheDocumentLayout) {
    const std::string xml = "<root a='x'><ui:knob name='k' b='x'/>"
                            "<template name='t'><core:object c=''/></template></root>";
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(doccompiler::compileDocument(xml, out, error)) << error;

    // Strings by first use: 0 "", 1 a, 2 x, 3 ui:knob, 4 k, 5 b, 6 template,
    // 7 t, 8 core:object, 9 c. The pool is sorted by bytes: "", a, b, c,
    // core:object, k, t, template, ui:knob, x, starting at offset 40.
    Bytes expected;
    // Ten strings, then the end of the pool. Offsets count from byte 8, just after these two
    // numbers: the table takes 10 * 4 = 40 bytes, so the pool starts at 40, and its 42 bytes end
    // at 82.
    expected.u32(10).u32(82);
    // The table is in order of first use while the pool is sorted, so the offsets jump: string 2,
    // "x", is last in the pool at 80.
    for (uint32_t offset : {40u, 41u, 80u, 72u, 59u, 43u, 63u, 61u, 47u, 45u})
        expected.u32(offset);
    for (const char* s : {"", "a", "b", "c", "core:object", "k", "t", "template", "ui:knob", "x"})
        expected.str(s);
    // A record holds tag, name, a flag byte, the attribute count with its pairs, and the child
    // count. The u32 here covers tag and name, both the empty string for the root.
    expected.u32(0).u8(0).u16(1).u16(1).u16(2);               // root: a = x
    expected.u16(2);                                          // two children
    expected.u16(3).u16(4).u8(0).u16(1).u16(5).u16(2).u16(0); // ui:knob k: b = x
    // Flag 1 marks a template: the tag of its body and the body's size in bytes follow instead of
    // attributes and children. The body record below takes 4 + 1 + 2 + 4 + 2 = 13.
    expected.u16(6).u16(7).u8(1).u16(8).u32(13);              // template t, body core:object
    expected.u32(8).u8(0).u16(1).u16(9).u16(0).u16(0);        // body record: c = ""
    EXPECT_EQ(out, expected.v);
}

TEST(DocCompiler, ElementTextBecomesAContentChild) {
    std::vector<uint8_t> out;
    std::string error;
    // The text on both sides of the CDATA section is joined and trimmed at its ends only, giving
    // "Hi &". Without a name attribute, x:y is named "y", the part after the colon.
    ASSERT_TRUE(doccompiler::compileDocument("<r><x:y>  Hi <![CDATA[&]]> <x:z/> </x:y></r>", out, error));
    // Strings: "", x:y, y, content, value, "Hi &", x:z, z.
    std::vector<std::string> sorted = {"", "Hi &", "content", "value", "x:y", "x:z", "y", "z"};
    std::vector<std::string> byIndex = {"", "x:y", "y", "content", "value", "Hi &", "x:z", "z"};
    std::vector<uint32_t> offsets(8);
    // Eight table entries of 4 bytes put the pool at 32. The strings with their closing zeros add
    // another 32, so `at` finishes at 64.
    uint32_t at = 32;
    std::vector<uint32_t> sortedOffsets;
    for (const std::string& s : sorted) {
        sortedOffsets.push_back(at);
        at += uint32_t(s.size() + 1);
    }
    for (size_t i = 0; i < byIndex.size(); ++i)
        for (size_t j = 0; j < sorted.size(); ++j)
            if (sorted[j] == byIndex[i])
                offsets[i] = sortedOffsets[j];
    Bytes expected;
    expected.u32(8).u32(at); // the pool ends at `at`, counted from byte 8
    for (uint32_t o : offsets)
        expected.u32(o);
    for (const std::string& s : sorted)
        expected.str(s.c_str());
    expected.u32(0).u8(0).u16(0).u16(1);                      // root
    expected.u16(1).u16(2).u8(0).u16(0).u16(2);               // x:y "y", two children
    expected.u16(3).u16(3).u8(0).u16(1).u16(4).u16(5).u16(0); // content: value = "Hi &"
    expected.u16(6).u16(7).u8(0).u16(0).u16(0);               // x:z "z"
    EXPECT_EQ(out, expected.v);
}

TEST(DocCompiler, RefusesWhatItCannotExpress) {
    struct Case {
        const char* xml;
        const char* message;
    };
    const Case cases[] = {
        {"<r><a></r>", "line 1: "},
        {"<r>\n<template><x/></template></r>", "line 2: a template needs a name"},
        {"<r><template name='t'/></r>", "line 1: a template holds exactly one element"},
        {"<r><template name='t'><x/><y/></template></r>", "line 1: a template holds exactly one element"},
        {"<r><template name='t' kind='k'><x/></template></r>",
         "line 1: a template takes no attribute but its name (found 'kind')"},
        {"<r><template name='t'><x name='n'/></template></r>",
         "line 1: the root element of a template takes its name from its instance, not from 'name'"},
        {"<r><template name='t'>text<x/></template></r>", "line 1: a template holds no text"},
        {"<template name='t'><x/></template>", "line 1: the root element cannot be a template"},
        {"", "line 1: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const std::string error = compileError(c.xml);
        // Only the start is compared, because for malformed XML the case fixes just the line
        // number and leaves the rest of the message open.
        EXPECT_EQ(error.substr(0, std::strlen(c.message)), c.message);
    }
}

namespace {

// Compares a loaded object with the XML element it came from: tag, name,
// attributes (except references, which expand), children in order, text as
// a "content" child, templates registered under their names.
void compareTree(CObject* object, const pugi::xml_node& element, const std::string& where) {
    SCOPED_TRACE(where);
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        const std::string name = a.name();
        const std::string value = a.value();
        // The name is checked by the caller, which knows what was requested; a template instance
        // gets its name from createChild.
        if (name == "name")
            continue;
        // Such a value must leave no attribute on the loaded object, even though the compiler does
        // write an empty one, as c='' shows above.
        if (value.empty() || value == "false") {
            EXPECT_FALSE(object->attributes().contains(name.c_str())) << name;
            continue;
        }
        ASSERT_TRUE(object->attributes().contains(name.c_str())) << name;
        if (value.find('{') == std::string::npos) {
            EXPECT_EQ(text(object->getAttr(name.c_str())), value) << name;
        }
    }
    int32_t index = 0;
    bool textSeen = false;
    std::map<std::string, pugi::xml_node> bodies; // the last template of each name
    for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            // All text of an element ends up in one "content" child at the place of the first
            // piece, so later pieces must not advance index.
            if (textSeen)
                continue;
            textSeen = true;
            ASSERT_LT(index, object->childCount());
            CObject* content = object->child(index++);
            EXPECT_EQ(text(content->tag()), "content");
            EXPECT_EQ(text(content->getAttr("name")), "content");
            EXPECT_FALSE(text(content->getAttr("value")).empty());
            continue;
        }
        if (n.type() != pugi::node_element)
            continue;
        ASSERT_LT(index, object->childCount());
        CObject* child = object->child(index++);
        const std::string tag = n.name();
        if (tag == "template") {
            EXPECT_EQ(text(child->tag()), "template");
            EXPECT_EQ(text(child->templateBodyTag()), n.first_child().name());
            ASSERT_NE(object->templates().find(n.attribute("name").value()), nullptr);
            bodies[n.attribute("name").value()] = n.first_child();
            continue;
        }
        EXPECT_EQ(text(child->tag()), tag);
        // The default name is the part of the tag after its last colon: "ui:knob" gives "knob",
        // and a tag without a colon is used whole.
        std::string requested = n.attribute("name")
                                    ? n.attribute("name").value()
                                    : tag.substr(tag.rfind(':') == std::string::npos ? 0 : tag.rfind(':') + 1);
        const std::string local = text(child->getAttr("name"));
        // A prefix is enough here, so the loaded name may be longer than the requested one.
        EXPECT_EQ(local.substr(0, requested.size()), requested);
        compareTree(child, n, where + "." + local);
    }
    // This count is taken before the instances below are created, so they cannot disturb it.
    EXPECT_EQ(index, object->childCount());
    // An instance of each template holds what its body declares.
    for (const auto& [name, body] : bodies) {
        CObject* instance = nullptr;
        CError error = object->createChild(instance, name.c_str(), "instance", true);
        EXPECT_EQ(error, nullptr);
        error.drop();
        ASSERT_NE(instance, nullptr);
        compareTree(instance, body, where + " template " + name);
        CObject::releaseTree(instance);
    }
}

} // namespace

TEST(DocCompiler, SampleRoundTrips) {
    // Must come first, since resourceBytes looks the sample up among the registered resources.
    CResourceReader::registerResources(resources::coreTestResources);
    const std::vector<uint8_t> source = resourceBytes("SampleDoc.source.xml");
    const std::string xml(source.begin(), source.end());
    // The build-time tool wrote what the compiler writes.
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(doccompiler::compileDocument(xml, out, error)) << error;
    EXPECT_EQ(out, resourceBytes("SampleDoc.xml"));

    CObject::registerBaseClassRecord();
    CDebugLogCollector log;
    setDebugLogSink(&log);
    CObject* shared = new CObject();
    shared->setUpRoot();
    CObject::setSharedRoot(shared);
    CObject* root = new CObject();
    root->setUpRoot();
    CError loadError = root->loadFromResource("SampleDoc.xml", false);
    EXPECT_EQ(loadError, nullptr);
    loadError.drop();

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    compareTree(root, doc.document_element(), "<root>");

    // The sink points to the local log, so it is cleared before the function ends. The shared root
    // is likewise unset before its tree is released.
    setDebugLogSink(nullptr);
    CObject::releaseTree(root);
    CObject::setSharedRoot(nullptr);
    CObject::releaseTree(shared);
}
} // namespace doc_compiler_test
