// The shipped resources the control surface draws with: every image index
// its drawing reads, in the surface's image colour slot, markers and knobs
// centred on their anchor; and the palette names its colour sets use.
#include "App/AppStartup.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brm::control_surface_resources_test {
namespace {

// Checks the drawing resources at their source rather than through a drawn surface. The image set
// is looked up among the registered product resources, parsed from memory and probed at each index
// in a list built by the test, first for presence and colour slot, then for geometry on a few
// samples. The palettes are read separately as a text file, from which the defined colour names
// are gathered and compared with a fixed list.
TEST(ControlSurfaceResources, TheImageSetHoldsEveryImageTheSurfaceDraws) {
    CResourceReader::registerResources(productResources());
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(CResourceReader::findResource(CString("../../../Gfx/Imagesets/csurface.is"), data, size));
    CImageSet set;
    CMemoryReader reader(data, int32_t(size));
    CError error = set.read(reader);
    ASSERT_EQ(error, nullptr);
    error.drop();

    std::vector<uint32_t> indices;
    // Each kind owns a block of ten indices and uses the first four: kind 3 gives 30 to 33, kind 7
    // gives 70 to 73.
    for (uint32_t kind : {0u, 1u, 2u, 3u, 4u, 7u})
        for (uint32_t v = 0; v < 4; ++v)
            indices.push_back(kind * 10 + v);
    for (uint32_t n : {50u, 60u})
        indices.push_back(n);
    // Two runs of six, 100 to 105 and 200 to 205, which bring the list to 38 indices.
    for (uint32_t b : {100u, 200u})
        for (uint32_t k = 0; k < 6; ++k)
            indices.push_back(b + k);
    for (uint32_t n : indices) {
        const CImage* image = set.image(n);
        // These two checks must be fatal: the code below dereferences the image and, for the
        // sampled indices, its layer 0.
        ASSERT_NE(image, nullptr) << n;
        ASSERT_GE(image->layerCount(), 1) << n;
        for (int32_t i = 0; i < image->layerCount(); ++i)
            EXPECT_EQ(image->layer(i)->colorSlot(), uint32_t(CControlSurfaceBase::kImageColorSlot)) << n;
    }
    // Markers and knobs are centred: their box starts half its size before
    // the anchor (rounded towards zero).
    for (uint32_t n : {0u, 3u, 30u, 200u, 201u, 100u}) {
        const CImageLayer& l = *set.image(n)->layer(0);
        // The half loses its fraction before the sign is applied, so a box 15 wide must start at
        // -7.
        EXPECT_EQ(l.left(), -int32_t(l.boxWidth() / 2)) << n;
        EXPECT_EQ(l.top(), -int32_t(l.boxHeight() / 2)) << n;
    }
    // A horizontal knob is taller than wide, a vertical one wider than tall.
    EXPECT_GT(set.image(200)->layer(0)->boxHeight(), set.image(200)->layer(0)->boxWidth());
    EXPECT_GT(set.image(100)->layer(0)->boxWidth(), set.image(100)->layer(0)->boxHeight());
}

TEST(ControlSurfaceResources, ThePalettesNameTheSurfacesColours) {
    std::ifstream in(BRM_PALETTES_TEXT);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> names;
    std::string line;
    while (std::getline(text, line)) {
        std::istringstream words(line);
        std::string kind, name;
        // Only the first two words matter: "color CSPoint" followed by anything yields CSPoint,
        // while blank and one-word lines fail the extraction and are skipped.
        if (words >> kind >> name && kind == "color")
            names.push_back(name);
    }
    // Matching is exact and covers the names of the whole file together, so one definition
    // anywhere in it satisfies the check.
    const auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    for (const char* n : {"CSSelectBG",
                          "CSSelectLine",
                          "CSSegment",
                          "CSSegmentUnderlay",
                          "GraphCurrentAltLines",
                          "CrosshairLine",
                          "GraphCurrentLines",
                          "CSPoint",
                          "CSPointOff",
                          "CSPointUnderlay",
                          "Custom2",
                          "CSSliderBar",
                          "CSSliderBarPit",
                          "CSPointNum",
                          "ActionAlt",
                          "CSPoint_Hover",
                          "CSPointOff_Hover",
                          "CSPointUnderlay_Hover",
                          "CSSliderBar_Hover",
                          "Custom2_Hover"})
        EXPECT_TRUE(has(n)) << n;
}

} // namespace
} // namespace brm::control_surface_resources_test
