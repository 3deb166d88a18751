#pragma once
// The notify server of one instance tree: owned by the tree's root, shared by
// every object below it. It numbers the objects that join the tree (listener
// ids) and keeps who listens to which named events.
//
// This is the part the object model needs: the instance number, the serial
// counter behind listener ids, and removeListener. Registration and dispatch
// of named events arrive with the event machinery; until then no listener is
// ever registered, so removeListener finds nothing to remove.
//
// Threads: takeSerial may be called from any thread (the serial lock guards
// the counter).
#include "Core/CString.h"
#include "Platform/CriticalSection.h"

#include <cstdint>

namespace brm {

class CObject;

class CNotifyServer {
public:
    explicit CNotifyServer(uint32_t instanceNumber = 0) noexcept : m_instanceNumber(instanceNumber) {}
    ~CNotifyServer() = default;
    CNotifyServer(const CNotifyServer&) = delete;
    CNotifyServer& operator=(const CNotifyServer&) = delete;

    /// Servers come from the pool.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// The number of this instance tree.
    uint32_t instanceNumber() const noexcept { return m_instanceNumber; }

    /// Returns the next serial and advances the counter (the first is 0).
    int32_t takeSerial();

    /// Removes the registration of `listener` for `eventName` raised by the
    /// object of full name `senderName`, if there is one.
    void removeListener(CObject* listener, const CString& senderName, const CString& eventName);

private:
    uint32_t m_instanceNumber;
    platform::CriticalSection m_serialLock;
    uint32_t m_nextSerial = 0;
};

} // namespace brm
