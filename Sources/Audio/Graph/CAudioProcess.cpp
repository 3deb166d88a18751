#include "Audio/Graph/CAudioProcess.h"

#include "Audio/Graph/CAudioProcessBypassState.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CParamChangeRecord.h"
#include "Core/Text/CDebugLogRecord.h"
#include "Core/Text/CErrorList.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioProcess";
constexpr int32_t kLineInvalidClass = 48;
constexpr int32_t kLineAddProcess = 55;
constexpr int32_t kLineDupeName = 71;

// Calls fn for `process` and every process below it.
template <class F>
void forEachDeep(CAudioProcessBase* process, const F& fn) {
    fn(process);
    process->forEachChild([](void* arg, CAudioProcessBase* child) { forEachDeep(child, *static_cast<const F*>(arg)); },
                          const_cast<F*>(&fn));
}

// The copied records of a section and the live record each copies, at the
// same index.
using LiveRecords = CArray<CAudioProcessChild*, 4>;

// The section's copy of a live record, or null when it was not copied.
CAudioProcessChild* copyOf(const CAudioSection& section, const LiveRecords& live, const CAudioProcessChild* record) {
    for (int32_t k = 0; k < live.count(); ++k) {
        if (live[k] == record)
            return section.children[k];
    }
    return nullptr;
}

// Links that stay inside are made; those that cross the border listed.
// Only nodes hold links from nodes, so every source here is a child
// with a process or the container's input.
void linkSectionCopies(CAudioSection& section, const LiveRecords& live) {
    for (int32_t k = 0; k < live.count(); ++k) {
        CAudioProcessChild* copy = section.children[k];
        for (const CAudioProcessLinkEntry& entry : live[k]->inputs) {
            if (entry.activeCount <= 0)
                continue;
            CAudioProcessChild* source = entry.source ? copyOf(section, live, entry.source) : nullptr;
            if (!source) {
                section.borderInputs.add(CAudioSectionBorder{entry.source, copy, entry.sourcePort, entry.destPort});
                continue;
            }
            copy->inputs.add(
                CAudioProcessLinkEntry{source, entry.sourcePort, entry.destPort, entry.activeCount, entry.activeCount});
            if (source->process && copy->process)
                source->process->addLink(copy->process, entry.destPort, entry.sourcePort);
        }
    }
}

// Lists the links out of the section: from a copy to a live child outside
// it or to the container's output.
void listBorderOutputs(CAudioSection& section, const LiveRecords& live, const CAudioProcess& owner) {
    for (CAudioProcessChild* child : owner.children) {
        if (child->isNode || copyOf(section, live, child))
            continue;
        for (const CAudioProcessLinkEntry& entry : child->inputs) {
            if (CAudioProcessChild* source = entry.activeCount > 0 ? copyOf(section, live, entry.source) : nullptr)
                section.borderOutputs.add(CAudioSectionBorder{child, source, entry.sourcePort, entry.destPort});
        }
    }
    for (const CAudioProcessLinkEntry& entry : owner.outputLinks) {
        if (CAudioProcessChild* source = entry.activeCount > 0 ? copyOf(section, live, entry.source) : nullptr)
            section.borderOutputs.add(CAudioSectionBorder{nullptr, source, entry.sourcePort, entry.destPort});
    }
}

// The copies' processes in the live run order.
void orderSectionProcesses(CAudioSection& section, const LiveRecords& live, const CAudioProcess& owner) {
    for (CAudioProcessBase* process : owner.processSeq) {
        for (int32_t k = 0; k < live.count(); ++k) {
            if (live[k]->process == process && section.children[k]->process)
                section.processSeq.add(section.children[k]->process);
        }
    }
}

// The copy of `section` that stands in for a live record (same
// definition), or null; none without a section.
CAudioProcessChild* standInOf(const CAudioSection* section, const CAudioProcessChild* live) {
    if (!section || !live)
        return nullptr;
    for (CAudioProcessChild* copy : section->children) {
        if (copy->definition == live->definition)
            return copy;
    }
    return nullptr;
}

// The process a link from the record `source` comes from, as the copies of
// `section` hear it: a copied source's copy, else the record's process.
CAudioProcessBase* sourceAsHeard(const CAudioSection* section, const CAudioProcessChild* source) {
    if (const CAudioProcessChild* copy = standInOf(section, source))
        return copy->process;
    return source->process;
}

// Whether the active entries ask for a link from `source` (null: the
// container's input port `fromPort`) into port `toPort`.
bool entriesAsk(const CAudioProcessLinkList& entries, const CAudioSection* section, const CAudioProcessBase* source,
                uint32_t fromPort, uint32_t toPort) {
    for (const CAudioProcessLinkEntry& entry : entries) {
        if (entry.activeCount <= 0 || entry.sourcePort != fromPort || entry.destPort != toPort)
            continue;
        if (entry.source ? source != nullptr && sourceAsHeard(section, entry.source) == source : source == nullptr)
            return true;
    }
    return false;
}

