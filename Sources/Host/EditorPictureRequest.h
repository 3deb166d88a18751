#pragma once
// The private vendor-specific request through which a tool of this project
// fetches the picture of the editor's main window from a loaded plug-in:
// vendorSpecific(kEditorPictureRequest, kEditorPictureRequestArg, &request).
// It is answered only while the editor is open on the Offscreen window
// backend (BRM_WINDOW_BACKEND=offscreen); every other case answers 0 and
// leaves the request untouched.
//
// The plug-in writes the window's width and height; when `pixels` is set and
// `capacity` holds width × height × 4 bytes it also copies the picture there
// (blue, green, red, unused; rows top to bottom, no padding) and answers 1.
// A call without room answers 1 with the size only, so a caller may ask
// twice: once for the size, once with a buffer. `pending` tells whether idle
// calls still have drawing to do.
#include <cstddef>
#include <cstdint>

namespace brm {

inline constexpr int32_t kEditorPictureRequest = 0x62726D50;     // 'brmP'
inline constexpr intptr_t kEditorPictureRequestArg = 0x69637472; // 'ictr'

struct EditorPictureRequest {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = nullptr;
    size_t capacity = 0;
    /// Set by the plug-in when the picture was copied into `pixels`.
    int32_t copied = 0;
    /// Set by the plug-in: sectors of the window waiting to be redrawn, plus
    /// 1 while drawn pixels wait to be painted; 0 once the picture is
    /// current.
    int32_t pending = 0;
};

} // namespace brm
