// The shipped editor of Morvelance.so through a host's life on the X11
// backend (under Xvfb), the host keeping its own display connection and
// window open throughout as real hosts do: fast open / idle / close cycles
// while the audio thread processes (X window ids repeat across the editor's
// connections); two editors open at once, closed in either order, with the
// host's connection made before or after the library loads; an open that
// fails, which answers at once, shows nothing and logs one line; a display
// server that goes away under an open editor (a server of the test's own),
// which the host survives; and a host parameter change on the screen after
// one idle.
#include "X11HostFixture.h"

#include "Support/BlockPacer.h"
#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brm::vsthost {
namespace editor_x11_life_test {
namespace {

using Clock = std::chrono::steady_clock;

/// Seconds since `start`.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/// The audio thread of a host: processes blocks of a quiet signal in real
/// time (256 frames at 48 kHz, one every 5.3 ms) until stopped.
class AudioThread {
public:
    explicit AudioThread(VstInstance& instance) : m_instance(instance) {
        instance.setSampleRate(float(kRate));
        instance.setBlockSize(kFrames);
        instance.resume();
        const int32_t channels = instance.effect()->numInputs;
        m_thread = std::thread([this, channels] {
            PlanarBuffers<float> in(channels, kFrames), out(channels, kFrames);
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < kFrames; ++i)
                    in.data[size_t(c)][size_t(i)] = 0.25f * float((i % 32) - 16) / 16.0f;
            brm::test::BlockPacer pacer(kFrames, kRate);
            while (!m_stop.load(std::memory_order_acquire)) {
                m_instance.process(in.get(), out.get(), kFrames);
                m_blocks.fetch_add(1, std::memory_order_relaxed);
                pacer.wait();
            }
        });
    }
    ~AudioThread() { stop(); }
    void stop() {
        if (!m_thread.joinable())
            return;
        m_stop.store(true, std::memory_order_release);
        m_thread.join();
        m_instance.suspend();
    }
    int64_t blocks() const { return m_blocks.load(); }

private:
    static constexpr int32_t kFrames = 256;
    static constexpr double kRate = 48000.0;
    VstInstance& m_instance;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_blocks{0};
    std::thread m_thread;
};

/// Standard error into a file while it lives; take() restores it and
/// answers what was written.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(2);
        if (m_file != nullptr && m_saved >= 0)
            ::dup2(::fileno(m_file), 2);
    }
    ~StderrCapture() { take(); }
    std::string take() {
        std::string text;
        if (m_saved < 0)
            return text;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
        if (m_file != nullptr) {
            std::rewind(m_file);
            char buffer[512];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
                text.append(buffer, n);
            std::fclose(m_file);
            m_file = nullptr;
        }
        return text;
    }

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

/// The lines of a text that contain `needle`.
int linesWith(const std::string& text, const std::string& needle) {
    int count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.substr(start, end - start).find(needle) != std::string::npos)
            ++count;
        start = end + 1;
    }
    return count;
}

/// The editor's window: the host window's one child.
Window editorWindowOf(HostDisplay& host) {
    const std::vector<Window> kids = host.childrenOf(host.window);
    return kids.size() == 1 ? kids[0] : 0;
}

bool openIn(VstInstance& instance, Window parent) {
    return instance.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent))) == 1;
}

/// How many open / idle / close cycles: a dozen (past the handful an
/// editor once managed per host session) unless BRM_EDITOR_CYCLES asks for
/// more (the long run asks for 200).
int cycleCount() {
    int cycles = 12;
    if (const char* text = std::getenv("BRM_EDITOR_CYCLES"))
        cycles = std::max(1, std::atoi(text));
    return cycles;
}

class X11EditorLifeTest : public X11HostTest {};

