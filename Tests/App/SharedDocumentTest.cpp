// The product's shared document: start-up builds the shared tree from the
// embedded "SharedData.xml" with every tag known, and an instance built from
// its "plugin" template the way the plug-in core builds one carries the host
// parameters, the routing parameters and the master registry the host and
// the editor rely on, and runs its main and output processes.
#include "ProductInstance.h"

#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Text/CDebugLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace shared_document_test {
namespace {

using namespace brm;
using test::ProductInstance;
using test::text;

// The log sink is in place for the whole of start-up, so the messages about created objects can be
// searched afterwards for tags that had no creator.
TEST(SharedDocumentTest, StartupBuildsTheSharedTreeWithEveryTagKnown) {
    CDebugLogCollector log;
    setDebugLogSink(&log);
    const bool started = test::startProduct();
    // The sink points at a local collector, so it is removed before the first ASSERT. A failing
    // ASSERT returns from the test, and a sink left set would then point at a destroyed object.
    setDebugLogSink(nullptr);
    ASSERT_TRUE(started);
    // startProduct sets the counter to zero before it attaches, so this counts only the fatal
    // errors of this start.
    EXPECT_EQ(test::g_productFatalErrors, 0);
    // A tag without a creator makes a plain object and says so; only the
    // plain holders of the document may do that.
    std::vector<std::string> unknown;
    for (int32_t i = 0; i < log.count(); ++i) {
        const std::string line = text(log.line(i));
        if (line.find("Creating CObject") != std::string::npos &&
            line.find("(tag \"core:object\")") == std::string::npos)
            unknown.push_back(line);
    }
    // Comparing with an empty list rather than checking a flag makes a failure print each
    // offending log line.
    EXPECT_EQ(unknown, std::vector<std::string>{});

    CObject* project = CObject::sharedRoot()->resolvePath(CString("project"));
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(text(project->getAttr("app-name")), "Morvelance");
    EXPECT_EQ(text(project->getAttr("app-vendor")), "Brumtal");
    EXPECT_EQ(text(project->getAttr("app-version")), "3.3");
    // Only the length is fixed here. The core packs the code's four characters into one 32-bit
    // number, one byte each, so four is the only length that fits.
    EXPECT_EQ(project->getAttr("plugin-code").length(), 4);
    EXPECT_EQ(project->getIntAttr("plugin-intchannel-count"), 8);
    // The group count also fixes the size of the host's parameter list: 2 global entries plus 6
    // for each of the 4 groups gives 26.
    EXPECT_EQ(project->getIntAttr("plugin-group-count"), 4);
    EXPECT_EQ(project->getIntAttr("window-width"), 770);
    EXPECT_EQ(project->getIntAttr("window-height"), 690);
    const std::string url = text(project->getAttr("app-vendor-url"));
    // back() on an empty string is undefined, so an empty address has to stop the test before the
    // check for the final slash.
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(url.back(), '/');
    // The version history: the first four top-level objects.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(text(CObject::sharedRoot()->child(i)->getAttr("name")).rfind("whatsnew", 0), 0u) << i;
    // An ASSERT that fails earlier skips this call. The next test still starts from a clean state,
    // because startProduct unloads the library before it attaches.
    unloadLibrary();
}

// The instance lives in an inner block so that its destructor, which runs the kernel and releases
// the object tree, finishes before unloadLibrary. The other tests use the same nesting, or a loop
// body, for the same reason.
TEST(SharedDocumentTest, AnInstanceRunsSilentBlocksThroughMainAndOutput) {
    ASSERT_TRUE(test::startProduct());
    {
        ProductInstance instance;
        // build already runs one silent frame and then clears the recorder, so the sample counts
        // below start from zero.
        ASSERT_TRUE(instance.build()) << instance.error;
        const int32_t frames = 512;
        for (int b = 0; b < 4; ++b)
            instance.runSilentBlock(frames);
        // Both internal channels reach the output, one sample per input
        // sample, and stay silent (the denormal guard adds noise far below
        // any audible level).
        ASSERT_EQ(instance.recorded.size(), 2u);
        for (const auto& [channel, samples] : instance.recorded) {
            // runBlock rebuilds the map from the recorder, which keeps collecting over the blocks,
            // so four blocks of 512 frames give 2048 samples per channel and not just the last
            // 512.
            EXPECT_EQ(samples.size(), size_t(4 * frames)) << channel;
            for (double s : samples) {
                // ASSERT ends the test at the first bad sample, where EXPECT could report
                // thousands of them.
                ASSERT_TRUE(std::isfinite(s));
                ASSERT_LE(std::fabs(s), 1e-9);
            }
        }
    }
    unloadLibrary();
}

// The expected list is generated in the host's order, two global entries and then six per group.
// The entry for zero-based group g and suffix k is therefore at 2 + 6 * g + k, which the fixed
// indices used in these tests rely on.
TEST(SharedDocumentTest, TheHostSeesItsTwentySixParameters) {
    ASSERT_TRUE(test::startProduct());
    {
        ProductInstance instance;
        ASSERT_TRUE(instance.build()) << instance.error;
        struct Expected {
            std::string extName;
            std::string param;
            int32_t group;
            std::string label;
        };
        std::vector<Expected> expected = {{"Bypass", "plugin.modMain.bypass-enable", 0, ""},
                                          {"Oversmp", "plugin.modMain.oversampling", 0, ""}};
        // The suffix, parameter path and label arrays are parallel: position k in all three
        // describes the same parameter. A new entry has to go to the same place in each, and the
        // bounds of 6 and the total of 26 change with it.
        const char* const suffixes[6] = {"Downw", "RMS", "ISlope", "OSlope", "GDispl", "OGain"};
        const char* const params[6] = {"modMorvelance.inverse",  "modMorvelance.rms",       "modMorvelance.slope",
                                       "modMorvelance.slopeout", "modMorvelance.gainrange", "modOutGain.gain"};
        const char* const labels[6] = {"", "", "", "", "", "dB"};
        // The group index is zero-based but the host name counts from one: g = 0 and k = 5 give
        // "1OGain" in group 0, and g = 3 gives "4OGain" in group 3.
        for (int32_t g = 0; g < 4; ++g)
            for (int32_t k = 0; k < 6; ++k)
                expected.push_back(
                    {std::to_string(g + 1) + suffixes[k], std::string("plugin.modMain.") + params[k], g, labels[k]});

        CAudioExtParamList* list = instance.extParams;
        // This must be an ASSERT, because the loop runs to the list's own count and indexes the
        // expected table with it. A longer list would read past the table's end.
        ASSERT_EQ(list->count(), 26);
        for (int32_t i = 0; i < list->count(); ++i) {
            CAudioExtParam* p = list->entry(i);
            SCOPED_TRACE(i);
            EXPECT_EQ(text(p->extName()), expected[size_t(i)].extName);
            ASSERT_NE(p->param(), nullptr);
            // The four groups share one parameter name, so the name alone doesn't tell "1RMS" from
            // "2RMS". The group check that follows does.
            EXPECT_EQ(text(p->param()->name()), expected[size_t(i)].param);
            EXPECT_EQ(p->group(), expected[size_t(i)].group);
            EXPECT_EQ(p->elementIndex(), 0);
            EXPECT_TRUE(p->param()->info().isSet());
            EXPECT_EQ(text(p->getLabel()), expected[size_t(i)].label);
        }
        // Display texts a host shows: the defaults.
        EXPECT_EQ(text(list->entry(0)->getDisplayText()), "Off");
        EXPECT_EQ(text(list->entry(1)->getDisplayText()), "1x");
        // Entry 7 is 2 + 6 * 0 + 5, the output gain of the first group. The text holds the number
        // only; the unit comes separately from getLabel.
        EXPECT_EQ(text(list->entry(7)->getDisplayText()), "0.0");

        // The host's bypass is the parameter the bypass module reads.
        CAudioParam* enable = instance.collector->acquireRemappedParam(CString("plugin.modMain.modBypass.enable"));
        // The pointers are compared, not the names: both paths must lead to the same parameter
        // object, or a host change would not reach the module.
        EXPECT_EQ(enable, list->entry(0)->param());
    }
    unloadLibrary();
}

// A 1 kHz tone of amplitude 0.5 on both channels, one second at 44.1 kHz.
std::vector<double> tone(size_t n) {
    // The caller's n sets the length: 44100 samples last one second, 8192 about 0.19 seconds. One
    // period is 44.1 samples.
    std::vector<double> x(n);
    for (size_t k = 0; k < n; ++k)
        x[k] = 0.5 * std::sin(2.0 * 3.141592653589793 * 1000.0 * double(k) / 44100.0);
    return x;
}

// The range includes from and excludes to, and must not be empty, since its length is the divisor.
// A whole number of periods of the test tone gives 0.5 / sqrt(2), about 0.354.
double rms(const std::vector<double>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t k = from; k < to; ++k)
        sum += x[k] * x[k];
    return std::sqrt(sum / double(to - from));
}