bool hasLink(const CAudioProcessBase* source, const CAudioProcessBase* target, uint32_t toPort, uint32_t fromPort,
             int32_t before) {
    const CArray<CAudioProcessLink, 1>& links = source->links();
    for (int32_t j = 0; j < before && j < links.count(); ++j) {
        if (links[j].target == target && links[j].toPort == toPort && links[j].fromPort == fromPort)
            return true;
    }
    return false;
}

bool hasForward(const CAudioProcessPort* port, const CAudioProcessBase* target, uint32_t targetPort, uint32_t before) {
    for (uint32_t j = 0; j < before && j < port->forwardCount; ++j) {
        if (port->forwards[int32_t(j)].target == target && port->forwards[int32_t(j)].targetPort == targetPort)
            return true;
    }
    return false;
}

// Removes every link of `source` into `target`.
void cutLinks(CAudioProcessBase* source, CAudioProcessBase* target) {
    const CArray<CAudioProcessLink, 1>& links = source->links();
    for (int32_t j = links.count() - 1; j >= 0; --j) {
        if (j < links.count() && links[j].target == target) {
            const CAudioProcessLink link = links[j];
            source->removeLink(target, link.toPort, link.fromPort);
        }
    }
}

// Removes every link of the container's children and every forward of its
// input ports into `target`, and `target` from its instances.
void cutEverythingInto(CAudioProcess& owner, CAudioProcessBase* target) {
    for (CAudioProcessChild* child : owner.children) {
        if (child->process && child->process != target)
            cutLinks(child->process, target);
    }
    for (CAudioProcessPort* port : owner.ports()) {
        for (uint32_t j = port->forwardCount; j-- > 0;) {
            if (j < port->forwardCount && port->forwards[int32_t(j)].target == target)
                owner.disconnectInput(port->number, target, port->forwards[int32_t(j)].targetPort);
        }
    }
    owner.removeInstance(target);
}

// Makes what links into `target` what the active entries ask for: links from
// the container's children (and from the copies of `section`, which stand in
// for their live namesakes as sources) and forwards of its input ports.
// Unasked ones go, and of equal ones all but the first; missing ones are
// made. A wiring that already matches is left as it is.
void matchInputs(CAudioProcess& owner, const CAudioSection* section, CAudioProcessBase* target,
                 const CAudioProcessLinkList& entries) {
    auto prune = [&](CAudioProcessBase* source) {
        const CArray<CAudioProcessLink, 1>& links = source->links();
        for (int32_t j = links.count() - 1; j >= 0; --j) {
            if (j >= links.count() || links[j].target != target)
                continue;
            const CAudioProcessLink link = links[j];
            if (!entriesAsk(entries, section, source, link.fromPort, link.toPort) ||
                hasLink(source, target, link.toPort, link.fromPort, j))
                source->removeLink(target, link.toPort, link.fromPort);
        }
    };
    for (CAudioProcessChild* child : owner.children) {
        if (child->process)
            prune(child->process);
    }
    if (section) {
        for (CAudioProcessChild* copy : section->children) {
            if (copy->process)
                prune(copy->process);
        }
    }
    for (CAudioProcessPort* port : owner.ports()) {
        for (uint32_t j = port->forwardCount; j-- > 0;) {
            if (j >= port->forwardCount || port->forwards[int32_t(j)].target != target)
                continue;
            const uint32_t targetPort = port->forwards[int32_t(j)].targetPort;
            if (!entriesAsk(entries, section, nullptr, port->number, targetPort) ||
                hasForward(port, target, targetPort, j))
                owner.disconnectInput(port->number, target, targetPort);
        }
    }
    for (const CAudioProcessLinkEntry& entry : entries) {
        if (entry.activeCount <= 0)
            continue;
        if (!entry.source) {
            const CAudioProcessPort* port = owner.findPort(entry.sourcePort);
            if (!port || !hasForward(port, target, entry.destPort, port->forwardCount))
                owner.connectInput(entry.sourcePort, target, entry.destPort);
            continue;
        }
        CAudioProcessBase* source = sourceAsHeard(section, entry.source);
        if (source && !hasLink(source, target, entry.destPort, entry.sourcePort, int32_t(source->linkCount())))
            source->addLink(target, entry.destPort, entry.sourcePort);
    }
}

} // namespace

CAudioProcess::CAudioProcess() : CAudioProcessBase(false) {}

CAudioProcess::~CAudioProcess() {
    // Its own listeners first: the bypass states' bindings are heard
    // through them, and a listener filed for the audio thread that has not
    // joined yet must be given up before the storage it names goes (the
    // base's destructor would release them only after the records below).
    CAudioProcessBase::stopListening();
    m_beside.reset();
    bypassStates.deleteAll();
    for (auto it = childMap.begin(); !it.atEnd(); ++it)
        it->value.reset();
}

CError CAudioProcess::init() {
    auto* def = dynamic_cast<CAudioProcessDef*>(definition());
    if (!def)
        return makeError(nullptr, kReportedPath, kLineInvalidClass, name() ? *name() : CString::empty(),
                         "@brmstr_CAudioProcess_init_ProcessDefClassInvalid Audio process def of invalid class "
                         "supplied.");
    for (CAudioProcessDefBase* childDef : def->subDefs) {
        if (childDef->isPrototype)
            continue;
        if (CError error = addProcess(childDef))
            return makeError(std::move(error), kReportedPath, kLineAddProcess, name() ? *name() : CString::empty(),
                             CString::empty());
    }
    for (CAudioProcessBypassStateDef* stateDef : def->bypassStateDefs)
        addBypassState(stateDef);
    return nullptr;
}

