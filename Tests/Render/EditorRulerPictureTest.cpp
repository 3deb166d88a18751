// The editor's picture through the dlopen host (Offscreen backend): the
// frequency ruler under the parametric graph draws its decade labels. Each
// label is centred on the pixel of its frequency on the logarithmic axis of
// the graph (20 Hz to 20 kHz over the graph's width, computed here from the
// graph's rectangle) and drawn in the palette's light text colour, far from
// the dark panel (green channel of "Text" 0xe6 against 0x4a of "Panel" in
// "Military"); the column of the ruler's hairline at the centre is left out.
// The gain ruler beside the graph labels each of its evenly spaced lines.
#include "../Plugin/EditorHostSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace brm::vsthost {
namespace {

namespace fs = std::filesystem;

class EditorRulerPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brm-editor-ruler-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "user");
        fs::create_directories(root / "common");
        ::setenv("BRM_USER_DATA_DIR", (root / "user").c_str(), 1);
        ::setenv("BRM_COMMON_DATA_DIR", (root / "common").c_str(), 1);
        ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
        ::unsetenv("DISPLAY");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

TEST_F(EditorRulerPictureTest, TheFrequencyRulerDrawsItsDecadeLabelsUnderTheGraph) {
    VstLibrary library;
    ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
    auto instance = VstInstance::create(library);
    ASSERT_NE(instance, nullptr);
    instance->dispatch(vst::effOpen);
    EditorDriver editor(*instance);
    ASSERT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, nullptr), 1);
    ASSERT_TRUE(editor.idleUntilDrawn());
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = editor.picture(width, height);
    const EditorDriver::Box graph = editor.view("graph-area.eq-parametric.main-container");
    const EditorDriver::Box ruler = editor.view("graph-area.eq-parametric.ruler-freq");
    instance->dispatch(vst::effEditClose);
    instance->close();
    ASSERT_FALSE(pixels.empty());
    ASSERT_GT(graph.width, 100);
    ASSERT_GT(ruler.height, 0);
    ASSERT_LE(ruler.y + ruler.height, height);
    EXPECT_GE(ruler.y, graph.y + graph.height - 1) << "the ruler lies under the graph";

    auto green = [&](int32_t x, int32_t y) { return pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + 1]; };
    for (const double hz : {100.0, 1000.0, 10000.0}) {
        SCOPED_TRACE(hz);
        const double offset = (graph.width - 1) * std::log(hz / 20.0) / std::log(1000.0);
        const int32_t centre = graph.x + int32_t(std::lround(offset));
        int32_t light = 0;
        for (int32_t y = ruler.y; y < ruler.y + ruler.height; ++y)
            for (int32_t x = centre - 14; x <= centre + 14; ++x)
                if (std::abs(x - centre) > 2 && x >= 0 && x < width && green(x, y) > 0x90)
                    ++light;
        EXPECT_GT(light, 4) << "label pixels around x = " << centre;
    }
}

// The gain ruler at the left of the graph shows the edited envelope's scale
// on the line count it is given (13 lines, evenly spaced from the graph's
// top to its bottom): a label beside every line, not only at the two ends.
// The look's panel gradient, strongest halfway down the window, dims the
// middle labels, so a label pixel here is one whose green lies well above
// the panel's (0x78 against at most 0x55).
TEST_F(EditorRulerPictureTest, TheGainRulerLabelsEveryOneOfItsThirteenLines) {
    VstLibrary library;
    ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
    auto instance = VstInstance::create(library);
    ASSERT_NE(instance, nullptr);
    instance->dispatch(vst::effOpen);
    EditorDriver editor(*instance);
    ASSERT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, nullptr), 1);
    ASSERT_TRUE(editor.idleUntilDrawn());
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = editor.picture(width, height);
    const EditorDriver::Box graph = editor.view("graph-area.eq-parametric.main-container");
    const EditorDriver::Box ruler = editor.view("graph-area.eq-parametric.ruler-gain");
    instance->dispatch(vst::effEditClose);
    instance->close();
    ASSERT_FALSE(pixels.empty());
    ASSERT_GT(graph.height, 100);
    ASSERT_GT(ruler.width, 0);
    ASSERT_LE(ruler.x + ruler.width, graph.x) << "the ruler lies left of the graph";

    auto green = [&](int32_t x, int32_t y) { return pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + 1]; };
    for (int k = 0; k <= 12; ++k) {
        SCOPED_TRACE(k);
        const int32_t line = graph.y + int32_t(std::lround((graph.height - 1) * k / 12.0));
        int32_t light = 0;
        for (int32_t y = line - 5; y <= line + 5; ++y)
            for (int32_t x = ruler.x; x < ruler.x + ruler.width; ++x)
                if (y >= 0 && y < height && green(x, y) > 0x78)
                    ++light;
        EXPECT_GT(light, 4) << "label pixels beside y = " << line;
    }
}

} // namespace
} // namespace brm::vsthost