TEST(SharedDocumentTest, ALoudToneIsCompressedAndTheHostBypassGivesItBackDelayed) {
    ASSERT_TRUE(test::startProduct());
    const size_t n = 44100;
    const std::vector<double> x = tone(n);
    std::vector<double> processed, bypassed;
    uint32_t latency = 0;
    // Each pass builds a new instance, so no filter or envelope state from the processed run leaks
    // into the bypassed one.
    for (bool bypass : {false, true}) {
        ProductInstance instance;
        ASSERT_TRUE(instance.build()) << instance.error;
        if (bypass) {
            instance.extParams->entry(0)->setHostValue(1.0);
            // Past the bypass module's crossfade.
            for (int b = 0; b < 8; ++b)
                instance.runSilentBlock(512);
            // The eight silent blocks left 4096 samples per channel in the recorder. Without this
            // they would precede the tone and break both the length check and the sample alignment
            // below. The recorded map needs no clearing, as runBlock rebuilds it.
            instance.recorder->record.clear();
        }
        for (size_t at = 0; at < n; at += 512) {
            // 44100 is not a multiple of 512: 86 full blocks cover 44032 samples and the last
            // block carries the remaining 68.
            const size_t end = std::min(n, at + 512);
            const std::vector<double> piece(x.begin() + long(at), x.begin() + long(end));
            instance.runBlock(piece, piece);
        }
        ASSERT_EQ(instance.recorded.size(), 2u);
        // Both channels carry the same tone (apart from the denormal guard's
        // noise, which differs per channel).
        ASSERT_EQ(instance.recorded[0].size(), instance.recorded[1].size());
        for (size_t k = 0; k < instance.recorded[0].size(); ++k)
            ASSERT_NEAR(instance.recorded[0][k], instance.recorded[1][k], 1e-9) << k;
        (bypass ? bypassed : processed) = instance.recorded[0];
        // Each pass overwrites the value, so the checks after the loop use the latency of the
        // bypassed run, the one whose samples are aligned with it.
        latency = instance.env->latency();
    }
    // The linear-phase filters are on: the output is held at its fixed
    // latency at every rate.
    EXPECT_EQ(latency, 502u);
    ASSERT_EQ(bypassed.size(), n);
    // Output sample k is compared with input sample k - 502. Starting at the latency skips the
    // lead-in and keeps the unsigned subtraction from wrapping round.
    for (size_t k = latency; k < n; ++k)
        ASSERT_NEAR(bypassed[k], x[k - latency], 1e-9) << k;
    // Processed, the tone above the threshold comes out quieter, and it is
    // still a tone (not silence).
    ASSERT_EQ(processed.size(), n);
    // Only the second half is measured, samples 22050 to 44099, which leaves out the latency gap
    // and the compressor's first reaction to the tone.
    const double in = rms(x, n / 2, n);
    const double out = rms(processed, n / 2, n);
    // The two bounds ask for a reduction of between about 0.9 dB and 20 dB. With an input level
    // near 0.354, the output must lie between about 0.035 and 0.318.
    EXPECT_LT(out, 0.9 * in);
    EXPECT_GT(out, 0.1 * in);
    unloadLibrary();
}

