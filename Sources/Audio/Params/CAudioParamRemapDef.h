#pragma once
// A parameter remap ("audio:param-remap"): a child of a process or module
// definition that redirects parameter names of its processes to other
// names. Each pair holds the name the process's modules know ("orig") and
// the name of the parameter to use instead ("new"); when a process is
// instantiated both are resolved against the process's name and entered in
// the parameter collector's remap table.
//
// Pairs, in the order found (initChilds): first the attribute pair "orig" /
// "new" when both are given, then the pairs of the element's text content
// (children tagged "content", text in their "value"): pieces separated by
// spaces, each two names joined by '=' ("enable=^bypass-enable"); empty
// pieces between separators are dropped. A piece that does not give exactly
// two names fails with InvalidRemap naming the whole text; a definition
// without any pair fails with NoRemapsDefined. The pairs are owned and
// deleted from the last to the first.
//
// Threads: built by the thread that builds the shared tree; read-only
// afterwards.
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"

namespace brm {

/// One remap: the name the modules use and the name used instead.
struct CAudioParamRemapPair {
    CString origName;
    CString newName;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

class CAudioParamRemapDef : public CObject {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:param-remap";

    CAudioParamRemapDef() = default;
    /// Deletes the pairs from the last to the first.
    ~CAudioParamRemapDef() override = default;

    /// CObject::initChilds, then the pairs (see above).
    CError initChilds() override;

    /// Appends an empty pair and returns it.
    CAudioParamRemapPair* addPair();

    int32_t pairCount() const { return m_pairs.count(); }
    const CAudioParamRemapPair& pair(int32_t i) const { return *m_pairs[i]; }

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();

private:
    CPtrArray<CAudioParamRemapPair> m_pairs;
};

} // namespace brm
