// The host adapter in-process, over the product's shared document, for what
// a host cannot see through the effect record: channel labels, the call
// lock and the focus rule chosen from the host's strings and the global
// setting, the latency notice, a kernel buffer shortage, and the host
// callbacks after effClose.
#include "App/AppStartup.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessSource.h"
#include "Host/CAudioWrapperVST.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Application/CSystem.h"

#include "AdapterDataFolders.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace brm::c_audio_wrapper_vst_test {
namespace {

namespace vst = platform::vst;

std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// A host whose strings, version and answers the test sets.
struct FakeHost {
    intptr_t version = 2400;
    std::string vendor = "Test Vendor";
    std::string product = "Test Host";
    int32_t ioChanged = 0;
    int32_t automate = 0;
    int32_t updateDisplay = 0;
};
FakeHost g_host;

intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return g_host.version;
    case vst::audioMasterGetVendorString:
    case vst::audioMasterGetProductString: {
        const std::string& s = opcode == vst::audioMasterGetVendorString ? g_host.vendor : g_host.product;
        if (s.empty())
            return 0;
        std::strncpy(static_cast<char*>(ptr), s.c_str(), 64);
        return 1;
    }
    case vst::audioMasterIOChanged:
        ++g_host.ioChanged;
        return 1;
    case vst::audioMasterAutomate:
        ++g_host.automate;
        return 0;
    case vst::audioMasterUpdateDisplay:
        ++g_host.updateDisplay;
        return 1;
    default:
        return 0;
    }
}

// Starts the library from the product's resources; startLibrary runs only
// once per process, so tests that unload start it again this way.
bool startProduct() {
    unloadLibrary();
    installStartupServices(productResources());
    return libraryAttach();
}

class CAudioWrapperVSTTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useTemporaryDataFolders("brm-adapter", s_root);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(startProduct());
    }
    static void TearDownTestSuite() {
        unloadLibrary();
        std::error_code ignored;
        std::filesystem::remove_all(s_root, ignored);
    }
    void SetUp() override {
        g_host = FakeHost();
        setSyncSetting(nullptr);
    }
    void TearDown() override {
        while (!m_effects.empty()) {
            close(m_effects.back());
        }
    }

    // The global setting "vst-func-sync": a stream string, or none.
    static void setSyncSetting(const char* value) {
        CBuffer bytes;
        if (value) {
            const uint32_t n = uint32_t(std::strlen(value));
            uint8_t* p = bytes.allocate(4 + n);
            std::memcpy(p, &n, 4); // little-endian host
            std::memcpy(p + 4, value, n);
        }
        CGlobalData::instance().save(CString("vst-func-sync"), bytes, nullptr, CApplicationData::kKindString);
    }

    CAudioWrapperVST* create() {
        vst::AEffect* effect = CAudioWrapperVST::createEffect(&hostCallback);
        if (!effect)
            return nullptr;
        m_effects.push_back(effect);
        return static_cast<CAudioWrapperVST*>(static_cast<vst::AudioEffect*>(effect->object));
    }
    void close(vst::AEffect* effect) {
        std::erase(m_effects, effect);
        effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    }
    static std::vector<std::string> labels(CAudioWrapperVST& adapter) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < adapter.channelLabels.count(); ++i)
            out.push_back(text(*adapter.channelLabels[i]));
        return out;
    }

    static std::string s_root;
    std::vector<vst::AEffect*> m_effects;
};

std::string CAudioWrapperVSTTest::s_root;

std::vector<std::string> g_presented;

void recordFatalError(CError* list) {
    for (int32_t i = 0; *list && i < (*list)->count(); ++i)
        g_presented.push_back(text(*(*list)->at(i)));
    list->drop();
    *list = nullptr;
}

TEST_F(CAudioWrapperVSTTest, AFailedInitShowsTheErrorAndBuildsNothing) {
    // Without the application object the core's init fails at once.
    unloadLibrary();
    g_presented.clear();
    setFatalErrorPresenter(&recordFatalError);
    vst::AEffect* effect = CAudioWrapperVST::createEffect(&hostCallback);
    setFatalErrorPresenter(nullptr);
    ASSERT_TRUE(startProduct());
    EXPECT_EQ(effect, nullptr);
    ASSERT_FALSE(g_presented.empty());
    EXPECT_NE(g_presented.front().find("No application object created."), std::string::npos);
    bool trail = false;
    for (const std::string& line : g_presented)
        trail = trail || line.find("Sources/Audio/VST/CAudioWrapperVST( 155 )") != std::string::npos;
    EXPECT_TRUE(trail);
}