CError CAudioProcess::addProcess(CAudioProcessDefBase* childDef) {
    const CString& childName = childDef->getAttr("name");
    // One search both refuses a name taken before and makes the entry.
    bool added = false;
    auto* entry = childMap.getOrAdd(childName, &added);
    if (!added)
        return makeError(nullptr, kReportedPath, kLineDupeName, name() ? *name() : CString::empty(),
                         "@brmstr_CAudioProcess_addProcess_DupeName Duplicate audio process name '%1'.", childName);
    entry->value = std::make_unique<CAudioProcessChild>();
    CAudioProcessChild* child = entry->value.get();
    if (name())
        child->name = *name();
    child->name.append(CString("."));
    child->name.append(childName);
    child->isNode = equalsAscii(childDef->tag(), kNodeTag);
    child->definition = childDef;
    children.add(child);
    seqDirty = true;
    return nullptr;
}

void CAudioProcess::addBypassState(const CAudioProcessBypassStateDef* stateDef) {
    auto* record = new CAudioProcessBypassStateRec(groupIndex(), stateDef, &stateDef->condition());
    const CString& base = name() ? *name() : CString::empty();
    const CAudioProcessBypassCondition& condition = stateDef->condition();
    listenParam(CAudioProcessDefBase::resolveName(stateDef->param(), base), record->binding, !condition.isMultiband,
                condition.isGroup0);
    if (!stateDef->andParam().isEmpty())
        listenParam(CAudioProcessDefBase::resolveName(stateDef->andParam(), base), record->andBinding,
                    !condition.isMultiband, condition.isAndGroup0);
    bypassStateMap.getOrAdd(stateDef->id())->value = record;
    bypassStates.add(record);
    seqDirty = true;
}

void CAudioProcess::applyParamEvents() {
    takeDueEvents([this](CParamChangeRecord& event) {
        const void* param = event.target();
        if (!param)
            return;
        const CAudioParamUpdate update = paramUpdateOf(event);
        for (CAudioProcessBypassStateRec* record : bypassStates) {
            if (record->binding.param == param && record->update(update, false))
                seqDirty = true;
            if (record->andBinding.param == param && record->update(update, true))
                seqDirty = true;
        }
    });
}

void CAudioProcess::prepare() {
    CAudioProcessBase::prepare();
    for (CAudioProcessBase* process : processSeq)
        process->prepare();
}

void CAudioProcess::preparePorts() { applyParamEvents(); }

void CAudioProcess::processBlock() {
    prefetchFirstRecords(processSeq.data(), processSeq.count());
    if (!scheduleBlock())
        return;
    for (;;) {
        if (seqDirty)
            rebuildIfFree();
        if (m_besideToWire) [[unlikely]] {
            // A section taken or dropped before its first step leaves the
            // flag set with nothing to wire.
            m_besideToWire = false;
            if (m_beside && !m_besideWired)
                wireBeside();
        }
        advanceTime();
        const bool drained = commitBlock();
        runInOrder(processSeq.data(), processSeq.count());
        if (drained || !scheduleBlock())
            return;
    }
}

void CAudioProcess::prefetchLists() const {
    CAudioProcessBase::prefetchLists();
    prefetchSpilled(processSeq);
}

void CAudioProcess::prefetchStep() const {
    CAudioProcessBase::prefetchStep();
    prefetchFirstRecords(processSeq.data(), processSeq.count());
}

void CAudioProcess::unlinkAll() {
    for (auto it = childRefs.begin(); !it.atEnd(); ++it) {
        if (it->key && it->key->process)
            it->key->process->unlinkAll();
    }
    if (m_beside) {
        for (CAudioProcessChild* copy : m_beside->children) {
            if (copy->process)
                copy->process->unlinkAll();
        }
    }
    CAudioProcessBase::unlinkAll();
}

void CAudioProcess::stopListening() {
    for (auto it = childMap.begin(); !it.atEnd(); ++it) {
        if (it->value && it->value->process)
            it->value->process->stopListening();
    }
    CAudioProcessBase::stopListening();
}

bool CAudioProcess::startOutputFade(OutputFade fade, int32_t frames) {
    bool faded = false, missed = false;
    for (const CAudioProcessLinkEntry& entry : outputLinks) {
        if (entry.activeCount <= 0)
            continue;
        if (entry.source && entry.source->process && entry.source->process->startOutputFade(fade, frames))
            faded = true;
        else
            missed = true;
    }
    return faded && !missed;
}

bool CAudioProcess::setOutputScale(double scale) {
    bool scaled = false, missed = false;
    for (const CAudioProcessLinkEntry& entry : outputLinks) {
        if (entry.activeCount <= 0)
            continue;
        if (entry.source && entry.source->process && entry.source->process->setOutputScale(scale))
            scaled = true;
        else
            missed = true;
    }
    return scaled && !missed;
}

CAudioProcessChild* CAudioProcess::childRecord(const CString& childName) const {
    auto* node = childMap.find(childName);
    return node ? node->value.get() : nullptr;
}

