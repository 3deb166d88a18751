// The shipped editor's meters while the host processes, in-process on the
// Offscreen window backend: only the meters the editor shows run. The meter
// display shows one meter type at a time ("display-type"); a meter it hides
// takes its listener off the exchange, so the audio side switches that
// meter's processes off ("<slot>-enable" 0, no listener), and choosing it
// again switches it on and shows correct readings within the next frames.
//
// The reference readings are exact by construction: with the right input
// the negated left one, every band's two channels are negatives of each
// other through the linked band stage, so their correlation is -1 from the
// first sample of a fresh meter on.
#include "App/AppStartup.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Application/Application.h"
#include "Core/Objects/CObject.h"
#include "Host/CAudioWrapperVST.h"
#include "Host/CAudioWrapperVSTEditor.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"

#include "AdapterDataFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace brm::c_audio_wrapper_vst_meter_test {
namespace {

namespace vst = platform::vst;

constexpr int32_t kFrames = 64;
constexpr float kRate = 48000.0f;
constexpr const char* kBand = "plugin.modMain.modMorvelance.modMorvBand.mod.";

std::string narrowName(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

intptr_t meterHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The element of "display-type" the editor shows, followed through the
// editor's interface client (its answer gives the format to change it with).
struct DisplayTypeFollower : CAudioInterfaceParamListener {
    CAudioParamInfo info;
    CError onParamInfo(CInputStream& stream) override { return info.load(stream); }
    void onParamUpdate(const CAudioParamUpdate&) override {}
};

class MeterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useTemporaryDataFolders("brm-meter", s_root);
        ASSERT_FALSE(HasFatalFailure());
        platform::setWindowSystem(&windows());
        unloadLibrary();
        installStartupServices(productResources());
        ASSERT_TRUE(libraryAttach());
    }
    static void TearDownTestSuite() {
        unloadLibrary();
        platform::setWindowSystem(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(s_root, ignored);
    }
    void SetUp() override {
        m_host = windows().addForeignWindow(platform::Rect{100, 100, 800, 700});
        m_effect = CAudioWrapperVST::createEffect(&meterHost);
        ASSERT_NE(m_effect, nullptr);
        m_effect->dispatcher(m_effect, vst::effSetSampleRate, 0, 0, nullptr, kRate);
        m_effect->dispatcher(m_effect, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
        m_effect->dispatcher(m_effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        m_in.assign(size_t(m_effect->numInputs), std::vector<float>(kFrames, 0.0f));
        m_out.assign(size_t(m_effect->numOutputs), std::vector<float>(kFrames, 0.0f));
        for (auto& channel : m_in)
            m_inputs.push_back(channel.data());
        for (auto& channel : m_out)
            m_outputs.push_back(channel.data());
        ASSERT_GE(m_in.size(), 2u);
    }
    void TearDown() override {
        if (m_effect) {
            m_effect->dispatcher(m_effect, vst::effEditClose, 0, 0, nullptr, 0.0f);
            m_effect->dispatcher(m_effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
            m_effect->dispatcher(m_effect, vst::effClose, 0, 0, nullptr, 0.0f);
        }
    }

    static platform::OffscreenWindowSystem& windows() {
        return static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    }
    CAudioWrapperVST* adapter() const {
        return static_cast<CAudioWrapperVST*>(static_cast<vst::AudioEffect*>(m_effect->object));
    }
    CObject* editorRoot() const { return static_cast<CAudioWrapperVSTEditor*>(adapter()->getEditor())->editorRoot(); }
    CAudioInterfaceClient* client() const {
        return dynamic_cast<CAudioInterfaceClient*>(editorRoot()->resolvePath(CString("ui.interface-client")));
    }
    void openEditor() {
        ASSERT_EQ(
            m_effect->dispatcher(m_effect, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(m_host)), 0.0f),
            1);
        ASSERT_NE(client(), nullptr);
    }

    /// `blocks` host blocks of white noise on the first input and the same
    /// times m_rightSign on the second (the others silent), the editor idled and its
    /// meter data fetched every 25 blocks (a 30 Hz idle).
    void play(int blocks) {
        std::normal_distribution<float> noise(0.0f, 0.1f);
        for (int b = 0; b < blocks; ++b) {
            for (int32_t i = 0; i < kFrames; ++i) {
                m_in[0][size_t(i)] = noise(m_random);
                m_in[1][size_t(i)] = m_rightSign * m_in[0][size_t(i)];
            }
            m_effect->processReplacing(m_effect, m_inputs.data(), m_outputs.data(), kFrames);
            if (b % 25 == 24) {
                m_effect->dispatcher(m_effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
                client()->requestVizData();
            }
        }
    }

    /// Chooses the meter display's type as a click in the editor does.
    void chooseDisplay(double type) {
        DisplayTypeFollower follower;
        const uint32_t id = client()->addParamListener(CString("plugin.modMain.display-type"), &follower);
        ASSERT_TRUE(follower.info.isSet());
        CAudioParamUpdate change;
        change.group = 0;
        change.elementOffset = 0;
        change.elementCount = 1;
        change.format = follower.info.format();
        std::vector<double> values(size_t(change.format.elementSize), type);
        change.values = values.data();
        const uint32_t undo = client()->createUndoData(CString("Display"), false, 0);
        client()->changeParam(id, change, undo);
        client()->submitUndoData(undo, CString());
        client()->unlistenParam(id);
        m_effect->dispatcher(m_effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
        platform::Dispatcher::current().pump();
    }

    /// Every band the listener shows reads `expected` (raw); false when none
    /// does.
    static bool allBandsRead(CLevelMeterListener* listener, double expected) {
        int32_t live = 0;
        for (int32_t band = 0; band < listener->bandCount(); ++band) {
            double value = 0.0;
            if (!listener->getBandValue(band, false, value))
                continue;
            ++live;
            EXPECT_NEAR(value, expected, 1e-6) << "band " << band;
        }
        return live > 0;
    }

    /// The audio side's switch of a meter: its "-enable" parameter (-1 when
    /// nothing defined it) and the slot's listeners.
    struct MeterState {
        double enable = -1.0;
        int32_t listeners = 0;
    };
    MeterState meter(const std::string& slot) const {
        MeterState state;
        CAudioVizCollector* viz = adapter()->vizCollector();
        if (CAudioVizSlot* s = viz->tryAcquireSlot(CString(slot.c_str())))
            state.listeners = s->listenerCount;
        CAudioParam* enable = adapter()->paramCollector()->acquireParam(CString((slot + "-enable").c_str()));
        if (enable && enable->storage().groupCount() > 0 && enable->storage().groupValues(0))
            state.enable = enable->storage().groupValues(0)[0];
        return state;
    }

    /// The listener of a drawn meter (CLevelMeter) of the slot, found in
    /// the editor's tree.
    static CLevelMeterListener* drawnListenerOf(CObject* object, const std::string& slot) {
        if (auto* listener = dynamic_cast<CLevelMeterListener*>(object))
            if (dynamic_cast<CLevelMeter*>(object->parent()) && narrowName(listener->vizName()) == slot)
                return listener;
        for (int32_t i = 0; i < object->childCount(); ++i)
            if (CLevelMeterListener* found = drawnListenerOf(object->child(i), slot))
                return found;
        return nullptr;
    }

    static std::string s_root;
    platform::WindowHandle m_host = 0;
    vst::AEffect* m_effect = nullptr;
    std::mt19937 m_random{20261217};
    // The second input is the first times this (-1: correlation -1).
    float m_rightSign = -1.0f;
    std::vector<std::vector<float>> m_in, m_out;
    std::vector<float*> m_inputs, m_outputs;
};

std::string MeterTest::s_root;

TEST_F(MeterTest, OnlyTheMetersTheDisplayShowsRunAndAShownMeterReadsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    chooseDisplay(2.0); // the output spectrum, the shipped default
    play(200);

    // Shown: the band stage's output meter (two views), the main output
    // meter.
    for (const char* slot : {"modMeterOut"}) {
        const MeterState s = meter(std::string(kBand) + slot);
        EXPECT_EQ(s.enable, 1.0) << slot;
        EXPECT_EQ(s.listeners, 2) << slot;
    }
    for (const char* slot : {"plugin.modMain.modMeterOut"}) {
        const MeterState s = meter(slot);
        EXPECT_EQ(s.enable, 1.0) << slot;
        EXPECT_EQ(s.listeners, 1) << slot;
    }
    // Hidden: no listener, so the meter's processes are switched off; the
    // input-output difference, which no view shows, likewise.
    for (const std::string& slot :
         {std::string(kBand) + "modMeterIn", std::string(kBand) + "modMeterGR", std::string(kBand) + "modMeterBal",
          std::string(kBand) + "modMeterCorr", std::string("plugin.modMain.modMeterIODiff")}) {
        const MeterState s = meter(slot);
        EXPECT_NE(s.enable, 1.0) << slot << " runs while hidden";
        EXPECT_EQ(s.listeners, 0) << slot;
    }

    // The correlation display: its meter starts and reads -1 in every band
    // after a few frames (8 blocks of 64 frames short of 0.2 s).
    chooseDisplay(4.0);
    CLevelMeterListener* corr = drawnListenerOf(editorRoot(), std::string(kBand) + "modMeterCorr");
    ASSERT_NE(corr, nullptr);
    EXPECT_TRUE(corr->isRegistered());
    play(150);
    EXPECT_EQ(meter(std::string(kBand) + "modMeterCorr").enable, 1.0);
    EXPECT_EQ(meter(std::string(kBand) + "modMeterCorr").listeners, 1);
    EXPECT_NE(meter(std::string(kBand) + "modMeterOut").enable, 1.0) << "the output spectrum is hidden now";
    EXPECT_EQ(meter("plugin.modMain.modMeterOut").enable, 1.0) << "the main output meter stays";
    EXPECT_TRUE(allBandsRead(corr, -1.0)) << "the shown meter delivered readings";

    // Hidden again: the meter stops.
    chooseDisplay(2.0);
    play(50);
    EXPECT_NE(meter(std::string(kBand) + "modMeterCorr").enable, 1.0);
    EXPECT_FALSE(corr->isRegistered());
    EXPECT_EQ(meter(std::string(kBand) + "modMeterOut").enable, 1.0);

    // Shown again while both inputs are the same: +1 at once (the meter is
    // built anew when it is switched on), nothing of the -1 it measured
    // before it was hidden.
    m_rightSign = 1.0f;
    play(400); // the band stage's filters and delays forget the negated input
    chooseDisplay(4.0);
    play(150);
    EXPECT_EQ(meter(std::string(kBand) + "modMeterCorr").enable, 1.0);
    EXPECT_TRUE(allBandsRead(corr, 1.0)) << "the meter shown again delivered readings";
}

} // namespace
} // namespace brm::c_audio_wrapper_vst_meter_test
