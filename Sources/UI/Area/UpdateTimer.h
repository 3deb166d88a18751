#pragma once
#include "Core/Text/CErrorList.h"
// The "update-timer" child that views with an "update-fps" attribute keep:
// made on the first positive rate, retuned on a later one, dropped (its tick
// unheard, its release requested) on a rate below 1. The child is made from
// the owner's "timer-tag" template with its "fps" set before init.
//
// Threads: the owner's UI thread (attribute handlers).
#include <cstdint>

namespace brm {

class CObject;
class CTimer;

/// Which step of setUpdateTimerRate failed.
enum class UpdateTimerStep : uint8_t { Create, Retune };

/// Makes, retunes or drops `owner`'s update timer `timer` for `fps` frames
/// a second. With `listenTicks` a new timer's "tick" goes at once to the
/// owner's "update-timer" handler; otherwise the owner listens later. An
/// error leaves `timer` as it was (a timer made but failing a later step is
/// released) and `failed` names the step.
CError setUpdateTimerRate(CObject& owner, CTimer*& timer, int32_t fps, bool listenTicks, UpdateTimerStep& failed);

} // namespace brm
