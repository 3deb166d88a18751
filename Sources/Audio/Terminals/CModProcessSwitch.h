#pragma once
// Process switch ("audio:modProcessSwitch"): a container that runs one of
// several alternative processes in place of itself.
//
// The definition's "process-list" ("0:.mod1;1:.mod2=lp") maps indices to
// definitions (and optional child names; "def-child-name" otherwise). The
// process's "index" parameter (binding index 0) picks the alternative
// ("def-index" when the index has no entry or is not finite); an all-pass
// bank ("is-allpass-bank") chains count − element − 1 copies of it, at
// element positions element + 1 …, where "count" is binding index 1
// (0 to 128). Children are named after the switch plus "." and the child
// name, linked output 0 to input 0, the first fed from the switch's input
// port 0, the last serving the switch's outgoing links. Without a child the
// switch passes its input on by reference.
//
// A change of the rounded index or count deletes the children and makes
// them anew (from cleared state, at the switch's time); an unchanged value
// leaves them alone. A child whose instantiation fails is logged and never
// stored, linked or run.
//
// Threads: the definition's init where the shared tree is built; selection
// (which allocates) and the steps on the audio thread, at step boundaries.
// A selection change runs under the parameter collector's instance and
// collector locks, which a block processed in real time only tries
// (CAudioParamCollector::BuildScope): held by another thread, the change
// stays due (selectionDue) and is tried again at each step while the
// current children play on. A step without selection change allocates
// nothing of its own and takes no lock.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Terminals/CNamedProcessEntry.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CModProcessSwitch : public CAudioProcessBase {
public:
    /// Most copies an all-pass bank asks for.
    static constexpr int32_t kMaxCount = 128;

    CModProcessSwitch();
    /// Deletes the children, last first.
    ~CModProcessSwitch() override;

    /// The base's prepare, then every child's.
    void prepare() override;
    /// The parameter hook: the selection (see above).
    void preparePorts() override;
    /// Commit, then every child's step; until the input is drained.
    void processBlock() override;
    /// Every child's unlinkAll, then the base's.
    void unlinkAll() override;
    /// Every child's, then the base's.
    void stopListening() override;
    /// Binds "index" as index 0, "count" as index 1.
    void bindParams() override;
    /// The selection now, each child then built ahead like the live
    /// switch's child in the same place.
    void buildAheadLike(const CAudioProcessBase* live) override;
    /// Every child, in chain order.
    void forEachChild(void (*fn)(void*, CAudioProcessBase*), void* arg) override;

    /// Unlinks and deletes every child.
    void dropChildren();
    /// Makes the children of the current index and count when they differ
    /// from the ones made (see above), under the build locks.
    void select();

    CAudioProcessParamBinding* indexParam = nullptr;
    uint32_t indexMask = 0;
    CAudioProcessParamBinding* countParam = nullptr;
    uint32_t countMask = 0;
    int32_t currentIndex = -99999;
    int32_t currentCount = -1;
    /// A selection change waits for the build locks.
    bool selectionDue = false;
    /// In chain order; each entry owns its child and the child's name.
    CPtrArray<CNamedProcessEntry> children;
};

class CModProcessSwitchDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modProcessSwitch";

    struct Entry {
        CString childName;
        CAudioProcessDefBase* definition = nullptr;
    };

    /// The definition base's child initialisation, then "def-child-name",
    /// "def-index", "is-allpass-bank" and "process-list" (errors name the
    /// item, counted from 0; entries before a failing item stay).
    CError initChilds() override;
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;
    static bool provideFactory();

    /// The entry of an index, or null.
    const Entry* findEntry(int32_t index) const;

    CString defChildName;
    int32_t defIndex = 0;
    bool isAllpassBank = false;
    COrderedMap<int32_t, Entry> entries;
};

} // namespace brm
