#pragma once
// The definition of a container process ("audio:process-def"). Beyond the
// base it collects its child process and module definitions (prototypes
// included), its link definitions grouped by "state-id" and its bypass-state
// definitions, all in declaration order, and it creates a CAudioProcess.
// "is-auto-links" chains the container's children in declaration order.
//
// Threads: built by the thread that builds the shared tree; read-only
// afterwards.
#include "Audio/Graph/CAudioProcessDefBase.h"

#include <memory>

namespace brm {

class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;

class CAudioProcessDef : public CAudioProcessDefBase {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:process-def";
    using LinkList = CArray<CAudioProcessLinkDef*, 4>;

    CAudioProcessDef() = default;
    /// Releases the lists (the objects they point to belong to the tree).
    ~CAudioProcessDef() override;

    /// The base's initChilds, then "is-auto-links" and the child lists.
    CError initChilds() override;
    /// A new CAudioProcess, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();

    bool isAutoLinks = false;
    /// Child process and module definitions in declaration order.
    CArray<CAudioProcessDefBase*, 4> subDefs;
    /// Link definitions by state id (ascending), each list in declaration
    /// order. Owned lists.
    COrderedMap<int32_t, std::unique_ptr<LinkList>> linksByState;
    CArray<CAudioProcessBypassStateDef*, 4> bypassStateDefs;

    /// The links of one state, or none.
    const LinkList* linksOfState(int32_t stateId) const;
};

} // namespace brm
