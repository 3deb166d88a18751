/*
 * Ties a module's parameter slots to the bindings of its process and reads values and input nodes
 * through them. registerSlot notes where a slot's changed flag lies and asks the process to fill
 * in the binding; readParam follows that binding into the parameter storage on each call, so no
 * value is cached here. Inputs are kept as places in a port's buffer list, so inputNode sees the
 * node that the place holds at the moment of the call.
 */
#include "Audio/Terminals/CAudioModule.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessSource.h"
#include "Audio/Terminals/CAudioProcessTerminalBase.h"
#include "Core/Base/CMemoryPool.h"

#include <cmath>

namespace brm {

void* CAudioModule::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CAudioModule::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CAudioModule::CAudioModule() = default;
CAudioModule::~CAudioModule() = default;
void CAudioModule::registerParams() {}
void CAudioModule::releaseKernelState() {}

void CAudioModule::registerSlot(uint32_t index, CModuleParamSlot& slot) {
    setChangedFlag(index, &slot.changed);
    if (process)
        process->regModuleParam(index, slot);
}

bool CAudioModule::setChangedFlag(uint32_t index, uint8_t* flag) {
    if (index >= static_cast<uint32_t>(kMaxSlots))
        return false;
    const uintptr_t self = reinterpret_cast<uintptr_t>(this);
    const uintptr_t at = reinterpret_cast<uintptr_t>(flag);
    // Offset 0 means "no flag", so the object's own address is refused along with addresses before
    // it.
    if (at <= self || at - self > UINT16_MAX)
        return false;
    changedOffsets[index] = static_cast<uint16_t>(at - self);
    return true;
}

double CAudioModule::readParam(const CModuleParamSlot& slot, double fallback) const {
    return readParamAt(slot, group, element, fallback);
}

double CAudioModule::readParamAt(const CModuleParamSlot& slot, int32_t g, int32_t e, double fallback) const {
    const CTerminalBinding* t = slot.binding;
    if (t == nullptr || t->binding == nullptr)
        return fallback;
    const CAudioProcessParamBinding* b = t->binding;
    const CAudioParamStorage& s = b->storage;
    // Nothing received yet: no value. A storage with a format holds the
    // defaults even without a group: a group's copy (listening to its own
    // group only) of a parameter that keeps no values for that group reads
    // them, as every group without values of its own does.
    if (!s.formatValid() || s.elementSize() < 1)
        return fallback;
    if (b->wholeGroup)
        g = 0;
    if (b->wholeElement)
        e = 0;
    double v = fallback;
    if (g >= 0 && g < s.groupCount() && e >= 0 && e < s.elementCount(g)) {
        // Values lie element after element and the first one of the element is taken: element 2
        // with an element size of 3 reads index 6.
        v = s.groupValues(g)[static_cast<int64_t>(e) * s.elementSize()];
    } else {
        // 6 template values of size 2 give 3 defaults; element 5 has none of its own and takes the
        // first.
        const int32_t defaults = s.templateCount() / s.elementSize();
        if (e >= 0 && e < defaults)
            v = s.templateValues()[static_cast<int64_t>(e) * s.elementSize()];
        else if (defaults > 0)
            v = s.templateValues()[0];
    }
    return std::isfinite(v) ? v : fallback;
}

const CAudioProcessNode* CAudioModule::inputNode(int32_t i) const {
    if (i < 0 || i >= inputCount || inputs[i] == nullptr)
        return nullptr;
    return *inputs[i];
}

CZEPTABufferRef CAudioModule::inputBuffer(int32_t i) const {
    const CAudioProcessNode* n = inputNode(i);
    return n ? n->buffer : kZEPTANoBuffer;
}

void CAudioModule::setInput(int32_t i, CAudioProcessNode* const* place) {
    putLayoutEntry(inputs, i, place, kMaxChannels);
    // Adds a record only where none exists. A record filled in by an earlier preparation survives
    // a reconnect, and preparePorts compares it with the port to decide whether the module may
    // stay as it is.
    if (i >= channels.count())
        putLayoutEntry(channels, i, CTerminalChannel{0, 0, 0, kZEPTANoBuffer}, kMaxChannels);
}

} // namespace brm
