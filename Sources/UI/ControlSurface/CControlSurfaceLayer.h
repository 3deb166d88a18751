#pragma once
// "ui:control-surface-layer": one curve or point set of a control surface
// (its parent). The layer object carries the layer's attributes and a point
// template; the points and edit state live in the surface's layer record,
// which `init` creates (addLayer) and the layer afterwards addresses by its
// index. The layer is the update handler (direct mode) of its "ui:ui-param"
// children: their object names choose the record slot each fills
// ("ui-param-x", "ui-param-count" …), and their activity and value changes
// are passed on to the surface.
//
// Attributes with handlers (in this order): "base-point-num", "color",
// "color-swatch", "freeform-drawing-distance-threshold",
// "freeform-drawing-point-count", "is-balanced", "is-drag-segments",
// "is-editable", "is-fixed-x", "is-fixed-y", "is-sorted", "is-vertical",
// "is-hidden", "linked-layer", "kind", "min-distance", "min-max-x",
// "min-max-y", "min-max-y-alt". The template's attributes rebuild the point
// list when their value changes; the others are handed to the surface. A
// handler that runs before `init` made the record keeps its value, and
// `init` applies it after addLayer. Read without a handler: "name",
// "filter-mode-value-list" (by `init`) and "point-count" (by createPoints;
// the layer writes it itself from its count parameter).
//
// Counts are capped at 9999; a negative "point-count" gives an empty list.
//
// Errors: handler entries add a position line of
// "Sources/UI/Controls/CControlSurfaceLayer" (no context); operations add
// one of the same path with the layer's full name.
//
// Threads: the editor's UI thread only.
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/ControlSurface/CControlSurfaceStructs.h"

#include <cstdint>

namespace brm {

class CAttrValue;
class CControlSurface;
class CUIParam;

class CControlSurfaceLayer : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:control-surface-layer";
    /// Largest number of points a count attribute makes.
    static constexpr int32_t kMaxPoints = 9999;
    using PointRecord = CControlSurfaceStructs::PointRecord;
    using LayerRecord = CControlSurfaceStructs::LayerRecord;

    CControlSurfaceLayer() = default;
    ~CControlSurfaceLayer() override = default;

    static CObject* create(CObjectClassRecord* record);
    /// "release-child-bridged", then the nineteen attributes.
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    // --- Life cycle ------------------------------------------------------------

    /// CObject::init, the parent surface, the layer record (addLayer), the
    /// filter-mode value list's full name, then the attributes whose
    /// handlers ran before the record existed.
    CError init() override;
    /// CObject::initChilds, then createPoints.
    CError initChilds() override;
    /// Builds the point list from "point-count" or the "ui:cs-point"
    /// children and hands it to the surface.
    CError createPoints();

    // --- Handlers --------------------------------------------------------------

    virtual CError attrBasePointNum(CAttrValue* value);
    virtual CError attrColor(CAttrValue* value);
    virtual CError attrColorSwatch(CAttrValue* value);
    virtual CError attrFreeformDrawingDistanceThreshold(CAttrValue* value);
    virtual CError attrFreeformDrawingPointCount(CAttrValue* value);
    virtual CError attrIsBalanced(CAttrValue* value);
    virtual CError attrIsDragSegments(CAttrValue* value);
    virtual CError attrIsEditable(CAttrValue* value);
    virtual CError attrIsFixedX(CAttrValue* value);
    virtual CError attrIsFixedY(CAttrValue* value);
    virtual CError attrIsSorted(CAttrValue* value);
    virtual CError attrIsVertical(CAttrValue* value);
    virtual CError attrIsHidden(CAttrValue* value);
    virtual CError attrLinkedLayer(CAttrValue* value);
    virtual CError attrKind(CAttrValue* value);
    virtual CError attrMinDistance(CAttrValue* value);
    virtual CError attrMinMaxX(CAttrValue* value);
    virtual CError attrMinMaxY(CAttrValue* value);
    virtual CError attrMinMaxYAlt(CAttrValue* value);

    // --- Update handler (direct mode) -------------------------------------------

    void onRegisterUIParam(CUIParam* param) override;
    void onActivateUIParam(CUIParam* param) override;
    void onDeactivateUIParam(CUIParam* param) override;
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    // --- State -------------------------------------------------------------------

    const PointRecord& pointTemplate() const noexcept { return m_pointTemplate; }
    CControlSurface* surface() const noexcept { return m_surface; }
    bool isBalanced() const noexcept { return m_isBalanced; }
    bool isVertical() const noexcept { return m_isVertical; }
    int32_t layerIndex() const noexcept { return m_layerIndex; }
    CUIParam* countParam() const noexcept { return m_countParam; }

private:
    CError trail(CError error, int32_t line) const;
    LayerRecord* record() const;
    /// Stores a template or layer value and rebuilds the points when it
    /// changed.
    template <class T>
    CError storeAndRebuild(T& field, T value, int32_t line);
    /// The object the value names (empty: null); a failed find or class
    /// test is an error and leaves `out` as it was.
    template <class T>
    CError findNamed(T*& out, CAttrValue* value, const char* attribute);

    PointRecord m_pointTemplate;
    CControlSurface* m_surface = nullptr;
    bool m_isBalanced = false;
    bool m_isVertical = false;
    int32_t m_layerIndex = -1;
    CUIParam* m_countParam = nullptr;
};

} // namespace brm
