// One band of the band stage made from definitions, as the document wires
// it: the band signal through a gain, the absolute value, the leveler and
// the band compressor, whose gain the multiplier applies to the band signal
// (port 0 from the container's input, port 1 from the compressor). Stereo
// noise through it matches a per-sample scalar reference written from the
// formulas, and steady blocks take nothing from the heap.
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Modules/CModAbs.h"
#include "Audio/Modules/CModGain.h"
#include "Audio/Modules/CModLeveler.h"
#include "Audio/Modules/CModMorvComp.h"
#include "Audio/Modules/CModMult.h"

#include "Audio/GraphTestProcesses.h"
#include "Audio/ParamTestSupport.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace brm::c_band_chain_test {
namespace {

using test::takeLines;
using Lines = std::vector<std::string>;
using Attributes = std::map<std::string, std::string>;

// Builds a tree of definitions under the fixture's root, initialises it in two passes, makes one
// process from it and pushes eight blocks of 512 frames through two channels. A recorder linked to
// the band collects the output, and the same input then runs through a plain loop that works out
// level, target and smoothed gain frame by frame. The tree has to be complete before it is
// initialised, and initialised before the band is made. The context that lends the buffers
// outlives the band, and the band outlives its feeder and recorder.
constexpr double kPi = 3.141592653589793;

class CBandChainTest : public test::ParamTree {
protected:
    void SetUp() override {
        ParamTree::SetUp();
        registerTag("test:process-def", &createObjectOf<CAudioProcessDef>);
        registerTag("test:process-link", &createObjectOf<CAudioProcessLinkDef>);
        registerTag("test:modGain", &createObjectOf<CModGainDef>);
        registerTag("test:modAbs", &createObjectOf<CModAbsDef>);
        registerTag("test:modLeveler", &createObjectOf<CModLevelerDef>);
        registerTag("test:modMorvComp", &createObjectOf<CModMorvCompDef>);
        registerTag("test:modMult", &createObjectOf<CModMultDef>);
        registerTag("test:param-alloc", &createObjectOf<CAudioParamAllocDef>);
        registerTag("test:param", &createObjectOf<CAudioParamDef>);
    }

    // The attributes sit in a std::map, so they are set in key order and not as written: a link
    // gets its dst before its src. A complaint from setAttr is a non-fatal failure, and the object
    // is still returned.
    CObject* make(CObject* parent, const char* name, const char* tag, const Attributes& attributes) {
        CObject* object = add(parent, name, tag);
        for (const auto& [key, value] : attributes)
            EXPECT_EQ(takeLines(object->setAttr(key.c_str(), value.c_str(), false)), Lines{});
        return object;
    }

    // A module definition with one allocation per name and parameter
    // definitions for the given defaults.
    CObject* module(CObject* parent, const char* name, const char* tag, const Attributes& attributes,
                    const std::vector<const char*>& params, const std::map<std::string, std::string>& defaults) {
        CObject* def = make(parent, name, tag, attributes);
        // The position in params becomes the slot index, so for the leveler mode is 0, mix 1 and
        // linking 2. The generated names a0, a1 and so on keep the allocations of one definition
        // apart.
        for (size_t i = 0; i < params.size(); ++i)
            make(def, ("a" + std::to_string(i)).c_str(), "test:param-alloc",
                 {{"param-name", params[i]}, {"index", std::to_string(i)}});
        // A parameter without a default, such as mute, mode, mix, inverse or rms, gets an
        // allocation but no definition. The reference counts on the module then acting as if it
        // were 0: no mute, the maximum, no mean, no inversion, no RMS.
        for (const auto& [param, value] : defaults)
            make(def, param.c_str(), "test:param",
                 {{"element-size", "1"},
                  {"converter", "shared::audio.paramcvt.gain"},
                  {"min-values", "-100"},
                  {"max-values", "100"},
                  {"def-values", value}});
        return def;
    }

    // Children come before their parent. A failed ASSERT leaves just the call it stands in, so the
    // parent is still initialised after a child has failed.
    static void initTree(CObject* object) {
        for (int32_t i = 0; i < object->childCount(); ++i)
            initTree(object->child(i));
        ASSERT_EQ(takeLines(object->init()), Lines{});
    }
    static void initChildsTree(CObject* object) {
        for (int32_t i = 0; i < object->childCount(); ++i)
            initChildsTree(object->child(i));
        ASSERT_EQ(takeLines(object->initChilds()), Lines{});
    }

