// The resource objects of the shared tree: loading a data set from "file"
// (kept on every failure), the font object's style children, and the lookup
// of an image set's named range.
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"

#include "App/AppStartup.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Other/DataSetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace resource_objects_test {
namespace {

using namespace brm;
using brm::test::takeLines;

// Narrows one code unit at a time with a plain cast, so the result is faithful for ASCII text.
// logged() compares it with whole expected lines.
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// The static exists once per registration function F, so tags registered with the same F share one
// record: "test:font" and "test:object" both get the record filled by CObject::registerEvents. The
// record stays allocated, as a registration can outlast the test that made it.
template <CRegistrationFunction F>
CObjectClassRecord* recordOf() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        F(rec);
        return rec;
    }();
    return r;
}

// Files of the tests, in a folder of their own.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal. If it fails, m_path stays empty.
        char pattern[] = "/tmp/brm-resource-objects-XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = (m_path / name).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file, so the caller can load the returned path at once.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

private:
    std::filesystem::path m_path;
};

// Turns a set built in memory into the bytes of a data file. FindRangeTest writes such bytes to
// disk and loads them back through "file", so its sets take the same way in as a real resource.
std::vector<uint8_t> bytesOfSet(CDataSet& set) {
    CMemoryWriteBuffer buffer;
    set.write(buffer).drop();
    return brm::test::bytesOf(buffer);
}

// A shared tree built by hand: the resource classes under test tags (so a
// start-up elsewhere in the binary keeps its own registry), the product
// resources registered, and a root installed as the shared root.
class ResourceObjectsTest : public ::testing::Test {
protected:
    // SetUp installs it as the shared root and the tests hang their objects below it. TearDown
    // releases the whole tree, so objects left in it need no release of their own.
    CObject* root = nullptr;
    CDebugLogCollector log;
    // The derived fixtures inherit this pointer and the two suite functions below. Each suite
    // therefore makes its own folder at its start and deletes it, files included, at its end.
    static inline TempFolder* s_files = nullptr;

    static void SetUpTestSuite() {
        CResourceReader::registerResources(productResources());
        s_files = new TempFolder();
    }
    static void TearDownTestSuite() {
        delete s_files;
        s_files = nullptr;
    }

    void SetUp() override {
        CObject::registerBaseClassRecord();
        struct Tag {
            const char* tag;
            CObjectCreator creator;
            CObjectClassRecord* record;
        };
        const Tag tags[] = {
            {"test:brushset", &CBrushSetObject::create, recordOf<&CBrushSetObject::registerEvents>()},
            {"test:palette", &CPaletteObject::create, recordOf<&CPaletteObject::registerEvents>()},
            {"test:imageset", &CImageSetObject::create, recordOf<&CImageSetObject::registerEvents>()},
            {"test:font", &CFontObject::create, recordOf<&CObject::registerEvents>()},
            {"test:object", &CObject::create, recordOf<&CObject::registerEvents>()},
        };
        for (const Tag& t : tags) {
            // The registry lives as long as the process, so from the second test on the tags are
            // already there. Keeping the earlier registration makes SetUp repeatable.
            if (!creatorRegistry().find(t.tag)) {
                ASSERT_EQ(CObject::registerCreator(t.tag, t.creator, t.record), nullptr);
            }
        }
        setDebugLogSink(&log);
        root = new CObject();
        root->setUpRoot();
        CObject::setSharedRoot(root);
    }
    void TearDown() override {
        // The shared root is cleared before its tree is released, so no lookup through it can
        // reach a dying object. The sink goes last: it points at a member of this fixture, and
        // lines logged during the release still need it.
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(root);
        setDebugLogSink(nullptr);
    }

    // On failure it records a non-fatal error and returns what addChild left in the pointer. Names
    // are joined to paths from below the root: "set" in "group" appears as "group.set" in the
    // error trails.
    CObject* add(CObject* parent, const char* name, const char* tag) {
        CObject* child = nullptr;
        CError e = parent->addChild(child, tag, name, false);
        EXPECT_EQ(e, nullptr);
        e.drop();
        return child;
    }
    // Sets "file" as a document does at run time: stored, handler run now.
    std::vector<std::string> setFile(CObject* object, const std::string& name) {
        // The error comes back as its lines, with the message first and the source positions after
        // it. An empty vector therefore means success.
        return takeLines(object->setAttr("file", CString(name.c_str()), true));
    }
    bool logged(const std::string& line) const {
        for (int32_t i = 0; i < log.count(); ++i)
            if (text(log.line(i)) == line)
                return true;
        return false;
    }
};

