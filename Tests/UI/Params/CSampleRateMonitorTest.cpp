// The sample-rate monitor in a test editor: the host rate from the audio
// side's "update-sample-rate" through the interface client, the processing
// rate from the two quality parameters, the epsilon rule of publishing, and
// host rates that are never published.
#include "../UIParamTestSupport.h"

#include "UI/Params/CSampleRateMonitor.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brm::uiparamtest {
namespace c_sample_rate_monitor_test {
namespace {

/// A wrapper whose sample rate the test sets.
class RateWrapper : public NullWrapper {
public:
    double rate = 48000.0;
    double sampleRate() override { return rate; }
};

class SampleRateMonitorTest : public UIParamTree {
protected:
    RateWrapper rates;

    void SetUp() override {
        UIParamTree::SetUp();
        base->setWrapper(&rates);
        registerWithRecord("test:sample-rate-monitor", &CSampleRateMonitor::create,
                           &CSampleRateMonitor::registerEvents);
        CAudioParamInfo quality;
        floatInfo(quality, "quality", "1");
        quality.setVisualName("Quality");
        defined("audio.quality", quality);
        CAudioParamInfo host;
        floatInfo(host, "host-quality", "0");
        host.setVisualName("Host quality");
        defined("audio.host-quality", host);
        bridge("quality-bridge", "audio.quality");
        bridge("host-quality-bridge", "audio.host-quality");
    }

    /// A monitor "ui.<name>" whose "update" the recorder hears from the
    /// start, with both quality parameters unless `withParams` is false.
    CSampleRateMonitor* monitor(const char* name, const char* clientPath, bool withParams = true) {
        const std::string full = std::string("ui.") + name;
        recorder->listenObject(CString(full.c_str()), "update", "record");
        auto* m = make<CSampleRateMonitor>(ui, "test:sample-rate-monitor", name, {{"interface-client", clientPath}});
        if (m && withParams) {
            param(m, "quality-param", {{"bridge", "ui.quality-bridge"}});
            param(m, "host-quality-param", {{"bridge", "ui.host-quality-bridge"}});
        }
        return m;
    }
    CUIParam* paramOf(CSampleRateMonitor* m, const char* name) {
        return dynamic_cast<CUIParam*>(m->resolvePath(CString((std::string(".") + name).c_str())));
    }
    void setPlain(CSampleRateMonitor* m, const char* name, double value) {
        const double v[4] = {value};
        paramOf(m, name)->setPlainValue(0, v, -1);
        pump();
    }
    void sendHostRate(double rate) {
        rates.rate = rate;
        base->updateSampleRate(CAudioInterfaceBase::kAllClients);
        pump();
    }
};

TEST_F(SampleRateMonitorTest, TheProcessingRateFollowsTheQualityAndTheHostSetting) {
    CSampleRateMonitor* m = monitor("mon", "ui.interface-client");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->qualityUIParam(), paramOf(m, "quality-param"));
    EXPECT_EQ(m->hostQualityUIParam(), paramOf(m, "host-quality-param"));
    // The first computation publishes; quality 1 is the host rate.
    EXPECT_EQ(takeHeard(), Lines{"update mon"});
    EXPECT_EQ(m->hostRate(), 48000.0);
    EXPECT_EQ(m->processingRate(), 48000.0);
    // The same inputs again publish nothing.
    EXPECT_EQ(takeLines(m->runEventNoArgs("sample-rate-change")), Lines{});
    sendHostRate(48000.0);
    EXPECT_EQ(takeHeard(), Lines{});

