// The host's real-time calls of the adapter in-process, over the product's
// shared document: setParameter and the process call never wait for a lock
// another thread holds (counted by the critical sections themselves, no
// timing), and host values sent while the instance is busy all arrive, in
// order, with the audio output following the last one; copies of the
// oversampled section made between a playing instance's blocks leave it
// alone, and one runs beside the live section until it takes over through
// the latency uniformer's second input.
#include "App/AppStartup.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Modules/CModLatencyUniformer.h"
#include "Audio/Modules/CModResampler.h"
#include "Audio/Plugin/COversamplingSwitch.h"
#include "Audio/Terminals/CModProcessSeq.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CParamChangeList.h"
#include "Host/CAudioWrapperVST.h"
#include "Core/Application/Application.h"
#include "Platform/CriticalSection.h"

#include "AdapterDataFolders.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brm::c_audio_wrapper_vst_thread_test {
namespace {

namespace vst = platform::vst;

intptr_t quietHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// An offline host: every count is made in its block, so two instances given
// the same calls and seed render the same samples.
intptr_t offlineHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == vst::audioMasterGetCurrentProcessLevel)
        return vst::kVstProcessLevelOffline;
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The host's output gain of the shown group (-12 to 12 dB).
constexpr int32_t kOutGainParam = 7;
constexpr int32_t kFrames = 512;

// How long a test waits for the worker thread (an oversampling chain it
// prepares): far beyond what that takes on a loaded two-core machine under
// the sanitizers, so only a worker that never finishes fails. The waits
// count no blocks: what a test checks in blocks starts once the worker is
// done.
bool workerMayStillRun(std::chrono::steady_clock::time_point since) {
    return std::chrono::steady_clock::now() - since < std::chrono::seconds(60);
}

// Planar float buffers of 8 channels.
struct Buffers {
    std::vector<std::vector<float>> in = std::vector<std::vector<float>>(8, std::vector<float>(kFrames));
    std::vector<std::vector<float>> out = std::vector<std::vector<float>>(8, std::vector<float>(kFrames));
    std::vector<float*> inputs, outputs;
    Buffers() {
        for (auto& b : in)
            inputs.push_back(b.data());
        for (auto& b : out)
            outputs.push_back(b.data());
        for (auto& b : in)
            for (int32_t i = 0; i < kFrames; ++i)
                b[size_t(i)] = 0.05f * std::sin(0.05f * float(i));
    }
};

// Plays blocks of the sine and keeps each block's RMS on the first output.
struct LevelPlayer {
    vst::AEffect* e;
    Buffers buffers;
    std::vector<double> rms;
    void block() {
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
        double sum = 0.0;
        for (float v : buffers.out[0])
            sum += double(v) * double(v);
        rms.push_back(std::sqrt(sum / kFrames));
    }
    // The mean of the last 16 blocks.
    double settled() const {
        double level = 0.0;
        for (size_t b = rms.size() - 16; b < rms.size(); ++b)
            level += rms[b] / 16.0;
        return level;
    }
    // The blocks from `from` on whose level is off 0.7 … 1.4 × `level`, as
    // " index: level" (index counted from `from`).
    std::string offLevel(size_t from, double level) const {
        std::string off;
        for (size_t b = from; b < rms.size(); ++b)
            if (rms[b] < 0.7 * level || rms[b] > 1.4 * level)
                off += " " + std::to_string(b - from) + ": " + std::to_string(rms[b]);
        return off;
    }
};

// Every module of the latency uniformer has crossfaded to its input 2.
bool handedOver(CModLatencyUniformer* uniformer) {
    bool all = uniformer->modules[0] != nullptr;
    for (CAudioModule** m = uniformer->modules.data(); *m; ++m)
        all = all && static_cast<CModLatencyUniformerModule*>(*m)->handedOver();
    return all;
}

// Records, in order, the values of one element that reach a parameter.
class ValueRecorder : public CBridge {
public:
    ValueRecorder(CAudioParamCollector* collector, CAudioExtParam* entry) : m_entry(entry) {
        attach(collector, entry->param());
    }
    ~ValueRecorder() override { attach(nullptr, nullptr); }
    void notify(CBridgeRecord* record) override {
        auto* change = static_cast<CAudioParamBridgeRecord*>(record);
        const CAudioParamUpdate* u = change ? change->update : nullptr;
        if (!u || u->group != uint32_t(m_entry->group()) || !u->values)
            return;
        const int32_t at = m_entry->elementIndex() - u->elementOffset;
        if (at >= 0 && at < u->elementCount)
            values.push_back(u->values[at]);
    }
    std::vector<double> values;

private:
    CAudioExtParam* m_entry;
};

// Another thread holding a lock (the instance lock: an editor or preset
// operation in progress) from construction until release().
class InstanceHolder {
public:
    explicit InstanceHolder(platform::CriticalSection& lock)
        : m_thread([this, &lock] {
              platform::CriticalSectionLock hold(lock);
              std::unique_lock<std::mutex> guard(m_mutex);
              m_holding = true;
              m_changed.notify_all();
              m_changed.wait(guard, [this] { return m_released; });
          }) {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [this] { return m_holding; });
    }
    ~InstanceHolder() { release(); }
    void release() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
    std::thread m_thread;
};

// What an instance played at 8x: the first channel's output and the kernel
// context's buffers in use after each block.
struct PlayedAt8x {
    std::vector<float> out;
    std::vector<int32_t> inUse;
};

// Plays `blocks` blocks at 8x; `after(b)` runs after block b.
PlayedAt8x playAt8x(CAudioWrapperVST* adapter, int32_t blocks, const std::function<void(int32_t)>& after) {
    vst::AEffect* e = adapter->getAeffect();
    e->setParameter(e, 1, 1.0f); // "Oversmp": 8x
    Buffers buffers;
    PlayedAt8x p;
    for (int32_t b = 0; b < blocks; ++b) {
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
        p.out.insert(p.out.end(), buffers.out[0].begin(), buffers.out[0].end());
        p.inUse.push_back(adapter->kernel()->buffersInUse());
        if (after)
            after(b);
    }
    return p;
}

class CAudioWrapperVSTThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useTemporaryDataFolders("brm-adapter-threads", s_root);
        ASSERT_FALSE(HasFatalFailure());
        unloadLibrary();
        installStartupServices(productResources());
        ASSERT_TRUE(libraryAttach());
    }
    static void TearDownTestSuite() {
        unloadLibrary();
        std::error_code ignored;
        std::filesystem::remove_all(s_root, ignored);
    }
    void TearDown() override {
        for (vst::AEffect* e : m_effects)
            e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
        m_effects.clear();
    }

    // `chainSwitch`: the instance's oversampling changes run two chains
    // (CAudioWrapper::setChainSwitchEnabled; off, as in the product, the
    // dry passage between two crossfades), set before its resume.
    CAudioWrapperVST* create(vst::HostCallback host = &quietHost, bool chainSwitch = false) {
        vst::AEffect* effect = CAudioWrapperVST::createEffect(host);
        if (!effect)
            return nullptr;
        m_effects.push_back(effect);
        auto* adapter = static_cast<CAudioWrapperVST*>(static_cast<vst::AudioEffect*>(effect->object));
        adapter->setChainSwitchEnabled(chainSwitch);
        effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
        effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        return adapter;
    }

    // An offline instance played alone at 8x for `blocks` blocks into
    // `reference`, then a second one made the same way (same denormal seed):
    // its main process, or null.
    CAudioProcess* secondOfTwoAt8x(int32_t blocks, PlayedAt8x& reference, CAudioWrapperVST*& adapter) {
        CAudioEnv::setSeedCounter(1);
        CAudioWrapperVST* alone = create(&offlineHost);
        if (!alone)
            return nullptr;
        reference = playAt8x(alone, blocks, nullptr);
        CAudioEnv::setSeedCounter(1);
        adapter = create(&offlineHost);
        return adapter ? dynamic_cast<CAudioProcess*>(adapter->mainProcess()) : nullptr;
    }

    // An instance playing in real time at an "Oversmp" value with "1OGain"
    // at +12 dB, settled over 48 blocks. Two sections hold about twice the
    // buffers one does, more than the resume reserved: reserved here
    // (between blocks, on this thread), so that what the tests count is
    // what the copy builds.
    struct Sections {
        CAudioProcess* main = nullptr;
        CModLatencyUniformer* uniformer = nullptr;
        CZEPTAContext* kernel = nullptr;
        LevelPlayer player{nullptr};
        double settled = 0.0;
    };
    void playForSections(float oversampling, Sections& s) {
        CAudioWrapperVST* adapter = create();
        ASSERT_NE(adapter, nullptr);
        vst::AEffect* e = adapter->getAeffect();
        e->setParameter(e, 1, oversampling); // "Oversmp"
        e->setParameter(e, kOutGainParam, 1.0f);
        s.main = dynamic_cast<CAudioProcess*>(adapter->mainProcess());
        ASSERT_NE(s.main, nullptr);
        s.uniformer = dynamic_cast<CModLatencyUniformer*>(s.main->childRecord(CString("modLatencyUniformer"))->process);
        ASSERT_NE(s.uniformer, nullptr);
        s.player.e = e;
        // With the chain switch on, the instance's own switch to that count
        // runs first (its chain is prepared on the worker, which a loaded
        // machine may run late).
        const COversamplingSwitch& oversamplingSwitch = adapter->oversamplingSwitch();
        if (oversamplingSwitch.active()) {
            const int32_t octaves = CModResampler::octavesFor(std::round(4.0 * oversampling), 0.0);
            const auto since = std::chrono::steady_clock::now();
            while ((oversamplingSwitch.switching() || oversamplingSwitch.liveOctaves() != octaves) &&
                   workerMayStillRun(since)) {
                s.player.block();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_EQ(oversamplingSwitch.liveOctaves(), octaves);
        }
        for (int32_t b = 0; b < 48; ++b)
            s.player.block();
        s.settled = s.player.settled();
        s.kernel = adapter->kernel();
        const int32_t blockBytes = int32_t(sizeof(double)) * kFrames * 8;
        ASSERT_TRUE(s.kernel->reserveBuffers(2 * s.kernel->peakBuffersInUse() + 64,
                                             std::max(s.kernel->reservedBytes(), blockBytes)));
    }

    static std::string s_root;
    std::vector<vst::AEffect*> m_effects;
};

std::string CAudioWrapperVSTThreadTest::s_root;

