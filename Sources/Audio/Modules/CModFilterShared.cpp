/*
 * Supplies the steps that filter modules share for taking their settings from a definition:
 * finding the generator array, numbering the generator values and binding them to slots.
 * buildValueIndex and bindGenValues walk the same allocation list with the same skip test and
 * limit, so an index made ahead by the first fits the slots bound by the second when count starts
 * at 0. An edit to either loop must keep that agreement.
 */
#include "Audio/Modules/CModFilterShared.h"

#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Terminals/CAudioProcessTerminalBase.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"
#include "Platform/Rounding.h"

#include <cmath>

namespace brm::modfilter {

int32_t roundToInt(double x) {
    if (std::isnan(x))
        return INT32_MIN;
    const double r = platform::roundNearest(x);
    // Casting a double outside the int32_t range is undefined, so both ends return before the
    // cast: 3e9 gives INT32_MAX, and only values strictly between the limits are cast.
    if (r <= -2147483648.0)
        return INT32_MIN;
    if (r >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(r);
}

bool isSetUp(const CModuleParamSlot& slot) {
    if (slot.binding == nullptr || slot.binding->binding == nullptr)
        return false;
    const CAudioParamStorage& s = slot.binding->binding->storage;
    // Set up once it has a format: a group without values of its own reads
    // the defaults.
    return s.formatValid() && s.elementSize() >= 1;
}

CAudioFilterGenArray* findGenArray(const CAudioModule& module) {
    const CString attribute("gen-array");
    CAudioFilterGenArray* array = nullptr;
    CString text;
    if (module.definition) {
        CErrorPtr(module.definition->findObjectByAttr(array, attribute, false)).reset();
        text = module.definition->getAttr(attribute);
    }
    if (array == nullptr) {
        CString line("The 'gen-array' '");
        line.append(text);
        line.append(CString("' not found in '"));
        if (module.processName)
            line.append(*module.processName);
        line.append(CString("'."));
        debugLog(line);
    }
    return array;
}

void buildValueIndex(const CAudioProcessDefBase& definition, bool (*isOwn)(const CString&), CNamedIntMap& valueIndex) {
    int32_t count = 0;
    for (auto it = definition.paramAllocs.begin(); !it.atEnd(); ++it) {
        const CAudioParamAllocDef* alloc = it->value;
        // A skipped allocation uses up no number, so positions stay dense: in the order own, A,
        // own, B, A gets 0 and B gets 1.
        if (alloc == nullptr || isOwn(alloc->paramName()))
            continue;
        if (count >= CAudioModule::kMaxSlots)
            break;
        valueIndex.getOrAdd(alloc->paramName())->value = count;
        ++count;
    }
}

void bindGenValues(CAudioModule& module, bool (*isOwn)(const CString&), CNamedIntMap* valueIndex,
                   CModuleParamSlot* slots, int32_t& count, uint8_t& changed) {
    if (module.definition == nullptr)
        return;
    for (auto it = module.definition->paramAllocs.begin(); !it.atEnd(); ++it) {
        const CAudioParamAllocDef* alloc = it->value;
        if (alloc == nullptr || isOwn(alloc->paramName()))
            continue;
        if (count >= CAudioModule::kMaxSlots)
            break;
        const int32_t n = count;
        if (valueIndex)
            valueIndex->getOrAdd(alloc->paramName())->value = n;
        // The process is given the allocation's key, while the slot follows the dense position n:
        // if key 0 is the module's own, key 1 is bound to slots[0].
        const uint32_t index = static_cast<uint32_t>(it->key);
        module.setChangedFlag(index, &changed);
        ++count;
        if (module.process)
            module.process->regModuleParam(index, slots[n]);
    }
}

} // namespace brm::modfilter
