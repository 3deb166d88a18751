#pragma once
// What the FIR and IIR filter modules share: reading integers from parameter
// values, telling a bound slot whose storage holds values, and looking up the
// generator array that a definition's "gen-array" names.
//
// Threads: the audio thread of the owning process.
#include "Audio/Terminals/CAudioModule.h"

#include <cstdint>

namespace brm {

class CAudioFilterGenArray;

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

} // namespace modfilter
} // namespace brm