CAudioSection* CAudioProcess::makeSection(const CString& first, const CString& last,
                                          void (*beforeBuild)(void*, CAudioProcessBase*), void* arg) {
    return makeSectionAt(first, last, time(), beforeBuild, arg);
}

CAudioSection* CAudioProcess::makeSectionAt(const CString& first, const CString& last, double startTime,
                                            void (*beforeBuild)(void*, CAudioProcessBase*), void* arg) {
    const CAudioProcessChild* firstRecord = childRecord(first);
    const CAudioProcessChild* lastRecord = childRecord(last);
    int32_t from = -1;
    int32_t to = -1;
    for (int32_t i = 0; i < children.count(); ++i) {
        if (children[i] == firstRecord)
            from = i;
        if (children[i] == lastRecord)
            to = i;
    }
    if (from < 0 || to < from)
        return nullptr;

    // The audio thread rebuilds this container (and binds) only under both
    // locks, which it tries: while they are held here the records' links,
    // processes and run order stay as they are.
    CAudioProcessContext* ctx = context();
    CAudioParamCollector* collector = ctx ? ctx->collector : nullptr;
    if (collector) {
        collector->instanceLock().enter();
        collector->lock().enter();
    }
    auto* section = new CAudioSection;
    // The live record of each copy, at the same index.
    CArray<CAudioProcessChild*, 4> live;
    for (int32_t i = from; i <= to; ++i) {
        CAudioProcessChild* child = children[i];
        if (child->isNode || !child->process)
            continue;
        auto* copy = new CAudioProcessChild;
        copy->name = child->name;
        copy->definition = child->definition;
        // Named by the live record, which lives as long as this container:
        // a process keeps its name pointer (and hands it to what it makes),
        // and the copy ends up in the live record (takeSection).
        CErrorPtr error(child->definition->instantiate(&copy->process, &child->name, ctx, startTime, groupIndex(),
                                                       elementIndex(),
                                                       {.isGroupScoped = isGroupScoped(), .isTwin = true}));
        section->children.add(copy);
        live.add(child);
    }
    linkSectionCopies(*section, live);
    if (beforeBuild) {
        for (CAudioProcessChild* copy : section->children) {
            if (copy->process)
                beforeBuild(arg, copy->process);
        }
    }
    // With their links made (a stack builds for the ports it has), each
    // copy builds what its live namesake built when audio reached it.
    for (int32_t k = 0; k < live.count(); ++k) {
        if (section->children[k]->process)
            section->children[k]->process->buildAheadLike(live[k]->process);
    }
    listBorderOutputs(*section, live, *this);
    orderSectionProcesses(*section, live, *this);
    if (collector)
        collector->leaveAfterBuild();
    return section;
}

void CAudioProcess::snapshotLayouts(const CAudioProcessChild* firstRecord, const CAudioProcessChild* lastRecord) {
    if (firstRecord == nullptr || lastRecord == nullptr)
        return;
    bool inRun = false;
    for (CAudioProcessChild* child : children) {
        inRun = inRun || child == firstRecord;
        if (inRun && !child->isNode && child->process)
            forEachDeep(child->process, [](CAudioProcessBase* process) {
                if (auto* stack = dynamic_cast<CAudioProcessStack*>(process))
                    stack->takeLayoutSnapshot();
            });
        if (child == lastRecord)
            break;
    }
}

bool CAudioProcess::runSectionBeside(CAudioSection* section, const CString& receiver, uint32_t port,
                                     uint32_t sidePort) {
    CAudioProcessChild* target = childRecord(receiver);
    if (!section || m_beside || !target || !target->process)
        return false;
    bool reaches = false;
    for (const CAudioSectionBorder& border : section->borderOutputs)
        reaches = reaches || (border.live == target && border.destPort == port && border.copy->process);
    if (!reaches)
        return false;
    m_beside.reset(section);
    m_besideReceiver = target;
    m_besidePort = port;
    m_besideSidePort = sidePort;
    m_besideWired = false;
    m_besideToWire = true;
    return true;
}

void CAudioProcess::wireBeside() {
    // Inside the step, where a rebuild wires new children: the copies join
    // at the time the step starts from, as a child made there does.
    CAudioSection* section = m_beside.get();
    m_besideWired = true;
    if (!m_besideReceiver->process)
        return;
    // Time first: a link's queue starts at its target's time.
    for (CAudioProcessChild* copy : section->children) {
        if (copy->process)
            forEachDeep(copy->process, [this](CAudioProcessBase* process) { process->setTime(time()); });
    }
    syncBesideInputs();
    insertBeside();
}