// --- setFile ---------------------------------------------------------------------

struct SingleSetCase {
    const char* tag;
    const char* resource; // a resource of the kind
    const char* source;   // the class's source path in error trails
    // The positions the trail must show for setFile and for the handler that called it. For the
    // brush set the two lines begin with its source path and end in "( 22 ) // group.set" and "(
    // 42 ) // group.set". They have to follow the sources when code moves there.
    int setFileLine, handlerLine;
    // The three classes offer their set, its size and setFile under types of their own, so each
    // row brings functions that cast to its class. The casts are unchecked: tag and functions of a
    // row must belong together.
    CDataSet* (*held)(CObject*);
    int32_t (*contents)(CDataSet*); // what the loaded resource holds
    CError (*callSetFile)(CObject*, CAttrValue*);
};

const SingleSetCase kSingleSetCases[] = {
    {"test:brushset", "../../../Gfx/Brushes/brushes.bs", "Sources/UI/Resources/CBrushSetObject", 22, 42,
     [](CObject* o) -> CDataSet* { return static_cast<CBrushSetObject*>(o)->brushSet(); },
     [](CDataSet* s) { return static_cast<CBrushSet*>(s)->brushCount(); },
     [](CObject* o, CAttrValue* v) { return static_cast<CBrushSetObject*>(o)->setFile(v); }},
    {"test:palette", "../../../Gfx/Palettes/Red.pal", "Sources/UI/Resources/CPaletteObject", 22, 36,
     [](CObject* o) -> CDataSet* { return static_cast<CPaletteObject*>(o)->palette(); },
     [](CDataSet* s) { return static_cast<CPalette*>(s)->colors().count(); },
     [](CObject* o, CAttrValue* v) { return static_cast<CPaletteObject*>(o)->setFile(v); }},
    {"test:imageset", "../../../Gfx/Imagesets/knob.is", "Sources/UI/Resources/CImageSetObject", 53, 54,
     [](CObject* o) -> CDataSet* { return static_cast<CImageSetObject*>(o)->imageSet(); },
     [](CDataSet* s) { return static_cast<CImageSet*>(s)->slotCount(); },
     [](CObject* o, CAttrValue* v) { return static_cast<CImageSetObject*>(o)->setFile(v); }},
};

TEST_F(ResourceObjectsTest, FileLoadsASetAndEveryFailureKeepsTheLoadedOne) {
    for (const SingleSetCase& c : kSingleSetCases) {
        SCOPED_TRACE(c.tag);
        CObject* group = add(root, "group", "test:object");
        CObject* object = add(group, "set", c.tag);
        EXPECT_EQ(c.held(object), nullptr) << "none until loaded";

        EXPECT_TRUE(setFile(object, c.resource).empty());
        // The address is kept, not just the size, so the later comparisons show that the very same
        // set object survives a failed load and was not replaced by an equal one.
        CDataSet* loaded = c.held(object);
        ASSERT_NE(loaded, nullptr);
        const int32_t contents = c.contents(loaded);
        ASSERT_GT(contents, 0);

        // The empty name changes nothing.
        EXPECT_TRUE(setFile(object, "").empty());
        EXPECT_EQ(c.held(object), loaded);

        // Neither a resource nor a file: the open error with the trail of the
        // loader, the object's setFile and its handler.
        const std::string missing = "/nonexistent/folder/set.bin";
        const std::vector<std::string> lines = setFile(object, missing);
        // (setAttr adds its own positions after the handler's.)
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[0], "Unable to open file '" + missing + "' for reading (error 2, flags 0).");
        EXPECT_EQ(lines[2], "Sources/Core/CResourceReader( 28 )");
        EXPECT_EQ(lines[3], "Sources/Core/CDataSet( 14 )");
        EXPECT_EQ(lines[4], std::string(c.source) + "( " + std::to_string(c.setFileLine) + " ) // group.set");
        EXPECT_EQ(lines[5], std::string(c.source) + "( " + std::to_string(c.handlerLine) + " ) // group.set");
        EXPECT_EQ(c.held(object), loaded);

        // A file that ends inside the set: the read error, and the set kept
        // (a set read in place would have been emptied first).
        const std::string cut = s_files->write("cut.bin", {1, 0, 0, 0, 9});
        const std::vector<std::string> damaged = setFile(object, cut);
        // The read error may have a different number of lines ahead of this position than the open
        // error had, so the position is searched. The two entries after it must be the same
        // setFile and handler lines as for the missing file, and the bound makes sure they exist.
        const auto read = std::find(damaged.begin(), damaged.end(), "Sources/Core/CDataSet( 16 )");
        ASSERT_LE(read + 3, damaged.end());
        EXPECT_EQ(read[1], lines[4]);
        EXPECT_EQ(read[2], lines[5]);
        EXPECT_EQ(c.held(object), loaded);
        // The address alone would not reveal a set that was emptied in place, so its contents are
        // counted again.
        EXPECT_EQ(c.contents(c.held(object)), contents);

        // Frees the name "group" below the root for the next row.
        CObject::releaseTree(group);
    }
}

