/*
 * Runs a chain of owned children inside one process and edits that chain while it plays.
 * preparePorts takes the build locks and calls prepareChildren, where a subclass uses
 * insertProcess and removeProcess; when the locks are busy, changeDue makes processBlock try again
 * before its next step. Both edit methods keep the links in agreement with the array order: input
 * to first child, each child to the next, last child to the sequence's outgoing links.
 */
#include "Audio/Terminals/CModProcessSeq.h"

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Text/CErrorList.h"

#include <cstring>
#include <memory>

namespace brm {

CModProcessSeq::CModProcessSeq() : CAudioProcessBase(false) {}

CModProcessSeq::~CModProcessSeq() { children.deleteAll(); }

void CModProcessSeq::prepare() {
    CAudioProcessBase::prepare();
    for (CNamedProcessEntry* e : children)
        e->process->prepare();
}

void CModProcessSeq::preparePorts() {
    // Children made and deleted bind parameters and add or drop remaps under
    // the parameter side's locks: in real time they are only tried, and a
    // change that finds either held stays due, the current children playing
    // on.
    CAudioParamCollector::BuildScope build(context() ? context()->collector : nullptr);
    if (!build.held()) {
        changeDue = true;
        return;
    }
    changeDue = false;
    prepareChildren();
}

void CModProcessSeq::prepareChildren() {}

// Applies due events and the child change first, so the children walked below are the ones just
// made. A child without a counterpart at its index, or a live process of another type, gets null.
void CModProcessSeq::buildAheadLike(const CAudioProcessBase* live) {
    absorbDueEvents();
    preparePorts();
    const auto* match = dynamic_cast<const CModProcessSeq*>(live);
    for (int32_t i = 0; i < children.count(); ++i) {
        const bool twin = match && i < match->children.count();
        children[i]->process->buildAheadLike(twin ? match->children[i]->process : nullptr);
    }
}

void CModProcessSeq::forEachChild(void (*fn)(void*, CAudioProcessBase*), void* arg) {
    for (CNamedProcessEntry* child : children)
        fn(arg, child->process);
}

void CModProcessSeq::processBlock() {
    if (!scheduleBlock())
        return;
    for (;;) {
        if (changeDue)
            preparePorts();
        advanceTime();
        // Kept in a variable because the children still have to run the step just committed; the
        // loop may end only after them.
        const bool drained = commitBlock();
        for (int32_t i = 0; i < children.count(); ++i)
            children[i]->process->processBlock();
        if (drained || !scheduleBlock())
            return;
    }
}

void CModProcessSeq::stopListening() {
    for (CNamedProcessEntry* child : children)
        child->process->stopListening();
    CAudioProcessBase::stopListening();
}

void CModProcessSeq::unlinkAll() {
    for (CNamedProcessEntry* e : children)
        e->process->unlinkAll();
    CAudioProcessBase::unlinkAll();
}

bool CModProcessSeq::insertProcess(int32_t index, const CString& baseName, CAudioProcessDefBase* def,
                                   int32_t elementCount) {
    const int32_t count = children.count();
    if (index < 0 || index > count || def == nullptr)
        return false;
    CString childName(name() ? *name() : CString::empty());
    childName.append(CString("."));
    childName.append(baseName);
    if (numbering) {
        CString number;
        // With sequence name "a", base name "b" and counter 3 the child is "a.b3". The counter
        // moves before instantiation, so a failed insertion also uses up its number.
        number.setInt(nameCounter++);
        childName.append(number);
    }
    auto entry = std::make_unique<CNamedProcessEntry>(childName);
    const uint32_t element = elementCount == kOwnElement ? elementIndex() : static_cast<uint32_t>(elementCount);
    if (CError error = def->instantiate(&entry->process, &entry->name, context(), time(), groupIndex(), element,
                                        {.isGroupScoped = isGroupScoped(), .isTwin = isTwin()})) {
        CErrorPtr(std::move(error)).reset();
        if (entry->process)
            entry->process->unlinkAll();
        return false;
    }
    if (entry->process == nullptr)
        return false;
    CAudioProcessBase* child = entry->process;
    // Separate the neighbours the new child goes between.
    if (count > 0) {
        // Inserting X at 1 into A, B, C cuts only the link from A to B; the array becomes A, X, B,
        // C, and the links A to X and X to B follow. An empty sequence has nothing to cut.
        if (index == count)
            removeInstance(children[count - 1]->process);
        else if (index == 0)
            disconnectInput(0, children[0]->process, 0);
        else
            children[index - 1]->process->removeLink(children[index]->process, 0, 0);
    }
    children.add(nullptr);
    // Read after the add, which may move the storage.
    CNamedProcessEntry** data = children.data();
    std::memmove(static_cast<void*>(data + index + 1), data + index,
                 sizeof(CNamedProcessEntry*) * static_cast<size_t>(count - index));
    data[index] = entry.release();
    if (index == 0)
        connectInput(0, child, 0);
    else
        children[index - 1]->process->addLink(child, 0, 0);
    // count is still the number before the insertion, so equality means the new child is now the
    // last.
    if (index == count)
        addInstance(child);
    else
        child->addLink(children[index + 1]->process, 0, 0);
    return true;
}

void CModProcessSeq::removeProcess(int32_t index) {
    const int32_t count = children.count();
    if (index < 0 || index >= count)
        return;
    CAudioProcessBase* child = children[index]->process;
    CAudioProcessBase* prev = index > 0 ? children[index - 1]->process : nullptr;
    CAudioProcessBase* next = index + 1 < count ? children[index + 1]->process : nullptr;
    if (prev == nullptr) {
        disconnectInput(0, child, 0);
        if (next)
            connectInput(0, next, 0);
    } else {
        prev->removeLink(child, 0, 0);
        if (next)
            prev->addLink(next, 0, 0);
    }
    if (next)
        child->removeLink(next, 0, 0);
    else {
        // The last child served the outgoing links, so that role passes to its predecessor;
        // removing the only child leaves nobody in it.
        removeInstance(child);
        if (prev)
            addInstance(prev);
    }
    child->unlinkAll();
    // Takes ownership, so the child is deleted on return, after the array has closed the gap.
    std::unique_ptr<CNamedProcessEntry> entry(children[index]);
    CNamedProcessEntry** data = children.data();
    // Removing index 1 of 3 moves 3 - 1 - 1 = 1 pointer down; the new count then cuts off the
    // leftover duplicate slot.
    std::memmove(static_cast<void*>(data + index), data + index + 1,
                 sizeof(CNamedProcessEntry*) * static_cast<size_t>(count - index - 1));
    children.setCount(count - 1);
}

} // namespace brm
