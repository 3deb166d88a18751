/*
 * Fills one editor's input record from polled device state or from an event's attributes, and
 * moves the process's single key binding between windows. Each reader overwrites only the fields
 * its source supplies, so the others keep their last values. Binding and unbinding work on one
 * shared record under its lock, and a process-wide counter numbers the accepted bindings.
 */
#include "UI/View/CHIDInfo.h"

#include "Core/Objects/CAttrList.h"

#include <atomic>

namespace brm {

namespace {

// Hook handles: a new one for every binding the layer accepts.
std::atomic<uint64_t> s_nextHook{0};

} // namespace

void CHIDInfo::snapshot(bool readPosition, bool copyToTracked) {
    platform::WindowSystem& system = platform::windowSystem();
    if (readPosition) {
        int32_t px = 0;
        int32_t py = 0;
        // On failure x and y keep their last values, and the tracked copy below then takes those.
        if (system.cursorPos(px, py)) {
            x = px;
            y = py;
        }
    }
    isAlt = system.keyState(platform::kKeyAlt);
    isCtrl = system.keyState(platform::kKeyControl);
    isButtonL = system.keyState(platform::kKeyLeftButton);
    isButtonR = system.keyState(platform::kKeyRightButton);
    isShift = system.keyState(platform::kKeyShift);
    if (readPosition && copyToTracked) {
        trackedX = x;
        trackedY = y;
    }
}

void CHIDInfo::readMouseAttrs(CAttrList& args) {
    x = args.getOrAddLiteral("x").getDouble();
    y = args.getOrAddLiteral("y").getDouble();
    isButtonL = args.getOrAddLiteral("is-button-l").getBool();
    isButtonR = args.getOrAddLiteral("is-button-r").getBool();
    isAlt = args.getOrAddLiteral("is-alt").getBool();
    isCtrl = args.getOrAddLiteral("is-ctrl").getBool();
    isShift = args.getOrAddLiteral("is-shift").getBool();
    trackedX = x;
    trackedY = y;
}

void CHIDInfo::readModifierAttrs(CAttrList& args) {
    isAlt = args.getOrAddLiteral("is-alt").getBool();
    isCtrl = args.getOrAddLiteral("is-ctrl").getBool();
    isShift = args.getOrAddLiteral("is-shift").getBool();
}

void CHIDInfo::installKeyboardHook(CKeyboardHookRecord& record, platform::WindowHandle window) {
    platform::CriticalSectionLock hold(record.lock);
    // The nested call takes the lock a second time, so the lock must be recursive. It runs even
    // when the same window is installed again.
    if (record.window != 0)
        removeKeyboardHook(record, record.window);
    record.window = window;
    // Incrementing before use makes the first handle 1, which leaves 0 free to mean no hook.
    record.hook = platform::windowSystem().setKeyTarget(window) ? ++s_nextHook : 0;
}

void CHIDInfo::removeKeyboardHook(CKeyboardHookRecord& record, platform::WindowHandle window) {
    platform::CriticalSectionLock hold(record.lock);
    // A window that has already lost the binding to another must not cut off the new holder's
    // keys.
    if (window != record.window)
        return;
    record.window = 0;
    if (record.hook != 0) {
        platform::windowSystem().clearKeyTarget();
        record.hook = 0;
    }
}

bool CHIDInfo::isKeyboardHookInstalled(CKeyboardHookRecord& record) {
    platform::CriticalSectionLock hold(record.lock);
    return record.hook != 0;
}

CKeyboardHookRecord& keyboardHookRecord() {
    static CKeyboardHookRecord record;
    return record;
}

} // namespace brm