    // Names in a link are siblings inside the band, and "*" is the band itself: its input as src,
    // its output as dst. The input goes two ways, through the detector chain and straight to the
    // multiplier.
    CObject* bandDef() {
        CObject* band = make(root, "mod", "test:process-def", {});
        const Attributes terminal = {{"xfade-length", "0.015"}};
        module(band, "modSlopeGain", "test:modGain", terminal, {"gain", "mute", "phaseinvert"}, {{"gain", "0.8"}});
        module(band, "modAbs", "test:modAbs", terminal, {}, {});
        // The leveler is the one module set to run whole, because its linked level is the maximum
        // over both channels and one module has to see them together.
        module(band, "modLeveler", "test:modLeveler",
               {{"xfade-length", "0.015"}, {"is-terminal-whole", "true"}, {"is-smooth-update", "true"}},
               {"mode", "mix", "linking"}, {{"linking", "0.5"}});
        module(band, "modMorvComp", "test:modMorvComp", terminal,
               {"threshold", "ratio", "range", "attack", "release", "inverse", "rms"},
               {{"threshold", "0.25"}, {"ratio", "0.25"}, {"range", "10"}, {"attack", "0.001"}, {"release", "0.02"}});
        module(band, "modMult", "test:modMult", {{"xfade-length", "0.015"}, {"is-division", "false"}}, {}, {});
        const std::vector<std::pair<const char*, const char*>> links = {{"*", "modSlopeGain"},
                                                                        {"modSlopeGain", "modAbs"},
                                                                        {"modAbs", "modLeveler"},
                                                                        {"modLeveler", "modMorvComp"},
                                                                        {"modMorvComp", "modMult/1"},
                                                                        {"*", "modMult"},
                                                                        {"modMult", "*"}};
        int n = 0;
        for (const auto& [src, dst] : links)
            make(band, ("l" + std::to_string(n++)).c_str(), "test:process-link", {{"src", src}, {"dst", dst}});
        initTree(band);
        initChildsTree(band);
        return band;
    }
};

// tau is in seconds, and the result is the share of the remaining distance covered per sample. At
// 44100 Hz, 0.001 s gives about 0.1326 and 0.02 s about 0.0071; b is at least 1, so the root is
// real.
double cornerCoefficient(double tau, double sr) {
    const double b = 2.0 - std::cos(2.0 * kPi / sr / tau);
    return 1.0 - b + std::sqrt(b * b - 1.0);
}

TEST_F(CBandChainTest, StereoBandMatchesAScalarReferenceAndSteadyBlocksAllocateNothing) {
    CObject* def = bandDef();
    CZEPTAContext kernel;
    CAudioProcessContext context{nullptr, &kernel, nullptr};
    const CString name("plugin.mod");
    CAudioProcessBase* band = nullptr;
    ASSERT_EQ(takeLines(static_cast<CAudioProcessDef*>(def)->instantiate(&band, &name, &context, 0.0, 0, 0,
                                                                         {.isPlain = true})),
              Lines{});
    ASSERT_NE(band, nullptr);
    constexpr int32_t kBlock = 512;
    constexpr int32_t kBlocks = 8;
    std::vector<std::vector<double>> x = {test::noise(kBlock * kBlocks, 51), test::noise(kBlock * kBlocks, 52)};
    // A louder stretch in the middle of channel 1 drives both gains.
    for (int32_t k = 1000; k < 2000; ++k)
        x[1][size_t(k)] *= 3.0;
    std::vector<std::vector<double>> y(2);
    // Starts at 1 so that the final check fails if no block is ever counted.
    size_t steadyAllocations = 1;
    {
        test::RecorderProcess rec(&kernel);
        band->addLink(&rec, 0, 0);
        test::Feeder in(*band);
        in.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
        for (int32_t b = 0; b < kBlocks; ++b) {
            for (uint32_t c : {0u, 1u})
                in.push(c, x[c].data() + b * kBlock, kBlock);
            // Block 2 is frames 1024 to 1535, inside the loud stretch and after two uncounted
            // blocks that may still allocate. The counter covers processBlock alone, not the
            // feeder or the recorder.
            if (b == 2) {
                test::AllocCounter counter;
                band->processBlock();
                steadyAllocations = counter.count();
            } else {
                band->processBlock();
            }
            rec.processBlock();
        }
        y[0] = rec.record[{0u, 0u}];
        y[1] = rec.record[{0u, 1u}];
        band->unlinkAll();
    }
    delete band;
    EXPECT_EQ(steadyAllocations, 0u);

    const double sr = 44100.0;
    const double attack = cornerCoefficient(0.001, sr), release = cornerCoefficient(0.02, sr);
    const double threshold = 0.25, ratio = 0.25, lowest = 1.0 / 10.0;
    double gain[2] = {1.0, 1.0};
    for (uint32_t c : {0u, 1u})
        ASSERT_EQ(y[c].size(), x[c].size());
    for (size_t k = 0; k < x[0].size(); ++k) {
        const double a0 = std::fabs(x[0][k] * 0.8), a1 = std::fabs(x[1][k] * 0.8);
        const double linked = std::max(a0, a1);
        for (int c = 0; c < 2; ++c) {
            // Linking 0.5 puts the level halfway between the channel's own and the maximum: 0.2
            // and 0.6 give 0.4 and 0.6.
            const double level = ((c == 0 ? a0 : a1) - linked) * 0.5 + linked;
            double& g = gain[c];
            if (level > threshold) {
                // A level of 0.5 gives (0.25 + 0.25 * 0.25) / 0.5 = 0.625. The quotient equals
                // 0.25 + 0.1875 / level, so it stays above the floor of 0.1 at these settings.
                const double target = std::max(lowest, (threshold + (level - threshold) * ratio) / level);
                g = g + (target - g) * (g >= target ? attack : release);
            } else {
                g = g + (1.0 - g) * release;
            }
            // The gain applies to the input before the 0.8, because port 0 of the multiplier is
            // fed from the band's input; the 0.8 is felt in the level alone.
            ASSERT_NEAR(y[size_t(c)][k], x[size_t(c)][k] * g, 1e-12) << c << " " << k;
        }
    }
    // The reference compresses: the loud stretch met a gain below 1.
    EXPECT_LT(gain[0], 1.0);
}

} // namespace
} // namespace brm::c_band_chain_test
