#pragma once
// What the sector map of a window reads of a view, and nothing more: its
// layout area, z-order key, dynamic and decorative flags, hint text, the
// target of its "redirect-get-view-at" attribute, its view parent and its
// children with their placement-parent links. Every view implements it; the
// map holds views only through it and never owns them.
//
// Contract for implementers: the z-order key must not change while the view
// is registered in a map (the map finds a view's entries by its key); a
// view leaves its map (CSectorMap::removeView) before it is destroyed.
//
// Threads: UI thread only.
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CViewArea;

class CSectorMapView {
public:
    virtual ~CSectorMapView() = default;

    /// The view's layout node; null before the view made it (a view without
    /// an area is never shown and covers nothing).
    virtual const CViewArea* sectorArea() const = 0;
    /// Drawing order: lower keys are drawn first, the root view has 0.
    virtual int32_t zOrderKey() const = 0;
    /// The view redraws itself often and is drawn above the cached
    /// background ("is-dynamic", inherited, "is-force-non-dynamic").
    virtual bool isDynamic() const = 0;
    /// "is-decorative": passed over by the mouse hit test.
    virtual bool isDecorative() const = 0;
    /// The "hint" text; empty when the view has none.
    virtual const CString& hintText() const = 0;
    /// The view its "redirect-get-view-at" attribute names, resolved anew on
    /// every call; null when the attribute is empty or names nothing.
    virtual CSectorMapView* redirectTarget() = 0;
    /// The view parent (the link climbed for hints); null at the top.
    virtual CSectorMapView* viewParent() const = 0;
    /// Whether the view has a placement parent, which makes it part of its
    /// parent's view tree when trees are registered.
    virtual bool hasPlacementParent() const = 0;
    /// The number of child objects and child i as a view (null for a child
    /// object that is not a view).
    virtual int32_t childCount() const = 0;
    virtual CSectorMapView* childView(int32_t i) const = 0;

protected:
    CSectorMapView() = default;
    CSectorMapView(const CSectorMapView&) = default;
    CSectorMapView& operator=(const CSectorMapView&) = default;
};

} // namespace brm
