// The kernel context's reserved step buffers, resident as far as the
// octaves asked for need them, in-process over the product's shared
// document at 64-frame blocks in real time:
//  - a host restoring the instance's own state (effGetChunk, effSetChunk)
//    or loading a 1x program keeps them at the 1x amount (the pages steps
//    at 8x would write stay out);
//  - a change to 8x (a program, "Oversmp" from the host's thread) has the
//    oversampling switch's worker make them resident before the audio
//    thread runs the new chain: writes of every free reserved buffer in
//    full then take no page fault and nothing from the heap; automation of
//    "Oversmp" on the audio thread has the background worker do it.
#include "App/AppStartup.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Plugin/COversamplingSwitch.h"
#include "Core/Application/Application.h"
#include "Host/CAudioWrapperVST.h"
#include "Platform/Pages.h"

#include "AdapterDataFolders.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace brm::c_audio_wrapper_vst_residency_test {
namespace {

namespace vst = platform::vst;

intptr_t residencyHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

constexpr int32_t kFrames = 64;
constexpr int32_t kOversamplingParam = 1; // "Oversmp": Auto, 1x, 2x, 4x, 8x

struct ResidencyBuffers {
    std::vector<std::vector<float>> in = std::vector<std::vector<float>>(8, std::vector<float>(kFrames));
    std::vector<std::vector<float>> out = std::vector<std::vector<float>>(8, std::vector<float>(kFrames));
    std::vector<float*> inputs, outputs;
    ResidencyBuffers() {
        for (auto& b : in)
            inputs.push_back(b.data());
        for (auto& b : out)
            outputs.push_back(b.data());
    }
};

long residencyThreadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

size_t residencyPage() { return size_t(::sysconf(_SC_PAGESIZE)); }

// Pages of [data, data + bytes) the system holds resident, and how many it spans.
struct PageCount {
    int64_t resident = 0, spanned = 0;
};

void addPagesOf(PageCount& count, const void* data, size_t bytes) {
    const uintptr_t page = residencyPage();
    const uintptr_t from = uintptr_t(data) & ~(page - 1);
    const size_t pages = (uintptr_t(data) + bytes - from + page - 1) / page;
    std::vector<unsigned char> flags(pages);
    if (::mincore(reinterpret_cast<void*>(from), pages * page, flags.data()) != 0)
        return;
    count.spanned += int64_t(pages);
    count.resident += std::count_if(flags.begin(), flags.end(), [](unsigned char f) { return (f & 1) != 0; });
}

// The free descriptors' blocks (what steps of a higher count take),
// each up to `bytes`: their resident pages and the pages they span.
PageCount freeReservedPages(const CZEPTAContext& k, int32_t bytes) {
    PageCount count;
    for (uint32_t i = 0; i < uint32_t(CZEPTAContext::kBufferCount); ++i) {
        const CZEPTABufferDescriptor d = k.descriptor(i);
        if (!d.inUse && d.data != nullptr && d.capacity >= bytes)
            addPagesOf(count, d.data, size_t(bytes));
    }
    return count;
}

class ResidencyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useTemporaryDataFolders("brm-residency", s_root);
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
        if (m_effect != nullptr) {
            m_effect->dispatcher(m_effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
            m_effect->dispatcher(m_effect, vst::effClose, 0, 0, nullptr, 0.0f);
            m_effect = nullptr;
        }
    }