TEST_F(X11EditorLifeTest, TheEditorReopensWithoutLimitWhileTheHostKeepsItsConnection) {
    HostDisplay probe; // the host's view of the server: its window's children
    ASSERT_TRUE(probe.open(10, 10));
    AudioThread audio(*instance);
    const int cycles = cycleCount();
    int opened = 0, children = 0, topLevels = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const bool ok = open();
        opened += ok ? 1 : 0;
        for (int i = 0; i < 3; ++i)
            editor->idle();
        const std::vector<Window> kids = probe.childrenOf(host);
        children += kids.size() == 1 ? 1 : 0;
        topLevels += probe.topLevelsOfThisProcess();
        instance->dispatch(vst::effEditClose);
        if (!ok)
            ADD_FAILURE() << "effEditOpen failed in cycle " << cycle;
    }
    audio.stop();
    EXPECT_EQ(opened, cycles);
    EXPECT_EQ(children, cycles) << "the editor is the host window's child every time";
    EXPECT_EQ(topLevels, 0) << "no top-level window of the plug-in";
    EXPECT_TRUE(childrenOf(host).empty());
    EXPECT_GT(audio.blocks(), 0);
}

// Two instances with their editors open at once, closed in either order;
// the host's connection made before the library loads and after it.
TEST(X11TwoEditorsTest, TwoEditorsOpenAtOnceCloseInEitherOrder) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    for (const bool hostFirst : {true, false}) {
        SCOPED_TRACE(hostFirst ? "host connection before the library" : "host connection after the library");
        std::optional<HostDisplay> host;
        if (hostFirst) {
            host.emplace();
            ASSERT_TRUE(host->open());
        }
        VstLibrary library;
        ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
        if (!hostFirst) {
            host.emplace();
            ASSERT_TRUE(host->open());
        }
        // The second instance's editor goes into a second window of the host.
        const Window second =
            XCreateSimpleWindow(host->display, DefaultRootWindow(host->display), 60, 40, 1000, 800, 0, 0, 0x303030);
        XMapWindow(host->display, second);
        XSync(host->display, False);
        {
            auto a = VstInstance::create(library);
            auto b = VstInstance::create(library);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            a->dispatch(vst::effOpen);
            b->dispatch(vst::effOpen);
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(round);
                ASSERT_TRUE(openIn(*a, host->window));
                ASSERT_TRUE(openIn(*b, second));
                for (int i = 0; i < 3; ++i) {
                    a->dispatch(vst::effEditIdle);
                    b->dispatch(vst::effEditIdle);
                }
                EXPECT_EQ(host->childrenOf(host->window).size(), 1u);
                EXPECT_EQ(host->childrenOf(second).size(), 1u);
                EXPECT_EQ(host->topLevelsOfThisProcess(), 0);
                VstInstance& firstClosed = round % 2 == 0 ? *a : *b;
                VstInstance& lastClosed = round % 2 == 0 ? *b : *a;
                firstClosed.dispatch(vst::effEditClose);
                lastClosed.dispatch(vst::effEditIdle); // the other one goes on
                lastClosed.dispatch(vst::effEditIdle);
                EXPECT_EQ(host->childrenOf(host->window).size() + host->childrenOf(second).size(), 1u);
                lastClosed.dispatch(vst::effEditClose);
                EXPECT_TRUE(host->childrenOf(host->window).empty());
                EXPECT_TRUE(host->childrenOf(second).empty());
            }
            a->close();
            b->close();
        }
        XDestroyWindow(host->display, second);
        host.reset();
        library.close();
    }
}

// An open that fails (the host hands over a window that no longer exists)
// answers 0 at once: no window of the plug-in appears, no modal window holds
// the host's thread, one line reports it; the next open succeeds.
TEST_F(X11EditorLifeTest, AFailedOpenAnswersAtOnceShowsNothingAndLogsOneLine) {
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    StderrCapture capture;
    const Clock::time_point start = Clock::now();
    const intptr_t answer = instance->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(gone)));
    const double seconds = secondsSince(start);
    const std::string written = capture.take();
    EXPECT_EQ(answer, 0);
    EXPECT_LT(seconds, 5.0) << "nothing waits for a person";
    EXPECT_EQ(linesWith(written, "Editor not opened: "), 1) << written;
    EXPECT_NE(written.find("Unable to create window"), std::string::npos) << written;
    EXPECT_TRUE(childrenOf(host).empty());
    HostDisplay probe;
    ASSERT_TRUE(probe.open(10, 10));
    EXPECT_EQ(probe.topLevelsOfThisProcess(), 0) << "no window of the plug-in, no error window";
    editor->idle();
    instance->dispatch(vst::effEditClose);

    ASSERT_TRUE(open()) << "the next open succeeds";
    editor->idle();
    EXPECT_EQ(childrenOf(host).size(), 1u);
    instance->dispatch(vst::effEditClose);
    EXPECT_TRUE(childrenOf(host).empty());
}