// Program changes from the host's thread about 20 times a second while the
// audio thread plays a sine in 64-frame blocks (every factory program in
// turn, the oversampling switches of "Mastering Compression" among them): the
// instance's kernel context never runs out of buffer descriptors, so no piece
// of a block is silenced for want of a buffer. (The silent stretch around an
// oversampling switch is the switch's fade, PluginProgramChangeAudioTest.)
TEST_F(CAudioWrapperVSTThreadTest, ProgramChangesDuringPlaybackNeverRunTheKernelOutOfBuffers) {
    CAudioWrapperVST* adapter = create();
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    const int32_t programs = e->numPrograms;
    ASSERT_GT(programs, 1);
    Buffers buffers;
    adapter->kernel()->clearErrorFlags();
    std::atomic<int32_t> requested{-1};
    std::atomic<bool> stop{false};
    std::thread host([&] {
        int32_t last = -1;
        while (!stop.load(std::memory_order_acquire)) {
            const int32_t p = requested.load(std::memory_order_acquire);
            if (p != last) {
                e->dispatcher(e, vst::effSetProgram, 0, p, nullptr, 0.0f);
                last = p;
            }
            std::this_thread::yield();
        }
    });
    for (int32_t block = 0; block < 2 * programs * 37; ++block) {
        if (block % 37 == 0)
            requested.store((block / 37) % programs, std::memory_order_release);
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), 64);
    }
    // The last change is in before the host thread stops.
    while (e->dispatcher(e, vst::effGetProgram, 0, 0, nullptr, 0.0f) != requested.load())
        std::this_thread::yield();
    stop.store(true, std::memory_order_release);
    host.join();
    EXPECT_EQ(adapter->kernel()->errorFlags() & CZEPTAContext::kErrorNoFreeDescriptor, 0u);
}

// Program changes and A/B exchanges on another thread hold the instance lock
// for their whole run; setParameter, getParameter and the process call on
// this thread (the host's audio thread) must never wait for it.
TEST_F(CAudioWrapperVSTThreadTest, RealTimeCallsNeverWaitForProgramChangesOrABExchanges) {
    CAudioWrapperVST* adapter = create();
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    const int32_t programs = e->numPrograms;
    const int32_t params = e->numParams;
    ASSERT_GT(programs, 1);
    Buffers buffers;
    e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);

    constexpr int32_t kOperations = 1000;
    std::atomic<int32_t> done{0};
    std::thread editor([&] {
        for (int32_t i = 0; i < kOperations; ++i) {
            if (i % 2 == 0)
                e->dispatcher(e, vst::effSetProgram, 0, (i / 2) % programs, nullptr, 0.0f);
            else
                adapter->paramRegistry()->exchangeShadowPreset();
            done.fetch_add(1, std::memory_order_release);
        }
    });

    unsigned long waited = 0;
    int32_t calls = 0;
    int32_t queued = 0;
    while (done.load(std::memory_order_acquire) < kOperations) {
        const unsigned long before = platform::CriticalSection::contendedEnters();
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t index = (k * 5 + 3) % params;
            e->setParameter(e, index, float((calls + k) % 50) / 49.0f);
            (void)e->getParameter(e, index);
        }
        queued += adapter->hostValueQueue().isEmpty() ? 0 : 1;
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), 64);
        waited += platform::CriticalSection::contendedEnters() - before;
        ++calls;
    }
    editor.join();
    EXPECT_EQ(waited, 0u) << "the real-time calls waited for a lock " << waited << " time(s) in " << calls
                          << " rounds (" << queued << " with values queued)";

    // Everything sent has arrived once the instance is free, and a value
    // sent now reads back at once. An oversampling chain the programs asked
    // for is prepared on the worker under the instance lock too: the
    // instance is free once the switch has ended.
    const COversamplingSwitch& oversampling = adapter->oversamplingSwitch();
    const auto since = std::chrono::steady_clock::now();
    while ((oversampling.switching() || oversampling.preparing()) && workerMayStillRun(since)) {
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), 64);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), 64);
    EXPECT_TRUE(adapter->hostValueQueue().isEmpty());
    e->setParameter(e, kOutGainParam, 0.25f);
    EXPECT_EQ(e->getParameter(e, kOutGainParam), 0.25f);
    EXPECT_TRUE(adapter->hostValueQueue().isEmpty());
}

// While another thread holds the instance (an editor or preset operation in
// progress), host values queue; they reach the parameter all and in order
// at the next hand-over, getParameter answers what the host sent meanwhile,
// and the sound is that of the last value.
TEST_F(CAudioWrapperVSTThreadTest, HostValuesSentWhileTheInstanceIsBusyArriveInOrder) {
    CAudioWrapperVST* busy = create();
    CAudioWrapperVST* direct = create();
    CAudioWrapperVST* first = create();
    ASSERT_TRUE(busy && direct && first);
    CAudioExtParam* entry = busy->extParamList()->entry(kOutGainParam);
    ValueRecorder recorder(busy->paramCollector(), entry);

    const std::vector<float> sent = {0.1f, 0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 0.95f};
    InstanceHolder holder(busy->paramCollector()->instanceLock());
    vst::AEffect* e = busy->getAeffect();
    Buffers buffers;
    for (float v : sent) {
        e->setParameter(e, kOutGainParam, v);
        EXPECT_EQ(e->getParameter(e, kOutGainParam), v) << "getParameter answers the value the host sent";
        // A block while the instance is held applies nothing and waits for
        // nothing.
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
    }
    EXPECT_FALSE(busy->hostValueQueue().isEmpty());
    EXPECT_TRUE(recorder.values.empty()) << "nothing reached the parameter while the instance was held";
    holder.release();

    // The reference instances, with the same blocks behind them: one given
    // the last value at once, one the first.
    Buffers directBuffers, firstBuffers;
    for (size_t block = 0; block < sent.size(); ++block) {
        vst::AEffect* d = direct->getAeffect();
        d->processReplacing(d, directBuffers.inputs.data(), directBuffers.outputs.data(), kFrames);
        vst::AEffect* f = first->getAeffect();
        f->processReplacing(f, firstBuffers.inputs.data(), firstBuffers.outputs.data(), kFrames);
    }
    direct->getAeffect()->setParameter(direct->getAeffect(), kOutGainParam, sent.back());
    first->getAeffect()->setParameter(first->getAeffect(), kOutGainParam, sent.front());
    for (int32_t block = 0; block < 24; ++block) {
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
        vst::AEffect* d = direct->getAeffect();
        d->processReplacing(d, directBuffers.inputs.data(), directBuffers.outputs.data(), kFrames);
        vst::AEffect* f = first->getAeffect();
        f->processReplacing(f, firstBuffers.inputs.data(), firstBuffers.outputs.data(), kFrames);
    }
    EXPECT_TRUE(busy->hostValueQueue().isEmpty());
    ASSERT_EQ(recorder.values.size(), sent.size()) << "every value arrived";
    for (size_t i = 1; i < recorder.values.size(); ++i)
        EXPECT_LT(recorder.values[i - 1], recorder.values[i]) << "in the order sent (the gain rises with the value)";

    EXPECT_EQ(e->getParameter(e, kOutGainParam), sent.back());

    double differsFromDirect = 0.0;
    double differsFromFirst = 0.0;
    for (size_t c = 0; c < buffers.out.size(); ++c)
        for (int32_t i = 0; i < kFrames; ++i) {
            differsFromDirect = std::max(
                differsFromDirect, double(std::fabs(buffers.out[c][size_t(i)] - directBuffers.out[c][size_t(i)])));
            differsFromFirst = std::max(differsFromFirst,
                                        double(std::fabs(buffers.out[c][size_t(i)] - firstBuffers.out[c][size_t(i)])));
        }
    EXPECT_LT(differsFromDirect, 1e-6) << "the output is that of the last value";
    EXPECT_GT(differsFromFirst, 1e-3) << "and the gain is heard";
}

// A discrete parameter holds whole steps: getParameter answers the step a
// value chose whether the value still waits for a busy instance or has been
// applied, the same as an instance given the value at once.
TEST_F(CAudioWrapperVSTThreadTest, ADiscreteValueReadsAsItsStepWhileItWaitsAndOnceApplied) {
    CAudioWrapperVST* busy = create();
    CAudioWrapperVST* direct = create();
    ASSERT_TRUE(busy && direct);
    int32_t rms = -1, oversampling = -1;
    for (int32_t i = 0; i < busy->extParamList()->count(); ++i) {
        if (busy->extParamList()->entry(i)->extName() == CString("1RMS"))
            rms = i;
        if (busy->extParamList()->entry(i)->extName() == CString("Oversmp"))
            oversampling = i;
    }
    ASSERT_GE(rms, 0);
    ASSERT_GE(oversampling, 0);
    struct Case {
        int32_t index;
        float sent;
    };
    // "1RMS" has the steps Off and On; "Oversmp" four steps.
    const Case cases[] = {{rms, 0.3855f}, {rms, 0.62f}, {oversampling, 0.3f}, {oversampling, 0.9f}};

    InstanceHolder holder(busy->paramCollector()->instanceLock());
    vst::AEffect* e = busy->getAeffect();
    vst::AEffect* d = direct->getAeffect();
    std::vector<float> expected;
    for (const Case& c : cases) {
        d->setParameter(d, c.index, c.sent);
        expected.push_back(d->getParameter(d, c.index));
        EXPECT_NE(expected.back(), c.sent) << c.index << " " << c.sent << ": the direct instance answers the step";
        e->setParameter(e, c.index, c.sent);
        EXPECT_EQ(e->getParameter(e, c.index), expected.back()) << c.index << " " << c.sent << " while it waits";
    }
    EXPECT_FALSE(busy->hostValueQueue().isEmpty());
    holder.release();
    Buffers buffers;
    e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
    EXPECT_TRUE(busy->hostValueQueue().isEmpty());
    EXPECT_EQ(e->getParameter(e, rms), d->getParameter(d, rms)) << "once applied";
    EXPECT_EQ(e->getParameter(e, oversampling), d->getParameter(d, oversampling)) << "once applied";
}