    // An instance at 1x, resumed, that played a few blocks.
    vst::AEffect* create(int32_t program, bool chainSwitch = false) {
        m_effect = CAudioWrapperVST::createEffect(&residencyHost);
        if (m_effect == nullptr)
            return nullptr;
        wrapper().setChainSwitchEnabled(chainSwitch);
        m_effect->dispatcher(m_effect, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        m_effect->dispatcher(m_effect, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
        m_effect->dispatcher(m_effect, vst::effSetProgram, 0, program, nullptr, 0.0f);
        m_effect->setParameter(m_effect, kOversamplingParam, 0.25f);
        m_effect->dispatcher(m_effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        play(100);
        return m_effect;
    }
    CAudioWrapperVST& wrapper() const {
        return *static_cast<CAudioWrapperVST*>(static_cast<vst::AudioEffect*>(m_effect->object));
    }
    // Blocks at about the pace of real time, so the worker keeps up; the
    // page faults the audio thread (this one) took meanwhile.
    long play(int32_t blocks) {
        long faults = 0;
        for (int32_t b = 0; b < blocks; ++b) {
            const long before = residencyThreadPageFaults();
            m_effect->processReplacing(m_effect, m_buffers.inputs.data(), m_buffers.outputs.data(), kFrames);
            faults += residencyThreadPageFaults() - before;
            std::this_thread::sleep_for(std::chrono::microseconds(600));
        }
        return faults;
    }
    // Plays until the live chain runs `octaves` (or a minute passed).
    bool playUntilLive(int32_t octaves) {
        const auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - since < std::chrono::seconds(60)) {
            play(1);
            if (wrapper().oversamplingSwitch().liveOctaves() == octaves && !wrapper().oversamplingSwitch().switching())
                return true;
        }
        return false;
    }
    // The programs whose stored "Oversmp" is `value`.
    std::vector<int32_t> programsAt(float value) {
        std::vector<int32_t> found;
        vst::AEffect* probe = CAudioWrapperVST::createEffect(&residencyHost);
        for (int32_t p = 0; probe != nullptr && p < probe->numPrograms; ++p) {
            probe->dispatcher(probe, vst::effSetProgram, 0, p, nullptr, 0.0f);
            if (probe->getParameter(probe, kOversamplingParam) == value)
                found.push_back(p);
        }
        if (probe != nullptr)
            probe->dispatcher(probe, vst::effClose, 0, 0, nullptr, 0.0f);
        return found;
    }
    // The state (effGetChunk) of a fresh instance at `program` with
    // "Oversmp" at `value`.
    static std::vector<char> stateAt(int32_t program, float value) {
        std::vector<char> chunk;
        vst::AEffect* probe = CAudioWrapperVST::createEffect(&residencyHost);
        if (probe == nullptr)
            return chunk;
        probe->dispatcher(probe, vst::effSetProgram, 0, program, nullptr, 0.0f);
        probe->setParameter(probe, kOversamplingParam, value);
        void* data = nullptr;
        const intptr_t size = probe->dispatcher(probe, vst::effGetChunk, 0, 0, &data, 0.0f);
        if (size > 0)
            chunk.assign(static_cast<char*>(data), static_cast<char*>(data) + size);
        probe->dispatcher(probe, vst::effClose, 0, 0, nullptr, 0.0f);
        return chunk;
    }

    static std::string s_root;
    vst::AEffect* m_effect = nullptr;
    ResidencyBuffers m_buffers;
};

std::string ResidencyTest::s_root;

// A session reload (the instance's own chunk back) and a 1x program: the
// free reserved buffers keep the pages they had at 1x, far from all of them.
TEST_F(ResidencyTest, AChunkRestoredOrA1xProgramKeepsTheReservedBuffersAtThe1xAmount) {
    if (!platform::populatePagesWorks())
        GTEST_SKIP() << "the system cannot make pages resident for another thread";
    const std::vector<int32_t> at1x = programsAt(0.25f);
    ASSERT_FALSE(at1x.empty()) << "no factory program at 1x";
    enum class Step { chunk, program, chunkThenProgram };
    struct Case {
        const char* what;
        Step step;
    } cases[] = {
        {"effSetChunk of its own state", Step::chunk},
        {"effSetProgram to a 1x program", Step::program},
        {"a chunk, then a 1x program", Step::chunkThenProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vst::AEffect* e = create(at1x.front());
        ASSERT_NE(e, nullptr);
        CZEPTAContext* k = wrapper().kernel();
        ASSERT_NE(k, nullptr);
        const int32_t bytes = k->reservedBytes();
        const PageCount before = freeReservedPages(*k, bytes);
        ASSERT_GT(before.spanned, 0);
        if (c.step != Step::program) {
            void* data = nullptr;
            const intptr_t size = e->dispatcher(e, vst::effGetChunk, 0, 0, &data, 0.0f);
            ASSERT_GT(size, 0);
            const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
            e->dispatcher(e, vst::effSetChunk, 0, size, const_cast<char*>(chunk.data()), 0.0f);
        }
        if (c.step != Step::chunk)
            e->dispatcher(e, vst::effSetProgram, 0, at1x.back(), nullptr, 0.0f);
        e->dispatcher(e, vst::effEditIdle, 0, 0, nullptr, 0.0f);
        play(200);
        const PageCount after = freeReservedPages(*k, bytes);
        std::printf("%s: %lld of %lld pages resident before, %lld of %lld after\n", c.what,
                    static_cast<long long>(before.resident), static_cast<long long>(before.spanned),
                    static_cast<long long>(after.resident), static_cast<long long>(after.spanned));
        // Steps at 1x write at most a page of each; at 8x they would write
        // every page the reservation spans.
        EXPECT_LE(after.resident, before.resident + (after.spanned - before.resident) / 8);
        EXPECT_EQ(k->errorFlags(), 0u);
        TearDown();
    }
}

// A change to 8x from the host's thread, with the chain switch off (the
// resamplers change their stages a switch delay after the audio thread
// takes the values) and on (a chain the worker prepares): as soon as the
// host's call returns, and again once the 8x steps run, every free reserved
// buffer written in full on the audio thread takes no page fault and
// nothing from the heap (the reservation covers them).
TEST_F(ResidencyTest, AChangeTo8xMakesTheFullSizeWritesResidentBeforeTheAudioThreadNeedsThem) {
    if (!platform::populatePagesWorks())
        GTEST_SKIP() << "the system cannot make pages resident for another thread";
    const std::vector<int32_t> at1x = programsAt(0.25f);
    ASSERT_FALSE(at1x.empty()) << "no factory program at 1x";
    const std::vector<char> state8x = stateAt(at1x.front(), 1.0f);
    ASSERT_FALSE(state8x.empty());
    enum class Change { chunk, hostParameter, automation };
    struct Case {
        const char* what;
        Change change;
        bool chainSwitch;
    } cases[] = {
        {"effSetChunk of an 8x state", Change::chunk, false},
        {"\"Oversmp\" 8x from the host's thread", Change::hostParameter, false},
        {"effSetChunk of an 8x state, chain switch on", Change::chunk, true},
        {"\"Oversmp\" 8x from the host's thread, chain switch on", Change::hostParameter, true},
        {"\"Oversmp\" 8x automated on the audio thread", Change::automation, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vst::AEffect* e = create(at1x.front(), c.chainSwitch);
        ASSERT_NE(e, nullptr);
        CZEPTAContext* k = wrapper().kernel();
        ASSERT_NE(k, nullptr);
        if (c.chainSwitch) {
            ASSERT_EQ(wrapper().oversamplingSwitch().liveOctaves(), 0);
        }
        const int32_t bytes = kFrames * 8 * int32_t(sizeof(double));
        if (c.change == Change::chunk) {
            e->dispatcher(e, vst::effSetChunk, 0, intptr_t(state8x.size()), const_cast<char*>(state8x.data()), 0.0f);
        } else if (c.change == Change::hostParameter) {
            std::thread([e] { e->setParameter(e, kOversamplingParam, 1.0f); }).join();
        } else {
            // On the thread that processes: the worker makes the pages
            // resident (waited for here without processing, so the
            // resamplers do not switch meanwhile).
            e->setParameter(e, kOversamplingParam, 1.0f);
            const auto since = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - since < std::chrono::seconds(30)) {
                const PageCount pages = freeReservedPages(*k, bytes);
                if (pages.resident == pages.spanned)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        for (const bool played : {false, true}) {
            SCOPED_TRACE(played ? "once the 8x steps run" : "as the host's call returns");
            if (played) {
                if (c.chainSwitch)
                    ASSERT_TRUE(playUntilLive(3)) << "the 8x chain did not take over";
                else
                    play(200);
            }
            // Between blocks, as the audio thread: every free reserved buffer
            // at the full size of a step at 8x, written through.
            const PageCount before = freeReservedPages(*k, bytes);
            std::vector<CZEPTABufferRef> held;
            std::vector<void*> blocks;
            for (uint32_t i = 0; i < uint32_t(CZEPTAContext::kBufferCount); ++i) {
                const CZEPTABufferDescriptor d = k->descriptor(i);
                if (!d.inUse && d.data != nullptr && d.capacity >= bytes) {
                    held.push_back(kZEPTANoBuffer);
                    blocks.push_back(d.data);
                }
            }
            ASSERT_GT(held.size(), 0u);
            for (CZEPTABufferRef& ref : held)
                ref = k->acquireBuffer(bytes);
            long faults = 0;
            for (CZEPTABufferRef ref : held) {
                ASSERT_NE(ref, kZEPTANoBuffer);
                // A block the context held, not one from the heap.
                EXPECT_NE(std::find(blocks.begin(), blocks.end(), k->bufferData(ref)), blocks.end());
                const long was = residencyThreadPageFaults();
                std::memset(k->bufferData(ref), 0x5A, size_t(bytes));
                faults += residencyThreadPageFaults() - was;
            }
            for (CZEPTABufferRef ref : held)
                k->releaseBuffer(ref);
            std::printf("%s, %s: %zu free reserved buffers of %d bytes, %lld of %lld pages resident, %ld page "
                        "faults\n",
                        c.what, played ? "played" : "at once", held.size(), bytes,
                        static_cast<long long>(before.resident), static_cast<long long>(before.spanned), faults);
            EXPECT_EQ(before.resident, before.spanned);
            EXPECT_EQ(faults, 0);
            EXPECT_EQ(k->errorFlags(), 0u);
        }
        TearDown();
    }
}

} // namespace
} // namespace brm::c_audio_wrapper_vst_residency_test
