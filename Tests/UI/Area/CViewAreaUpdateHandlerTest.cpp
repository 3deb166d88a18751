// The default area update handler: its trace line, the clip comparison
// within the double epsilon, rectToText, and the bound on long names.
#include "UI/Area/CViewAreaUpdateHandler.h"

#include "Core/Text/CDebugLog.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace c_view_area_update_handler_test {
using namespace brm;

namespace {

std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

class ViewAreaUpdateHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { setDebugLogSink(&log); }
    void TearDown() override { setDebugLogSink(nullptr); }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < log.count(); ++i)
            out.push_back(text(log.line(i)));
        return out;
    }

    CDebugLogCollector log;
    CViewAreaUpdateHandler handler;
};

TEST_F(ViewAreaUpdateHandlerTest, NothingIsWrittenWithTheTraceFlagClear) {
    EXPECT_FALSE(handler.isTraceEnabled());
    EXPECT_TRUE(handler.traceName().isEmpty());
    handler.setTraceName(CString("v"));
    EXPECT_EQ(handler.handleViewAreaUpdate({1, 2, 3, 4}, {0, 0, 1, 1}), nullptr);
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(handler.handleViewAreaRelayout(), nullptr);
}

TEST_F(ViewAreaUpdateHandlerTest, TraceLines) {
    handler.setTraceEnabled(true);
    handler.setTraceName(CString("v"));
    struct Case {
        CAreaRect total;
        CAreaRect clip;
        const char* line;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}, "handleViewAreaUpdate \"v\" Total=(1.00 2.00; 3.00 x 4.00) Clip=no"},
        // An invisible area's report.
        {{0, 0, 0, 0}, {0, 0, 0, 0}, "handleViewAreaUpdate \"v\" Total=(0.00 0.00; 0.00 x 0.00) Clip=no"},
        {{1, 2, 3, 4},
         {1.5, 2, 2.25, 4},
         "handleViewAreaUpdate \"v\" Total=(1.00 2.00; 3.00 x 4.00) Clip=(1.50 2.00; 2.25 x 4.00)"},
        // Within DBL_EPSILON the clip is the same; two epsilons apart it is not.
        {{1, 2, 3, 4}, {1 + DBL_EPSILON, 2, 3, 4}, "handleViewAreaUpdate \"v\" Total=(1.00 2.00; 3.00 x 4.00) Clip=no"},
        {{1, 2, 3, 4},
         {1, 2, 3, 4 + 4 * DBL_EPSILON},
         "handleViewAreaUpdate \"v\" Total=(1.00 2.00; 3.00 x 4.00) Clip=(1.00 2.00; 3.00 x 4.00)"},
        {{-1.5, 0.125, 1000.004, 2.5},
         {-1.5, 0.125, 1000.004, 2.5},
         "handleViewAreaUpdate \"v\" Total=(-1.50 0.13; 1000.00 x 2.50) Clip=no"},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(handler.handleViewAreaUpdate(c.total, c.clip), nullptr);
        EXPECT_EQ(lines(), std::vector<std::string>{c.line});
    }
}

TEST_F(ViewAreaUpdateHandlerTest, NamesAreWrittenAs8BitTextAndBounded) {
    handler.setTraceEnabled(true);
    // A 16-bit name is narrowed to the low byte of each unit: U+0176 -> 'v'.
    CString wide;
    wide.fromUtf8("\xC5\xB6");
    ASSERT_TRUE(wide.isWide());
    handler.setTraceName(wide);
    handler.handleViewAreaUpdate({1, 2, 3, 4}, {1, 2, 3, 4}).drop();
    EXPECT_EQ(lines(), std::vector<std::string>{"handleViewAreaUpdate \"v\" Total=(1.00 2.00; 3.00 x 4.00) Clip=no"});
    EXPECT_TRUE(handler.traceName().isWide()); // the name itself is kept

    // A name longer than the trace buffer is cut at the buffer's size.
    log.clear();
    const std::string longName(3000, 'n');
    handler.setTraceName(CString(longName.c_str()));
    handler.handleViewAreaUpdate({1, 2, 3, 4}, {1, 2, 3, 4}).drop();
    ASSERT_EQ(log.count(), 1);
    const std::string line = lines()[0];
    EXPECT_EQ(line.size(), size_t(CViewAreaUpdateHandler::kTraceLineBytes));
    EXPECT_EQ(line, ("handleViewAreaUpdate \"" + longName).substr(0, CViewAreaUpdateHandler::kTraceLineBytes));
}

TEST(RectToTextTest, FormatsTwoDecimalsEach) {
    EXPECT_EQ(text(rectToText({10, 20.5, 300.25, 0.004})), "(10.00 20.50; 300.25 x 0.00)");
    EXPECT_EQ(text(rectToText({-0.004, -7, 1e6, 0.005})), "(0.00 -7.00; 1000000.00 x 0.01)");
}

} // namespace
} // namespace c_view_area_update_handler_test