void CAudioProcess::syncBesideInputs() {
    // What feeds the live children now, not when the section was made: a
    // rebuild in between or while it runs beside may have moved, added or
    // removed links into them.
    CAudioSection* section = m_beside.get();
    const CAudioProcessLinkList none;
    for (CAudioProcessChild* copy : section->children) {
        if (!copy->process)
            continue;
        const CAudioProcessChild* live = nullptr;
        for (const CAudioProcessChild* child : children) {
            if (child->definition == copy->definition)
                live = child;
        }
        matchInputs(*this, section, copy->process, live && live->process ? live->inputs : none);
    }
    // Into the receiver's side port: from the copies of what feeds its main
    // port.
    CAudioProcessBase* receiver = m_besideReceiver->process;
    if (!receiver)
        return;
    for (CAudioProcessChild* copy : section->children) {
        CAudioProcessBase* source = copy->process;
        if (!source)
            continue;
        const CArray<CAudioProcessLink, 1>& links = source->links();
        for (int32_t j = links.count() - 1; j >= 0; --j) {
            if (j >= links.count() || links[j].target != receiver || links[j].toPort != m_besideSidePort)
                continue;
            const CAudioProcessLink link = links[j];
            if (!entriesAsk(m_besideReceiver->inputs, section, source, link.fromPort, m_besidePort) ||
                hasLink(source, receiver, link.toPort, link.fromPort, j))
                source->removeLink(receiver, link.toPort, link.fromPort);
        }
    }
    for (const CAudioProcessLinkEntry& entry : m_besideReceiver->inputs) {
        const CAudioProcessChild* copy = entry.activeCount > 0 ? standInOf(section, entry.source) : nullptr;
        if (entry.destPort != m_besidePort || !copy || !copy->process)
            continue;
        if (!hasLink(copy->process, receiver, m_besideSidePort, entry.sourcePort, int32_t(copy->process->linkCount())))
            copy->process->addLink(receiver, m_besideSidePort, entry.sourcePort);
    }
}

CAudioSection* CAudioProcess::takeSection() {
    CAudioSection* section = m_beside.get();
    if (!section)
        return nullptr;
    if (!m_besideWired) {
        m_beside.release();
        m_besideReceiver = nullptr;
        return section;
    }
    // 1. Each copy whose live namesake still has a process takes its place
    // in the record and the run order; the section gets the replaced
    // process. A copy whose namesake went while it ran beside stays in the
    // section. Every copy leaves the run order of the section beside.
    for (CAudioProcessChild* copy : section->children) {
        for (int32_t i = 0; i < processSeq.count(); ++i) {
            if (processSeq[i] == copy->process)
                processSeq.removeAt(i--);
        }
        CAudioProcessChild* live = nullptr;
        for (CAudioProcessChild* child : children) {
            if (child->definition == copy->definition)
                live = child;
        }
        if (!live || !live->process || !copy->process)
            continue;
        for (CAudioProcessBase*& process : processSeq) {
            if (process == live->process)
                process = copy->process;
        }
        CAudioProcessBase* old = live->process;
        old->moveParamFiltersTo(*copy->process);
        // The only ones from here on: what they build later is built as by
        // any live process.
        forEachDeep(copy->process, [](CAudioProcessBase* process) { process->setTwin(false); });
        live->process = copy->process;
        copy->process = old;
    }
    // 2. The copies that carry the container's output join its instances
    // before the processes they replace leave them (no pass-through
    // between).
    for (const CAudioProcessLinkEntry& entry : outputLinks) {
        CAudioProcessBase* source = entry.activeCount > 0 && entry.source ? entry.source->process : nullptr;
        if (!source)
            continue;
        bool carried = false;
        for (CAudioProcessBase* instance : instances())
            carried = carried || instance == source;
        if (!carried)
            addInstance(source);
    }
    // 3. Nothing links into what the section holds now, whenever the link
    // was made (a rebuild while it ran beside makes links into the live
    // processes it replaces), and what it holds links nowhere.
    for (CAudioProcessChild* held : section->children) {
        if (held->process)
            cutEverythingInto(*this, held->process);
    }
    for (CAudioProcessChild* held : section->children) {
        if (held->process)
            held->process->unlinkAll();
    }
    // 4. The children are wired as their records say: the copies get what
    // fed their namesakes, and what they feed (the receiver's main port in
    // place of its side port) is fed from them. A wiring that matches is
    // left alone, so the receiver sees its main port change hands within
    // this one structure change.
    for (CAudioProcessChild* child : children) {
        if (child->process)
            matchInputs(*this, nullptr, child->process, child->inputs);
    }
    m_beside.release();
    m_besideReceiver = nullptr;
    return section;
}

CAudioSection* CAudioProcess::dropSection() {
    CAudioSection* section = m_beside.get();
    if (!section)
        return nullptr;
    if (m_besideWired) {
        // Every link and forward into the copies goes, whenever it was made,
        // and the copies' links out of the section (into the receiver's side
        // port).
        for (CAudioProcessChild* copy : section->children) {
            if (copy->process)
                cutEverythingInto(*this, copy->process);
        }
        for (CAudioProcessChild* copy : section->children) {
            CAudioProcessBase* process = copy->process;
            if (!process)
                continue;
            const CArray<CAudioProcessLink, 1>& links = process->links();
            for (int32_t j = links.count() - 1; j >= 0; --j) {
                if (j >= links.count())
                    continue;
                const CAudioProcessLink link = links[j];
                bool inside = false;
                for (CAudioProcessChild* other : section->children)
                    inside = inside || other->process == link.target;
                if (!inside)
                    process->removeLink(link.target, link.toPort, link.fromPort);
            }
        }
        for (CAudioProcessBase* copy : section->processSeq) {
            for (int32_t i = 0; i < processSeq.count(); ++i) {
                if (processSeq[i] == copy)
                    processSeq.removeAt(i--);
            }
        }
    }
    section->stopListening();
    m_beside.release();
    m_besideReceiver = nullptr;
    m_besideWired = false;
    return section;
}