// Program chunks, the same chunk again and program changes, each made on a
// host thread between two blocks: the blocks that carry them to the
// processes take nothing from the C heap and give nothing back to it (what
// they need was reserved before processing ran: kernel descriptors with
// small blocks released after the reservation do not come before the
// reserved ones, and the pool blocks a program that changes the graph takes
// there were stocked by the host's calls).
TEST_F(CAudioWrapperVSTThreadTest, ChunkLoadsAndProgramChangesCostTheAudioThreadNoHeapCall) {
    CAudioWrapperVST* adapter = create();
    ASSERT_TRUE(adapter);
    vst::AEffect* e = adapter->getAeffect();
    Buffers buffers;
    auto block = [&] { e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames); };
    auto chunk = [&] {
        void* data = nullptr;
        const intptr_t size = e->dispatcher(e, vst::effGetChunk, 1, 0, &data, 0.0f);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + (size > 0 ? size : 0));
    };
    block();
    const std::vector<uint8_t> first = chunk();
    for (int32_t index : {2, 3, 4, 7, 9})
        e->setParameter(e, index, 0.8f);
    block();
    const std::vector<uint8_t> second = chunk();
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);
    const int32_t programs = e->numPrograms;

    // Round r: a host thread loads a chunk or changes the program, then this
    // thread (the audio thread) runs two blocks.
    auto onHostThread = [&](int32_t r) {
        std::thread host([&] {
            switch (r % 4) {
            case 0:
                e->dispatcher(e, vst::effSetChunk, 1, intptr_t(first.size()), const_cast<uint8_t*>(first.data()), 0.0f);
                break;
            case 1:
                e->dispatcher(e, vst::effSetChunk, 1, intptr_t(second.size()), const_cast<uint8_t*>(second.data()),
                              0.0f);
                break;
            case 2: // the same chunk again
                e->dispatcher(e, vst::effSetChunk, 1, intptr_t(second.size()), const_cast<uint8_t*>(second.data()),
                              0.0f);
                break;
            default:
                e->dispatcher(e, vst::effSetProgram, 0, (r / 4) % (programs > 0 ? programs : 1), nullptr, 0.0f);
                break;
            }
        });
        host.join();
    };
    for (int32_t r = 0; r < 16; ++r) {
        onHostThread(r);
        block();
        block();
    }
    size_t allocations = 0, releases = 0;
    for (int32_t r = 0; r < 160; ++r) {
        onHostThread(r);
        for (int32_t b = 0; b < 2; ++b) {
            // A failing count also prints where its first blocks came from.
            test::AllocCounter::traceNext(allocations + releases < 4 ? 2 : 0);
            const size_t madeBefore = test::threadAllocations(), freedBefore = test::threadReleases();
            block();
            allocations += test::threadAllocations() - madeBefore;
            releases += test::threadReleases() - freedBefore;
            test::AllocCounter::traceNext(0);
        }
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(releases, 0u);
}

CAudioProcessMB* bandSplitIn(CAudioProcessBase* process);

// A band-count change a host thread makes while the instance plays in real
// time (a program, a chunk) has its bands built there, on the host's
// thread: the audio thread adopts them and instantiates no band or filter
// of its own, at 64 frames as at 512. Each change still lands: the count
// changes within 12 ms of the host's call, or by the third block (the block
// that takes the bands only joins their listeners; from the next one they
// are wired ahead, silent, 8 in a 64-frame block, and the switch follows),
// and the split settles at it within 40 ms more (the crossfade's 15 ms and
// the silent old bands' 15 ms). Two programs set with no block between
// end at the second's count, its bands built off the audio thread too (the
// first's, overtaken, are never used). Changes come 0.42 s apart: closer
// ones (a burst) leave their bands to the audio thread, as before.
// Programs 0, 5, 3 and 4 run 32, 4, 8 and 3 bands.
TEST_F(CAudioWrapperVSTThreadTest, BandCountChangesFromAHostThreadBuildNoBandOnTheAudioThread) {
    CAudioWrapperVST* adapter = create();
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    auto* main = dynamic_cast<CAudioProcess*>(adapter->mainProcess());
    ASSERT_NE(main, nullptr);
    Buffers buffers;
    auto chunkOf = [&](int32_t program) {
        e->dispatcher(e, vst::effSetProgram, 0, program, nullptr, 0.0f);
        void* data = nullptr;
        const intptr_t size = e->dispatcher(e, vst::effGetChunk, 1, 0, &data, 0.0f);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + (size > 0 ? size : 0));
    };
    const std::vector<uint8_t> chunk8 = chunkOf(3);
    ASSERT_FALSE(chunk8.empty());
    e->dispatcher(e, vst::effSetProgram, 0, 0, nullptr, 0.0f);
    for (int32_t b = 0; b < 8; ++b)
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
    auto split = [&] { return bandSplitIn(main->childRecord(CString("modMorvelance"))->process); };
    ASSERT_NE(split(), nullptr);
    ASSERT_EQ(split()->bands.count(), 32);

    // A program chunk loads into the current program: programs 4 and then
    // 5 take program 3's 8 bands, and neither is chosen again after.
    // `before`: a program set just before, with no block between (its bands,
    // built too, are overtaken and never used).
    struct Change {
        int32_t program; // -1: the chunk of program 3
        int32_t bands;
        int32_t frames;
        int32_t before = -1;
    };
    const Change changes[] = {{5, 4, 64},    {0, 32, 64},  {4, 3, 64},  {-1, 8, 64},
                              {5, 4, 64, 0}, {0, 32, 512}, {5, 4, 512}, {-1, 8, 512}};
    // Changes closer than 0.4 s on the host's clock (a burst) leave their
    // bands to the audio thread: each change here comes later than that.
    const auto apart = std::chrono::milliseconds(420);
    for (const Change& c : changes) {
        std::this_thread::sleep_for(apart);
        std::thread host([&] {
            if (c.before >= 0) {
                e->dispatcher(e, vst::effSetProgram, 0, c.before, nullptr, 0.0f);
                std::this_thread::sleep_for(apart);
            }
            if (c.program >= 0)
                e->dispatcher(e, vst::effSetProgram, 0, c.program, nullptr, 0.0f);
            else
                e->dispatcher(e, vst::effSetChunk, 1, intptr_t(chunk8.size()), const_cast<uint8_t*>(chunk8.data()),
                              0.0f);
        });
        host.join();
        const int64_t before = CAudioProcessMB::realtimeBuilds();
        // The switch within 12 ms or three blocks, then 40 ms of blocks: the
        // crossfade and the old bands' drop.
        const int32_t switchBlocks = std::max(3, 576 / c.frames);
        const int32_t blocks = switchBlocks + 1 + int32_t(0.04 * 48000.0) / c.frames;
        int32_t landed = -1;
        for (int32_t b = 0; b < blocks; ++b) {
            e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), c.frames);
            if (landed < 0 && split()->bands.count() == c.bands)
                landed = b;
        }
        EXPECT_EQ(CAudioProcessMB::realtimeBuilds() - before, 0)
            << "processes the audio thread built for program " << c.program << " at " << c.frames << " frames";
        EXPECT_TRUE(landed >= 0 && landed < switchBlocks)
            << "block " << landed << " in which program " << c.program << " took its " << c.bands << " bands";
        EXPECT_TRUE(split()->settled()) << "program " << c.program << " at " << c.frames << " frames";
    }
    EXPECT_EQ(adapter->kernel()->errorFlags(), 0u);
}