// The display server goes away under an open editor: the host process
// survives, the next idle and close return, and the editor opens on a new
// server afterwards.
TEST(X11LostServerTest, TheHostSurvivesItsServerAndTheEditorOpensOnANewOne) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    test::DisplayVariable variable;
    test::XvfbServer first;
    ASSERT_TRUE(first.start()) << "Xvfb of the test's own";
    variable.set(first.name);
    HostDisplay host;
    ASSERT_TRUE(host.open());
    VstLibrary library;
    ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
    {
        auto instance = VstInstance::create(library);
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        ASSERT_TRUE(openIn(*instance, host.window));
        for (int i = 0; i < 3; ++i)
            instance->dispatch(vst::effEditIdle);
        ASSERT_NE(editorWindowOf(host), 0u);

        first.kill();
        const Clock::time_point start = Clock::now();
        instance->dispatch(vst::effEditIdle);
        instance->dispatch(vst::effEditIdle);
        instance->dispatch(vst::effEditClose);
        EXPECT_LT(secondsSince(start), 5.0);
        instance->dispatch(vst::effEditIdle); // a closed editor's idle does nothing
        host.childrenOf(host.window);         // the host meets its own lost connection
        EXPECT_TRUE(host.lost);
        host.close();

        test::XvfbServer second;
        ASSERT_TRUE(second.start());
        variable.set(second.name);
        HostDisplay newHost;
        ASSERT_TRUE(newHost.open());
        ASSERT_TRUE(openIn(*instance, newHost.window)) << "the editor opens on the new server";
        for (int i = 0; i < 3; ++i)
            instance->dispatch(vst::effEditIdle);
        EXPECT_NE(editorWindowOf(newHost), 0u);
        instance->dispatch(vst::effEditClose);
        EXPECT_EQ(editorWindowOf(newHost), 0u);
        instance->close();
        newHost.close();
    }
    library.close();
}

// A host parameter change is on the screen after one idle: the idle that
// renders the changed knob also paints it.
TEST_F(X11EditorLifeTest, AHostParameterChangeIsOnTheScreenAfterOneIdle) {
    ASSERT_TRUE(open());
    idleFor(400);
    const std::vector<Window> kids = childrenOf(host);
    ASSERT_EQ(kids.size(), 1u);
    const Window editorWindow = kids[0];
    const EditorDriver::Box knob = editor->view(kOutGainKnobPath);
    ASSERT_GT(knob.width, 0);
    // The knob's pixels as the server holds them.
    auto pixels = [&] {
        std::vector<unsigned long> out;
        XSync(display, False);
        XImage* image = XGetImage(display, editorWindow, knob.x, knob.y, unsigned(knob.width), unsigned(knob.height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr)
            return out;
        for (int y = 0; y < knob.height; ++y)
            for (int x = 0; x < knob.width; ++x)
                out.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return out;
    };
    const std::vector<unsigned long> before = pixels();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(pixels(), before) << "the picture is still";
    vst::AEffect* e = instance->effect();
    e->setParameter(e, kOutGainParam, e->getParameter(e, kOutGainParam) > 0.5f ? 0.1f : 0.9f);
    // The render timer (30 a second) is due by now; one idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    editor->idle();
    EXPECT_NE(pixels(), before) << "the changed knob is painted within the idle";
    instance->dispatch(vst::effEditClose);
}

} // namespace
} // namespace editor_x11_life_test
} // namespace brm::vsthost