TEST_F(ResourceObjectsTest, AReadOnlyObjectChangesNothing) {
    for (const SingleSetCase& c : kSingleSetCases) {
        SCOPED_TRACE(c.tag);
        CObject* object = add(root, "set", c.tag);
        EXPECT_TRUE(setFile(object, c.resource).empty());
        CDataSet* loaded = c.held(object);

        // Built without a shared root, an object ends its life cycle read-only.
        CObject::setSharedRoot(nullptr);
        object->initChilds().drop();
        CObject::setSharedRoot(root);
        ASSERT_TRUE(object->isReadOnly());

        CAttrValue other;
        other.setText(CString("/nonexistent/set.bin"));
        // setFile is called directly, past setAttr, to test its own read-only check. The named
        // file does not exist, so an attempt to open it would have returned an error; null
        // together with the unchanged set shows that nothing was tried.
        EXPECT_EQ(c.callSetFile(object, &other), nullptr);
        EXPECT_EQ(c.held(object), loaded);
        CObject::releaseTree(object);
    }
}

TEST_F(ResourceObjectsTest, AValueWithoutTextCountsAsTheEmptyName) {
    auto* object = static_cast<CImageSetObject*>(add(root, "set", "test:imageset"));
    // A pointer value carries no text. setFile then behaves as for the empty name: no error and no
    // attempt to load, so the object still has no set.
    CAttrValue pointer;
    pointer.setPointer(this);
    EXPECT_EQ(object->setFile(&pointer), nullptr);
    EXPECT_EQ(object->imageSet(), nullptr);
}

// --- Fonts ---------------------------------------------------------------------

struct StyleChild {
    const char* name;
    const char* isFontStyle; // null: attribute absent
    const char* file;
};

class FontObjectTest : public ResourceObjectsTest {
protected:
    // Builds "font.base" with its style children in the given order, which is the order in which
    // they are loaded. No font is made until the test calls initChilds. The parent "font" must be
    // released before a second call in the same test, as the loop over missing files does.
    CFontObject* makeFont(const std::vector<StyleChild>& children) {
        auto* font = static_cast<CFontObject*>(add(add(root, "font", "test:object"), "base", "test:font"));
        for (const StyleChild& c : children) {
            CObject* child = add(font, c.name, "test:object");
            if (c.isFontStyle)
                child->setAttr("is-font-style", c.isFontStyle, true).drop();
            if (c.file)
                child->setAttr("file", c.file, true).drop();
        }
        return font;
    }
};