// Converts a text with the converter of the parameter's element 0. Inside this function the
// argument hides the text() helper of the same name.
double plainOf(const CAudioParamInfo& info, const char* text) {
    bool ok = false;
    const double v = info.converter(0)->textToPlainUnclamped(info, 0, CString(text), &ok);
    EXPECT_TRUE(ok) << text;
    return v;
}

// The ranges and defaults are read from the definitions in the shared tree, where definitionOf
// turns "plugin.modMain.x" into "audio.modMain.x". The instance is needed for the remaps, which
// are asked of its collector.
TEST(SharedDocumentTest, RoutingAndRouterParametersHaveTheirRangesAndDefaults) {
    ASSERT_TRUE(test::startProduct());
    {
        ProductInstance instance;
        ASSERT_TRUE(instance.build()) << instance.error;
        struct Expect {
            const char* name;
            double min, max;
            std::vector<double> defaults;
            bool storable;
            bool singleGroup;
        };
        const std::vector<Expect> table = {
            {"plugin.modMain.io-params.show-all-channels", 0, 1, {0}, true, true},
            {"plugin.modMain.io-params.in-routing", 0, 16, {1, 2, 0, 0, 0, 0, 0, 0}, true, true},
            {"plugin.modMain.io-params.grouping", 0, 7, {0, 0, 1, 1, 2, 2, 3, 3}, true, true},
            {"plugin.modMain.io-params.channel-group-solo", 0, 1, {0}, false, false},
            {"plugin.modMain.io-params.out-routing", 0, 16, {1, 2, 0, 0, 0, 0, 0, 0}, true, true},
            {"plugin.modMain.io-params.ms-pairs", 0, 4, {0, 0, 0, 0, 0, 0, 0, 0}, true, true},
            {"plugin.modMain.modInRouter.routing", 0, 16, {0}, false, true},
            {"plugin.modMain.modInRouter.grouping", 0, 7, {0}, false, true},
            {"plugin.modMain.modOutRouter.routing", 0, 16, {0}, false, true},
            {"plugin.modMain.modOutRouter.grouping", 0, 7, {0}, false, true},
        };
        for (const Expect& e : table) {
            SCOPED_TRACE(e.name);
            const CAudioParamInfo* info = instance.definitionOf(e.name);
            // definitionOf gives null both when the path doesn't resolve and when the object found
            // is not a parameter definition.
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->elementSize(), 1);
            EXPECT_EQ(info->minValue(0), e.min);
            EXPECT_EQ(info->maxValue(0), e.max);
            ASSERT_GE(info->groupCount(), 1);
            std::vector<double> defaults;
            // The defaults are copied into a plain vector so that a single comparison covers their
            // number, order and values. A parameter with one default and one with eight zeros
            // therefore count as different.
            for (int32_t k = 0; k < info->group(0).count(); ++k)
                defaults.push_back(info->group(0)[k]);
            EXPECT_EQ(defaults, e.defaults);
            EXPECT_EQ(info->isStorable(), e.storable);
            EXPECT_EQ(info->isSingleGroup(), e.singleGroup);
            EXPECT_FALSE(info->isPersistent());
        }
        // The text parameters and their default elements.
        const CAudioParamInfo* names = instance.definitionOf("plugin.modMain.io-params.in-channel-names");
        ASSERT_NE(names, nullptr);
        // For the text parameters only the number of default elements is checked, not their
        // wording.
        EXPECT_EQ(names->group(0).count(), 16);
        const CAudioParamInfo* groups = instance.definitionOf("plugin.modMain.io-params.group-names");
        ASSERT_NE(groups, nullptr);
        EXPECT_EQ(groups->group(0).count(), 8);

        // The routers read the routing parameters through their remaps.
        for (const auto& [from, to] : std::vector<std::pair<const char*, const char*>>{
                 {"plugin.modMain.modInRouter.routing", "plugin.modMain.io-params.in-routing"},
                 {"plugin.modMain.modInRouter.grouping", "plugin.modMain.io-params.grouping"},
                 {"plugin.modMain.modOutRouter.routing", "plugin.modMain.io-params.out-routing"},
                 {"plugin.modMain.modMSEncoder.pairs", "plugin.modMain.io-params.ms-pairs"},
                 {"plugin.modMain.modMSDecoder.pairs", "plugin.modMain.io-params.ms-pairs"}})
            EXPECT_EQ(text(instance.collector->acquireRemappedParam(CString(from))->name()), to) << from;
        // This is the one exception: the input router's grouping is remapped to the shared
        // grouping parameter, the output router's is not.
        EXPECT_FALSE(instance.collector->isRemapped(CString("plugin.modMain.modOutRouter.grouping")));
    }
    unloadLibrary();
}

