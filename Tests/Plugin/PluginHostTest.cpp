// Morvelance.so loaded with dlopen through the test host, exactly as a VST
// 2.4 host loads it: the entry point's host rules, the dispatcher's answers,
// processing in both precisions at many block sizes and rates, chunks, two
// instances at once, and unloading and loading again.
//
// The application-data folders point into a temporary folder, and DISPLAY
// is unset, so a fatal error is written to standard error instead of
// waiting in a window.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xmmintrin.h>

namespace brm::vsthost {
namespace plugin_host_test {
namespace {

std::vector<int32_t> g_versionZeroCalls;

intptr_t versionZeroHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    g_versionZeroCalls.push_back(opcode);
    return 0;
}

TEST_F(PluginEntryTest, HostVersionZeroGetsNothing) {
    g_versionZeroCalls.clear();
    EXPECT_EQ(library.entry()(&versionZeroHost), nullptr);
    // The version question alone: no vendor, product or process-level
    // query, so nothing was built.
    EXPECT_EQ(g_versionZeroCalls, std::vector<int32_t>{vst::audioMasterVersion});
    EXPECT_EQ(library.entry()(nullptr), nullptr) << "no host callback at all";
}

TEST_F(PluginHostTest, RecordAsTheHostFindsIt) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    const vst::AEffect* e = instance->effect();
    EXPECT_EQ(e->magic, vst::kEffectMagic);
    // Replacing, chunks, double replacing and the editor.
    EXPECT_EQ(e->flags, 0x1031);
    EXPECT_EQ(e->numInputs, 8);
    EXPECT_EQ(e->numOutputs, 8);
    EXPECT_EQ(e->numParams, 26);
    EXPECT_EQ(e->uniqueID, int32_t('B') << 24 | int32_t('r') << 16 | int32_t('M') << 8 | int32_t('v'));
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->processDoubleReplacing, nullptr);
}

TEST_F(PluginHostTest, HostVersionAndProductChooseTheChannelCount) {
    struct Case {
        intptr_t version;
        const char* product;
        int32_t channels;
    };
    for (const Case& c : {Case{2200, "Test Host", 2}, Case{1, "Test Host", 2}, Case{2300, "Test Host", 8},
                          Case{2400, "Sony ACID Pro", 2}, Case{2400, "Sony ACID Pro 7", 8},
                          Case{2400, "sony acid pro", 8}, Case{2400, "", 8}}) {
        HostConfig config;
        config.version = c.version;
        config.product = c.product;
        auto instance = create(config);
        ASSERT_NE(instance, nullptr) << c.version << " " << c.product;
        EXPECT_EQ(instance->effect()->numInputs, c.channels) << c.version << " " << c.product;
        EXPECT_EQ(instance->effect()->numOutputs, c.channels) << c.version << " " << c.product;
    }
}

TEST_F(PluginHostTest, NamesVersionCategoryAndCapabilities) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(hostString(*instance, vst::effGetEffectName, 32), "Morvelance");
    EXPECT_EQ(hostString(*instance, vst::effGetVendorString, 64), "Brumtal");
    EXPECT_EQ(hostString(*instance, vst::effGetProductString, 64), "Brumtal Morvelance");
    EXPECT_EQ(instance->dispatch(vst::effGetVendorVersion), 0x030300); // "3.3"
    EXPECT_EQ(instance->dispatch(vst::effGetVstVersion), 2400);
    EXPECT_EQ(instance->dispatch(vst::effGetPlugCategory), 1); // "kPlugCategEffect"
    struct Capability {
        const char* text;
        intptr_t answer;
    };
    for (const Capability& c :
         {Capability{"hasCockosExtensions", intptr_t(int32_t(0xBEEF0000u))}, Capability{"receiveVstMidiEvent", 1},
          Capability{"receiveVstTimeInfo", 1}, Capability{"receiveVstEvents", 0}, Capability{"ReceiveVstMidiEvent", 0},
          Capability{"", 0}}) {
        char text[64] = {};
        std::strcpy(text, c.text);
        EXPECT_EQ(instance->dispatch(vst::effCanDo, 0, 0, text), c.answer) << c.text;
    }
    // Opcodes left to the base: no tail, automatable, no bypass; the editor
    // object answers its rectangle, and the wheel while closed answers 0.
    EXPECT_EQ(instance->dispatch(vst::effGetTailSize), 0);
    EXPECT_EQ(instance->dispatch(vst::effCanBeAutomated, 3), 1);
    EXPECT_EQ(instance->dispatch(vst::effSetBypass, 0, 1), 0);
    vst::ERect* rect = nullptr;
    EXPECT_EQ(instance->dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, 0x73744341, 0x57686565, nullptr, -1.0f), 0);
}

