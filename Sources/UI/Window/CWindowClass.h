#pragma once
// The editor's two window classes, registered once while the library loads
// and unregistered at unload:
// - the UI window class ("<prefix>UIWindow"): every visible editor window,
//   the child window in the host's window and the pop-ups;
// - the bridge window class ("<prefix>Bridge"): the hidden message windows
//   through which events raised on other threads reach the UI thread.
//
// One process-wide object (windowClass()) holds both descriptions, the two
// names (16-bit strings) and whether this library registered each class. A
// class that already exists is used as it is and never unregistered here.
//
// The descriptions keep what the system's class records hold; the window
// layer takes only the name and the procedure from them (it reports double
// clicks for every editor window and draws the arrow cursor unless told
// otherwise). The UI class's procedure is CWindowProc::uiWindowProc, the
// bridge class's CWindowProc::bridgeWindowProc.
//
// Threads: init runs on the loader thread before any editor window exists,
// uninit on the unloading thread; neither locks. Between them the object is
// only read.
#include "Core/Text/CString.h"
#include "Platform/Window/HiddenWindow.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

/// The extended class record of the UI class.
struct CUIWindowClassDescription {
    uint32_t size = 0;
    /// Redraw on horizontal and vertical size changes, report double clicks.
    uint32_t style = 0;
    platform::WindowProcedure procedure = nullptr;
    int32_t classExtraBytes = 0;
    int32_t windowExtraBytes = 0;
    const void* instance = nullptr;
    const void* icon = nullptr;
    /// A system cursor id (32512: the arrow).
    uint32_t cursor = 0;
    const void* background = nullptr;
    const void* menu = nullptr;
    const CString* className = nullptr;
    const void* smallIcon = nullptr;
};

/// The plain class record of the bridge class.
struct CBridgeWindowClassDescription {
    uint32_t style = 0;
    platform::WindowProcedure procedure = nullptr;
    int32_t classExtraBytes = 0;
    int32_t windowExtraBytes = 0;
    const void* instance = nullptr;
    const void* icon = nullptr;
    uint32_t cursor = 0;
    const void* background = nullptr;
    const void* menu = nullptr;
    const CString* className = nullptr;
};

class CWindowClass {
public:
    static constexpr uint32_t kUIClassRecordSize = 80;
    static constexpr uint32_t kUIClassStyle = 11; // vertical and horizontal redraw, double clicks
    static constexpr uint32_t kArrowCursor = 32512;

    CWindowClass() = default;
    /// Unregisters what this object registered (uninit).
    ~CWindowClass();
    CWindowClass(const CWindowClass&) = delete;
    CWindowClass& operator=(const CWindowClass&) = delete;

    /// Fills both descriptions, names the classes "<prefix>UIWindow" and
    /// "<prefix>Bridge" (16-bit strings, the prefix taken as it is) and
    /// registers the UI class, then the bridge class. A class that exists
    /// already is accepted; any other failure ends init with its error (the
    /// bridge class is not tried after a UI class failure). Null on success.
    CError init(const CString& prefix);
    /// Unregisters the UI class, then the bridge class, each only when this
    /// object registered it, and releases the names. Harmless when repeated.
    void uninit();

    const CString& uiClassName() const { return m_uiClassName; }
    const CString& bridgeClassName() const { return m_bridgeClassName; }
    bool isUIClassRegistered() const { return m_uiClassRegistered != 0; }
    bool isBridgeClassRegistered() const { return m_bridgeClassRegistered != 0; }
    const CUIWindowClassDescription& uiClassDescription() const { return m_uiClass; }
    const CBridgeWindowClassDescription& bridgeClassDescription() const { return m_bridgeClass; }

private:
    CUIWindowClassDescription m_uiClass;
    CBridgeWindowClassDescription m_bridgeClass;
    uint8_t m_bridgeClassRegistered = 0;
    uint8_t m_uiClassRegistered = 0;
    CString m_bridgeClassName;
    CString m_uiClassName;
};

/// The process's editor window classes.
CWindowClass& windowClass();

} // namespace brm