TEST_F(CAudioWrapperVSTTest, ChannelLabelsFollowTheChannelCountAndTheHostsSpeakers) {
    CAudioWrapperVST* eight = create();
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(labels(*eight), (std::vector<std::string>{"IN1", "IN2", "IN3", "IN4", "IN5", "IN6", "IN7", "IN8"}));

    g_host.version = 2200;
    CAudioWrapperVST* two = create();
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(labels(*two), (std::vector<std::string>{"IN1", "IN2"}));

    // Speaker names, read within their 64 bytes.
    std::vector<unsigned char> in(vst::speakerArrangementBytes(2)), out(vst::speakerArrangementBytes(2));
    const int32_t channels = 2;
    std::memcpy(in.data() + 4, &channels, 4);
    std::memcpy(out.data() + 4, &channels, 4);
    auto* input = reinterpret_cast<vst::VstSpeakerArrangement*>(in.data());
    std::strcpy(vst::speakerAt(input, 0)->name, "Left");
    std::memset(vst::speakerAt(input, 1)->name, 'R', 64);
    vst::AEffect* e = eight->getAeffect();
    ASSERT_EQ(e->dispatcher(e, vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(input), out.data(), 0), 1);
    EXPECT_EQ(labels(*eight), (std::vector<std::string>{"Left", std::string(64, 'R')}));
}

TEST_F(CAudioWrapperVSTTest, CallLockFromTheSettingOrTheHostProduct) {
    struct Case {
        const char* setting;
        const char* product;
        bool lock;
    };
    for (const Case& c :
         {Case{nullptr, "Test Host", false}, Case{"1", "Test Host", true}, Case{"true", "Test Host", true},
          Case{"yes", "Test Host", false}, Case{"TRUE", "Test Host", false}, Case{"0", "Test Host", false},
          Case{nullptr, "My WaveLab 11", true}, Case{nullptr, "wavelab", false},
          Case{nullptr, "Samplitude Pro X", true}, Case{nullptr, "Tracktion", true}, Case{nullptr, "", false}}) {
        setSyncSetting(c.setting);
        g_host.product = c.product;
        CAudioWrapperVST* adapter = create();
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->hasCallLock(), c.lock) << (c.setting ? c.setting : "(none)") << " / " << c.product;
        close(adapter->getAeffect());
    }
}

TEST_F(CAudioWrapperVSTTest, OnlySteinbergHostsLetAClickTakeTheFocus) {
    g_host.vendor = "Steinberg";
    ASSERT_NE(create(), nullptr);
    EXPECT_TRUE(CAudioWrapperVST::clickTakesFocus());
    g_host.vendor = "Steinberg Media";
    ASSERT_NE(create(), nullptr);
    EXPECT_FALSE(CAudioWrapperVST::clickTakesFocus()) << "the last instance decides";
    g_host.vendor = "";
    ASSERT_NE(create(), nullptr);
    EXPECT_FALSE(CAudioWrapperVST::clickTakesFocus());
}

TEST_F(CAudioWrapperVSTTest, ALatencyChangeIsOneNoticeAndThenTheInitialDelay) {
    CAudioWrapperVST* adapter = create();
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    std::vector<std::vector<float>> buffers(8, std::vector<float>(512, 0.0f));
    std::vector<float*> channels;
    for (auto& b : buffers)
        channels.push_back(b.data());
    auto block = [&] { e->processReplacing(e, channels.data(), channels.data(), 512); };
    block();
    EXPECT_EQ(g_host.ioChanged, 0);
    // The graph's latency moves during a block.
    const uint32_t latency = adapter->env()->latency();
    adapter->signalLatencyChange();
    adapter->env()->setLatency(latency + 64);
    block();
    block();
    block();
    EXPECT_EQ(g_host.ioChanged, 1) << "one notice, at the end of the block";
    EXPECT_FALSE(adapter->latencyChangePending());
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(e->initialDelay, int32_t(adapter->env()->latency()));
    EXPECT_TRUE(adapter->latencyChangeCleared());
}

