/*
 * Registers two window classes with the platform layer and later takes back only those it
 * registered itself. For each class, init fills a description, builds the class name and registers
 * that name in UTF-8 with its window procedure. A return code of 0 sets the class's flag, and
 * uninit reads that flag, from a direct call or from the destructor. Between the two, the names
 * must stay in place, since both descriptions point at them.
 */
#include "UI/Window/CWindowClass.h"

#include "UI/Window/CWindowProc.h"

#include "Core/Text/CErrorList.h"
#include "Core/Application/CSystem.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CWindowClass";

// Stands for the library's module handle in the class records.
const uint8_t s_module = 0;

// The prefix widened, then the suffix: a 16-bit name whatever the prefix's
// width.
CString className(const CString& prefix, const char* suffix) {
    CString name(prefix);
    name.makeWide();
    name.append(CString(suffix));
    return name;
}

// The numeric code is turned into text first, so name and code both travel as strings for the
// message's %1 and %2.
CError registrationError(int32_t line, const char* message, const CString& name, int code) {
    CString number;
    number.setInt(code);
    return makeError(nullptr, kReportedPath, line, CString::empty(), message, name, number);
}

} // namespace

CError CWindowClass::init(const CString& prefix) {
    m_uiClass = CUIWindowClassDescription{};
    m_uiClass.size = kUIClassRecordSize;
    m_uiClass.style = kUIClassStyle;
    m_uiClass.procedure = &CWindowProc::uiWindowProc;
    m_uiClass.instance = &s_module;
    m_uiClass.cursor = kArrowCursor;
    m_uiClassName = className(prefix, "UIWindow");
    // Points at the member, not at a copy, so the description follows later changes of the name;
    // the deleted copy operations keep the pointer from referring to another object's string.
    m_uiClass.className = &m_uiClassName;
    int code = platform::registerWindowClass(toUtf8String(m_uiClassName), m_uiClass.procedure);
    if (code == 0)
        m_uiClassRegistered = 1;
    else if (code != platform::kErrorClassAlreadyExists)
        return registrationError(
            66, "@brmstr_CWindowClass_init_RegClassError Unable to register window class '%1' (error %2).",
            m_uiClassName, code);

    // If this second half fails, the UI class stays registered with its flag set, and uninit still
    // takes it back.
    m_bridgeClass = CBridgeWindowClassDescription{};
    m_bridgeClass.procedure = &CWindowProc::bridgeWindowProc;
    m_bridgeClass.instance = &s_module;
    m_bridgeClassName = className(prefix, "Bridge");
    m_bridgeClass.className = &m_bridgeClassName;
    code = platform::registerWindowClass(toUtf8String(m_bridgeClassName), m_bridgeClass.procedure);
    if (code == 0)
        m_bridgeClassRegistered = 1;
    else if (code != platform::kErrorClassAlreadyExists)
        return registrationError(
            95, "@brmstr_CWindowClass_init_RegBridgeClassError Unable to register bridge window class '%1' (error %2).",
            m_bridgeClassName, code);
    return nullptr;
}

void CWindowClass::uninit() {
    if (m_uiClassRegistered)
        platform::unregisterWindowClass(toUtf8String(m_uiClassName));
    // Clearing the flag lets the destructor run uninit again after an explicit call without
    // unregistering twice.
    m_uiClassRegistered = 0;
    if (m_bridgeClassRegistered)
        platform::unregisterWindowClass(toUtf8String(m_bridgeClassName));
    m_bridgeClassRegistered = 0;
    // The names go last because the unregister calls above look the classes up by them.
    m_uiClassName = CString::empty();
    m_bridgeClassName = CString::empty();
}

CWindowClass::~CWindowClass() { uninit(); }

CWindowClass& windowClass() {
    // Built on the first call and destroyed with the library's static objects, which runs uninit
    // if nobody called it before.
    static CWindowClass instance;
    return instance;
}

} // namespace brm