    struct Step {
        const char* name;
        double value;
        double processing;
    };
    const Step steps[] = {
        {"host-quality-param", 2, 48000},              // quality 1 ignores the host setting
        {"quality-param", 0, 192000},                  // "Auto": host setting 2
        {"quality-param", 1, 48000},                   // 1x
        {"quality-param", 4, 384000},                  // 8x
        {"quality-param", 2.5, 192000},                // 3: four times
        {"quality-param", -0.5, 48000},                // -1: n = -2
        {"quality-param", 0, 192000},                  // back to the host setting
        {"host-quality-param", 0, 48000},              // n = 0
        {"host-quality-param", -3, 48000},             // n below 0
        {"host-quality-param", 40, 48000.0 * 65536.0}, // n clamped to 16
        {"quality-param", 99, 48000.0 * 65536.0},
        {"quality-param", 1.49, 48000},
    };
    double last = m->processingRate();
    for (const Step& s : steps) {
        setPlain(m, s.name, s.value);
        EXPECT_EQ(m->processingRate(), s.processing) << s.name << " " << s.value;
        EXPECT_EQ(m->hostRate(), 48000.0);
        const Lines expected = s.processing == last ? Lines{} : Lines{"update mon"};
        EXPECT_EQ(takeHeard(), expected) << s.name << " " << s.value;
        last = s.processing;
    }
}

TEST_F(SampleRateMonitorTest, HostRatesArePublishedBeyondTheEpsilonAndOnlyWhenUsable) {
    CSampleRateMonitor* m = monitor("mon", "ui.interface-client");
    ASSERT_NE(m, nullptr);
    setPlain(m, "quality-param", 0);
    setPlain(m, "host-quality-param", 1);
    EXPECT_EQ(m->processingRate(), 96000.0);
    takeHeard();

    sendHostRate(44100.0);
    EXPECT_EQ(m->hostRate(), 44100.0);
    EXPECT_EQ(m->processingRate(), 88200.0);
    EXPECT_EQ(takeHeard(), Lines{"update mon"});
    // At a rate of 1 Hz a step of 2^-52 is within the epsilon, 2^-51 not
    // (at quality 1x, so that the processing rate moves as much).
    setPlain(m, "quality-param", 1);
    EXPECT_EQ(m->processingRate(), 44100.0);
    takeHeard();
    sendHostRate(1.0);
    EXPECT_EQ(takeHeard(), Lines{"update mon"});
    sendHostRate(1.0 + std::ldexp(1.0, -52));
    EXPECT_EQ(takeHeard(), Lines{});
    EXPECT_EQ(m->hostRate(), 1.0);
    sendHostRate(1.0 + std::ldexp(1.0, -51));
    EXPECT_EQ(takeHeard(), Lines{"update mon"});
    // Rates the views could not divide by are not published.
    setPlain(m, "quality-param", 0);
    sendHostRate(48000.0);
    takeHeard();
    for (double bad :
         {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        sendHostRate(bad);
        EXPECT_EQ(m->hostRate(), 48000.0) << bad;
        EXPECT_EQ(m->processingRate(), 96000.0) << bad;
        EXPECT_EQ(takeHeard(), Lines{}) << bad;
    }
}

TEST_F(SampleRateMonitorTest, WithoutBothActiveParametersTheProcessingRateIsTheHostRate) {
    CSampleRateMonitor* m = monitor("mon", "ui.interface-client");
    ASSERT_NE(m, nullptr);
    setPlain(m, "quality-param", 0);
    setPlain(m, "host-quality-param", 2);
    EXPECT_EQ(m->processingRate(), 192000.0);
    takeHeard();
    // Deactivating either one: the host rate, one announcement.
    for (const char* name : {"host-quality-param", "quality-param"}) {
        CUIParam* p = paramOf(m, name);
        EXPECT_EQ(takeLines(p->setAttr("element", "-1", true)), Lines{});
        EXPECT_EQ(m->processingRate(), 48000.0) << name;
        EXPECT_EQ(takeHeard(), Lines{"update mon"}) << name;
        EXPECT_EQ(takeLines(p->setAttr("element", "0", true)), Lines{});
        EXPECT_EQ(m->processingRate(), 192000.0) << name;
        EXPECT_EQ(takeHeard(), Lines{"update mon"}) << name;
    }
    // A parameter removed on its own is forgotten.
    CObject::releaseTree(paramOf(m, "host-quality-param"));
    EXPECT_EQ(m->hostQualityUIParam(), nullptr);
    setPlain(m, "quality-param", 0);
    sendHostRate(44100.0);
    EXPECT_EQ(m->processingRate(), 44100.0);

    // Only one parameter from the start.
    CSampleRateMonitor* one = monitor("one", "ui.interface-client", false);
    ASSERT_NE(one, nullptr);
    param(one, "quality-param", {{"bridge", "ui.quality-bridge"}});
    param(one, "other", {{"bridge", "ui.host-quality-bridge"}});
    EXPECT_EQ(one->hostQualityUIParam(), nullptr);
    EXPECT_EQ(one->processingRate(), 44100.0);

    // No client: nothing is published, the rates stay -1.
    CSampleRateMonitor* lost = monitor("lost", "ui.nothing");
    ASSERT_NE(lost, nullptr);
    sendHostRate(96000.0);
    EXPECT_EQ(lost->hostRate(), -1.0);
    EXPECT_EQ(lost->processingRate(), -1.0);
    Lines heardNow = takeHeard();
    for (const std::string& line : heardNow)
        EXPECT_NE(line, "update lost");
}

} // namespace
} // namespace c_sample_rate_monitor_test
} // namespace brm::uiparamtest