// Blocks of 512 frames on eight channels: 0.5 in, outputs as the adapter
// left them (filled with 7 by the test where a block must overwrite them).
struct HostBlocks {
    std::vector<std::vector<float>> in{8, std::vector<float>(512, 0.5f)};
    std::vector<std::vector<float>> out{8, std::vector<float>(512, 7.0f)};
    std::vector<float*> inputs, outputs;
    HostBlocks() {
        for (auto& b : in)
            inputs.push_back(b.data());
        for (auto& b : out)
            outputs.push_back(b.data());
    }
    void process(vst::AEffect* e) { e->processReplacing(e, inputs.data(), outputs.data(), 512); }
    void fillOutputs(float value) {
        for (auto& b : out)
            std::fill(b.begin(), b.end(), value);
    }
    bool silent() const {
        for (const auto& b : out)
            for (float s : b)
                if (s != 0.0f)
                    return false;
        return true;
    }
    bool sound() const {
        for (const auto& b : out)
            for (float s : b)
                if (std::fabs(s) > 0.01f)
                    return true;
        return false;
    }
};

// The adapter resumed at 48 kHz after one block of `blocks`.
vst::AEffect* resumeAt48k(CAudioWrapperVST* adapter, HostBlocks& blocks) {
    vst::AEffect* e = adapter->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    blocks.process(e);
    return e;
}

// The shortage reports (lines naming "no free buffer") that `calls`
// dispatcher calls log.
int32_t shortageReports(vst::AEffect* e, int32_t calls) {
    CDebugLogCollector log;
    setDebugLogSink(&log);
    for (int32_t i = 0; i < calls; ++i)
        e->dispatcher(e, vst::effGetVstVersion, 0, 0, nullptr, 0.0f);
    setDebugLogSink(nullptr);
    int32_t reports = 0;
    for (int32_t i = 0; i < log.count(); ++i)
        if (text(log.line(i)).find("no free buffer") != std::string::npos)
            ++reports;
    return reports;
}

TEST_F(CAudioWrapperVSTTest, AKernelShortageSilencesThePieceAndIsLoggedLater) {
    CAudioWrapperVST* adapter = create();
    ASSERT_NE(adapter, nullptr);
    HostBlocks blocks;
    vst::AEffect* e = resumeAt48k(adapter, blocks);

    // Take every free descriptor of the kernel context.
    CZEPTAContext* kernel = adapter->kernel();
    std::vector<CZEPTABufferRef> taken;
    for (;;) {
        const CZEPTABufferRef ref = kernel->acquireBuffer(8);
        if (ref == kZEPTANoBuffer)
            break;
        taken.push_back(ref);
    }
    ASSERT_FALSE(taken.empty());
    blocks.fillOutputs(7.0f);
    blocks.process(e);
    ASSERT_TRUE(blocks.silent());
    EXPECT_EQ(shortageReports(e, 2), 1) << "logged once, off the audio thread";

    for (CZEPTABufferRef ref : taken)
        kernel->releaseBuffer(ref);
    for (int32_t i = 0; i < 4; ++i)
        blocks.process(e);
    EXPECT_TRUE(blocks.sound()) << "processing goes on once buffers are back";
}