// A chunk or program that holds what the instance holds changes nothing on
// the audio thread: after a load has been played, loading it again leaves
// no batch for the next block (the audio thread's hand-over does not run).
// A chunk that differs in a few values hands over only the parameters whose
// values differ (the others would reach every process that hears them and
// rebuild what they drive), and the state read back is the chunk loaded.
TEST_F(CAudioWrapperVSTThreadTest, ReloadsOfTheStateHeldChangeNothingAndChangesCarryOnlyWhatDiffers) {
    CAudioWrapperVST* adapter = create();
    ASSERT_TRUE(adapter);
    vst::AEffect* e = adapter->getAeffect();
    CAudioParamCollector* collector = adapter->paramCollector();
    Buffers buffers;
    auto block = [&] { e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), 64); };
    auto settle = [&] {
        for (int32_t i = 0; i < 200; ++i)
            block();
        ASSERT_FALSE(collector->hasPendingBatch());
    };
    auto chunk = [&](bool program) {
        void* data = nullptr;
        const intptr_t size = e->dispatcher(e, vst::effGetChunk, program ? 0 : 1, 0, &data, 0.0f);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + (size > 0 ? size : 0));
    };
    auto load = [&](const std::vector<uint8_t>& bytes, bool program) {
        e->dispatcher(e, vst::effSetChunk, program ? 0 : 1, intptr_t(bytes.size()), const_cast<uint8_t*>(bytes.data()),
                      0.0f);
    };
    ASSERT_GT(e->numPrograms, 5);
    settle();
    e->dispatcher(e, vst::effSetProgram, 0, 5, nullptr, 0.0f);
    settle();
    const std::vector<uint8_t> fifth = chunk(true);
    e->dispatcher(e, vst::effSetProgram, 0, 0, nullptr, 0.0f);
    settle();
    const std::vector<uint8_t> first = chunk(true), bank = chunk(false);
    for (int32_t index : {2, 3, 4, 7, 9})
        e->setParameter(e, index, 0.8f);
    settle();
    const std::vector<uint8_t> edited = chunk(true);
    ASSERT_NE(first, edited);

    struct Case {
        const char* what;
        std::function<void()> before, again;
    };
    // `fifth` is read and loaded with index 0, a bank chunk, which brings
    // program 5 back as the current one; `bank` (index 1, a program chunk of
    // program 0) writes into the program it finds current, so it comes after
    // the cases that reload `fifth`.
    const Case cases[] = {
        {"program chunk", [&] { load(fifth, true); }, [&] { load(fifth, true); }},
        {"program chunk after a program",
         [&] {
             e->dispatcher(e, vst::effSetProgram, 0, 2, nullptr, 0.0f);
             e->dispatcher(e, vst::effSetProgram, 0, 5, nullptr, 0.0f);
         },
         [&] { load(fifth, true); }},
        {"program", [&] { e->dispatcher(e, vst::effSetProgram, 0, 3, nullptr, 0.0f); },
         [&] { e->dispatcher(e, vst::effSetProgram, 0, 3, nullptr, 0.0f); }},
        {"bank chunk", [&] { load(bank, false); }, [&] { load(bank, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        settle();
        const uint32_t generation = collector->batchGeneration();
        c.again();
        EXPECT_FALSE(collector->hasPendingBatch());
        block();
        EXPECT_EQ(collector->batchGeneration(), generation) << "the reload reached the audio thread";
    }

    // Five host values apart: a handful of parameters, not the program's
    // hundreds.
    load(first, true);
    settle();
    const uint32_t generation = collector->batchGeneration();
    load(edited, true);
    block();
    ASSERT_EQ(collector->batchGeneration(), generation + 1);
    EXPECT_LE(collector->touchedCount(), 10);
    EXPECT_EQ(chunk(true), edited);
}

// The live stacks of the oversampled section keep their layouts for a copy
// made next (the switch does so on the audio thread when it asks for one):
// a copy's stacks build ahead from them, never from the live stacks.
void keepChainLayouts(CAudioProcess* main) {
    main->snapshotLayouts(main->childRecord(CString("modUpsampler")), main->childRecord(CString("modMSDecoder")));
}

// Values sent back to back from another thread while this one suspends and
// resumes: each resume (its warm-up, and the host values the dispatcher
// call applies after it) takes what waited when it looked and ends, however
// fast the other thread keeps sending. The sender keeps sending until the
// resumes have ended, or for 20 s at most; three resumes must end well
// within that, however slow or loaded the machine (they took seconds each
// while the resume's warm-up walked a batch the sender kept filling).
// What is wrong with a copy of the oversampled section: children not copied
// under their live names, no link out to the latency uniformer's input 0.
std::vector<std::string> sectionProblems(CAudioProcess* main, CAudioSection* section) {
    if (!section)
        return {"no section"};
    std::vector<std::string> problems;
    for (const char* child : {"modUpsampler", "modMorvelance", "modBypass", "modDownsampler", "modMSDecoder"}) {
        CAudioProcessChild* copy = section->record(CString(child));
        CAudioProcessChild* live = main->childRecord(CString(child));
        if (!copy || !copy->process || !live || copy->process == live->process || !(copy->name == live->name))
            problems.push_back(std::string(child) + " is not copied under its live name");
    }
    bool reaches = false;
    for (const CAudioSectionBorder& border : section->borderOutputs)
        reaches = reaches || (border.live == main->childRecord(CString("modLatencyUniformer")) &&
                              border.destPort == 0 && border.copy == section->record(CString("modMSDecoder")));
    if (!reaches)
        problems.push_back("no link out to the latency uniformer");
    return problems;
}

// From block `settled` on, the played instance's buffers in use and output
// are those of the reference: the first instance of a process starts with a
// few more buffers held, and two instances' outputs differ by a few float
// steps (under 4e-9 here) even when nothing else runs; a copy that disturbed
// the playing one shows far above that.
void expectUndisturbed(const PlayedAt8x& played, const PlayedAt8x& reference, int32_t settled) {
    EXPECT_EQ(std::vector<int32_t>(played.inUse.begin() + settled, played.inUse.end()),
              std::vector<int32_t>(reference.inUse.begin() + settled, reference.inUse.end()));
    ASSERT_EQ(played.out.size(), reference.out.size());
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = size_t(settled) * kFrames; i < played.out.size(); ++i) {
        if (std::fabs(played.out[i] - reference.out[i]) > 1e-7f && differing++ == 0)
            first = i;
    }
    EXPECT_EQ(differing, 0u) << "from block " << first / kFrames << ", frame " << first % kFrames << ": "
                             << played.out[first] << " against " << reference.out[first];
}

// Copies of the oversampled section (the up-sampler through the M/S decoder,
// at 8x) made and deleted between the blocks of a playing instance: the
// copies take their own remaps and bindings but write no parameter and touch
// no kernel buffer of the instance, so the output is that of an instance
// that plays alone (same denormal seed, offline) and the kernel context's
// buffers in use are the same after every block. The copies carry the live
// names, and the section's link out reaches the latency uniformer's input 0.
TEST_F(CAudioWrapperVSTThreadTest, CopiesOfTheOversampledSectionLeaveAPlayingInstanceAlone) {
    const int32_t blocks = 120;
    std::vector<std::string> problems;
    int32_t made = 0;
    PlayedAt8x reference;
    CAudioWrapperVST* adapter = nullptr;
    CAudioProcess* main = secondOfTwoAt8x(blocks, reference, adapter);
    ASSERT_NE(main, nullptr);
    const PlayedAt8x played = playAt8x(adapter, blocks, [&](int32_t b) {
        if (b % 8 != 3)
            return;
        keepChainLayouts(main);
        CAudioSection* section = main->makeSection(CString("modUpsampler"), CString("modMSDecoder"));
        if (made++ == 0 || !section) {
            const std::vector<std::string> found = sectionProblems(main, section);
            problems.insert(problems.end(), found.begin(), found.end());
        }
        delete section;
    });
    EXPECT_EQ(made, blocks / 8);
    EXPECT_EQ(problems, std::vector<std::string>{});
    expectUndisturbed(played, reference, 16);
}

// A second copy of the oversampled section made and deleted on another
// thread, over and over, while the audio thread plays: making and binding
// the copies touches nothing the audio thread uses (the copies' listeners
// join and leave through the audio thread's hand-over; ThreadSanitizer
// checks it), so the output and the buffers in use are those of an instance
// that plays alone, as above.
TEST_F(CAudioWrapperVSTThreadTest, TheOversampledSectionIsCopiedBesideAPlayingInstanceWithoutTouchingIt) {
    const int32_t blocks = 120;
    PlayedAt8x reference;
    CAudioWrapperVST* adapter = nullptr;
    CAudioProcess* main = secondOfTwoAt8x(blocks, reference, adapter);
    ASSERT_NE(main, nullptr);
    std::atomic<int32_t> made{0};
    std::atomic<int32_t> playedBlocks{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> asked{false};
    double askedAt = 0.0;
    std::vector<std::string> problems;
    // The copies start once the instance has switched to 8x and settled: a
    // host value (and a rebuild) applied in a block only tries the
    // collector's locks, which makeSection holds, so the switch would come
    // a few blocks later than in the instance that plays alone, however the
    // copies bind.
    const int32_t settled = 16;
    std::thread preparer([&] {
        while (playedBlocks.load(std::memory_order_acquire) < settled && !stop.load(std::memory_order_acquire))
            std::this_thread::yield();
        while (!stop.load(std::memory_order_acquire)) {
            if (!asked.load(std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            CAudioSection* section = nullptr;
            {
                // As the switch's preparation makes them: the copies'
                // listeners join once the build ahead, which reads their
                // event lists, has ended.
                CAudioParamCollector::ValuesAheadScope valuesAhead;
                section = main->makeSectionAt(CString("modUpsampler"), CString("modMSDecoder"), askedAt);
            }
            asked.store(false, std::memory_order_release);
            if (made.load() == 0 || !section)
                problems = sectionProblems(main, section); // read once the thread has ended
            delete section;
            if (!section)
                return;
            made.fetch_add(1);
        }
    });
    const PlayedAt8x played = playAt8x(adapter, blocks, [&](int32_t b) {
        // Between blocks, as the switch asks for a copy: the layouts and the
        // time the next copy starts from are kept once the last one is made.
        if (b + 1 >= settled && !asked.load(std::memory_order_acquire)) {
            keepChainLayouts(main);
            askedAt = main->time();
            asked.store(true, std::memory_order_release);
        }
        playedBlocks.store(b + 1, std::memory_order_release);
        // Halfway, wait until the other thread has made a few (a loaded
        // machine may not have run it yet).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (b == blocks / 2 && made.load() < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    });
    stop.store(true, std::memory_order_release);
    preparer.join();
    EXPECT_GT(made.load(), 0);
    EXPECT_EQ(problems, std::vector<std::string>{});
    expectUndisturbed(played, reference, settled);
}

// The copy of the oversampled section, run beside the live one into the
// latency uniformer's input 2 (offline, where the copy's band stage may
// build in the block), is crossfaded in and takes the live section's place:
// with "1OGain" at +12 dB every block stays at the processed level (no dry
// or silent passage), the live records hold the copies, and the band stage's
// parameter filters moved to its copy with it.
TEST_F(CAudioWrapperVSTThreadTest, ASectionCopyRunsBesideTheLiveOneAndTakesOverThroughTheUniformer) {
    CAudioWrapperVST* adapter = create(&offlineHost);
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    e->setParameter(e, kOutGainParam, 1.0f);
    auto* main = dynamic_cast<CAudioProcess*>(adapter->mainProcess());
    ASSERT_NE(main, nullptr);
    auto* uniformer = dynamic_cast<CModLatencyUniformer*>(main->childRecord(CString("modLatencyUniformer"))->process);
    ASSERT_NE(uniformer, nullptr);
    LevelPlayer player{e};
    const std::vector<double>& rms = player.rms;
    const Buffers& buffers = player.buffers;
    auto block = [&] { player.block(); };
    for (int32_t b = 0; b < 48; ++b)
        block();
    const double settled = player.settled();
    double input = 0.0;
    for (float v : buffers.in[0])
        input += double(v) * double(v) / kFrames;
    ASSERT_GT(settled, 3.0 * std::sqrt(input)) << "the gain is heard";

    keepChainLayouts(main);
    CAudioSection* section = main->makeSection(CString("modUpsampler"), CString("modMSDecoder"));
    ASSERT_NE(section, nullptr);
    CAudioProcessBase* liveStage = main->childRecord(CString("modMorvelance"))->process;
    CAudioProcessBase* copyStage = section->record(CString("modMorvelance"))->process;
    const int32_t filters = liveStage->paramFilters().count();
    EXPECT_GT(filters, 0);
    EXPECT_EQ(copyStage->paramFilters().count(), 0) << "the copy's filters would compute beside the live ones";
    const size_t from = rms.size();
    ASSERT_TRUE(main->runSectionBeside(section, CString("modLatencyUniformer"), 0, 2));
    int32_t blocks = 0;
    for (; blocks < 100 && !handedOver(uniformer); ++blocks)
        block();
    ASSERT_TRUE(handedOver(uniformer)) << "after " << blocks << " blocks";
    EXPECT_EQ(main->takeSection(), section);
    EXPECT_EQ(main->childRecord(CString("modMorvelance"))->process, copyStage);
    EXPECT_EQ(copyStage->paramFilters().count(), filters);
    EXPECT_EQ(section->record(CString("modMorvelance"))->process, liveStage);
    delete section;
    for (int32_t b = 0; b < 24; ++b)
        block();
    EXPECT_EQ(player.offLevel(from, settled), "") << "blocks off the processed level of " << settled;
}

// A copy of the oversampled section made between the blocks of an instance
// playing in real time (at 1x and 8x) arrives built: its band stage for the
// live stage's channel groups down to the bands, its resamplers' stages. From
// the block that wires it beside the live section until the uniformer has
// handed over, the audio thread makes no process and takes nothing from the
// heap, and with "1OGain" at +12 dB every block stays at the processed level
// (a copy that joined at the wrong time or rate would not). The kernel
// buffers of the second section are reserved ahead, as a resume reserves
// those of the first. After the take-over the copies' names are the live
// records' (the section's records are gone).
TEST_F(CAudioWrapperVSTThreadTest, ASectionCopyArrivesWithItsBandStageBuilt) {
    for (const float oversampling : {0.0f, 1.0f}) {
        SCOPED_TRACE(oversampling);
        Sections rig;
        ASSERT_NO_FATAL_FAILURE(playForSections(oversampling, rig));
        CAudioProcess* main = rig.main;
        CModLatencyUniformer* uniformer = rig.uniformer;
        LevelPlayer& player = rig.player;
        auto block = [&] { player.block(); };
        const double settled = rig.settled;
        keepChainLayouts(main);
        CAudioSection* section = main->makeSection(CString("modUpsampler"), CString("modMSDecoder"));
        ASSERT_NE(section, nullptr);
        auto* liveStage = dynamic_cast<CAudioProcessStack*>(main->childRecord(CString("modMorvelance"))->process);
        auto* copyStage = dynamic_cast<CAudioProcessStack*>(section->record(CString("modMorvelance"))->process);
        ASSERT_NE(liveStage, nullptr);
        ASSERT_NE(copyStage, nullptr);
        EXPECT_EQ(copyStage->runList.count(), liveStage->runList.count()) << "the stage's copies are not built";
        for (const char* resampler : {"modUpsampler", "modDownsampler"}) {
            auto* live = dynamic_cast<CModProcessSeq*>(main->childRecord(CString(resampler))->process);
            auto* copy = dynamic_cast<CModProcessSeq*>(section->record(CString(resampler))->process);
            ASSERT_TRUE(live && copy) << resampler;
            EXPECT_EQ(copy->children.count(), live->children.count()) << resampler << "'s stages";
        }
        ASSERT_TRUE(main->runSectionBeside(section, CString("modLatencyUniformer"), 0, 2));
        uint64_t made = 0;
        size_t allocations = 0;
        int32_t blocks = 0;
        for (; blocks < 100 && !handedOver(uniformer); ++blocks) {
            test::AllocCounter::traceNext(allocations < 3 ? 2 : 0);
            const uint64_t before = CAudioProcessDefBase::instantiations();
            const size_t heapBefore = test::threadAllocations();
            block();
            allocations += test::threadAllocations() - heapBefore;
            made += CAudioProcessDefBase::instantiations() - before;
            test::AllocCounter::traceNext(0);
        }
        ASSERT_TRUE(handedOver(uniformer)) << "after " << blocks << " blocks";
        EXPECT_EQ(made, 0u) << "processes made on the audio thread";
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(main->takeSection(), section);
        delete section;
        // What the copies make later is named from their own names: those
        // must outlive the section.
        for (const char* child : {"modUpsampler", "modMorvelance", "modDownsampler"}) {
            const CAudioProcessChild* record = main->childRecord(CString(child));
            EXPECT_EQ(record->process->name(), &record->name) << child;
        }
        for (int32_t b = 0; b < 8; ++b)
            block();
        EXPECT_EQ(player.offLevel(48, settled), "")
            << "blocks off the processed level of " << settled << " (handed over after " << blocks << ")";
    }
}

// A copy's stacks build ahead from the layouts the live ones kept when the
// copy was asked for (the preparation reads no live stack: the audio thread
// changes their copies, layers and ports meanwhile, and frees them in a
// routing or grouping change). Kept just before, the copy's band stage has
// the live one's processes; after a structure change of the live stage
// since (which may have deleted the item processes its layout names) it
// borrows nothing and builds at its first step.
TEST_F(CAudioWrapperVSTThreadTest, ACopysStacksBuildFromTheLayoutsTheLiveStacksKept) {
    Sections rig;
    ASSERT_NO_FATAL_FAILURE(playForSections(0.0f, rig));
    auto* liveStage = dynamic_cast<CAudioProcessStack*>(rig.main->childRecord(CString("modMorvelance"))->process);
    ASSERT_NE(liveStage, nullptr);
    ASSERT_GT(liveStage->runList.count(), 1);
    for (const bool changedSince : {false, true}) {
        SCOPED_TRACE(changedSince ? "changed since" : "kept just before");
        keepChainLayouts(rig.main);
        if (changedSince)
            liveStage->applyStructure(); // between blocks, as the audio thread's step would
        std::unique_ptr<CAudioSection> copy(rig.main->makeSection(CString("modUpsampler"), CString("modMSDecoder")));
        ASSERT_NE(copy, nullptr);
        auto* copyStage = dynamic_cast<CAudioProcessStack*>(copy->record(CString("modMorvelance"))->process);
        ASSERT_NE(copyStage, nullptr);
        if (changedSince)
            EXPECT_TRUE(copyStage->copies.isEmpty()) << "built from a layout older than the live stage";
        else
            EXPECT_EQ(copyStage->runList.count(), liveStage->runList.count());
        copy->stopListening();
        copy->releaseKernelState();
        rig.player.block();
    }
}

// A section the take-over handed back (at 1x and 8x, playing in real time)
// gives every kernel buffer it holds back on the audio thread, at the
// boundary after the take-over's block, without a heap call (its IIR stages, compressor states, M/S
// coefficients, the resamplers' convolvers and delay lines among them): the
// kernel context's buffers in use are back to what they were before the
// copy was made. Deleting it then on another thread while the audio thread
// keeps playing touches no kernel state: the buffers in use stay there
// through the deletion and the blocks after it (a destructor that still
// released would change them, from another thread), and every block stays
// at the processed level. The first hand-over of an instance leaves the
// live graph holding a few buffers more than before it, and the next ones
// none: the second one is measured.
TEST_F(CAudioWrapperVSTThreadTest, ARetiredSectionGivesItsKernelBuffersBackOnTheAudioThread) {
    for (const float oversampling : {0.0f, 1.0f}) {
        SCOPED_TRACE(oversampling);
        Sections rig;
        ASSERT_NO_FATAL_FAILURE(playForSections(oversampling, rig));
        for (const bool measured : {false, true}) {
            SCOPED_TRACE(measured ? "second hand-over" : "first hand-over");
            for (int32_t b = 0; b < 16; ++b)
                rig.player.block();
            const int32_t before = rig.kernel->buffersInUse();
            keepChainLayouts(rig.main);
            CAudioSection* section = rig.main->makeSection(CString("modUpsampler"), CString("modMSDecoder"));
            ASSERT_NE(section, nullptr);
            ASSERT_TRUE(rig.main->runSectionBeside(section, CString("modLatencyUniformer"), 0, 2));
            for (int32_t b = 0; b < 100 && !handedOver(rig.uniformer); ++b)
                rig.player.block();
            ASSERT_TRUE(handedOver(rig.uniformer));
            ASSERT_EQ(rig.main->takeSection(), section);
            // The block of the take-over: the uniformer takes the incoming
            // chain's line as its own and gives the old one's buffers back.
            rig.player.block();
            const int32_t held = rig.kernel->buffersInUse();
            const size_t heapBefore = test::threadAllocations();
            section->releaseKernelState();
            EXPECT_EQ(test::threadAllocations() - heapBefore, 0u);
            const int32_t released = rig.kernel->buffersInUse();
            if (measured) {
                EXPECT_EQ(released, before) << "the retired section held " << held - before;
            }
            EXPECT_EQ(rig.kernel->errorFlags(), 0u);

            std::atomic<bool> deleted{false};
            std::thread deleter([&] {
                delete section;
                deleted.store(true);
            });
            const size_t from = rig.player.rms.size();
            std::vector<int32_t> inUse;
            while (!deleted.load()) {
                rig.player.block();
                inUse.push_back(rig.kernel->buffersInUse());
            }
            deleter.join();
            for (int32_t b = 0; b < 8; ++b) {
                rig.player.block();
                inUse.push_back(rig.kernel->buffersInUse());
            }
            EXPECT_EQ(inUse, std::vector<int32_t>(inUse.size(), released));
            EXPECT_EQ(rig.kernel->errorFlags(), 0u);
            EXPECT_EQ(rig.player.offLevel(from, rig.settled), "")
                << "blocks off the processed level of " << rig.settled;
        }
    }
}

// An "Oversmp" change while an instance plays in real time (1x → 8x, then
// back to 1x, "1OGain" at +12 dB): the new chain is made off the audio
// thread (the worker prepares it; the audio thread takes nothing from the
// heap and gives nothing back to it in any block of the switch), adopted at a
// block boundary, run beside the old chain into the uniformer's input 2 and
// moved onto its input 0 once every channel has crossfaded; the old chain
// goes to the worker. Every block stays at the processed level, the live
// resamplers then run the new count, and after a second round trip the
// kernel buffers in use are what the first one left.
TEST_F(CAudioWrapperVSTThreadTest, AnOversamplingSwitchRunsANewChainPreparedOffTheAudioThread) {
    CAudioWrapperVST* adapter = create(&quietHost, true);
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    e->setParameter(e, 1, 0.25f); // "Oversmp": 1x
    e->setParameter(e, kOutGainParam, 1.0f);
    COversamplingSwitch& oversampling = adapter->oversamplingSwitch();
    ASSERT_TRUE(oversampling.active());
    auto* main = dynamic_cast<CAudioProcess*>(adapter->mainProcess());
    ASSERT_NE(main, nullptr);
    LevelPlayer player{e};
    // The player's own record takes no heap inside the counted blocks.
    player.rms.reserve(4096);
    for (int32_t b = 0; b < 48; ++b)
        player.block();
    const double settled = player.settled();
    const size_t from = player.rms.size();
    // The first switches leave the live graph holding a few buffers more
    // than before (as a first take-over does); a second round trip none.
    std::vector<int32_t> buffersAt1x;
    for (const auto& [value, octaves] :
         {std::pair{1.0f, 3}, std::pair{0.25f, 0}, std::pair{1.0f, 3}, std::pair{0.25f, 0}}) {
        SCOPED_TRACE(octaves);
        const uint64_t prepared = oversampling.prepared(), takeOvers = oversampling.takeOvers();
        CAudioProcessBase* oldStage = main->childRecord(CString("modMorvelance"))->process;
        e->setParameter(e, 1, value);
        size_t allocations = 0, releases = 0;
        int32_t blocks = 0, waitedBlocks = 0, besideFrom = -1;
        const auto since = std::chrono::steady_clock::now();
        for (; blocks - waitedBlocks < 200 && workerMayStillRun(since) &&
               (oversampling.switching() || oversampling.takeOvers() == takeOvers);
             ++blocks) {
            test::AllocCounter::traceNext(allocations + releases < 3 ? 2 : 0);
            const size_t heap = test::threadAllocations(), freed = test::threadReleases();
            player.block();
            allocations += test::threadAllocations() - heap;
            releases += test::threadReleases() - freed;
            test::AllocCounter::traceNext(0);
            if (besideFrom < 0 && oversampling.switching()) {
                besideFrom = blocks;
                EXPECT_NE(main->sectionBeside(), nullptr);
            }
            // Until the worker has prepared it, the chain waits (the audio
            // thread may not wait for it): a loaded machine takes longer.
            if (!oversampling.switching() && oversampling.prepared() == prepared) {
                ++waitedBlocks;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        ASSERT_EQ(oversampling.takeOvers(), takeOvers + 1) << "after " << blocks << " blocks";
        EXPECT_GE(besideFrom, 0) << "the new chain never ran beside the old one";
        EXPECT_EQ(oversampling.prepared(), prepared + 1);
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(releases, 0u);
        EXPECT_EQ(oversampling.liveOctaves(), octaves);
        EXPECT_EQ(main->sectionBeside(), nullptr);
        EXPECT_NE(main->childRecord(CString("modMorvelance"))->process, oldStage);
        auto* up = dynamic_cast<CModProcessSeq*>(main->childRecord(CString("modUpsampler"))->process);
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->children.count(), 2 * octaves) << "the live upsampler's stages";
        for (int32_t b = 0; b < 8; ++b)
            player.block();
        if (octaves == 0)
            buffersAt1x.push_back(adapter->kernel()->buffersInUse());
    }
    EXPECT_EQ(player.offLevel(from, settled), "") << "blocks off the processed level of " << settled;
    ASSERT_EQ(buffersAt1x.size(), 2u);
    EXPECT_EQ(buffersAt1x[1], buffersAt1x[0]) << "the retired chains gave their kernel buffers back";
    EXPECT_EQ(adapter->kernel()->errorFlags(), 0u);
}

// Changes faster than a switch takes (2x, 4x, 8x one block apart, in real
// time; then 1x and 'Auto' in one block): the newest count wins. The chain in
// flight finishes or is left unused; the instance ends with the last count
// asked for and no chain beside, every block at the processed level.
TEST_F(CAudioWrapperVSTThreadTest, TheNewestOversamplingCountWinsWhenChangesComeFasterThanASwitch) {
    CAudioWrapperVST* adapter = create(&quietHost, true);
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    e->setParameter(e, 1, 0.25f); // 1x
    e->setParameter(e, kOutGainParam, 1.0f);
    COversamplingSwitch& oversampling = adapter->oversamplingSwitch();
    auto* main = dynamic_cast<CAudioProcess*>(adapter->mainProcess());
    ASSERT_NE(main, nullptr);
    LevelPlayer player{e};
    for (int32_t b = 0; b < 48; ++b)
        player.block();
    const double settled = player.settled();
    const size_t from = player.rms.size();
    struct Burst {
        std::vector<float> values;
        int32_t octaves;
    };
    // 'Auto' in real time means the host mode's count, 1x here.
    for (const Burst& burst : {Burst{{0.5f, 0.75f, 1.0f}, 3}, Burst{{0.25f, 0.0f}, 0}}) {
        SCOPED_TRACE(burst.octaves);
        for (float v : burst.values) {
            e->setParameter(e, 1, v);
            player.block();
        }
        const auto since = std::chrono::steady_clock::now();
        while ((oversampling.switching() || oversampling.liveOctaves() != burst.octaves) && workerMayStillRun(since)) {
            player.block();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        EXPECT_EQ(oversampling.liveOctaves(), burst.octaves);
        EXPECT_FALSE(oversampling.switching());
        auto* up = dynamic_cast<CModProcessSeq*>(main->childRecord(CString("modUpsampler"))->process);
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->children.count(), 2 * burst.octaves);
        for (int32_t b = 0; b < 8; ++b)
            player.block();
    }
    EXPECT_EQ(player.offLevel(from, settled), "") << "blocks off the processed level of " << settled;
}

// Offline the new chain is made in the block that sees the change, so two
// instances given the same calls (and denormal seed) render the same samples
// bit for bit through switches 1x → 8x → 'Auto' → 2x → 1x; each switch ran
// two chains.
TEST_F(CAudioWrapperVSTThreadTest, AnOfflineRenderThroughOversamplingSwitchesRepeatsExactly) {
    auto render = [&](uint64_t& takeOvers) {
        CAudioEnv::setSeedCounter(1);
        CAudioWrapperVST* adapter = create(&offlineHost, true);
        std::vector<float> out;
        if (adapter == nullptr)
            return out;
        vst::AEffect* e = adapter->getAeffect();
        Buffers buffers;
        for (float v : {0.25f, 1.0f, 0.0f, 0.5f, 0.25f}) {
            e->setParameter(e, 1, v);
            for (int32_t b = 0; b < 24; ++b) {
                e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
                out.insert(out.end(), buffers.out[0].begin(), buffers.out[0].end());
            }
        }
        takeOvers = adapter->oversamplingSwitch().takeOvers();
        return out;
    };
    uint64_t first = 0, second = 0;
    const std::vector<float> a = render(first);
    const std::vector<float> b = render(second);
    ASSERT_FALSE(a.empty());
    // 'Auto' offline may mean the count of the setting before it.
    EXPECT_GE(first, 3u);
    EXPECT_EQ(second, first);
    ASSERT_EQ(a.size(), b.size());
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
    EXPECT_EQ(differ, 0u);
}

// "Oversmp" switched 1x → 8x → 1x by the chain switch while a steady
// −6 dBFS 1 kHz sine plays through each factory program, offline (the new
// chain is made in the block that asks for it): the output's RMS over 10 ms
// windows stays within ±1 dB of the steady levels either side of each
// switch, and each setting settles within 0.1 dB by the end of its half
// second. The new chain's compressors start from rest and its filters from
// silence: unless its gain follows the old chain's until the crossfade, a
// program with a slow release fades in off its level for a second.
TEST_F(CAudioWrapperVSTThreadTest, TheChainSwitchKeepsASteadySineAtItsProcessedLevelThroughEveryProgram) {
    constexpr size_t kWindow = 480;
    constexpr int32_t kSettleBlocks = 94; // a second
    constexpr int32_t kHoldBlocks = 47;   // half a second
    CAudioWrapperVST* counted = create(&offlineHost, true);
    ASSERT_NE(counted, nullptr);
    const int32_t programs = counted->getAeffect()->numPrograms;
    ASSERT_GT(programs, 1);
    auto windows = [&](const std::vector<float>& y, size_t from, size_t to) {
        std::vector<double> levels;
        for (size_t w = from; w + kWindow <= to; w += kWindow) {
            double sum = 0.0;
            for (size_t k = w; k < w + kWindow; ++k)
                sum += double(y[k]) * double(y[k]);
            levels.push_back(std::sqrt(sum / double(kWindow)));
        }
        return levels;
    };
    for (int32_t p = 0; p < programs; ++p) {
        SCOPED_TRACE("program " + std::to_string(p));
        CAudioWrapperVST* adapter = create(&offlineHost, true);
        ASSERT_NE(adapter, nullptr);
        vst::AEffect* e = adapter->getAeffect();
        e->dispatcher(e, vst::effSetProgram, 0, p, nullptr, 0.0f);
        e->setParameter(e, 1, 0.25f); // "Oversmp": 1x
        Buffers buffers;
        std::vector<float> y;
        int64_t frame = 0;
        auto play = [&](int32_t blocks) {
            for (int32_t b = 0; b < blocks; ++b) {
                for (int32_t j = 0; j < kFrames; ++j) {
                    const float v = float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(frame + j) / 48000.0));
                    for (auto& channel : buffers.in)
                        channel[size_t(j)] = v;
                }
                frame += kFrames;
                e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
                y.insert(y.end(), buffers.out[0].begin(), buffers.out[0].end());
            }
        };
        // The steady level over the last 0.2 s, every window there within
        // 0.1 dB of it.
        auto steady = [&](const char* what) {
            const std::vector<double> tail = windows(y, y.size() - 20 * kWindow, y.size());
            double mean = 0.0;
            for (double v : tail)
                mean += v / double(tail.size());
            for (double v : tail)
                EXPECT_LT(std::fabs(20.0 * std::log10(v / mean)), 0.1) << what << " is not steady";
            return mean;
        };
        play(kSettleBlocks);
        std::vector<double> levels = {steady("1x")};
        if (levels[0] < 1e-3)
            continue; // a program that passes nothing of the sine
        std::vector<size_t> switches;
        const uint64_t takeOvers = adapter->oversamplingSwitch().takeOvers();
        for (const float value : {1.0f, 0.25f}) {
            e->setParameter(e, 1, value);
            switches.push_back(y.size());
            play(kHoldBlocks);
            levels.push_back(steady(value == 1.0f ? "8x" : "1x again"));
        }
        EXPECT_EQ(adapter->oversamplingSwitch().takeOvers(), takeOvers + 2);
        for (size_t s = 0; s < switches.size(); ++s) {
            const double low = std::min(levels[s], levels[s + 1]) * std::pow(10.0, -1.0 / 20.0);
            const double high = std::max(levels[s], levels[s + 1]) * std::pow(10.0, 1.0 / 20.0);
            std::string off;
            const std::vector<double> during = windows(y, switches[s], switches[s] + size_t(kHoldBlocks * kFrames));
            for (size_t w = 0; w < during.size(); ++w)
                if (during[w] < low || during[w] > high)
                    off += " " + std::to_string(w) + ": " + std::to_string(20.0 * std::log10(during[w] / levels[s])) +
                           " dB";
            EXPECT_EQ(off, "") << "switch " << s << ", windows of 10 ms off the steady levels";
        }
    }
}

// The first band split in or below a process (depth first), or null.
CAudioProcessMB* bandSplitIn(CAudioProcessBase* process) {
    if (process == nullptr)
        return nullptr;
    if (auto* split = dynamic_cast<CAudioProcessMB*>(process))
        return split;
    CAudioProcessMB* found = nullptr;
    process->forEachChild(
        [](void* arg, CAudioProcessBase* child) {
            auto** out = static_cast<CAudioProcessMB**>(arg);
            if (*out == nullptr)
                *out = bandSplitIn(child);
        },
        &found);
    return found;
}

// A program change that changes the band count (program 0's 32 bands to
// program 5's 4, and its 2x) while an 8x copy runs beside the live chain,
// before its crossfade: neither the copy's band split nor the live one
// changes its count on the audio thread (the live chain plays its bands
// until it is replaced), the copy is dropped and a new one made for the
// program's count and factor, which takes over.
TEST_F(CAudioWrapperVSTThreadTest, ABandCountChangeDuringASwitchIsMadeInANewCopyNotInTheRunningOne) {
    CAudioWrapperVST* adapter = create(&offlineHost, true);
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    e->dispatcher(e, vst::effSetProgram, 0, 0, nullptr, 0.0f);
    e->setParameter(e, 1, 0.25f); // "Oversmp": 1x
    COversamplingSwitch& oversampling = adapter->oversamplingSwitch();
    ASSERT_TRUE(oversampling.active());
    auto* main = dynamic_cast<CAudioProcess*>(adapter->mainProcess());
    ASSERT_NE(main, nullptr);
    LevelPlayer player{e};
    for (int32_t b = 0; b < 48; ++b)
        player.block();
    ASSERT_EQ(oversampling.liveOctaves(), 0);
    CAudioProcessMB* live = bandSplitIn(main->childRecord(CString("modMorvelance"))->process);
    ASSERT_NE(live, nullptr);
    const int32_t before = live->bands.count();

    e->setParameter(e, 1, 1.0f); // 8x
    for (int32_t b = 0; b < 8 && !oversampling.switching(); ++b)
        player.block();
    ASSERT_TRUE(oversampling.switching());
    CAudioSection* first = main->sectionBeside();
    ASSERT_NE(first, nullptr);
    CAudioProcessMB* copied = nullptr;
    for (CAudioProcessChild* record : first->children)
        if (copied == nullptr)
            copied = bandSplitIn(record->process);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->bands.count(), before);
    player.block();
    ASSERT_EQ(main->sectionBeside(), first) << "the copy took over before the change";

    const uint64_t discarded = oversampling.discarded(), prepared = oversampling.prepared();
    const uint64_t takeOvers = oversampling.takeOvers();
    e->dispatcher(e, vst::effSetProgram, 0, 5, nullptr, 0.0f);
    int32_t blocks = 0;
    for (; blocks < 400 && oversampling.takeOvers() == takeOvers; ++blocks) {
        // The live chain keeps the bands it plays until the new one has
        // taken over.
        EXPECT_EQ(live->bands.count(), before) << "the live chain's bands changed, block " << blocks;
        player.block();
        if (main->sectionBeside() == first) {
            EXPECT_EQ(copied->bands.count(), before) << "the running copy's bands changed, block " << blocks;
        }
    }
    EXPECT_NE(main->sectionBeside(), first);
    EXPECT_GE(oversampling.discarded(), discarded + 1) << "the copy that held the change was dropped";
    EXPECT_GE(oversampling.prepared(), prepared + 1) << "a new copy was made for the program";
    ASSERT_EQ(oversampling.takeOvers(), takeOvers + 1) << "after " << blocks << " blocks";
    EXPECT_EQ(oversampling.liveOctaves(), 1);
    for (int32_t b = 0; b < 8; ++b)
        player.block();
    CAudioProcessMB* after = bandSplitIn(main->childRecord(CString("modMorvelance"))->process);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after->bands.count(), before);
    EXPECT_TRUE(after->settled()) << after->bands.count() << " bands";
    EXPECT_FALSE(after->structureHeld) << "the live chain's split holds no change once the switch is over";
    EXPECT_EQ(adapter->kernel()->errorFlags(), 0u);
}

// With the chain switch on, a program change that keeps the oversampling
// (program 3's 8 bands to program 4's 3) runs no switch and plays what an
// instance with the switch off plays, rounding apart: the band split makes
// the count change in the block that brings it. Held over to the next block,
// the old bands played that block with the new program's values, and the
// output stepped at the change.
TEST_F(CAudioWrapperVSTThreadTest, AProgramChangeThatKeepsTheOversamplingPlaysAsWithTheChainSwitchOff) {
    std::vector<float> played[2];
    for (const bool chainSwitch : {false, true}) {
        SCOPED_TRACE(chainSwitch ? "switch on" : "switch off");
        CAudioEnv::setSeedCounter(1);
        CAudioWrapperVST* adapter = create(&offlineHost, chainSwitch);
        ASSERT_NE(adapter, nullptr);
        ASSERT_EQ(adapter->oversamplingSwitch().active(), chainSwitch);
        vst::AEffect* e = adapter->getAeffect();
        e->dispatcher(e, vst::effSetProgram, 0, 3, nullptr, 0.0f);
        LevelPlayer player{e};
        for (int32_t b = 0; b < 48; ++b)
            player.block();
        const CAudioProcessMB* split = bandSplitIn(
            dynamic_cast<CAudioProcess*>(adapter->mainProcess())->childRecord(CString("modMorvelance"))->process);
        ASSERT_NE(split, nullptr);
        const int32_t before = split->bands.count();
        e->dispatcher(e, vst::effSetProgram, 0, 4, nullptr, 0.0f);
        for (int32_t b = 0; b < 24; ++b) {
            player.block();
            played[chainSwitch].insert(played[chainSwitch].end(), player.buffers.out[0].begin(),
                                       player.buffers.out[0].end());
        }
        EXPECT_NE(split->bands.count(), before);
        EXPECT_EQ(adapter->oversamplingSwitch().prepared(), 0u);
    }
    ASSERT_EQ(played[0].size(), played[1].size());
    // Rounding apart (the denormal guard's noise lies far below).
    double worst = 0.0;
    size_t at = 0;
    for (size_t i = 0; i < played[0].size(); ++i) {
        const double d = std::fabs(double(played[0][i]) - double(played[1][i]));
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    EXPECT_LT(worst, 1e-6) << "at frame " << at << " of the change";
}

// A copy that crossfades in while another count is asked holds back what
// comes from then on; asked its own count again before it takes over, it
// takes over still holding those values back, and the switch then asks for a
// new copy made for them (of the same count) rather than wait for one it
// asked before: that copy takes over too and the live chain holds nothing
// back once the switch is over (held back for good, its event lists would
// grow with every value the host sends).
TEST_F(CAudioWrapperVSTThreadTest, ACopyThatTakesOverHoldingValuesBackIsReplacedByOneMadeForThem) {
    CAudioWrapperVST* adapter = create(&offlineHost, true);
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    e->setParameter(e, 1, 0.25f); // "Oversmp": 1x
    COversamplingSwitch& oversampling = adapter->oversamplingSwitch();
    ASSERT_TRUE(oversampling.active());
    auto* main = dynamic_cast<CAudioProcess*>(adapter->mainProcess());
    ASSERT_NE(main, nullptr);
    auto* uniformer = dynamic_cast<CModLatencyUniformer*>(main->childRecord(CString("modLatencyUniformer"))->process);
    ASSERT_NE(uniformer, nullptr);
    LevelPlayer player{e};
    for (int32_t b = 0; b < 48; ++b)
        player.block();
    ASSERT_EQ(oversampling.liveOctaves(), 0);
    const uint64_t takeOvers = oversampling.takeOvers();

    e->setParameter(e, 1, 1.0f); // 8x
    int32_t blocks = 0;
    for (; blocks < 400 && !(oversampling.switching() && uniformer->crossfading()); ++blocks)
        player.block();
    ASSERT_TRUE(oversampling.switching() && uniformer->crossfading()) << "after " << blocks << " blocks";
    e->setParameter(e, 1, 0.5f); // 2x: held back by the fading copy
    player.block();
    e->setParameter(e, 1, 1.0f); // 8x again: the copy's own count
    for (blocks = 0; blocks < 400 && oversampling.takeOvers() == takeOvers; ++blocks)
        player.block();
    ASSERT_EQ(oversampling.takeOvers(), takeOvers + 1) << "after " << blocks << " blocks";
    EXPECT_EQ(oversampling.liveOctaves(), 3);

    for (blocks = 0; blocks < 800 && (oversampling.takeOvers() < takeOvers + 2 || oversampling.switching()); ++blocks)
        player.block();
    EXPECT_EQ(oversampling.takeOvers(), takeOvers + 2) << "no copy replaced the chain holding values back";
    EXPECT_FALSE(oversampling.switching());
    EXPECT_EQ(oversampling.liveOctaves(), 3);
    CAudioProcessBase* up = main->childRecord(CString("modUpsampler"))->process;
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->eventsHeldFrom(), INFINITY) << "the live chain still holds values back";
    EXPECT_EQ(adapter->kernel()->errorFlags(), 0u);
}

// The processes of the main process's oversampling chain ("modUpsampler"
// through "modMSDecoder") and every process below them.
std::vector<CAudioProcessBase*> liveChainOf(CAudioProcess* main) {
    std::vector<CAudioProcessBase*> out;
    struct Walk {
        static void add(void* arg, CAudioProcessBase* process) {
            if (process == nullptr)
                return;
            static_cast<std::vector<CAudioProcessBase*>*>(arg)->push_back(process);
            process->forEachChild(&Walk::add, arg);
        }
    };
    const CAudioProcessChild* first = main->childRecord(CString("modUpsampler"));
    const CAudioProcessChild* last = main->childRecord(CString("modMSDecoder"));
    bool inChain = false;
    for (CAudioProcessChild* record : main->children) {
        inChain = inChain || record == first;
        if (inChain)
            Walk::add(&out, record->process);
        if (record == last)
            break;
    }
    return out;
}

// Values of every automatable parameter sent four times a block while an
// oversampling switch holds the old chain's values back (1x to 8x, offline,
// so every block sees the flood): each held event list keeps the latest
// event of each parameter and group, never one that a later held event
// supersedes, so what the held chain keeps does not grow with the time the
// switch takes. Once the flood stops and the switch is over, every binding
// of the live chain holds what its parameter holds: the last value sent.
TEST_F(CAudioWrapperVSTThreadTest, AChainHoldingValuesBackKeepsTheLatestOfEachWhileValuesFloodIt) {
    CAudioWrapperVST* adapter = create(&offlineHost, true);
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    e->setParameter(e, 1, 0.25f); // "Oversmp": 1x
    COversamplingSwitch& oversampling = adapter->oversamplingSwitch();
    ASSERT_TRUE(oversampling.active());
    auto* main = dynamic_cast<CAudioProcess*>(adapter->mainProcess());
    ASSERT_NE(main, nullptr);
    std::vector<int32_t> flooded;
    for (int32_t i = 0; i < e->numParams; ++i) {
        char name[64] = {};
        e->dispatcher(e, vst::effGetParamName, i, 0, name, 0.0f);
        if (std::string(name) != "Oversmp" && std::string(name) != "Bypass")
            flooded.push_back(i);
    }
    ASSERT_GT(flooded.size(), 4u);
    LevelPlayer player{e};
    for (int32_t b = 0; b < 48; ++b)
        player.block();
    const uint64_t takeOvers = oversampling.takeOvers();
    e->setParameter(e, 1, 1.0f); // 8x
    size_t mostHeld = 0;
    int32_t floodedHeld = 0;
    std::string kept;
    for (int32_t b = 0; b < 400 && oversampling.takeOvers() == takeOvers; ++b) {
        for (int32_t round = 0; round < 4; ++round)
            for (const int32_t i : flooded)
                e->setParameter(e, i, float((4 * b + round + i) % 97) / 96.0f);
        player.block();
        size_t held = 0;
        for (CAudioProcessBase* process : liveChainOf(main)) {
            std::vector<const CParamChangeRecord*> records;
            for (const CParamChangeList::Node* node = process->events.head(); node; node = node->next)
                if (node->record->time() >= process->eventsHeldFrom())
                    records.push_back(node->record);
            for (size_t later = 0; later < records.size(); ++later)
                for (size_t earlier = 0; earlier < later; ++earlier)
                    if (CParamChangeList::supersedes(*records[later], *records[earlier]) && kept.size() < 400)
                        kept += " block " + std::to_string(b) + ": a held event of group " +
                                std::to_string(records[earlier]->group()) + " kept behind a later one;";
            held += records.size();
        }
        mostHeld = std::max(mostHeld, held);
        floodedHeld += held > 0 ? 1 : 0;
    }
    ASSERT_GT(oversampling.takeOvers(), takeOvers);
    EXPECT_GE(floodedHeld, 4) << "the flood reached held lists in too few blocks to show anything";
    EXPECT_EQ(kept, "") << "most events held at once: " << mostHeld;

    // The flood ends; the switch ends with nothing held back.
    CAudioProcessBase* up = main->childRecord(CString("modUpsampler"))->process;
    for (int32_t b = 0; b < 800 && (oversampling.switching() || up->eventsHeldFrom() != INFINITY); ++b) {
        player.block();
        up = main->childRecord(CString("modUpsampler"))->process;
    }
    ASSERT_FALSE(oversampling.switching());
    ASSERT_EQ(up->eventsHeldFrom(), INFINITY);
    for (int32_t b = 0; b < 4; ++b)
        player.block();
    std::vector<const CAudioParam*> params;
    for (const int32_t i : flooded)
        params.push_back(adapter->extParamList()->entry(i)->param());
    std::string stale;
    int32_t compared = 0;
    const std::vector<CAudioProcessBase*> chain = liveChainOf(main);
    for (size_t p = 0; p < chain.size(); ++p) {
        CAudioProcessBase* process = chain[p];
        for (auto it = process->bindings().begin(); !it.atEnd(); ++it) {
            const CAudioProcessParamBinding& binding = it->value;
            const auto found = std::find(params.begin(), params.end(), binding.param);
            if (found == params.end())
                continue;
            const CAudioParamStorage& heard = binding.storage;
            // The parameter's own values (its audio copy follows a batch
            // later).
            const CAudioParamStorage& held = (*found)->storage();
            for (int32_t g = 0; g < heard.groupCount(); ++g) {
                const int64_t count = int64_t(heard.elementCount(g)) * heard.elementSize();
                if (count == 0 || heard.holdsItems())
                    continue;
                ++compared;
                const bool same = held.elementCount(g) == heard.elementCount(g) &&
                                  std::equal(heard.groupValues(g), heard.groupValues(g) + count, held.groupValues(g));
                if (!same && stale.size() < 400)
                    stale += " process " + std::to_string(p) + ", host parameter " +
                             std::to_string(flooded[size_t(found - params.begin())]) + ", group " + std::to_string(g) +
                             ";";
            }
        }
    }
    EXPECT_GT(compared, 0);
    EXPECT_EQ(stale, "") << "bindings that do not hold their parameter's last value";
    EXPECT_EQ(adapter->kernel()->errorFlags(), 0u);
}

// A copy of the oversampling chain made by another thread while the
// instance plays (as the switch's worker makes it) builds its band split for
// the band count of the program the instance holds, not the default one, so
// no band is made or dropped when its values join on the audio thread:
// programs 0 and 5 differ in their band counts, so at least one of them is
// not the default.
TEST_F(CAudioWrapperVSTThreadTest, ACopyMadeBesideThePlayingChainBuildsTheBandsOfTheProgramItHolds) {
    CAudioWrapperVST* adapter = create(&quietHost, true);
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    auto* main = dynamic_cast<CAudioProcess*>(adapter->mainProcess());
    ASSERT_NE(main, nullptr);
    LevelPlayer player{e};
    std::vector<int32_t> counts;
    for (const int32_t program : {0, 5}) {
        SCOPED_TRACE("program " + std::to_string(program));
        e->dispatcher(e, vst::effSetProgram, 0, program, nullptr, 0.0f);
        for (int32_t b = 0; b < 48; ++b)
            player.block();
        CAudioProcessMB* live = bandSplitIn(main->childRecord(CString("modMorvelance"))->process);
        ASSERT_NE(live, nullptr);
        // A count change waits for blocks while the memory pool's reserve is
        // restocked off the audio thread, which a loaded machine can delay:
        // play on, as a host in real time would, until the second program's
        // count has been made (or a generous deadline says it never is).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((!live->settled() || (!counts.empty() && live->bands.count() == counts[0])) &&
               std::chrono::steady_clock::now() < deadline) {
            player.block();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(live->settled());
        counts.push_back(live->bands.count());
        std::unique_ptr<CAudioSection> copy;
        keepChainLayouts(main);
        std::thread maker([&] {
            CAudioParamCollector::ValuesAheadScope valuesAhead;
            copy.reset(main->makeSection(CString("modUpsampler"), CString("modMSDecoder"), nullptr, nullptr));
        });
        maker.join();
        ASSERT_NE(copy, nullptr);
        CAudioProcessMB* copied = nullptr;
        for (CAudioProcessChild* record : copy->children)
            if (copied == nullptr)
                copied = bandSplitIn(record->process);
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->bands.count(), live->bands.count());
        EXPECT_TRUE(copied->staged.isEmpty());
        copy->stopListening();
        copy->releaseKernelState();
    }
    EXPECT_NE(counts[0], counts[1]);
}

// A host that processes while the instance is suspended (some do): the
// switch is off from the suspend on, so "Oversmp" changes then switch the
// resamplers with the dry passage (no chain is asked of a worker job the
// suspend released); the next resume turns the switch on again at the
// count the parameters ask for, and a change after it runs two chains.
TEST_F(CAudioWrapperVSTThreadTest, ProcessingWhileSuspendedSwitchesWithoutTheChainsUntilTheNextResume) {
    CAudioWrapperVST* adapter = create(&quietHost, true);
    ASSERT_NE(adapter, nullptr);
    vst::AEffect* e = adapter->getAeffect();
    COversamplingSwitch& oversampling = adapter->oversamplingSwitch();
    ASSERT_TRUE(oversampling.active());
    auto* main = dynamic_cast<CAudioProcess*>(adapter->mainProcess());
    ASSERT_NE(main, nullptr);
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(oversampling.active());
    Buffers buffers;
    for (float v : {1.0f, 0.25f, 0.5f}) { // 8x, 1x, 2x
        e->setParameter(e, 1, v);
        for (int32_t b = 0; b < 24; ++b)
            e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
    }
    EXPECT_EQ(oversampling.takeOvers(), 0u);
    EXPECT_FALSE(oversampling.switching());
    auto* up = dynamic_cast<CModProcessSeq*>(main->childRecord(CString("modUpsampler"))->process);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->children.count(), 2) << "the resamplers follow the parameters while suspended";

    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    ASSERT_TRUE(oversampling.active());
    EXPECT_EQ(oversampling.liveOctaves(), 1);
    e->setParameter(e, 1, 1.0f); // 8x
    const auto since = std::chrono::steady_clock::now();
    while ((oversampling.switching() || oversampling.takeOvers() == 0) && workerMayStillRun(since)) {
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(oversampling.takeOvers(), 1u);
    EXPECT_EQ(oversampling.liveOctaves(), 3);
}

TEST_F(CAudioWrapperVSTThreadTest, AResumeEndsWhileAnotherThreadKeepsSendingValues) {
    CAudioWrapperVST* adapter = create();
    ASSERT_TRUE(adapter);
    vst::AEffect* e = adapter->getAeffect();
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::atomic<bool> resumed{false};
    std::atomic<bool> cappedSender{false};
    std::thread sender([&] {
        int64_t n = 0;
        while (!resumed.load()) {
            e->setParameter(e, int32_t(n % 8), float(n % 1000) / 1000.0f);
            if (++n % 1024 == 0 && std::chrono::steady_clock::now() > cap) {
                cappedSender.store(true);
                break;
            }
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < 3; ++i) {
        e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    resumed.store(true);
    sender.join();
    EXPECT_FALSE(cappedSender.load()) << "the resumes did not end while values kept coming";
    EXPECT_LT(seconds, 10.0) << "three resumes while values kept coming";
    Buffers buffers;
    e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
    EXPECT_TRUE(adapter->hostValueQueue().isEmpty());
}

} // namespace
} // namespace brm::c_audio_wrapper_vst_thread_test