TEST_F(PluginHostTest, ParameterTextsKeepTheSevenCharacterLimit) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    const int32_t count = instance->effect()->numParams;
    for (int32_t i = -1; i <= count; ++i) {
        for (int32_t opcode : {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay}) {
            char text[16];
            std::memset(text, 'x', sizeof text);
            instance->dispatch(opcode, i, 0, text);
            EXPECT_LE(std::strlen(text), 7u) << opcode << " " << i;
            EXPECT_EQ(text[7], 0) << opcode << " " << i;
            EXPECT_EQ(text[8], 'x') << "nothing written past the eighth byte";
            if (i < 0 || i == count) {
                EXPECT_STREQ(text, "") << opcode << " " << i;
            }
        }
    }
    EXPECT_EQ(hostString(*instance, vst::effGetParamName, 8, 0), "Bypass");
    EXPECT_EQ(hostString(*instance, vst::effGetParamName, 8, 4), "1ISlope");
    // Out of range: reads 0, writes ignored.
    EXPECT_EQ(instance->effect()->getParameter(instance->effect(), count), 0.0f);
    EXPECT_EQ(instance->effect()->getParameter(instance->effect(), -1), 0.0f);
    instance->effect()->setParameter(instance->effect(), count, 0.5f);
    instance->effect()->setParameter(instance->effect(), -1, 0.5f);
}

TEST_F(PluginHostTest, SetParameterIsReadBackAndReachesTheHostOnlyFromElsewhere) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    vst::AEffect* e = instance->effect();
    const int32_t automateBefore = instance->counters().automate;
    e->setParameter(e, 7, 0.25f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 7), 0.25f);
    EXPECT_EQ(instance->counters().automate, automateBefore) << "the host's own change is not echoed";
}

TEST_F(PluginHostTest, VendorSpecificTextToValueAndDisplay) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    // A parameter's display text of one quarter turns back into 0.250000.
    const int32_t index = 7;
    char display[64] = {};
    EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, vst::effGetParamDisplay, index, display, 0.25f), 0xBEEF);
    EXPECT_GT(std::strlen(display), 0u);
    EXPECT_LE(std::strlen(display), 7u);
    char text[64] = {};
    std::strcpy(text, display);
    EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, vst::effString2Parameter, index, text), 0xBEEF);
    EXPECT_STREQ(text, "0.250000") << "from \"" << display << "\"";
    // Out of range: emptied, still 0xBEEF; a null text: 0.
    std::strcpy(text, "0.5");
    EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, vst::effString2Parameter, -1, text), 0xBEEF);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "0.5");
    EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, vst::effGetParamDisplay, 26, text, 0.5f), 0xBEEF);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, vst::effString2Parameter, 3, nullptr), 0);
    EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, 12345, 0, text), 0);
    // Texts no display shows, far beyond the range among them, are refused:
    // 0, the text left as it was.
    for (const char* extreme : {"1e300", "-1e300", "nan", "garbage"}) {
        std::strcpy(text, extreme);
        EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, vst::effString2Parameter, index, text), 0) << extreme;
        EXPECT_STREQ(text, extreme);
    }
}

TEST_F(PluginHostTest, ProgramNamesAreSplitAtTheirColon) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    const int32_t count = instance->effect()->numPrograms;
    for (int32_t i = 0; i < count; ++i) {
        char text[32];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(instance->dispatch(vst::effGetProgramNameIndexed, i, -1, text), 1);
        EXPECT_EQ(text[23], 0);
        EXPECT_EQ(std::strchr(text, ':'), nullptr) << text;
    }
    // Out-of-range program indices change nothing.
    const intptr_t current = instance->dispatch(vst::effGetProgram);
    instance->dispatch(vst::effSetProgram, 0, -1);
    instance->dispatch(vst::effSetProgram, 0, count);
    EXPECT_EQ(instance->dispatch(vst::effGetProgram), current);
    if (count >= 2) {
        instance->dispatch(vst::effSetProgram, 0, 1);
        EXPECT_EQ(instance->dispatch(vst::effGetProgram), 1);
        char indexed[32] = {}, name[32] = {};
        instance->dispatch(vst::effGetProgramNameIndexed, 1, -1, indexed);
        instance->dispatch(vst::effGetProgramName, 0, 0, name);
        EXPECT_STREQ(name, indexed);
        char renamed[32] = "Renamed by host";
        instance->dispatch(vst::effSetProgramName, 0, 0, renamed);
        instance->dispatch(vst::effGetProgramName, 0, 0, name);
        EXPECT_STREQ(name, "Renamed by host");
    }
}

