/*
 * Sorts the children of a container definition by kind, so that sub-processes, links and bypass
 * states can each be reached without searching the child list again. initChilds fills the lists
 * after the base step, grouping links by state id, and linksOfState looks a group up.
 */
#include "Audio/Graph/CAudioProcessDef.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioProcessDef";
constexpr int32_t kLineInitChilds = 31;

} // namespace

// Frees the LinkList objects allocated by initChilds, leaving null entries in the map.
CAudioProcessDef::~CAudioProcessDef() {
    for (auto it = linksByState.begin(); !it.atEnd(); ++it)
        it->value.reset();
}

CError CAudioProcessDef::initChilds() {
    if (CError error = CAudioProcessDefBase::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    isAutoLinks = getBoolAttr("is-auto-links");
    for (int32_t i = 0; i < childCount(); ++i) {
        CObject* object = child(i);
        // The first cast that succeeds decides the list; a child of none of the three kinds is
        // skipped without an error.
        if (auto* def = dynamic_cast<CAudioProcessDefBase*>(object)) {
            subDefs.add(def);
        } else if (auto* link = dynamic_cast<CAudioProcessLinkDef*>(object)) {
            // The list for a state id is created with its first link, and later links of the same
            // id join it in child order.
            auto* node = linksByState.getOrAdd(link->stateId());
            if (!node->value)
                node->value = std::make_unique<LinkList>();
            node->value->add(link);
        } else if (auto* state = dynamic_cast<CAudioProcessBypassStateDef*>(object)) {
            bypassStateDefs.add(state);
        }
    }
    return nullptr;
}

// Gives null for an id that no link carries, so callers must check. The map keeps ownership of the
// list.
const CAudioProcessDef::LinkList* CAudioProcessDef::linksOfState(int32_t stateId) const {
    auto* node = linksByState.find(stateId);
    return node ? node->value.get() : nullptr;
}

// Ignores its arguments; each call returns a newly allocated process.
CAudioProcessBase* CAudioProcessDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CAudioProcess;
}

bool CAudioProcessDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioProcessDef>, &CObject::registerEvents);
}

} // namespace brm
