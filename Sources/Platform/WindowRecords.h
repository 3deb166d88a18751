#pragma once
// Record keeping shared by the window systems of this layer
// (OffscreenWindowSystem, X11WindowSystem). Each keeps one record per window
// in a map by handle; a record has `procedure`, `depth` (messages of the
// window running), `isDestroyed` and `hides` (cursor hides not yet undone).
// Internal to Sources/Platform.
#include "Platform/NativeWindow.h"

#include <cstdint>
#include <map>
#include <memory>

namespace brm::platform::records {

template <class Record>
using RecordMap = std::map<WindowHandle, std::unique_ptr<Record>>;

/// Frees every destroyed record whose messages have all returned.
template <class Record>
void sweep(RecordMap<Record>& records) {
    for (auto it = records.begin(); it != records.end();) {
        if (it->second->isDestroyed && it->second->depth == 0)
            it = records.erase(it);
        else
            ++it;
    }
}

/// Calls the procedure of w (the record of window, or null) with the message;
/// false with no record or no procedure. The record outlives the call even when
/// the procedure destroys it; once its last message returns, the records due
/// are freed.
template <class Record>
bool deliver(RecordMap<Record>& records, Record* w, WindowHandle window, uint32_t message, uint64_t wParam,
             uint64_t lParam) {
    if (w == nullptr || w->procedure == nullptr)
        return false;
    ++w->depth;
    w->procedure(window, message, wParam, lParam);
    --w->depth;
    if (w->isDestroyed && w->depth == 0)
        sweep(records);
    return true;
}

/// Counts a cursor hide (show false) against the window, or takes back one of
/// the window's own hides (show true; none left: nothing changes). counter is
/// the system's display counter: the cursor shows while it is 0 or more.
inline void countCursorShow(int& counter, int& hides, bool show) {
    if (!show) {
        --counter;
        ++hides;
    } else if (hides > 0) {
        ++counter;
        --hides;
    }
}

} // namespace brm::platform::records
