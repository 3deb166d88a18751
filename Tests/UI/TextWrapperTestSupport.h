#pragma once
// A shared tree for the text wrapper's tests and benchmark: a synthetic font
// (ascent 10, descent 3, mean line 4 below the ascent, so x-height 6; every
// printable ASCII character 6 wide, the space 4) loaded through a font
// object with all five styles (each its own copy, so glyph images tell the
// style), and the image sets "is.button" (image 0: 7 × 4, "IconRMB" 41:
// 12 × 9, "HR" 42: 20 × 5, "Tall" 43: 10 × 20) and "is.listoutline" (image
// 0: 3 × 3, "Arrow" 8: 5 × 6), written to files, loaded by path and the
// files removed again.
#include "Core/Application/Application.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brm::test {

/// An image of one opaque coverage layer of w × h pixels; `advance` for glyphs.
inline CImage* solidImage(int32_t w, int32_t h, double advance) {
    std::vector<uint8_t> pixels(size_t(w * h), 255);
    auto* layer = new CImageLayer;
    layer->encodePixels(1.0, 0, pixels.data(), w, h, 8, 0, 0, 0, 0, advance, 1, true);
    auto* image = new CImage;
    image->addLayer(layer);
    return image;
}

inline std::vector<uint8_t> dataSetBytes(CDataSet& set) {
    CMemoryWriteBuffer out;
    set.write(out).drop();
    CBuffer block;
    out.getData(block, false);
    return std::vector<uint8_t>(block.data(), block.data() + block.size());
}

/// The shared tree of the fixture; installed as the shared root while it lives.
class TextWrapperResources {
public:
    static constexpr int32_t kAscent = 10, kDescent = 3, kAscentInset = 4;

    TextWrapperResources() : TextWrapperResources(kAscent, kDescent, kAscentInset, true) {}

    /// `allStyles` false: only regular, bold and superscript (as the
    /// product's base font).
    TextWrapperResources(int32_t ascent, int32_t descent, int32_t inset, bool allStyles) {
        char pattern[] = "/tmp/brm-text-wrapper-XXXXXX";
        if (mkdtemp(pattern))
            m_folder = pattern;
        registerTags();
        root = new CObject();
        root->setUpRoot();
        CObject::setSharedRoot(root);

        CFont font;
        for (uint32_t c = 32; c < 127; ++c)
            font.setImage(c, solidImage(c == 32 ? 4 : 6, 9, c == 32 ? 4.0 : 6.0));
        font.setMetrics(ascent, descent, inset);
        const std::string fontFile = write("font.fnt", dataSetBytes(font));

        CObject* fonts = add(root, "font", "tw:object");
        fontObject = static_cast<CFontObject*>(add(fonts, "base", "tw:font"));
        const char* styles[] = {"regular", "bold", "superscript", "italic", "bold-italic"};
        for (int k = 0; k < (allStyles ? 5 : 3); ++k) {
            CObject* style = add(fontObject, styles[k], "tw:object");
            style->setAttr("is-font-style", "true", true).drop();
            style->setAttr("file", CString(fontFile.c_str()), true).drop();
        }
        fontObject->initChilds().drop();

        CImageSet button;
        button.setImage(0, solidImage(7, 4, 0.0));
        button.setImage(41, solidImage(12, 9, 0.0));
        button.setImage(42, solidImage(20, 5, 0.0));
        button.setImage(43, solidImage(10, 20, 0.0));
        button.setRange("IconRMB", 41, 41);
        button.setRange("HR", 42, 42);
        button.setRange("Tall", 43, 43);
        CImageSet outline;
        outline.setImage(0, solidImage(3, 3, 0.0));
        outline.setImage(8, solidImage(5, 6, 0.0));
        outline.setRange("Arrow", 8, 8);
        CObject* sets = add(root, "is", "tw:object");
        buttonSet = static_cast<CImageSetObject*>(add(sets, "button", "tw:imageset"));
        buttonSet->setAttr("file", CString(write("button.is", dataSetBytes(button)).c_str()), true).drop();
        auto* outlineSet = static_cast<CImageSetObject*>(add(sets, "listoutline", "tw:imageset"));
        outlineSet->setAttr("file", CString(write("outline.is", dataSetBytes(outline)).c_str()), true).drop();
        // Everything is in memory now.
        std::filesystem::remove_all(m_folder);
    }

    ~TextWrapperResources() {
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(root);
    }

    CImage* buttonImage(uint32_t n) const { return buttonSet->imageSet()->image(n); }

    CObject* root = nullptr;
    CFontObject* fontObject = nullptr;
    CImageSetObject* buttonSet = nullptr;

private:
    template <CRegistrationFunction F>
    static CObjectClassRecord* recordOf() {
        static CObjectClassRecord* r = [] {
            auto* rec = new CObjectClassRecord();
            F(rec);
            return rec;
        }();
        return r;
    }
    static void registerTags() {
        CObject::registerBaseClassRecord();
        struct Tag {
            const char* tag;
            CObjectCreator creator;
            CObjectClassRecord* record;
        };
        const Tag tags[] = {
            {"tw:imageset", &CImageSetObject::create, recordOf<&CImageSetObject::registerEvents>()},
            {"tw:font", &CFontObject::create, recordOf<&CObject::registerEvents>()},
            {"tw:object", &CObject::create, recordOf<&CObject::registerEvents>()},
        };
        for (const Tag& t : tags)
            if (!creatorRegistry().find(t.tag))
                CObject::registerCreator(t.tag, t.creator, t.record).drop();
    }
    static CObject* add(CObject* parent, const char* name, const char* tag) {
        CObject* child = nullptr;
        parent->addChild(child, tag, name, false).drop();
        return child;
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = (m_folder / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    std::filesystem::path m_folder;
};

} // namespace brm::test
