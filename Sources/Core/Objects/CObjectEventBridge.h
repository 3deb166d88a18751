#pragma once
// The interface of event bridges: the objects that carry argument lists to
// the thread that serves a part of an object tree.
//
// postEvent queues a copy of the list for the bridge's thread and returns
// at once; the caller keeps its own list. Any thread may call it.
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"

namespace brm {

class CObjectEventBridge {
public:
    virtual ~CObjectEventBridge() = default;
    /// Queues a copy of `args` for delivery on the bridge's thread; null on
    /// success.
    virtual CError postEvent(CAttrList* args) = 0;
};

} // namespace brm
