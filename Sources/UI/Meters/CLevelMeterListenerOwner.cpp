/*
 * Ties a meter-like object to the listeners among its children and keeps the pointers between them
 * valid. init parses the combination mode, finds the optional channel list, then collects the
 * listeners and attaches each with its slot number. From then on they report through the virtual
 * operations defaulted here. forgetListener empties a slot without closing the gap, so the other
 * listeners' indexes hold until the next init.
 */
#include "UI/Meters/CLevelMeterListenerOwner.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CValueList.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CLevelMeterListenerOwner";
constexpr int32_t kLineInitComboMode = 64;
constexpr int32_t kLineInitChannelsList = 79;

constexpr const char* kInvalidComboMode = "@brmstr_CLevelMeterBase_init_InvalidComboMode Invalid combo mode.";

} // namespace

CLevelMeterListenerOwner::~CLevelMeterListenerOwner() {
    // A listener whose owner pointer names another object is left alone, since forgetOwner would
    // also wipe the index it holds there.
    for (CLevelMeterListener* listener : listeners)
        if (listener != nullptr && listener->owner() == this)
            listener->forgetOwner();
    listeners.setCount(0);
}

CError CLevelMeterListenerOwner::handleListenerUpdate() { return nullptr; }
void CLevelMeterListenerOwner::handleBandUpdate(int32_t, int32_t, double) {}
void CLevelMeterListenerOwner::handleChannelUpdate(int32_t, int32_t, double) {}
bool CLevelMeterListenerOwner::isInverted() { return false; }
bool CLevelMeterListenerOwner::isMultibandDisplay() { return false; }
bool CLevelMeterListenerOwner::isRawData() { return false; }
bool CLevelMeterListenerOwner::isAnyGroupAccepted(int32_t) { return anyGroupAccepted; }
bool CLevelMeterListenerOwner::isZerobase() { return false; }
void CLevelMeterListenerOwner::handleChannelCountChange(int32_t) {}
void CLevelMeterListenerOwner::updateChannelGroups() {}
bool CLevelMeterListenerOwner::isEveryRecordWanted() { return true; }

int32_t CLevelMeterListenerOwner::comboModeOf(const CString& text) {
    // The position is the returned mode, so the order must follow ComboMode: "min" is found at 2,
    // which is kMin.
    static constexpr const char* kNames[] = {"sum", "max", "min", "avg", "rms"};
    for (int32_t i = 0; i < 5; ++i)
        if (equalsAscii(text, kNames[i]))
            return i;
    return -1;
}

CError CLevelMeterListenerOwner::init(CObject* object) {
    countsChanged = true;
    const int32_t mode = comboModeOf(object->getAttr("combo-mode"));
    // Fails before comboMode or the listener array is touched; an empty text matches no name and
    // ends here too.
    if (mode < 0)
        return makeError(nullptr, kReportedPath, kLineInitComboMode, object->fullName(), CString(kInvalidComboMode));
    comboMode = mode;

    CValueList* channels = nullptr;
    // Unless both conditions hold, the list stays null and the listeners are attached without one.
    if (object->getBoolAttr("use-channel-routing") && !object->getAttr("audio-channels-list").isEmpty()) {
        if (CError error = object->findObjectByAttr(channels, "audio-channels-list", false))
            return makeError(std::move(error), kReportedPath, kLineInitChannelsList, object->fullName(),
                             CString::empty());
    }

    // A second set-up starts from an empty list: the listeners are those of
    // the children now.
    listeners.setCount(0);
    const int32_t children = object->childCount();
    for (int32_t i = 0; i < children; ++i) {
        auto* listener = dynamic_cast<CLevelMeterListener*>(object->child(i));
        if (listener == nullptr)
            continue;
        // Added first, so the slot exists when attachToOwner runs. The index counts listeners, not
        // children: in a row of label, listener, listener they get 0 and 1.
        listeners.add(listener);
        listener->attachToOwner(listeners.count() - 1, channels);
    }
    return nullptr;
}

void CLevelMeterListenerOwner::forgetListener(CLevelMeterListener* listener) {
    for (CLevelMeterListener*& slot : listeners)
        if (slot == listener)
            slot = nullptr;
}

CLevelMeterListener* CLevelMeterListenerOwner::firstListener() const {
    // Looks at slot 0 only, so the result is null once that listener has gone, even if later slots
    // are filled.
    return listeners.isEmpty() ? nullptr : listeners[0];
}

} // namespace brm