// The names come from a full round trip: the registry writes the live values into a buffer, and a
// preset reads them back from it. A parameter that is lost on either side is missing from the
// list.
TEST(SharedDocumentTest, TheMasterRegistryStoresTwentySevenParameters) {
    ASSERT_TRUE(test::startProduct());
    {
        ProductInstance instance;
        ASSERT_TRUE(instance.build()) << instance.error;
        CAudioPreset preset;
        ASSERT_TRUE(instance.storeLive(preset));
        std::vector<std::string> items;
        // The items are taken in the preset's own order, and the expected list is compared in that
        // order, so a new stored parameter has to be inserted at its alphabetical place. The
        // host's bypass is absent from the list although the host can set it.
        for (auto it = preset.items().begin(); !it.atEnd(); it.next())
            items.push_back(text(it->key));
        const std::vector<std::string> expected = {"instance-name",
                                                   "io-params.group-names",
                                                   "io-params.grouping",
                                                   "io-params.in-channel-names",
                                                   "io-params.in-routing",
                                                   "io-params.ms-pairs",
                                                   "io-params.out-routing",
                                                   "io-params.show-all-channels",
                                                   "main-window-size",
                                                   "modMorvelance.bandcount",
                                                   "modMorvelance.env-attack",
                                                   "modMorvelance.env-chlink",
                                                   "modMorvelance.env-outgain",
                                                   "modMorvelance.env-pan",
                                                   "modMorvelance.env-range",
                                                   "modMorvelance.env-ratio",
                                                   "modMorvelance.env-release",
                                                   "modMorvelance.env-sidemix",
                                                   "modMorvelance.env-threshold",
                                                   "modMorvelance.gainrange",
                                                   "modMorvelance.inverse",
                                                   "modMorvelance.rms",
                                                   "modMorvelance.slope",
                                                   "modMorvelance.slopeout",
                                                   "modOutGain.gain",
                                                   "oversampling",
                                                   "selected-curve"};
        EXPECT_EQ(items, expected);
        EXPECT_EQ(items.size(), 27u);
        // Storable parameters never belong to the derived per-band values.
        EXPECT_EQ(plainOf(*instance.definitionOf("plugin.modMain.oversampling"), "1"), 1.0);
    }
    unloadLibrary();
}

} // namespace

