// The control surface's two spectrum functions: whether a spectrum has
// points to show, and the update notice for the spectra of the pairs in use.
#include "UI/ControlSurface/CUIParamControllerAnalysis.h"

#include <gtest/gtest.h>

#include <vector>

namespace brm::cui_param_controller_analysis_test {
namespace {

// Checks that a spectrum counts as active when it has both a point count and a point array, with
// neither enough alone, then follows which spectra the notifier hands to a recording callback as
// pair flags are switched on.
TEST(UIParamControllerAnalysis, ASpectrumIsActiveWithPointsAndOnlyEnabledPairsAreNotified) {
    CSpectrumPoint points[2];
    CSpectrum none;
    CSpectrum empty;
    empty.points = points;
    CSpectrum noArray;
    noArray.pointCount = 2;
    CSpectrum two;
    two.pointCount = 2;
    two.points = points;
    EXPECT_FALSE(isSpectrumActive(nullptr));
    EXPECT_FALSE(isSpectrumActive(&none));
    EXPECT_FALSE(isSpectrumActive(&empty));
    EXPECT_FALSE(isSpectrumActive(&noArray));
    EXPECT_TRUE(isSpectrumActive(&two));

    CSpectrum a, b, c;
    CSpectrumContainer container;
    container.spectra[0][0] = &a;
    container.spectra[0][1] = nullptr;
    container.spectra[1][0] = &b;
    container.spectra[1][1] = &c;
    std::vector<CSpectrum*> notified;
    // The lambda captures nothing, so the list to fill has to travel through the context pointer.
    auto record = [](void* context, CSpectrum& spectrum) {
        static_cast<std::vector<CSpectrum*>*>(context)->push_back(&spectrum);
    };
    // No flag has been set yet, so this relies on a new container starting with its pairs off.
    EXPECT_EQ(notifySpectra(&container, record, &notified), nullptr);
    EXPECT_TRUE(notified.empty());
    container.pairFlags[1] = true;
    EXPECT_EQ(notifySpectra(&container, record, &notified), nullptr);
    EXPECT_EQ(notified, (std::vector<CSpectrum*>{&b, &c}));
    notified.clear();
    // Pair 0 adds only &a, as its second entry is null, and comes first although it was enabled
    // later.
    container.pairFlags[0] = true;
    EXPECT_EQ(notifySpectra(&container, record, &notified), nullptr);
    EXPECT_EQ(notified, (std::vector<CSpectrum*>{&a, &b, &c}));
    EXPECT_EQ(notifySpectra(nullptr, record, &notified), nullptr);
    EXPECT_EQ(notifySpectra(&container, nullptr, &notified), nullptr);
    // The list was not cleared, so three entries mean both null calls added nothing.
    EXPECT_EQ(notified.size(), 3u);
}

} // namespace
} // namespace brm::cui_param_controller_analysis_test
