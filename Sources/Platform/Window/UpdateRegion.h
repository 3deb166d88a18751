#pragma once
// What a window waits to have repainted: the rectangles invalidated or
// exposed since its last paint, and their bounding box. A paint copies only
// inside the rectangles, so two small changes far apart (a meter at each
// edge of an editor) do not repaint everything between them. Past
// kMaxParts rectangles the region becomes its bounding box.
#include "Platform/Window/NativeWindow.h"

#include <vector>

namespace brm::platform {

class UpdateRegion {
public:
    static constexpr size_t kMaxParts = 64;

    bool isEmpty() const { return m_bounds.isEmpty(); }
    /// The bounding box of every part (empty: nothing to repaint).
    const Rect& bounds() const { return m_bounds; }
    const std::vector<Rect>& parts() const { return m_parts; }

    /// Adds `r` (an empty one adds nothing; one inside a part is dropped).
    void add(const Rect& r) {
        if (r.isEmpty())
            return;
        m_bounds = boundingRect(m_bounds, r);
        for (const Rect& part : m_parts)
            if (intersectRects(part, r) == r)
                return;
        if (m_parts.size() >= kMaxParts) {
            m_parts.assign(1, m_bounds);
            return;
        }
        m_parts.push_back(r);
    }
    /// Everything of `r` waits (a resize, a first show).
    void setAll(const Rect& r) {
        clear();
        add(r);
    }
    void clear() {
        m_bounds = Rect{};
        m_parts.clear();
    }

private:
    Rect m_bounds;
    std::vector<Rect> m_parts;
};

} // namespace brm::platform
