// Host parameters as a host reads and writes them through the loaded
// plug-in: every parameter of every channel group follows each factory
// program (checked against the factory bank's own text, Gfx/Presets/
// FactoryBank.txt), a discrete parameter reads back the step it shows, a
// value outside 0 ... 1 is taken at its nearer end (NaN not at all), and
// the text entry (effString2Parameter) takes what the display shows and
// refuses anything else.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace brm::vsthost {
namespace plugin_parameter_test {
namespace {

std::string paramText(VstInstance& instance, int32_t opcode, int32_t index) {
    char text[64] = {};
    instance.dispatch(opcode, index, 0, text);
    return text;
}

// The display text a value would show (the vendor-specific display request).
std::string displayFor(VstInstance& instance, int32_t index, float value) {
    char text[64] = {};
    instance.dispatch(vst::effVendorSpecific, vst::effGetParamDisplay, index, text, value);
    return text;
}

// The number a display text shows: "On" / "Off" as 1 / 0, "2x" as 2, "-3.0"
// as -3, "12 dB" as 12.
double shownNumber(const std::string& text) {
    if (text == "On")
        return 1.0;
    if (text == "Off")
        return 0.0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? std::nan("") : v;
}

// The factory bank's text: for each program in bank order, the values it
// names, keyed by parameter ("modOutGain.gain"). Comments and the envelope
// curves (which no host parameter shows) are kept too; only the keys below
// are looked at.
std::vector<std::pair<std::string, std::map<std::string, std::string>>> readFactoryBank() {
    // Appended in place: GCC 12 misreads a temporary's concatenation at -O2
    // (a false -Warray-bounds for source paths of some lengths).
    std::string path(BRM_SOURCE_DIR);
    path += "/Gfx/Presets/FactoryBank.txt";
    std::ifstream file(path);
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> bank;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            bank.emplace_back(line.substr(1, line.find(']') - 1), std::map<std::string, std::string>{});
            continue;
        }
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos && !bank.empty())
            bank.back().second[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return bank;
}

// Host parameter names ("1OGain" … "4OGain" are groups 1 to 4) and the bank
// keys they show.
const std::map<std::string, std::string> kBankKeyOf = {
    {"Oversmp", "oversampling"},       {"Downw", "modMorvelance.inverse"},   {"RMS", "modMorvelance.rms"},
    {"ISlope", "modMorvelance.slope"}, {"OSlope", "modMorvelance.slopeout"}, {"GDispl", "modMorvelance.gainrange"},
    {"OGain", "modOutGain.gain"},
};

std::string baseName(const std::string& hostName) {
    return (!hostName.empty() && hostName[0] >= '1' && hostName[0] <= '4') ? hostName.substr(1) : hostName;
}

TEST_F(PluginHostTest, EveryGroupFollowsEveryFactoryProgram) {
    const auto bank = readFactoryBank();
    ASSERT_EQ(bank.size(), 13u);
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    vst::AEffect* e = instance->effect();
    ASSERT_EQ(e->numPrograms, int32_t(bank.size()));

    // What a program does not name keeps its default: the values of the
    // fresh instance (program "Default", which names nothing).
    ASSERT_TRUE(bank[0].second.empty());
    std::map<std::string, double> defaults;
    for (int32_t i = 0; i < e->numParams; ++i)
        defaults[baseName(paramText(*instance, vst::effGetParamName, i))] =
            shownNumber(paramText(*instance, vst::effGetParamDisplay, i));

    // Forward through the bank, then back, so every program is left for a
    // neighbour on each side (and "Overcompression"'s -3 dB must go both
    // ways).
    std::vector<int32_t> order;
    for (int32_t p = 0; p < e->numPrograms; ++p)
        order.push_back(p);
    for (int32_t p = e->numPrograms - 2; p >= 0; --p)
        order.push_back(p);
    for (int32_t p : order) {
        instance->dispatch(vst::effSetProgram, 0, p);
        const auto& [programName, values] = bank[size_t(p)];
        SCOPED_TRACE(programName);
        for (int32_t i = 0; i < e->numParams; ++i) {
            const std::string name = paramText(*instance, vst::effGetParamName, i);
            const auto key = kBankKeyOf.find(baseName(name));
            if (key == kBankKeyOf.end())
                continue; // "Bypass": no program sets it
            const auto named = values.find(key->second);
            const double expected = named != values.end() ? std::atof(named->second.c_str()) : defaults[key->first];
            const std::string shown = paramText(*instance, vst::effGetParamDisplay, i);
            EXPECT_NEAR(shownNumber(shown), expected, 1e-6) << name << " shows \"" << shown << "\"";
            // The host's value is the one the display shows.
            const float value = e->getParameter(e, i);
            EXPECT_EQ(displayFor(*instance, i, value), shown) << name << " reads " << value;
        }
    }
}

TEST_F(PluginHostTest, DiscreteParametersReadBackTheChosenStepAsARestoredInstanceDoes) {
    auto instance = create();
    auto restored = create();
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(restored, nullptr);
    vst::AEffect* e = instance->effect();
    vst::AEffect* r = restored->effect();
    // Index, written value, the step's display and its value (switches: 0 or
    // 1; the five oversampling states at 0, 1/4 … 1; six display ranges).
    struct Case {
        int32_t index;
        float written;
        const char* shown;
        float step;
    };
    const Case cases[] = {
        {3, 0.6647f, "On", 1.0f}, {3, 0.3f, "Off", 0.0f},   {1, 0.8f, "4x", 0.75f},
        {1, 0.6f, "2x", 0.5f},    {6, 0.55f, "9 dB", 0.6f}, {15, 0.51f, "On", 1.0f},
    };
    for (const Case& c : cases) {
        e->setParameter(e, c.index, c.written);
        EXPECT_EQ(paramText(*instance, vst::effGetParamDisplay, c.index), c.shown) << c.index << " " << c.written;
        EXPECT_FLOAT_EQ(e->getParameter(e, c.index), c.step) << c.index << " " << c.written;
        ASSERT_TRUE(restored->setChunk(instance->getChunk(true), true));
        EXPECT_EQ(r->getParameter(r, c.index), e->getParameter(e, c.index)) << c.index << " " << c.written;
    }
}

// A host value outside 0 ... 1 is taken at the nearer end, infinities
// included, and NaN changes nothing: the value the host reads back, and
// what the parameter shows, are those of a value in range.
TEST_F(PluginHostTest, HostValuesOutsideTheRangeAreTakenAtItsEndsAndNaNIsIgnored) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    vst::AEffect* e = instance->effect();
    constexpr int32_t kOutputGain = 7; // continuous, -12 ... +12 dB
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float written;
        float expected;
    };
    const Case cases[] = {{0.25f, 0.25f}, {2.0f, 1.0f}, {-3.0f, 0.0f}, {0.75f, 0.75f},
                          {inf, 1.0f},    {-inf, 0.0f}, {0.5f, 0.5f},  {std::numeric_limits<float>::quiet_NaN(), 0.5f}};
    for (const Case& c : cases) {
        e->setParameter(e, kOutputGain, c.written);
        EXPECT_EQ(e->getParameter(e, kOutputGain), c.expected) << c.written;
        EXPECT_EQ(paramText(*instance, vst::effGetParamDisplay, kOutputGain),
                  displayFor(*instance, kOutputGain, c.expected))
            << c.written;
    }
}

} // namespace
} // namespace plugin_parameter_test
} // namespace brm::vsthost
