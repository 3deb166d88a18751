#include "Core/CNotifyServer.h"

#include "Core/CMemoryPool.h"

namespace brm {

void* CNotifyServer::operator new(std::size_t size) { return CMemoryPool::alloc(size); }

void CNotifyServer::operator delete(void* block) noexcept { CMemoryPool::free(block); }

int32_t CNotifyServer::takeSerial() {
    platform::CriticalSectionLock lock(m_serialLock);
    return int32_t(m_nextSerial++);
}

void CNotifyServer::removeListener(CObject*, const CString&, const CString&) {
    // No registration exists before the event machinery is in place.
}

} // namespace brm
