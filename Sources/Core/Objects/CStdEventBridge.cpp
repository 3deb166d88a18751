/*
 * Gives a tree region its event bridge: the constructor gets a queue from an installable maker,
 * and onEvent turns an argument list into a handler call on the listener it names. The maker is
 * one pointer shared by the process and read at construction, so installing another leaves
 * existing objects with the queue they have.
 */
#include "Core/Objects/CStdEventBridge.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Platform/Thread.h"

#include <atomic>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Core/CObject";

constexpr int32_t kLineOnEvent = 1854;

std::atomic<CStdEventBridge::BridgeMaker> s_maker{nullptr};

} // namespace

CStdEventBridge::CStdEventBridge() {
    // One load serves both the test and the call, so a concurrent setBridgeMaker cannot put a null
    // between them.
    if (BridgeMaker maker = s_maker.load(std::memory_order_acquire))
        m_queue.reset(maker(this));
    makeEventBridge(m_queue.get(), platform::currentThreadId());
}

CStdEventBridge::~CStdEventBridge() = default;

CObject* CStdEventBridge::create(CObjectClassRecord* record) { return createObjectOf<CStdEventBridge>(record); }

bool CStdEventBridge::provideCreator() {
    return CFactoryTable::provide("ui:ui-event-bridge", &CStdEventBridge::create, &CObject::registerEvents);
}

void CStdEventBridge::setBridgeMaker(BridgeMaker maker) { s_maker.store(maker, std::memory_order_release); }

CStdEventBridge::BridgeMaker CStdEventBridge::bridgeMaker() { return s_maker.load(std::memory_order_acquire); }

CError CStdEventBridge::onEvent(CAttrList* args) {
    if (!args)
        return nullptr;
    const CString listenerName(args->getText(CString("listener")));
    CObject* listener = resolvePath(listenerName);
    if (!listener)
        return nullptr;
    if (args->getInt(CString("listener-id")) != listener->listenerId())
        return nullptr; // the object now at that name is not the one that registered
    const CString handlerName(args->getText(CString("listener-proc")));
    CError error = listener->runEvent(handlerName, args);
    // Only a failed handler gets this object's full name and position added; success stays null.
    return error ? makeError(std::move(error), kReportedPath, kLineOnEvent, fullName(), CString::empty()) : nullptr;
}

} // namespace brm
