// The editor's picture through the dlopen host (Offscreen backend): the
// frequency ruler under the parametric graph draws its decade labels. Each
// label is centred on the pixel of its frequency on the logarithmic axis of
// the graph (20 Hz to 20 kHz over the graph's width, computed here from the
// graph's rectangle) and drawn in the palette's light text colour, far from
// the dark panel (green channel of "Text" 0xe6 against 0x4a of "Panel" in
// "Military"); the column of the ruler's hairline at the centre is left out.
// The gain ruler beside the graph labels each of its evenly spaced lines.
#include "EditorPictureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace brm::vsthost {
namespace editor_ruler_picture_test {
namespace {

using EditorRulerPictureTest = EditorPictureFixture;

TEST_F(EditorRulerPictureTest, TheFrequencyRulerDrawsItsDecadeLabelsUnderTheGraph) {
    Shot shot;
    ASSERT_NO_FATAL_FAILURE(
        shoot({"graph-area.eq-parametric.main-container", "graph-area.eq-parametric.ruler-freq"}, shot));
    const std::vector<uint8_t>& pixels = shot.pixels;
    const int32_t width = shot.width, height = shot.height;
    const EditorDriver::Box graph = shot.views[0];
    const EditorDriver::Box ruler = shot.views[1];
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
    Shot shot;
    ASSERT_NO_FATAL_FAILURE(
        shoot({"graph-area.eq-parametric.main-container", "graph-area.eq-parametric.ruler-gain"}, shot));
    const std::vector<uint8_t>& pixels = shot.pixels;
    const int32_t width = shot.width, height = shot.height;
    const EditorDriver::Box graph = shot.views[0];
    const EditorDriver::Box ruler = shot.views[1];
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
} // namespace editor_ruler_picture_test
} // namespace brm::vsthost