TEST_F(FontObjectTest, RegularAndBoldFillEntriesThreeAndZero) {
    CFontObject* font = makeFont(
        {{"regular", "true", "../../../Gfx/Fonts/base.fnt"}, {"bold", "true", "../../../Gfx/Fonts/base_b.fnt"}});
    ASSERT_EQ(font->initChilds(), nullptr);
    ASSERT_EQ(font->fontCount(), 5);
    // There are five style entries. Regular is entry 3 and bold entry 0, so 1, 2 and 4 stay null
    // when just these two children exist.
    for (int32_t style : {1, 2, 4})
        EXPECT_EQ(font->font(style), nullptr) << style;
    ASSERT_NE(font->font(CFontObject::kRegular), nullptr);
    ASSERT_NE(font->font(CFontObject::kBold), nullptr);
    EXPECT_EQ(font->font(CFontObject::kRegular)->ascent(), 14);
    EXPECT_NE(font->font(CFontObject::kRegular), font->font(CFontObject::kBold));

    // A second run makes new fonts in the same places.
    const CFont* before = font->font(CFontObject::kRegular);
    ASSERT_EQ(font->initChilds(), nullptr);
    EXPECT_EQ(font->fontCount(), 5);
    EXPECT_NE(font->font(CFontObject::kRegular), nullptr);
    EXPECT_NE(font->font(CFontObject::kRegular), before);
}

TEST_F(FontObjectTest, OnlyChildrenMarkedAsStylesCount) {
    // Whatever their names, children without the mark or marked "false" are
    // not styles.
    CFontObject* font = makeFont({{"Bold", nullptr, "../../../Gfx/Fonts/base.fnt"},
                                  {"label", "false", nullptr},
                                  {"superscript", "true", "../../../Gfx/Fonts/small.fnt"}});
    // "Bold" with a capital letter would be an unknown style if it were looked at. The run
    // succeeds, so the mark is checked before the name.
    ASSERT_EQ(font->initChilds(), nullptr);
    for (int32_t style : {0, 1, 2, 3})
        EXPECT_EQ(font->font(style), nullptr) << style;
    ASSERT_NE(font->font(CFontObject::kSuperscript), nullptr);
    EXPECT_EQ(font->font(CFontObject::kSuperscript)->ascent(), 12);
}

TEST_F(FontObjectTest, AStyleNameIsMatchedExactly) {
    CFontObject* font = makeFont(
        {{"regular", "true", "../../../Gfx/Fonts/base.fnt"}, {"Bold", "true", "../../../Gfx/Fonts/base_b.fnt"}});
    EXPECT_EQ(takeLines(font->initChilds()),
              (std::vector<std::string>{"Unknown font style 'Bold'.",
                                        "Sources/UI/Resources/CFontObject( 55 ) // font.base"}));
    EXPECT_NE(font->font(CFontObject::kRegular), nullptr) << "styles before the fault stay loaded";
    EXPECT_EQ(font->font(CFontObject::kBold), nullptr);
}

TEST_F(FontObjectTest, AFontThatCannotBeLoadedEndsTheRunAndKeepsItsSlot) {
    // A style child without "file", and one naming a missing file.
    for (const char* file : {static_cast<const char*>(nullptr), "/nonexistent/base.fnt"}) {
        SCOPED_TRACE(file ? file : "(no file)");
        CFontObject* font = makeFont({{"italic", "true", file}, {"regular", "true", "../../../Gfx/Fonts/base.fnt"}});
        const std::vector<std::string> lines = takeLines(font->initChilds());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Sources/UI/Resources/CFontObject( 61 ) // font.base");
        // The entry is filled before the file is read, so a failed load leaves a font without
        // slots there. Callers have to expect a font that is present but empty. "regular" comes
        // after the fault and is not reached.
        ASSERT_NE(font->font(CFontObject::kItalic), nullptr) << "the new font stays, empty";
        EXPECT_EQ(font->font(CFontObject::kItalic)->slotCount(), 0);
        EXPECT_EQ(font->font(CFontObject::kRegular), nullptr) << "later children are not loaded";
        CObject::releaseTree(font->parent());
    }
}

// --- findRange ------------------------------------------------------------------

class FindRangeTest : public ResourceObjectsTest {
protected:
    // Filled from the set that "is.ranges" loaded, not from the local set it was written from,
    // since findRange returns addresses inside the loaded set. Slots 0 to 12 make 13 entries.
    CImage* images[13] = {};