TEST_F(PluginHostTest, ChunkRoundTripRestoresValuesAndProgram) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    vst::AEffect* e = instance->effect();
    for (bool isProgram : {true, false}) {
        SCOPED_TRACE(isProgram ? "program" : "bank");
        e->setParameter(e, 7, 0.75f);
        e->setParameter(e, 4, 0.375f);
        const float saved7 = e->getParameter(e, 7), saved4 = e->getParameter(e, 4);
        const std::vector<uint8_t> chunk = instance->getChunk(isProgram);
        ASSERT_GT(chunk.size(), 28u);
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(chunk[i], 0) << i;
        EXPECT_EQ(std::string(chunk.begin() + 16, chunk.begin() + 20), isProgram ? "aprs" : "abnk");
        const intptr_t program = instance->dispatch(vst::effGetProgram);

        e->setParameter(e, 7, 0.125f);
        e->setParameter(e, 4, 0.875f);
        ASSERT_NE(e->getParameter(e, 7), saved7);
        ASSERT_NE(e->getParameter(e, 4), saved4);
        ASSERT_TRUE(instance->setChunk(chunk, isProgram));
        EXPECT_EQ(e->getParameter(e, 7), saved7);
        EXPECT_EQ(e->getParameter(e, 4), saved4);
        EXPECT_EQ(instance->dispatch(vst::effGetProgram), program);
    }
}

// A host that loads a program (effSetProgram) or a state (effSetChunk) caused
// every change itself: the plug-in sends no audioMasterAutomate for it, not
// during the call and not in the blocks after it (a host that writes
// automation would record the load as moves, and one that marks a loaded
// program as modified when a parameter moves would mark it at once). What
// the host reads back afterwards is what the program holds, block after
// block, and the same again when the program is chosen a second time.
TEST_F(PluginHostTest, HostLoadsSendNoAutomationAndReadBackStably) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    vst::AEffect* e = instance->effect();
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(256);
    instance->resume();
    PlanarBuffers<float> in(e->numInputs, 256), out(e->numOutputs, 256);
    auto values = [&] {
        std::vector<float> v(size_t(e->numParams));
        for (int32_t i = 0; i < e->numParams; ++i)
            v[size_t(i)] = e->getParameter(e, i);
        return v;
    };
    auto blocks = [&] {
        for (int b = 0; b < 4; ++b)
            instance->process(in.get(), out.get(), 256);
    };
    ASSERT_GE(e->numPrograms, 3);
    std::vector<std::vector<float>> loaded(size_t(e->numPrograms));
    for (int32_t round = 0; round < 2; ++round)
        for (int32_t program = e->numPrograms - 1; program >= 0; --program) {
            SCOPED_TRACE(testing::Message() << "round " << round << " program " << program);
            instance->clearEdits();
            const int32_t automateBefore = instance->counters().automate;
            instance->dispatch(vst::effSetProgram, 0, program);
            EXPECT_EQ(instance->counters().automate, automateBefore) << "automation from inside effSetProgram";
            const std::vector<float> after = values();
            blocks();
            EXPECT_EQ(values(), after) << "what the host reads moved in the blocks after the load";
            EXPECT_EQ(instance->counters().automate, automateBefore) << "automation after effSetProgram";
            if (round == 0)
                loaded[size_t(program)] = after;
            else
                EXPECT_EQ(after, loaded[size_t(program)]) << "the program reads back otherwise the second time";
        }

    // A program and a bank chunk of another state, loaded back.
    instance->dispatch(vst::effSetProgram, 0, 1);
    e->setParameter(e, 7, 0.8f);
    for (bool isProgram : {true, false}) {
        SCOPED_TRACE(isProgram ? "program chunk" : "bank chunk");
        const std::vector<float> saved = values();
        const std::vector<uint8_t> chunk = instance->getChunk(isProgram);
        instance->dispatch(vst::effSetProgram, 0, 2);
        e->setParameter(e, 7, 0.1f);
        blocks();
        const int32_t automateBefore = instance->counters().automate;
        ASSERT_TRUE(instance->setChunk(chunk, isProgram));
        EXPECT_EQ(instance->counters().automate, automateBefore) << "automation from inside effSetChunk";
        EXPECT_EQ(values(), saved);
        blocks();
        EXPECT_EQ(values(), saved);
        EXPECT_EQ(instance->counters().automate, automateBefore) << "automation after effSetChunk";
    }
}