void CAudioProcess::insertBeside() {
    if (!m_beside || !m_besideWired)
        return;
    const int32_t n = m_beside->processSeq.count();
    const int32_t count = processSeq.count();
    int32_t at = count;
    for (int32_t i = 0; i < count; ++i) {
        if (processSeq[i] == m_besideReceiver->process) {
            at = i;
            break;
        }
    }
    processSeq.setCount(count + n);
    for (int32_t i = count - 1; i >= at; --i)
        processSeq[i + n] = processSeq[i];
    for (int32_t k = 0; k < n; ++k)
        processSeq[at + k] = m_beside->processSeq[k];
}

CAudioSection::~CAudioSection() {
    for (CAudioProcessChild* child : children) {
        if (child->process)
            child->process->unlinkAll();
    }
    // Each record deletes its process: in list order, the first first.
    for (CAudioProcessChild*& child : children) {
        std::unique_ptr<CAudioProcessChild> record(child);
        child = nullptr;
    }
}

void CAudioSection::releaseKernelState() {
    for (CAudioProcessChild* child : children) {
        if (child->process)
            forEachDeep(child->process, [](CAudioProcessBase* process) { process->releaseKernelState(); });
    }
}

void CAudioSection::stopListening() {
    for (CAudioProcessChild* child : children) {
        if (child->process)
            child->process->stopListening();
    }
}

CAudioProcessChild* CAudioSection::record(const CString& childName) const {
    for (CAudioProcessChild* child : children) {
        if (child->definition->getAttr("name") == childName)
            return child;
    }
    return nullptr;
}

void CAudioProcess::rebuildIfFree() {
    // A rebuild instantiates and deletes children, which bind parameters and
    // add or drop remaps under the collector's locks: inside block
    // processing they are only tried, and a rebuild that finds them held
    // stays due for the next step, with the old children still running.
    CAudioProcessContext* ctx = context();
    CAudioParamCollector* collector = ctx ? ctx->collector : nullptr;
    if (collector && !collector->tryEnterForBuild())
        return;
    seqDirty = false;
    buildProcessSeq();
    if (collector)
        collector->leaveAfterBuild();
}

void CAudioProcess::buildAhead() {
    dispatchParamEvents();
    if (seqDirty) {
        seqDirty = false;
        buildProcessSeq();
    }
}

void CAudioProcess::setTimeDeep(double t) {
    forEachDeep(this, [t](CAudioProcessBase* process) { process->setTime(t); });
}

void CAudioProcess::buildAheadLike(const CAudioProcessBase* live) {
    buildAhead();
    const auto* match = dynamic_cast<const CAudioProcess*>(live);
    for (CAudioProcessChild* child : children) {
        if (!child->process)
            continue;
        const CAudioProcessChild* namesake = match ? match->childRecord(child->definition->getAttr("name")) : nullptr;
        child->process->buildAheadLike(namesake ? namesake->process : nullptr);
    }
}

void CAudioProcess::forEachChild(void (*fn)(void*, CAudioProcessBase*), void* arg) {
    for (CAudioProcessBase* process : processSeq)
        fn(arg, process);
}

// --- Rebuild ----------------------------------------------------------------------

void CAudioProcess::buildProcessSeq() {
    // 1. Remember and reset.
    resetLinkCounts();

    // 2. Count.
    collectLinks();

    // 3. Cut off children whose main input is not fed from the input.
    cutUnfedChildren();

    // 4. Apply.
    for (auto it = childMap.begin(); !it.atEnd(); ++it) {
        if (!it->value->isNode)
            applyLinks(it->value.get(), it->value->inputs);
    }
    applyLinks(nullptr, outputLinks);

    // 5. The copies running beside hear what their live namesakes hear now.
    if (m_beside && m_besideWired)
        syncBesideInputs();

    // 6. Order.
    orderProcessSeq();
    insertBeside();
}

void CAudioProcess::resetLinkCounts() {
    for (auto it = childMap.begin(); !it.atEnd(); ++it) {
        for (CAudioProcessLinkEntry& entry : it->value->inputs) {
            entry.prevCount = entry.activeCount;
            entry.activeCount = 0;
        }
    }
    for (CAudioProcessLinkEntry& entry : outputLinks) {
        entry.prevCount = entry.activeCount;
        entry.activeCount = 0;
    }
}

void CAudioProcess::cutUnfedChildren() {
    for (CAudioProcessChild* child : children) {
        const CAudioProcessLinkEntry* main = nullptr;
        for (const CAudioProcessLinkEntry& entry : child->inputs) {
            if (entry.destPort == 0 && entry.activeCount > 0) {
                main = &entry;
                break;
            }
        }
        const bool fed = main && (!main->source || isFedFromInput(main->source));
        if (!fed) {
            for (CAudioProcessLinkEntry& entry : child->inputs)
                entry.activeCount = 0;
        }
    }
}

