/*
 * Ties the lifetime of a kernel context to an object in the tree: init makes it once the base has
 * started, and both detach and the destructor drop it.
 */
#include "Audio/Kernels/CZEPTAContextObject.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

namespace {
constexpr const char* kReportedPath = "Sources/Audio/CZEPTAContextObject";
constexpr int32_t kLineInit = 11;
} // namespace

CZEPTAContextObject::~CZEPTAContextObject() { destroyContext(); }

CError CZEPTAContextObject::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    // A repeated init keeps the existing context, so pointers already taken from context() stay
    // valid.
    if (!m_context)
        m_context = std::make_unique<CZEPTAContext>();
    return nullptr;
}

void CZEPTAContextObject::detach() {
    CObject::detach();
    destroyContext();
}

void CZEPTAContextObject::destroyContext() { m_context.reset(); }

bool CZEPTAContextObject::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CZEPTAContextObject>, &CObject::registerEvents);
}

} // namespace brm
