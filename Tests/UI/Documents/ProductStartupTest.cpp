// Start-up from the product's embedded resources: the shared document builds
// every graphic resource object without an error, and what they load stays
// in the embedded bytes.
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"

#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CSystem.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Other/DataSetTestSupport.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace product_startup_test {
namespace {

using namespace brm;

// Narrows character by character, which suits the plain ASCII names and log lines compared here;
// other characters would not be kept reliably.
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// The 46 graphic resources, by their exact names.
std::set<std::string> graphicNames() {
    // The total is made of 1 brush set, 10 font files (5 fonts, each plain and "_b"), 5 palettes
    // and 30 image sets, 46 in all.
    std::set<std::string> names = {"../../../Gfx/Brushes/brushes.bs"};
    for (const char* f : {"base", "micro", "micro-sm", "small", "title"}) {
        names.insert(std::string("../../../Gfx/Fonts/") + f + ".fnt");
        names.insert(std::string("../../../Gfx/Fonts/") + f + "_b.fnt");
    }
    for (const char* p : {"Blue", "Default", "Green", "Military", "Red"})
        names.insert(std::string("../../../Gfx/Palettes/") + p + ".pal");
    for (const char* i : {"autoscroll", "button",       "buttonab",  "buttonreal", "checkbox",    "close",
                          "csurface",   "csurfacebg",   "editbox",   "frame",      "globallight", "groupcaption",
                          "history",    "instancename", "knob",      "levelmeter", "listoutline", "multichange",
                          "palicon",    "popup2",       "popup",     "ruler",      "scroller",    "shadow",
                          "shadowhard", "shadowknob",   "statusbar", "texture",    "brumtal",     "winresize"})
        names.insert(std::string("../../../Gfx/Imagesets/") + i + ".is");
    return names;
}

// Whether [p, p + bytes) lies inside the resource of that name.
bool inResource(const std::string& name, const void* p, size_t bytes) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // An unknown name gives false, so a wrong "file" attribute shows up as a failed expectation
    // instead of a comparison with null.
    if (!CResourceReader::findResource(CString(name.c_str()), data, size))
        return false;
    const auto* b = static_cast<const uint8_t*>(p);
    // The end is exclusive: in a resource of 100 bytes, 20 bytes at offset 80 pass and at offset
    // 81 fail. Data copied to memory of its own lies outside the range and fails too.
    return b >= data && b + bytes <= data + size;
}

// The application-data stores read "ui-scale" at start-up: give them empty
// folders of their own, set before any store resolves its folders.
class DataFolders : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/brm-product-startup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // The last argument replaces a value already set in the caller's environment, which keeps
        // the user's real data folder out of the tests.
        setenv("BRM_USER_DATA_DIR", m_root.c_str(), 1);
        setenv("BRM_COMMON_DATA_DIR", m_root.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

private:
    std::filesystem::path m_root;
};
// The initialiser runs before main, so the folders are registered in time for the first test.
// GoogleTest owns the object and deletes it; the variable exists only to make the call happen.
const auto* const g_folders = ::testing::AddGlobalTestEnvironment(new DataFolders());

// Prepares the start-up services but does not attach the library. A test that needs the shared
// document calls libraryAttach itself, while the directory test reads the resource table without
// it.
class ProductStartupTest : public ::testing::Test {
protected:
    CDebugLogCollector log;

    void SetUp() override {
        // Done before the sink is set, so messages from this unloading do not land in this test's
        // log.
        unloadLibrary(); // whatever an earlier test left started
        setDebugLogSink(&log);
        setFatalErrorPresenter(&test::dropPresented);
        // Has to come before libraryAttach, which builds the shared document from these resources.
        installStartupServices(productResources());
    }
    void TearDown() override {
        // Also runs after a test that never attached the library. The sink is cleared only
        // afterwards, so messages from unloading still reach the log, and it must be cleared
        // because the log dies with the fixture.
        unloadLibrary();
        setFatalErrorPresenter(nullptr);
        setDebugLogSink(nullptr);
    }
};