    void SetUp() override {
        ResourceObjectsTest::SetUp();
        // Images 0, 3 and 12; slot 5 is empty. Range firsts: 12, −3 (as
        // stored: 0xFFFFFFFD), 40 (beyond the slots), 5 (an empty slot).
        CImageSet set;
        for (uint32_t n : {0u, 3u, 12u})
            set.setImage(n, new CImage());
        set.setRange(CString("Twelve"), 12, 15);
        set.setRange(CString("Negative"), uint32_t(-3), 2);
        set.setRange(CString("Beyond"), 40, 41);
        set.setRange(CString("Hole"), 5, 5);
        const std::string full = s_files->write("ranges.is", bytesOfSet(set));
        // The first file is already written, so the second differs from it just in the missing
        // image 0.
        set.setImage(0, nullptr);
        const std::string noFirst = s_files->write("nofirst.is", bytesOfSet(set));

        CObject* is = add(root, "is", "test:object");
        auto* ranges = static_cast<CImageSetObject*>(add(is, "ranges", "test:imageset"));
        ASSERT_TRUE(setFile(ranges, full).empty());
        ASSERT_TRUE(setFile(add(is, "nofirst", "test:imageset"), noFirst).empty());
        add(is, "unloaded", "test:imageset");
        ASSERT_TRUE(
            setFile(add(add(root, "pal", "test:object"), "Red", "test:palette"), "../../../Gfx/Palettes/Red.pal")
                .empty());
        for (uint32_t n = 0; n < 13; ++n)
            images[n] = ranges->imageSet()->image(n);
        log.clear();
    }
};

TEST_F(FindRangeTest, TheFirstImageOfARangeWithItsFallbacks) {
    struct Case {
        const char* path;
        const char* range;
        bool fallBack;
        int image; // -1: null
        bool logsMiss;
    };
    // A name that is not found counts as image 0 even without fallback. A range that is found but
    // whose first has no image gives null, or image 0 with fallback: "Hole" starts at the empty
    // slot 5, so it gives null or image 0. "Twelve" starts at 12 and gives image 12.
    const Case cases[] = {
        {"is.ranges", "", false, 0, false},       // no range "": image 0, silently
        {"is.ranges", "Missing", false, 0, true}, // a miss counts as image 0
        {"is.ranges", "Missing", true, 0, true},
        {"is.ranges", "Twelve", false, 12, false},
        {"is.ranges", "Negative", true, 0, false},
        {"is.ranges", "Negative", false, -1, false},
        {"is.ranges", "Beyond", true, 0, false},
        {"is.ranges", "Beyond", false, -1, false},
        {"is.ranges", "Hole", true, 0, false},
        {"is.ranges", "Hole", false, -1, false},
        {"is.nofirst", "Missing", true, -1, true}, // image 0 is missing too
        {"is.unloaded", "", true, -1, false},      // no set loaded
        {"pal.Red", "", true, -1, false},          // not an image set
        {"is.nothing", "", true, -1, false},       // no object
        {"shared::is.ranges", "Twelve", false, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " <" + c.range + "> " + (c.fallBack ? "fallback" : "no fallback"));
        log.clear();
        CImage* found = CImageSetObject::findRange(CString(c.path), CString(c.range), c.fallBack);
        if (c.image < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, images[c.image]);
        // The exact count also proves the silent cases: a range that exists but leads to no image
        // logs nothing, and neither does a path without an image set.
        EXPECT_EQ(log.count(), c.logsMiss ? 1 : 0);
        if (c.logsMiss) {
            EXPECT_TRUE(logged("Range not found <Missing>"));
        }
    }
}

TEST_F(FindRangeTest, NothingIsFoundWithoutASharedRoot) {
    CObject::setSharedRoot(nullptr);
    // The same path and range give image 12 in the table above. Without a shared root the path
    // cannot be resolved, and the fallback does not help as there is no set to take image 0 from.
    EXPECT_EQ(CImageSetObject::findRange(CString("is.ranges"), CString("Twelve"), true), nullptr);
    CObject::setSharedRoot(root);
}

} // namespace
} // namespace resource_objects_test