namespace {

// Runs every rate with both filter types, then the highest rate bypassed with both, and compares
// each compressed level with that of the first run.
TEST(SharedDocumentTest, EveryOversamplingChoiceIsTransparentAndKeepsItsLatency) {
    ASSERT_TRUE(test::startProduct());
    // 8192 is exactly 16 blocks of 512, so the block loop needs no check for a short last piece. A
    // length that isn't a multiple of 512 would read past the end.
    const std::vector<double> x = tone(8192);
    const double in = rms(x, 4096, 8192);
    double reference = 0.0;
    struct Run {
        int mode; // host value index: 1x, 2x, 4x, 8x
        int linearPhase;
        bool bypass;
    };
    std::vector<Run> runs;
    // The order matters: 1x with linear phase has to be the first run, because it sets the
    // reference level that the other compressed runs are divided by. That is why the inner loop
    // counts down from 1.
    for (int mode = 1; mode <= 4; ++mode)
        for (int lp = 1; lp >= 0; --lp)
            runs.push_back({mode, lp, false});
    runs.push_back({4, 1, true});
    runs.push_back({4, 0, true});
    for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message() << "oversampling " << run.mode << " linear-phase " << run.linearPhase
                                        << " bypass " << run.bypass);
        ProductInstance instance;
        ASSERT_TRUE(instance.build()) << instance.error;
        // The host value is the choice divided by four: 1x is 0.25, 2x is 0.5, 4x is 0.75 and 8x
        // is 1.0.
        instance.extParams->entry(1)->setHostValue(double(run.mode) / 4.0);
        if (run.bypass)
            instance.extParams->entry(0)->setHostValue(1.0);
        // The linear-phase switch is not among the host's 26 parameters, so it cannot be set
        // through an external entry and is changed by a direct update of the parameter.
        CAudioParam* linear = instance.collector->acquireParam(CString("plugin.modMain.lp-oversampling-enable"));
        const double v = double(run.linearPhase);
        CAudioParamUpdate update;
        update.elementCount = 1;
        update.isReplacing = true;
        update.format = linear->info().format();
        // The update holds a pointer to the local value, which therefore has to stay alive until
        // the update call has returned.
        update.values = &v;
        linear->update(update, nullptr, CAudioParamUpdateContext{});
        for (size_t at = 0; at < x.size(); at += 512) {
            const std::vector<double> piece(x.begin() + long(at), x.begin() + long(at + 512));
            instance.runBlock(piece, piece);
        }
        ASSERT_EQ(instance.recorded.size(), 2u);
        ASSERT_EQ(instance.recorded[0].size(), x.size());
        for (double s : instance.recorded[0])
            ASSERT_TRUE(std::isfinite(s));
        // Linear-phase filters: the fixed latency; half-band IIR filters
        // (no fixed latency): their delay with the band stage's for audio
        // material, rounded to whole samples at the host rate (measured by
        // cross-correlation at 44.1 kHz: 4.58 at 2x, 6.51 at 4x, 7.48 at
        // 8x), 0 at 1x.
        const uint32_t halfBandLatency[] = {0u, 5u, 6u, 7u};
        // The linear-phase latency is expected to be 502 even at 1x, so switching the rate doesn't
        // change it. For the other filters, mode 1 to 4 becomes index 0 to 3, so 2x reads the
        // second entry.
        EXPECT_EQ(instance.env->latency(), run.linearPhase ? 502u : halfBandLatency[run.mode - 1]);
        // The settings are changed just before the first block, so measuring from sample 4096 on,
        // half of the signal, leaves their transition and the filters' run-in out of the level.
        const double out = rms(instance.recorded[0], 4096, 8192);
        if (run.bypass) {
            // Up and down again: the level comes back (each stage's filter
            // passes the tone at unity gain).
            EXPECT_NEAR(out / in, 1.0, 0.01);
        } else if (run.mode == 1 && run.linearPhase == 1) {
            reference = out;
            EXPECT_LT(out, 0.9 * in);
        } else {
            // The band stage compresses the same at every rate.
            EXPECT_NEAR(20.0 * std::log10(out / reference), 0.0, 0.1);
        }
    }
    unloadLibrary();
}

} // namespace

