#pragma once
// A named process entry: a process name and the process it owns. A process
// sequence keeps its generated stages in an owning array of entries
// (CPtrArray<CNamedProcessEntry>); deleting an entry deletes its process
// through the process's virtual destructor, then the name.
//
// Threads: those of the owning process.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CString.h"

namespace brm {

class CNamedProcessEntry {
public:
    CNamedProcessEntry() = default;
    explicit CNamedProcessEntry(const CString& entryName) : name(entryName) {}
    ~CNamedProcessEntry() {
        delete process;
        process = nullptr;
    }
    CNamedProcessEntry(const CNamedProcessEntry&) = delete;
    CNamedProcessEntry& operator=(const CNamedProcessEntry&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// The process's full name (the process keeps a pointer to it).
    CString name;
    /// Owned; null until the stage is instantiated.
    CAudioProcessBase* process = nullptr;
};

} // namespace brm