void CAudioProcess::orderProcessSeq() {
    m_seqKeys.setCount(0);
    for (auto it = childRefs.begin(); !it.atEnd(); ++it) {
        if (it->key)
            it->key->seqIndex = m_seqKeys.count();
        m_seqKeys.add(it->key);
    }
    const int32_t keyCount = m_seqKeys.count();
    m_seqDone.setCount(keyCount);
    for (int32_t i = 0; i < keyCount; ++i)
        m_seqDone[i] = 0;
    processSeq.setCount(0);
    // A source outside childRefs never becomes ready (every connected entry
    // holds a use of its source, so this does not happen).
    auto isDone = [&](const CAudioProcessChild* source) {
        const int32_t k = source->seqIndex;
        return k >= 0 && k < keyCount && m_seqKeys[k] == source && m_seqDone[k] != 0;
    };
    int32_t doneCount = 0;
    for (bool marked = true; marked;) {
        marked = false;
        for (int32_t i = 0; i < keyCount; ++i) {
            if (m_seqDone[i])
                continue;
            CAudioProcessChild* key = m_seqKeys[i];
            bool ready = true;
            for (const CAudioProcessLinkEntry& entry : listOf(key)) {
                if (entry.source && !isDone(entry.source)) {
                    ready = false;
                    break;
                }
            }
            if (!ready)
                continue;
            m_seqDone[i] = 1;
            ++doneCount;
            marked = true;
            if (key && key->process)
                processSeq.add(key->process);
        }
    }
    // Posted: a rebuild runs on the audio thread too.
    if (doneCount < keyCount)
        postDebugLog("process seq err");
}

bool CAudioProcess::isFedFromInput(CAudioProcessChild* child) const {
    // A walk longer than the number of records has met one a second time.
    for (int32_t steps = 0; child && steps <= children.count(); ++steps) {
        const CAudioProcessLinkEntry* main = nullptr;
        for (const CAudioProcessLinkEntry& entry : child->inputs) {
            if (entry.destPort == 0 && entry.activeCount > 0) {
                main = &entry;
                break;
            }
        }
        if (!main)
            return false;
        if (!main->source)
            return true;
        child = main->source;
    }
    return false;
}

void CAudioProcess::takeUse(CAudioProcessChild* key) {
    bool added = false;
    auto* node = childRefs.getOrAdd(key, &added);
    if (!added) {
        ++node->value;
        return;
    }
    node->value = 1;
    if (!key)
        return;
    CErrorPtr error(key->definition->instantiate(&key->process, &key->name, context(), time(), groupIndex(),
                                                 elementIndex(),
                                                 {.isGroupScoped = isGroupScoped(), .isTwin = isTwin()}));
}

void CAudioProcess::releaseUse(CAudioProcessChild* key) {
    auto* node = childRefs.find(key);
    if (!node)
        return;
    if (--node->value > 0)
        return;
    childRefs.erase(node);
    if (key && key->process) {
        std::unique_ptr<CAudioProcessBase> process(key->process);
        key->process = nullptr;
        // The copies running beside may feed it (the receiver's side port):
        // their links go before it does.
        if (m_beside) {
            for (CAudioProcessChild* copy : m_beside->children) {
                if (copy->process)
                    cutLinks(copy->process, process.get());
            }
        }
        process->unlinkAll();
    }
}

void CAudioProcess::applyLinks(CAudioProcessChild* dest, CAudioProcessLinkList& list) {
    CAudioProcessBase* destProcess = dest ? dest->process : nullptr;
    // 1. Ended links: disconnect what was connected, keep the active ones.
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count(); ++i) {
        const CAudioProcessLinkEntry entry = list[i];
        if (entry.activeCount >= 1) {
            list[kept++] = entry;
            continue;
        }
        if (entry.prevCount <= 0)
            continue;
        CAudioProcessBase* sourceProcess = entry.source ? entry.source->process : nullptr;
        if (!entry.source) {
            if (destProcess)
                disconnectInput(entry.sourcePort, destProcess, entry.destPort);
        } else if (dest) {
            if (sourceProcess && destProcess)
                sourceProcess->removeLink(destProcess, entry.destPort, entry.sourcePort);
        } else if (sourceProcess) {
            removeInstance(sourceProcess);
        }
        if (entry.source)
            releaseUse(entry.source);
        releaseUse(dest);
        destProcess = dest ? dest->process : nullptr;
    }
    list.setCount(kept);

    // 2. New links: connect the entries that were not connected before.
    for (int32_t i = 0; i < list.count(); ++i) {
        const CAudioProcessLinkEntry entry = list[i];
        if (entry.prevCount > 0)
            continue;
        takeUse(dest);
        destProcess = dest ? dest->process : nullptr;
        if (!entry.source) {
            if (destProcess)
                connectInput(entry.sourcePort, destProcess, entry.destPort);
            continue;
        }
        takeUse(entry.source);
        CAudioProcessBase* sourceProcess = entry.source->process;
        if (!sourceProcess)
            continue;
        if (dest) {
            if (destProcess)
                sourceProcess->addLink(destProcess, entry.destPort, entry.sourcePort);
        } else {
            addInstance(sourceProcess);
        }
    }
}

