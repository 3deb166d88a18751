#pragma once
// The store bridge of the views that show the shared preset banks (the
// preset menus' dynamic list and the preset manager window): when the
// application-data item it is attached to is saved, by any instance and on
// any thread, it queues "shared-banks-update" (no arguments of its own, an
// empty sender) on its owner through the editor's event bridge, so the
// owner reloads the banks later on its own UI thread.
//
// Threads: notify runs on the saving thread (no store lock held) and reads
// the owner under its own lock. An owner going away clears itself
// (setOwnerObject(nullptr)) after detaching; a detach waits for a running
// notify, so no save reaches a freed owner.
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CBridge.h"
#include "Core/Text/CString.h"
#include "Platform/CriticalSection.h"

namespace brm {

template <class T>
class CSharedBanksListBridge : public CApplicationDataBridge<T> {
public:
    /// Detaches first: a notify may be running on another thread until then.
    ~CSharedBanksListBridge() override {
        this->attach(nullptr, nullptr);
        setOwnerObject(nullptr);
    }
    /// Sets the object that hears of saves (null: none), under the lock.
    void setOwnerObject(T* owner) {
        platform::CriticalSectionLock lock(m_ownerLock);
        this->setHolder(owner);
    }
    /// Queues "shared-banks-update" on the owner; the record is not looked at.
    void notify(CBridgeRecord*) override {
        platform::CriticalSectionLock lock(m_ownerLock);
        T* owner = this->holder();
        if (!owner)
            return;
        CAttrList args;
        owner->sendBridgedEvent(CString::empty(), CString("shared-banks-update"), &args);
    }

private:
    platform::CriticalSection m_ownerLock;
};

} // namespace brm
