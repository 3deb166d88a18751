#pragma once
// What the editor tests through the dlopen host share: the plug-in's private
// requests (the editor's picture, its views' rectangles and, on the
// Offscreen backend, the host's window and injected input), idling until the
// picture is complete, and the names of the views the tests aim at.
#include "Host/EditorInputRequest.h"
#include "Host/EditorPictureRequest.h"
#include "VstHost/VstHost.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace brm::vsthost {

/// Views of the shipped editor the tests aim at (paths below the main
/// window's root view).
inline constexpr const char* kResizeHandlePath = "window-status.window-resize-handle";
inline constexpr const char* kABButtonPath = "button-row.ab";
/// The output gain knob of the knob panel (the current group's output gain:
/// host parameter 7 while group 1 is shown).
inline constexpr const char* kOutGainKnobPath = "graph-area.knob-panel.outgain.knob.knob-base";
inline constexpr int32_t kOutGainParam = 7;

/// The editor of one instance as a host drives it.
class EditorDriver {
public:
    explicit EditorDriver(VstInstance& instance) : m_instance(instance) {}

    bool ask(EditorInputRequest& request) {
        return m_instance.dispatch(vst::effVendorSpecific, kEditorInputRequest, kEditorInputRequestArg, &request,
                                   0.0f) == 1;
    }
    EditorInputRequest state() {
        EditorInputRequest r;
        r.kind = EditorInputKind::State;
        m_answered = ask(r);
        return r;
    }
    bool answered() const { return m_answered; }

    /// The view's rectangle in its window's client pixels (width 0 when the
    /// editor gave none).
    struct Box {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool visible = false;
        /// The window's native id and its client area's place on the screen.
        uint64_t windowId = 0;
        int32_t windowX = 0;
        int32_t windowY = 0;
        int32_t centerX() const { return x + width / 2; }
        int32_t centerY() const { return y + height / 2; }
    };
    /// `window`: the "window-position-id" of an open window of the editor
    /// (empty: the main window).
    Box view(const std::string& path, const std::string& window = {}) {
        EditorInputRequest r;
        r.kind = EditorInputKind::ViewRect;
        std::strncpy(r.path, path.c_str(), sizeof r.path - 1);
        std::strncpy(r.windowName, window.c_str(), sizeof r.windowName - 1);
        Box box;
        if (ask(r))
            box = Box{r.viewX,      r.viewY,   r.viewWidth, r.viewHeight, r.viewVisible != 0,
                      r.viewWindow, r.windowX, r.windowY};
        return box;
    }
    /// The attribute's text of the object at `path` below the editor's root
    /// or below the root view of an open window (empty when there is none).
    std::string attribute(const std::string& path, const std::string& name, const std::string& window = {}) {
        EditorInputRequest r;
        r.kind = EditorInputKind::Attribute;
        std::strncpy(r.path, path.c_str(), sizeof r.path - 1);
        std::strncpy(r.windowName, window.c_str(), sizeof r.windowName - 1);
        std::strncpy(r.attribute, name.c_str(), sizeof r.attribute - 1);
        return ask(r) ? std::string(r.attributeText) : std::string();
    }
    /// The pixels of an open window of the editor on the Offscreen backend
    /// (empty: none).
    std::vector<uint8_t> windowPicture(const std::string& window, int32_t& width, int32_t& height) {
        EditorInputRequest r;
        r.kind = EditorInputKind::Picture;
        std::strncpy(r.windowName, window.c_str(), sizeof r.windowName - 1);
        width = height = 0;
        if (!ask(r) || r.windowWidth <= 0 || r.windowHeight <= 0)
            return {};
        std::vector<uint8_t> pixels(size_t(r.windowWidth) * size_t(r.windowHeight) * 4);
        r.pixels = pixels.data();
        r.capacity = pixels.size();
        if (!ask(r) || !r.copied)
            return {};
        width = r.windowWidth;
        height = r.windowHeight;
        return pixels;
    }

    void idle() { m_instance.dispatch(vst::effEditIdle); }
    /// Idles for about `ms` milliseconds (timers tick only on idle calls).
    void idleFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        idle();
    }

    /// The main window's picture request (size and pending count only).
    bool pictureState(EditorPictureRequest& request) {
        request = EditorPictureRequest();
        return m_instance.dispatch(vst::effVendorSpecific, kEditorPictureRequest, kEditorPictureRequestArg, &request,
                                   0.0f) == 1;
    }
    /// Idles until nothing waits to be drawn (at most 100 idles); false when
    /// the picture never completed or is not answered.
    bool idleUntilDrawn() {
        EditorPictureRequest request;
        for (int i = 0; i < 100; ++i) {
            idle();
            if (!pictureState(request))
                return false;
            if (request.pending == 0)
                return true;
        }
        return false;
    }
    /// The main window's pixels (blue, green, red, unused), empty when not
    /// answered.
    std::vector<uint8_t> picture(int32_t& width, int32_t& height) {
        EditorPictureRequest request;
        width = height = 0;
        if (!pictureState(request) || request.width <= 0 || request.height <= 0)
            return {};
        std::vector<uint8_t> pixels(size_t(request.width) * size_t(request.height) * 4);
        request.pixels = pixels.data();
        request.capacity = pixels.size();
        if (m_instance.dispatch(vst::effVendorSpecific, kEditorPictureRequest, kEditorPictureRequestArg, &request,
                                0.0f) != 1 ||
            request.copied != 1)
            return {};
        width = request.width;
        height = request.height;
        return pixels;
    }

    // ---- Offscreen input (screen pixels) ----
    uint64_t hostWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
        EditorInputRequest r;
        r.kind = EditorInputKind::HostWindow;
        r.x = x;
        r.y = y;
        r.width = width;
        r.height = height;
        return ask(r) ? r.window : 0;
    }
    bool move(int32_t x, int32_t y) {
        EditorInputRequest r;
        r.kind = EditorInputKind::Move;
        r.x = x;
        r.y = y;
        return ask(r);
    }
    bool button(bool down, int32_t button = 1) {
        EditorInputRequest r;
        r.kind = down ? EditorInputKind::Press : EditorInputKind::Release;
        r.button = button;
        return ask(r);
    }
    bool wheel(int32_t distance) {
        EditorInputRequest r;
        r.kind = EditorInputKind::Wheel;
        r.distance = distance;
        return ask(r);
    }
    /// A key down and up producing `text` (at most 8 units).
    bool key(uint32_t virtualKey, const std::u16string& text = {}) {
        EditorInputRequest r;
        r.virtualKey = virtualKey;
        r.count = uint32_t(text.size() < 8 ? text.size() : 8);
        for (uint32_t i = 0; i < r.count; ++i)
            r.text[i] = text[i];
        r.kind = EditorInputKind::KeyDown;
        if (!ask(r))
            return false;
        r.kind = EditorInputKind::KeyUp;
        return ask(r);
    }

private:
    VstInstance& m_instance;
    bool m_answered = false;
};

/// The pixel at (x, y) of a picture of `width` pixels a row, as 0xRRGGBB.
inline uint32_t pixelAt(const std::vector<uint8_t>& pixels, int32_t width, int32_t x, int32_t y) {
    const uint8_t* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}

/// Whether any pixel of the box differs between two pictures of one size.
inline bool boxDiffers(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width, int32_t x,
                       int32_t y, int32_t w, int32_t h) {
    for (int32_t row = y; row < y + h; ++row)
        for (int32_t col = x; col < x + w; ++col)
            if (pixelAt(a, width, col, row) != pixelAt(b, width, col, row))
                return true;
    return false;
}

} // namespace brm::vsthost