// --- Link collection ------------------------------------------------------------------

bool CAudioProcess::isChildBypassed(const CAudioProcessDefBase* childDef) const {
    auto* node = bypassStateMap.find(childDef->bypassStateId);
    return node && node->value->isEngaged(elementIndex());
}

bool CAudioProcess::isLinkBypassed(const CAudioProcessLinkDef* linkDef) const {
    for (uint32_t id : linkDef->bypassStateIds()) {
        auto* node = bypassStateMap.find(int32_t(id));
        if (node && node->value->isEngaged(elementIndex()))
            return true;
    }
    return false;
}

CAudioProcessChild* CAudioProcess::findChild(const CString& childName) const {
    auto* node = childMap.find(childName);
    if (!node || isChildBypassed(node->value->definition))
        return nullptr;
    return node->value.get();
}

void CAudioProcess::addLinkEntry(CAudioProcessChild* source, uint32_t sourcePort, CAudioProcessChild* dest,
                                 uint32_t destPort) {
    CAudioProcessLinkList& list = listOf(dest);
    for (CAudioProcessLinkEntry& entry : list) {
        if (entry.source == source && entry.sourcePort == sourcePort && entry.destPort == destPort) {
            ++entry.activeCount;
            return;
        }
    }
    list.add(CAudioProcessLinkEntry{source, sourcePort, destPort, 1, 0});
}

void CAudioProcess::forwardNodeLinks(CAudioProcessChild* node, CAudioProcessChild* dest, uint32_t destPort) {
    for (CAudioProcessChild* met : m_forwardPath) {
        if (met == node)
            return;
    }
    m_forwardPath.add(node);
    // Index loop: counting never appends to a node's own list here (the
    // destination is never a node), but stay safe if it did.
    for (int32_t i = 0; i < node->inputs.count(); ++i) {
        const CAudioProcessLinkEntry entry = node->inputs[i];
        if (entry.activeCount == 0)
            continue;
        CAudioProcessChild* s = entry.source;
        if (s && s->isNode)
            forwardNodeLinks(s, dest, destPort);
        else if (!s) {
            if (dest)
                addLinkEntry(nullptr, 0, dest, destPort);
        } else {
            addLinkEntry(s, 0, dest, destPort);
        }
    }
    m_forwardPath.setCount(m_forwardPath.count() - 1);
}

void CAudioProcess::countThroughNode(CAudioProcessChild* node, CAudioProcessChild* dest, uint32_t destPort) {
    m_forwardPath.setCount(0);
    forwardNodeLinks(node, dest, destPort);
}

void CAudioProcess::collectLinks() {
    auto* def = static_cast<CAudioProcessDef*>(definition());

    // A. The automatic chain.
    if (def->isAutoLinks) {
        CArray<CAudioProcessChild*, 8> chain;
        for (CAudioProcessChild* child : children) {
            if (child->definition->isOutOfOrder || isChildBypassed(child->definition))
                continue;
            child->seqIndex = chain.count();
            chain.add(child);
        }
        const int32_t n = chain.count();
        if (n > 0) {
            for (int32_t j = 0; j < n; ++j) {
                if (chain[j]->isNode)
                    addLinkEntry(j > 0 ? chain[j - 1] : nullptr, 0, chain[j], 0);
            }
            if (!chain[0]->isNode)
                addLinkEntry(nullptr, 0, chain[0], 0);
            for (int32_t j = 0; j + 1 < n; ++j) {
                if (chain[j + 1]->isNode)
                    continue;
                if (!chain[j]->isNode)
                    addLinkEntry(chain[j], 0, chain[j + 1], 0);
                else
                    countThroughNode(chain[j], chain[j + 1], 0);
            }
            if (!chain[n - 1]->isNode)
                addLinkEntry(chain[n - 1], 0, nullptr, 0);
            else
                countThroughNode(chain[n - 1], nullptr, 0);
        }
    }

    // B. The declared links of state -1, into nodes first.
    const CAudioProcessDef::LinkList* links = def->linksOfState(-1);
    if (!links)
        return;
    const CString self("*");
    for (int pass = 0; pass < 2; ++pass) {
        for (const CAudioProcessLinkDef* link : *links) {
            if (isLinkBypassed(link))
                continue;
            CAudioProcessChild* source = nullptr;
            if (!(link->srcProcess() == self)) {
                source = findChild(link->srcProcess());
                if (!source)
                    continue;
            }
            CAudioProcessChild* dest = nullptr;
            if (link->dstProcess() == self) {
                if (pass == 0 || !source)
                    continue;
            } else {
                dest = findChild(link->dstProcess());
                if (!dest)
                    continue;
            }
            const bool intoNode = dest && dest->isNode;
            if (pass == 0) {
                if (intoNode)
                    addLinkEntry(source, uint32_t(link->srcPort()), dest, uint32_t(link->dstPort()));
                continue;
            }
            if (intoNode)
                continue;
            if (source && source->isNode)
                countThroughNode(source, dest, uint32_t(link->dstPort()));
            else
                addLinkEntry(source, uint32_t(link->srcPort()), dest, uint32_t(link->dstPort()));
        }
    }
}

} // namespace brm
