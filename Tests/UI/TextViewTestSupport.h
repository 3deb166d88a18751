#pragma once
// The text view tests' font: the text wrapper tests' synthetic font (ascent
// 10, descent 3, ascent inset 4; every printable ASCII character a solid
// 6 × 9 box advancing 6, the space 4) as a font object with all five styles,
// made as a child of an object tree from a file in a given folder.
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Other/CFont.h"
#include "UI/Resources/CFontObject.h"
#include "TextWrapperTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace brm::test {

/// Makes the font object `name` below `parent` ("font" tag, style children
/// "core:object"); its file is written into `folder`.
inline void makeSyntheticFont(CObject* parent, const char* name, const std::filesystem::path& folder) {
    CFont font;
    for (uint32_t c = 32; c < 127; ++c)
        font.setImage(c, solidImage(c == 32 ? 4 : 6, 9, c == 32 ? 4.0 : 6.0));
    font.setMetrics(10, 3, 4);
    const std::vector<uint8_t> bytes = dataSetBytes(font);
    const std::filesystem::path file = folder / "synthetic.fnt";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    CObject* fontObject = nullptr;
    ASSERT_EQ(parent->addChild(fontObject, CString("font"), CString(name), false), nullptr);
    for (const char* style : {"regular", "bold", "superscript", "italic", "bold-italic"}) {
        CObject* child = nullptr;
        ASSERT_EQ(fontObject->addChild(child, CString("core:object"), CString(style), false), nullptr);
        child->setAttr("is-font-style", "true", true).drop();
        child->setAttr("file", CString(file.c_str()), true).drop();
    }
    fontObject->initChilds().drop();
    ASSERT_NE(dynamic_cast<CFontObject*>(fontObject), nullptr);
}

} // namespace brm::test
