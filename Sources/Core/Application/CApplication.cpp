/*
 * Builds the process-wide state that instances depend on, then makes instance roots on request.
 * init fills the creator table, builds the registry from it, registers the embedded resources and
 * finally builds the shared tree, each step relying on the ones before. initRootObject refuses to
 * run until a shared root is set. Errors travel upwards as lists, each level wrapping the one
 * below with its own position.
 */
#include "Core/Application/CApplication.h"

#include "Core/Application/Application.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CTimer.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CAttrDoubler.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"

namespace brm {

namespace {

// The positions reported with this path are fixed literals such as 37 or 88; they do not follow
// the line numbers of this source.
constexpr const char* kReportedPath = "Sources/Core/CApplication";

// A plain pointer that setInstance only stores; deletion goes through the unique_ptr handed to
// finalize, which leaves this value as it is.
CApplication* s_application = nullptr;

// init, createChildren and initChilds of a bare root, each error with its
// own position.
CError runLifeCycle(CObject* root, int32_t initLine) {
    // The first failing step ends the sequence. With initLine 92, a failure in init reports 92, in
    // createChildren 93 and in initChilds 94.
    if (CError error = root->init())
        return makeError(std::move(error), kReportedPath, initLine, CString::empty(), CString::empty());
    if (CError error = root->createChildren())
        return makeError(std::move(error), kReportedPath, initLine + 1, CString::empty(), CString::empty());
    if (CError error = root->initChilds())
        return makeError(std::move(error), kReportedPath, initLine + 2, CString::empty(), CString::empty());
    return nullptr;
}

} // namespace

void* CApplication::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CApplication::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CApplication* CApplication::instance() { return s_application; }
void CApplication::setInstance(CApplication* application) { s_application = application; }

CError CApplication::init(const CEmbeddedResource* resources) {
    debugLog("Initializing application...");
    CObject::registerBaseClassRecord();
    // The core's own classes, then those of the libraries above it.
    CFactoryTable::provide("core:timer", &CTimer::create, &CTimer::registerEvents);
    CAttrDoubler::provideCreator();
    CSharedAttribute::provideCreator();
    CStdEventBridge::provideCreator();
    if (startupServices().provideCreators)
        startupServices().provideCreators();
    // A failure here ends init before the resources are registered and the shared tree is built.
    if (CError error = CFactoryTable::buildRegistry())
        return makeError(std::move(error), kReportedPath, 37, CString::empty(), CString::empty());
    if (resources)
        CResourceReader::registerResources(resources);
    // The temporary CErrorPtr takes ownership of the error list, so a failure is logged and
    // deleted here and init still returns null.
    CErrorPtr(initSharedObject(kSharedDocument)).reset();
    return nullptr;
}

CError CApplication::initSharedObject(const CString& document) {
    if (CObject::sharedRoot())
        return makeError(nullptr, kReportedPath, 78, CString::empty(),
                         "@brmstr_CApplication_initSharedObject Shared object already exists.");
    auto* root = new CObject();
    // Set before the build, so sharedRoot() already answers this root while its document loads.
    // After a failed build a second call stops at the check above.
    CObject::setSharedRoot(root);
    root->setUpRoot();
    if (!document.isEmpty()) {
        // The shared root is built by its document with its own life cycle
        // (init, createChildren, initChilds): it reaches the last stage.
        if (CError error = root->loadFromResource(document, true))
            return makeError(std::move(error), kReportedPath, 88, CString::empty(), CString::empty());
        return nullptr;
    }
    return runLifeCycle(root, 92);
}

CError CApplication::initRootObject(CObject*& root, const CString& document) {
    // Tests only that a shared root is set, not that its build succeeded.
    if (!CObject::sharedRoot())
        return makeError(nullptr, kReportedPath, 147, CString::empty(),
                         "@brmstr_CApplication_initRootObject No shared object created.");
    auto* made = new CObject();
    made->setUpRoot();
    // The server takes the next instance number and enters the instance map
    // under the instance-map lock.
    made->setNotifyServer(new CNotifyServer());
    CError error = nullptr;
    if (!document.isEmpty()) {
        if ((error = made->loadFromResource(document, false)))
            error = makeError(std::move(error), kReportedPath, 157, CString::empty(), CString::empty());
    } else {
        error = runLifeCycle(made, 161);
    }
    // Both branches meet here, so a half-built root is released in one place and the caller's
    // pointer is written only after success.
    if (error) {
        CObject::releaseTree(made);
        return error;
    }
    root = made;
    return nullptr;
}

void CApplication::finalize(std::unique_ptr<CApplication> application) {
    debugLog("Finalizing application...");
    // Deletes the object through the class's operator delete, which returns the block to the pool.
    application.reset();
}

} // namespace brm