TEST_F(PluginHostTest, DamagedChunksAnswerFalseAndChangeNothing) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    vst::AEffect* e = instance->effect();
    e->setParameter(e, 7, 0.75f);
    const std::vector<uint8_t> good = instance->getChunk(true);
    ASSERT_GT(good.size(), 40u);
    e->setParameter(e, 7, 0.25f);

    std::vector<std::vector<uint8_t>> damaged;
    damaged.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 30)); // truncated
    std::vector<uint8_t> flipped(good);
    flipped[flipped.size() / 2] ^= 0x5A;
    damaged.push_back(flipped);
    std::vector<uint8_t> wrongId(good);
    wrongId[16] = 'x';
    damaged.push_back(wrongId);
    std::vector<uint8_t> hugeLength(good);
    hugeLength[20] = hugeLength[21] = hugeLength[22] = hugeLength[23] = 0xFF;
    damaged.push_back(hugeLength);
    damaged.push_back(std::vector<uint8_t>(200, 0xEE));
    for (const auto& chunk : damaged)
        EXPECT_FALSE(instance->setChunk(chunk, true)) << chunk.size();
    EXPECT_FALSE(instance->setChunk(good, false)) << "a program read as a bank";
    EXPECT_NEAR(e->getParameter(e, 7), 0.25f, 1e-6);
    // A negative size or a null pointer never reaches the core.
    uint8_t byte = 0;
    EXPECT_EQ(instance->dispatch(vst::effSetChunk, 1, -5, &byte), 0);
    EXPECT_EQ(instance->dispatch(vst::effSetChunk, 1, 40, nullptr), 0);
}

// Requests that name nothing the plug-in has, or hand it nothing to restore,
// answer 0: a host takes 1 as "done" (a chunk restored, a parameter it may
// automate, a program name to list) and acts on it. Each case leaves the
// values and the program as they were, and a text answer is emptied.
TEST_F(PluginHostTest, RequestsForNothingAnswerZeroAndChangeNothing) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    vst::AEffect* e = instance->effect();
    ASSERT_GE(e->numPrograms, 3);
    instance->dispatch(vst::effSetProgram, 0, 2);
    e->setParameter(e, 7, 0.25f);
    const float value7 = e->getParameter(e, 7);
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();

    enum class Payload { Text, Zeros, Ones };
    struct Case {
        const char* what;
        int32_t opcode;
        int32_t index;
        intptr_t value;
        Payload payload;
    };
    const Case cases[] = {
        {"empty bank chunk", vst::effSetChunk, 0, 0, Payload::Zeros},
        {"empty program chunk", vst::effSetChunk, 1, 0, Payload::Zeros},
        {"1-byte chunk", vst::effSetChunk, 0, 1, Payload::Ones},
        {"15-byte chunk", vst::effSetChunk, 1, 15, Payload::Ones},
        {"16 zero bytes as a bank", vst::effSetChunk, 0, 16, Payload::Zeros},
        {"16 zero bytes as a program", vst::effSetChunk, 1, 16, Payload::Zeros},
        {"16 bytes of 0xFF", vst::effSetChunk, 0, 16, Payload::Ones},
        {"automate parameter -1", vst::effCanBeAutomated, -1, 0, Payload::Text},
        {"automate parameter numParams", vst::effCanBeAutomated, e->numParams, 0, Payload::Text},
        {"automate parameter 10000", vst::effCanBeAutomated, 10000, 0, Payload::Text},
        {"automate parameter INT_MIN", vst::effCanBeAutomated, kMin, 0, Payload::Text},
        {"automate parameter INT_MAX", vst::effCanBeAutomated, kMax, 0, Payload::Text},
        {"program name -1", vst::effGetProgramNameIndexed, -1, -1, Payload::Text},
        {"program name numPrograms", vst::effGetProgramNameIndexed, e->numPrograms, -1, Payload::Text},
        {"program name numPrograms + 100", vst::effGetProgramNameIndexed, e->numPrograms + 100, -1, Payload::Text},
        {"program name INT_MIN", vst::effGetProgramNameIndexed, kMin, -1, Payload::Text},
        {"program name INT_MAX", vst::effGetProgramNameIndexed, kMax, -1, Payload::Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(64, c.payload == Payload::Ones ? 0xFF : 0);
        if (c.payload == Payload::Text)
            std::memcpy(bytes.data(), "unchanged", 10);
        EXPECT_EQ(instance->dispatch(c.opcode, c.index, c.value, bytes.data()), 0);
        if (c.payload == Payload::Text && c.opcode == vst::effGetProgramNameIndexed) {
            EXPECT_EQ(bytes[0], 0) << "the text is emptied";
        }
        EXPECT_EQ(e->getParameter(e, 7), value7);
        EXPECT_EQ(instance->dispatch(vst::effGetProgram), 2);
    }
    // The neighbours of those indices still answer 1.
    char text[32] = {};
    EXPECT_EQ(instance->dispatch(vst::effCanBeAutomated, 0), 1);
    EXPECT_EQ(instance->dispatch(vst::effCanBeAutomated, e->numParams - 1), 1);
    EXPECT_EQ(instance->dispatch(vst::effGetProgramNameIndexed, 0, -1, text), 1);
    EXPECT_EQ(instance->dispatch(vst::effGetProgramNameIndexed, e->numPrograms - 1, -1, text), 1);
    EXPECT_NE(text[0], 0);
}

} // namespace
} // namespace plugin_host_test
} // namespace brm::vsthost
