#pragma once
// Helpers of the frame, picture and overlay tests: image sets built in the
// test with the run-coding encoder (solid rectangles of one shade), written
// to a file and loaded by an "imageset" object of the test document; the
// document fixture; drawing one sector of a view into a bitmap with the
// draw context set by hand.
#include "App/AppStartup.h"
#include "Core/Application/CApplication.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CPalette.h"
#include "Platform/Dispatcher.h"
#include "UI/Area/CAreaGraph.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"

#include "../BitmapTestSupport.h"
#include "../ProductLibraryFixture.h"
#include "../QuietWindowTestSupport.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace brm::test {

/// One solid image: its size and the shade of its one layer (2 bytes a
/// pixel: shade, coverage 255), in colour slot 0. Width or height 0: no
/// image at that number.
struct SolidImage {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t shade = 255;
};

/// An image set of solid images, image i from images[i].
inline void buildSolidSet(CImageSet& set, const std::vector<SolidImage>& images) {
    for (size_t i = 0; i < images.size(); ++i) {
        const SolidImage& s = images[i];
        if (s.width <= 0 || s.height <= 0)
            continue;
        std::vector<uint8_t> px(size_t(s.width) * s.height * 4);
        for (size_t p = 0; p < px.size(); p += 4) {
            px[p] = px[p + 1] = px[p + 2] = s.shade;
            px[p + 3] = 255;
        }
        auto* layer = new CImageLayer();
        layer->encodePixels(1.0, 0, px.data(), s.width, s.height, 32, 0, 0, 0, 0, 0.0, 2, true);
        auto* image = new CImage();
        image->addLayer(layer);
        set.setImage(uint32_t(i), image);
    }
}

/// Writes the set to `file`.
inline void writeSet(const CImageSet& set, const std::filesystem::path& file) {
    CMemoryWriteBuffer out;
    ASSERT_EQ(const_cast<CImageSet&>(set).write(out), nullptr);
    CBuffer block;
    out.getData(block, false);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
}

/// The document "FramesDoc.xml" loaded under a fresh library at a UI scale.
class FramesFixture : public ::testing::Test {
protected:
    CDebugLogCollector log;
    ProductLibrary library;
    CObject* editor = nullptr;
    std::optional<ScopedUiScale> scale;
    int files = 0;

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(load(1.0)); }
    void TearDown() override { unload(); }

    void load(double uiScale) {
        unload();
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-frames-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(test::registerQuietWindow(), nullptr);
        platform::Dispatcher::current().pump();
        scale.emplace(uiScale);
        CError e = CApplication::instance()->initRootObject(editor, CString("FramesDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
    }
    void unload() {
        if (editor)
            CObject::releaseTree(editor);
        editor = nullptr;
        if (scale) {
            scale.reset();
            library.stop();
        }
    }

    template <class T = CView>
    T* find(const std::string& path) {
        return dynamic_cast<T*>(editor->resolvePath(CString(("ui." + path).c_str())));
    }

    /// Loads `images` into the document's image-set object `setName`. The
    /// object replaces (and deletes) the set it held: views bound to it
    /// before must be bound again (bindImages).
    void loadImages(const char* setName, const std::vector<SolidImage>& images) {
        CImageSet set;
        buildSolidSet(set, images);
        const std::filesystem::path file = library.folder / ("set" + std::to_string(files++) + ".is");
        ASSERT_NO_FATAL_FAILURE(writeSet(set, file));
        CObject* object = find<CObject>(setName);
        ASSERT_NE(object, nullptr) << setName;
        CError e = object->setAttr(CString("file"), CString(file.c_str()), true);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(dynamic_cast<CImageSetObject*>(object)->imageSet(), nullptr);
    }
    /// Binds the image-set object `setName` to `view` ("image-set").
    void bindImages(CView* view, const char* setName) {
        CError e = view->setAttr(CString("image-set"), CString(("ui." + std::string(setName)).c_str()), true);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    /// loadImages, then bindImages.
    void useImages(CView* view, const char* setName, const std::vector<SolidImage>& images) {
        ASSERT_NO_FATAL_FAILURE(loadImages(setName, images));
        ASSERT_NO_FATAL_FAILURE(bindImages(view, setName));
    }

    /// The layout pass of the tree of `view`, with `view` told its
    /// rectangles even when they did not change (so it aligns a new image).
    static void layout(CView* view) {
        CViewBasePlacement* root = view->rootView() ? view->rootView() : view;
        view->area()->setForcedReport(true);
        CViewArea::queueUpdate(view->area()->graph(), view->area());
        CError e = CViewArea::update(root->area());
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }

    /// A palette colour of the shipped palette "Default".
    static CColor* paletteColor(const char* name) {
        auto* object = dynamic_cast<CPaletteObject*>(CObject::sharedRoot()->resolvePath(CString("pal.Default")));
        return object && object->palette() ? object->palette()->findColor(CString(name)) : nullptr;
    }
};

/// Draws sector (column, row) of `view` into `tile` (128 × 128), the whole
/// sector being repainted.
inline void drawSector(CView* view, CLinearBitmap& tile, int32_t column, int32_t row) {
    view->setRenderTarget(&tile);
    view->setTile(column, row);
    view->tileOrigin() = CViewPixelRect{column * 128, row * 128, 128, 128};
    view->renderClip() = CViewPixelRect{0, 0, 128, 128};
    view->draw();
    view->setRenderTarget(nullptr);
}

/// Blue, green, red of pixel (x, y) of a bitmap.
struct Bgr {
    int b = 0, g = 0, r = 0;
    bool operator==(const Bgr&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Bgr& p) {
    return out << "(" << p.b << ", " << p.g << ", " << p.r << ")";
}
inline Bgr pixelAt(const CLinearBitmap& bitmap, int32_t x, int32_t y) {
    const uint8_t* p = bitmap.pixels() + size_t(y) * bitmap.stride() + size_t(x) * 4;
    return Bgr{p[0], p[1], p[2]};
}
/// Ramp entry i of a colour as blue, green, red.
inline Bgr rampEntry(const CColor& color, int i) { return Bgr{color.blue()[i], color.green()[i], color.red()[i]}; }

} // namespace brm::test