TEST_F(ProductStartupTest, TheDirectoryHoldsTheGraphicsDocumentsAndPresets) {
    std::set<std::string> names;
    // The table has no count; an entry with null data ends it. The insert result is checked
    // because a set would silently swallow a name that comes twice.
    for (const CEmbeddedResource* r = productResources(); r->data; ++r)
        EXPECT_TRUE(names.insert(r->name).second) << r->name << " twice";
    std::set<std::string> expected = graphicNames();
    // Checks the helper's own list: a name typed twice there would shrink the set below 46.
    EXPECT_EQ(expected.size(), 46u);
    expected.insert("SharedData.xml");
    expected.insert("UserInterface.xml");
    expected.insert("FactoryROM.cbf");
    expected.insert("AppDataGlobal_routing-presets");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(names.size(), 50u);
}

TEST_F(ProductStartupTest, BuildsEveryGraphicResourceFromTheEmbeddedData) {
    ASSERT_TRUE(libraryAttach());
    // A line that names a source position counts as an error; other log lines are accepted.
    for (int32_t i = 0; i < log.count(); ++i)
        EXPECT_EQ(text(log.line(i)).find("Sources/"), std::string::npos) << "error logged: " << text(log.line(i));

    CObject* shared = CObject::sharedRoot();
    ASSERT_NE(shared, nullptr);
    // Collects the "file" attribute of each object visited, for the comparison with the full list
    // at the end.
    std::set<std::string> loaded;

    auto* brushes = dynamic_cast<CBrushSetObject*>(shared->resolvePath("bs.brushes"));
    ASSERT_NE(brushes, nullptr);
    ASSERT_NE(brushes->brushSet(), nullptr);
    ASSERT_EQ(brushes->brushSet()->brushCount(), 4);
    for (int32_t b = 0; b < 4; ++b) {
        const CBrush& brush = *brushes->brushSet()->brush(b);
        // The masks must point into the embedded file itself, which shows that they are used in
        // place and not copied.
        EXPECT_TRUE(inResource("../../../Gfx/Brushes/brushes.bs", brush.masks(), brush.maskBytes()));
    }
    loaded.insert(text(brushes->getAttr("file")));

    for (const char* name : {"Military", "Default", "Red", "Blue", "Green"}) {
        auto* palette =
            dynamic_cast<CPaletteObject*>(shared->resolvePath(CString((std::string("pal.") + name).c_str())));
        ASSERT_NE(palette, nullptr) << name;
        ASSERT_NE(palette->palette(), nullptr) << name;
        const std::string file = text(palette->getAttr("file"));
        const CColor* action = palette->palette()->findColor(CString("Action"));
        // The ramps of one colour stand in for the whole palette here.
        EXPECT_TRUE(inResource(file, action->ramps(), CColor::kRampBytes)) << name;
        loaded.insert(file);
        // Every colour the editor's swatches number is in every palette.
        std::vector<std::string> swatchColors = {"CSPointOff", "CSPoint", "CSPointUnderlay", "CSSliderBar"};
        // Both loops count from 1. With the four names above they give 4 + 8 + 16 = 28 colours,
        // looked up in each of the five palettes.
        for (int k = 1; k <= 8; ++k)
            swatchColors.push_back("Custom" + std::to_string(k));
        for (int k = 1; k <= 16; ++k)
            swatchColors.push_back("CustomSpec" + std::to_string(k));
        for (const std::string& color : swatchColors)
            EXPECT_NE(palette->palette()->colors().find(CString(color.c_str())), nullptr) << name << " " << color;
    }

    struct FontCase {
        const char* path;
        std::vector<int32_t> styles;
    };
    const FontCase fonts[] = {{"font.base", {CFontObject::kRegular, CFontObject::kBold, CFontObject::kSuperscript}},
                              {"font.micro", {CFontObject::kRegular, CFontObject::kBold}},
                              {"font.micro-sm", {CFontObject::kRegular, CFontObject::kBold}},
                              {"font.small", {CFontObject::kRegular, CFontObject::kBold}},
                              {"font.title", {CFontObject::kRegular, CFontObject::kBold}}};
    for (const FontCase& f : fonts) {
        auto* font = dynamic_cast<CFontObject*>(shared->resolvePath(CString(f.path)));
        ASSERT_NE(font, nullptr) << f.path;
        ASSERT_EQ(font->fontCount(), CFontObject::kStyleCount);
        // Goes through all styles and not just the listed ones, so an unexpected font fails as
        // well: a superscript, for example, may exist in "font.base" only.
        for (int32_t style = 0; style < CFontObject::kStyleCount; ++style) {
            const bool wanted = std::find(f.styles.begin(), f.styles.end(), style) != f.styles.end();
            EXPECT_EQ(font->font(style) != nullptr, wanted) << f.path << " style " << style;
        }
        // Each child names one file and, through its "name", the style loaded from it. The first
        // layer of the glyph 'A' serves as the sample for that file.
        for (int32_t i = 0; i < font->childCount(); ++i) {
            const std::string file = text(font->child(i)->getAttr("file"));
            const CImageLayer& glyph =
                *font->font(CFontObject::styleIndex(font->child(i)->getAttr("name")))->glyph('A')->layer(0);
            EXPECT_TRUE(inResource(file, glyph.pixels(), glyph.pixelBytes())) << file;
            // The table lists eleven styles but there are only ten font files, so a file can come
            // up more than once; the set keeps it once.
            loaded.insert(file);
        }
    }
    // The casts need no null check, because the loop above has already asserted both paths.
    EXPECT_EQ(dynamic_cast<CFontObject*>(shared->resolvePath("font.base"))->font(CFontObject::kRegular)->ascent(), 14);
    EXPECT_EQ(dynamic_cast<CFontObject*>(shared->resolvePath("font.title"))->font(CFontObject::kRegular)->ascent(), 16);

    CObject* is = shared->resolvePath("is");
    ASSERT_NE(is, nullptr);
    EXPECT_EQ(is->childCount(), 30);
    for (int32_t i = 0; i < is->childCount(); ++i) {
        auto* set = dynamic_cast<CImageSetObject*>(is->child(i));
        ASSERT_NE(set, nullptr);
        ASSERT_NE(set->imageSet(), nullptr) << text(set->fullName());
        const std::string file = text(set->getAttr("file"));
        // Ties the object's name to its file, so two image sets with swapped files would fail even
        // though the collected names still matched.
        EXPECT_EQ(file, "../../../Gfx/Imagesets/" + text(set->getAttr("name")) + ".is");
        for (int32_t n = 0; n < set->imageSet()->slotCount(); ++n) {
            const CImage* image = set->imageSet()->image(uint32_t(n));
            // A slot may be empty; the null test in the loop condition skips it.
            for (int32_t l = 0; image && l < image->layerCount(); ++l) {
                // Fatal on purpose of scale: the first stray layer ends the test instead of
                // reporting every image after it.
                ASSERT_TRUE(inResource(file, image->layer(l)->pixels(), image->layer(l)->pixelBytes()))
                    << file << " image " << n;
            }
        }
        loaded.insert(file);
    }
    // Equality works both ways: a resource that no object loads fails, and so does a loaded file
    // that is not in the list.
    EXPECT_EQ(loaded, graphicNames()) << "all 46 graphic resources are loaded";

    // The views' lookup of a named image through the shared tree.
    EXPECT_EQ(CImageSetObject::findRange(CString("is.knob"), CString("LabelBG"), false),
              dynamic_cast<CImageSetObject*>(shared->resolvePath("is.knob"))->imageSet()->image(100));
}

} // namespace
} // namespace product_startup_test