// The graph's own queues hold every descriptor (input queued faster than
// it ran): the graph, which alone gives them back, cannot run without
// input. After a few silent pieces its queued audio is dropped, processing
// comes back by itself, and the graph's time meets the stream's again.
TEST_F(CAudioWrapperVSTTest, AShortageTheGraphsQueuesHoldEndsWithTheirAudioDropped) {
    CAudioWrapperVST* adapter = create();
    ASSERT_NE(adapter, nullptr);
    HostBlocks blocks;
    vst::AEffect* e = resumeAt48k(adapter, blocks);
    CZEPTAContext* kernel = adapter->kernel();
    const int32_t held = kernel->buffersInUse();
    const double lag = adapter->env()->streamTime() - adapter->mainProcess()->time();

    // Every free descriptor queued on the host input, one frame each, every
    // channel alike, each with a block of a piece's size (as the graph's own
    // would hold), so that the pieces after the drop find blocks that fit.
    CAudioProcessBlockRecord* segment = adapter->currentInputSegment();
    ASSERT_NE(segment, nullptr);
    const int32_t channels = e->numInputs;
    for (bool full = false; !full;) {
        CZEPTABufferRef refs[8];
        int32_t n = 0;
        for (; n < channels; ++n) {
            refs[n] = kernel->acquireBuffer(CAudioWrapperVST::kMaxPieceFrames * int32_t(sizeof(double)));
            if (refs[n] == kZEPTANoBuffer)
                break;
            kernel->samples(refs[n])[0] = 0.0;
        }
        full = n < channels;
        for (int32_t c = 0; c < n; ++c) {
            if (full)
                kernel->releaseBuffer(refs[c]);
            else
                segment->slot(uint32_t(c))->push(refs[c], 1);
        }
    }
    ASSERT_GT(kernel->buffersInUse(), CZEPTAContext::kBufferCount - channels);

    // The first piece is silent; a few blocks after the pieces allowed (the
    // graph's latency), sound is back. The blocks, processed in real time,
    // take nothing from the C heap and give nothing back to it.
    test::AllocCounter counter;
    blocks.process(e);
    EXPECT_TRUE(blocks.silent());
    for (int32_t block = 1; block < CAudioWrapperVST::kShortPiecesBeforeDrop + 4 && !blocks.sound(); ++block)
        blocks.process(e);
    EXPECT_TRUE(blocks.sound());
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.releases(), 0u);
    EXPECT_LT(kernel->buffersInUse(), held + 64);
    EXPECT_NEAR(adapter->env()->streamTime() - adapter->mainProcess()->time(), lag, 1e-9);
    EXPECT_EQ(shortageReports(e, 1), 1);
}

TEST_F(CAudioWrapperVSTTest, EventsAndCallbacksAfterClose) {
    CAudioWrapperVST* adapter = create();
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    // Null lists and null entries are skipped.
    EXPECT_EQ(e->dispatcher(e, vst::effProcessEvents, 0, 0, nullptr, 0.0f), 1);
    struct {
        vst::VstEvents header;
        vst::VstEvent* more[2];
    } list{};
    vst::VstMidiEvent note{};
    note.type = vst::kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = char(0x91);
    list.header.numEvents = 3;
    list.header.events[0] = nullptr;
    list.header.events[1] = reinterpret_cast<vst::VstEvent*>(&note);
    list.more[0] = nullptr;
    EXPECT_EQ(e->dispatcher(e, vst::effProcessEvents, 0, 0, &list, 0.0f), 1);

    // Lists longer than the declared two pointers, read up to their count:
    // the pointer after the last one is one no event lives at, and a
    // negative count is an empty list.
    std::vector<vst::VstMidiEvent> notes(9, note);
    for (int32_t count = -1; count <= int32_t(notes.size()); ++count) {
        const size_t slots = size_t(std::max(count, 0)) + 1;
        std::vector<intptr_t> storage(offsetof(vst::VstEvents, events) / sizeof(intptr_t) + slots);
        auto* events = reinterpret_cast<vst::VstEvents*>(storage.data());
        events->numEvents = count;
        auto** pointers =
            reinterpret_cast<vst::VstEvent**>(storage.data() + offsetof(vst::VstEvents, events) / sizeof(intptr_t));
        for (int32_t i = 0; i < count; ++i)
            pointers[i] = reinterpret_cast<vst::VstEvent*>(&notes[size_t(i)]);
        pointers[slots - 1] = reinterpret_cast<vst::VstEvent*>(intptr_t(8)); // never read
        EXPECT_EQ(e->dispatcher(e, vst::effProcessEvents, 0, 0, events, 0.0f), 1) << count;
    }

    // A resize request sizes the editor's rectangle and asks the host, which
    // here answers 0.
    EXPECT_FALSE(adapter->resizeWindow(800, 600));
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(adapter->getEditor()->getRect(&rect));
    EXPECT_EQ(rect->right, 800);
    EXPECT_EQ(rect->bottom, 600);

    // After closeOpenEdits (effClose's first step) nothing reaches the host.
    adapter->closeOpenEdits();
    EXPECT_FALSE(adapter->hostCallbacksEnabled());
    const int32_t automate = g_host.automate;
    adapter->automateParam(3, 0.5);
    adapter->updateHostDisplay();
    EXPECT_EQ(g_host.automate, automate);
    EXPECT_EQ(g_host.updateDisplay, 0);
}

} // namespace
} // namespace brm::c_audio_wrapper_vst_test
