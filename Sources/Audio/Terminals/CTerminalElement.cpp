/*
 * Takes terminal elements from the memory pool and tears them down, fade buffers first and then
 * both modules.
 */
#include "Audio/Terminals/CTerminalElement.h"

#include "Audio/Terminals/CAudioModule.h"
#include "Core/Base/CMemoryPool.h"

namespace brm {

void* CTerminalElement::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CTerminalElement::operator delete(void* block) noexcept { CMemoryPool::free(block); }

void CTerminalElement::releaseFadeStates() {
    for (int32_t i = fadeStates.count() - 1; i >= 0; --i) {
        const CTerminalFadeState& s = fadeStates[i];
        if (s.kernel && s.buffer != kZEPTANoBuffer)
            s.kernel->releaseBuffer(s.buffer);
    }
    // With the list emptied, a second call finds nothing and no buffer is released twice.
    fadeStates.setCount(0);
}

// Defined here because unique_ptr needs the complete CAudioModule to delete it.
CTerminalElement::~CTerminalElement() {
    releaseFadeStates();
    previous.reset();
    module.reset();
}

} // namespace brm
