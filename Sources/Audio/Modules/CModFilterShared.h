#pragma once
// What the FIR and IIR filter modules share: reading integers from parameter
// values, telling a bound slot whose storage holds values, looking up the
// generator array that a definition's "gen-array" names, and binding the
// generator values.
//
// Threads: the audio thread of the owning process.
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Terminals/CAudioModule.h"

#include <cstdint>

namespace brm {

class CAudioFilterGenArray;
class CAudioProcessDefBase;

namespace modfilter {

/// x rounded to the nearest integer, halves away from zero (2.5 → 3,
/// −2.5 → −3), saturated to the i32 range; a NaN gives INT32_MIN.
int32_t roundToInt(double x);

/// The slot is bound to a storage that has received its format and a group.
bool isSetUp(const CModuleParamSlot& slot);

/// The "audio:fltgen-array" object that the module definition's "gen-array"
/// names (resolved from the definition), or null. A lookup error goes to the
/// debug log, followed, when nothing was found, by
/// "The 'gen-array' '<attribute>' not found in '<process name>'.".
CAudioFilterGenArray* findGenArray(const CAudioModule& module);

/// Binds the generator values: every parameter allocation of the module's
/// definition whose name `isOwn` does not claim, in allocation order, while
/// `count` is below CAudioModule::kMaxSlots. Value n (n = count before it)
/// is entered in `valueIndex` under its name (unless `valueIndex` is null:
/// the caller has the definition's index, see buildValueIndex), its
/// allocation's changed flag becomes `changed`, and the owning process binds
/// it to slots[n]; `count` ends as the number bound. Nothing is bound
/// without a definition.
void bindGenValues(CAudioModule& module, bool (*isOwn)(const CString&), CNamedIntMap* valueIndex,
                   CModuleParamSlot* slots, int32_t& count, uint8_t& changed);

/// The value index that bindGenValues enters for a module that starts with
/// no value bound, made from the definition alone: every allocation whose
/// name `isOwn` does not claim, in allocation order, the first
/// CAudioModule::kMaxSlots of them, under its name at its position.
void buildValueIndex(const CAudioProcessDefBase& definition, bool (*isOwn)(const CString&), CNamedIntMap& valueIndex);

} // namespace modfilter
} // namespace brm