namespace {

// A plug-in core with the host side left out.
class SilentCore : public CAudioWrapper {
public:
    // teardown is called here, while the object is still a SilentCore, so virtual calls it makes
    // reach the overrides below. From the base destructor they no longer would.
    ~SilentCore() override { teardown(); }
    void automateParam(uint32_t, double) override {}
    void updateHostDisplay() override {}
    void beginEdit(uint32_t) override {}
    void endEdit(uint32_t) override {}
};

// Unlike the tests above, which assemble the instance by hand, this one lets the real core do the
// set-up and checks what it took from the project object.
TEST(SharedDocumentTest, ThePluginCoreBuildsAnInstanceFromTheEmbeddedDocument) {
    ASSERT_TRUE(test::startProduct());
    {
        std::unique_ptr<SilentCore> core(new SilentCore());
        CDebugLogCollector log;
        setDebugLogSink(&log);
        CError e = core->init();
        // finishInit runs only after a successful init. On an error it is skipped, and the ASSERT
        // below prints the error list.
        if (!e)
            core->finishInit();
        // The sink is detached before the ASSERT for the same reason as in the start-up test: the
        // collector is local to this block.
        setDebugLogSink(nullptr);
        ASSERT_EQ(e, nullptr) << test::joined(e);
        // Every tag of the template and of the processes' definitions is
        // known, and nothing was logged.
        std::vector<std::string> lines;
        for (int32_t i = 0; i < log.count(); ++i)
            lines.push_back(text(log.line(i)));
        // This is stricter than the start-up test, which accepts messages about plain
        // "core:object" holders: here no line at all may be logged.
        EXPECT_EQ(lines, std::vector<std::string>{});
        EXPECT_TRUE(core->hostCallbacksEnabled());
        EXPECT_EQ(text(core->appName()), "Morvelance");
        EXPECT_EQ(text(core->vendorName()), "Brumtal");
        EXPECT_EQ(core->versionMajor(), 3);
        EXPECT_EQ(core->versionMinor(), 3);
        // The project's version text has only two parts, "3.3", and the build number is expected
        // to be 0.
        EXPECT_EQ(core->versionBuild(), 0);
        const std::string code = text(core->project()->getAttr("plugin-code"));
        ASSERT_EQ(code.size(), 4u);
        // The first character goes into the highest byte, so "ABCD" would give 0x41424344. The
        // casts through uint8_t keep a negative char from spreading its sign into the upper bytes.
        EXPECT_EQ(core->pluginCode(), uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                                          uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
        EXPECT_EQ(text(core->paramRegistry()->id()), code);
        EXPECT_EQ(core->internalChannelCount(), 8u);
        EXPECT_EQ(core->groupCount(), 4u);
        EXPECT_EQ(core->editorWidth(), 770);
        EXPECT_EQ(core->editorHeight(), 690);
        EXPECT_NE(core->outputModule(), nullptr);
        // An ASSERT, since entry 25 is read next. It is the last one: 2 + 6 * 3 + 5, the output
        // gain of the fourth group.
        ASSERT_EQ(core->extParamList()->count(), 26);
        EXPECT_EQ(text(core->extParamList()->entry(25)->extName()), "4OGain");
        // The factory bank gives the host its 13 programs.
        EXPECT_EQ(core->paramRegistry()->getProgramCount(), 13);
        // Index 12 is the last of the 13 programs. The name is expected with the plug-in code and
        // a colon in front of it.
        EXPECT_EQ(text(core->paramRegistry()->getProgramNameIndexed(12)), code + ":Flatter Bass");
        // The linear-phase filters' fixed latency reached the host
        // environment in the set-up's silent frames.
        EXPECT_EQ(core->env()->latency(), 502u);
    }
    unloadLibrary();
}

} // namespace
} // namespace shared_document_test
