#pragma once
// Process sequence: a container that owns an ordered list of generated child
// processes (named process entries) and runs them one after the other. The
// first child receives the sequence's input port 0, each child feeds the
// next on port 0, and the last one serves the sequence's outgoing links; a
// sequence without children passes its input on by reference.
//
// Child names: the sequence's name, ".", the base name and, while numbering
// is on, a counter that grows with every insertion and never goes back.
// A child whose instantiation fails is logged and never stored, linked or
// run.
//
// Threads: the audio thread that runs the graph (insertions and removals
// happen inside steps and take pooled memory); a steady step allocates
// nothing. Subclasses change their children in prepareChildren, which the
// parameter hook runs under the parameter collector's instance and
// collector locks; a block processed in real time only tries them
// (CAudioParamCollector::BuildScope), and when another thread holds either
// the hook stays due (changeDue) and runs again at the next step, the
// current children playing on.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Terminals/CNamedProcessEntry.h"
#include "Core/Base/CPtrArray.h"

#include <cstdint>

namespace brm {

class CAudioProcessDefBase;

class CModProcessSeq : public CAudioProcessBase {
public:
    /// Element count that stands for the sequence's own element position.
    static constexpr int32_t kOwnElement = -1;

    CModProcessSeq();
    /// Deletes the children, last first (each deletes its process).
    ~CModProcessSeq() override;

    /// The base's prepare, then every child's, in order.
    void prepare() override;
    /// The parameter hook: prepareChildren under the build locks (see
    /// above).
    void preparePorts() override;
    /// Where a subclass inserts and removes its children. Empty.
    virtual void prepareChildren();
    /// Schedule, time, commit (the first child receives the step),
    /// then every child's step, in order.
    void processBlock() override;
    /// Every child's unlink-all, then the base's.
    void unlinkAll() override;
    /// Every child's, then the base's.
    void stopListening() override;
    /// Its children now (the parameter hook's change), each then built
    /// ahead like the live sequence's child in the same place.
    void buildAheadLike(const CAudioProcessBase* live) override;
    /// Every child, in order.
    void forEachChild(void (*fn)(void*, CAudioProcessBase*), void* arg) override;

    /// Makes a child from `def` at position `index` (0 … count) and links it
    /// in. False (nothing changed) when the index is out of range or the
    /// instantiation failed (its error logged).
    bool insertProcess(int32_t index, const CString& baseName, CAudioProcessDefBase* def, int32_t elementCount);
    /// Unlinks and deletes the child at `index`, linking its neighbours.
    void removeProcess(int32_t index);

    CPtrArray<CNamedProcessEntry> children;
    bool numbering = true;
    /// The hook waits for the build locks.
    bool changeDue = false;
    int32_t nameCounter = 0;
};

} // namespace brm
