/*
 * Turns the attributes and child parameters of one layer into state of its parent surface.
 * Handlers that change the point template or the balance flag go through storeAndRebuild, which
 * runs createPoints; the others write to the layer's record, directly or through the surface, and
 * leave it alone while record() is null. init joins the two by adding the record and replaying the
 * second kind, and initChilds then builds the point list. Later, onHandleUIParam writes the count
 * parameter back into "point-count", rebuilds, and passes the value change on. Errors gain a
 * position at each level through entry and trail.
 */
#include "UI/ControlSurface/CControlSurfaceLayer.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/View/CColorSwatch.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/ControlSurface/CControlSurface.h"

#include <cmath>

namespace brm {
namespace {

// Goes into the error positions as it stands; it is a plain string, so moving or renaming the
// source leaves reported positions unchanged.
constexpr const char* kReportedPath = "Sources/UI/Controls/CControlSurfaceLayer";

// These numbers are fixed labels handed to makeError, not taken from __LINE__, so editing the code
// does not shift them. Each one tells which step of an operation failed.
constexpr int32_t kLineAttrHandler = 20;
constexpr int32_t kLineLayerInit = 97;
constexpr int32_t kLineLayerInitFindSurface = 100;
constexpr int32_t kLineLayerInitRecordAttr = 121;
constexpr int32_t kLineLayerInitChilds = 129;
constexpr int32_t kLineLayerInitChildsPoints = 131;
constexpr int32_t kLineCreatePointsCount = 199;
constexpr int32_t kLineAttrBasePointNum = 237;
constexpr int32_t kLineAttrColor = 241;
constexpr int32_t kLineAttrColorSwatch = 250;
constexpr int32_t kLineAttrIsBalanced = 268;
constexpr int32_t kLineAttrIsFixedX = 284;
constexpr int32_t kLineAttrIsFixedY = 288;
constexpr int32_t kLineAttrKind = 323;
constexpr int32_t kLineAttrMinMaxX = 338;
constexpr int32_t kLineAttrMinMaxY = 349;
constexpr int32_t kLineAttrMinMaxYAlt = 359;
constexpr int32_t kLineUIParamPointCount = 403;
constexpr int32_t kLineUIParamCreatePoints = 405;
constexpr int32_t kLineUIParamApply = 408;

// Makes a plain function from a member function, so that it fits the class record's handler table.
// The handlers are virtual and the call goes through a member pointer, so an override in a
// subclass is the one that runs. The object must be a CControlSurfaceLayer, since the static_cast
// does not test it.
template <CError (CControlSurfaceLayer::*Method)(CAttrValue*)>
CError entry(CObject* object, CAttrValue* value) {
    if (CError error = (static_cast<CControlSurfaceLayer*>(object)->*Method)(value))
        return makeError(std::move(error), kReportedPath, kLineAttrHandler, CString::empty(), CString::empty());
    return nullptr;
}

// A null value and a value without text both become the empty string, so handlers need only one
// test for "nothing given".
CString textOf(CAttrValue* value) {
    const CString* text = value ? value->toText() : nullptr;
    return text ? *text : CString();
}

// A missing value counts as false; attrIsHidden inverts the result, so there a missing value means
// visible.
bool boolOf(CAttrValue* value) { return value ? value->getBool() : false; }

// The record slots in the order their names are compared.
constexpr const char* kSlotNames[] = {
    "ui-param-xy",
    "ui-param-x",
    "ui-param-y",
    "ui-param-bw",
    "ui-param-dyn",
    "ui-param-filter-mode",
    "ui-param-prev-filter-mode",
    "ui-param-count",
    "ui-param-sel",
    "ui-param-reset",
    "ui-param-freeform-drawing",
    "ui-param-hide-points",
};

// Gives the address of the slot for the name at index i of kSlotNames, so both lists must keep the
// same order and length. i must lie in 0..11, and the result points into r, so it lasts no longer
// than the record does.
CUIParam** slotOf(CControlSurfaceStructs::LayerRecord& r, int32_t i) {
    CUIParam** slots[] = {&r.uiParamXy,
                          &r.uiParamX,
                          &r.uiParamY,
                          &r.uiParamBw,
                          &r.uiParamDyn,
                          &r.uiParamFilterMode,
                          &r.uiParamPrevFilterMode,
                          &r.uiParamCount,
                          &r.uiParamSel,
                          &r.uiParamReset,
                          &r.uiParamFreeformDrawing,
                          &r.uiParamHidePoints};
    return slots[i];
}

// The attributes handed to the surface's record (applied by init when their
// handler ran before the record existed).
constexpr const char* kRecordAttributes[] = {
    "color-swatch",
    "freeform-drawing-distance-threshold",
    "freeform-drawing-point-count",
    "is-drag-segments",
    "is-editable",
    "is-sorted",
    "is-vertical",
    "is-hidden",
    "linked-layer",
    "min-distance",
    "min-max-x",
    "min-max-y",
    "min-max-y-alt",
};

} // namespace

CObject* CControlSurfaceLayer::create(CObjectClassRecord* record) {
    return createObjectOf<CControlSurfaceLayer>(record);
}

void CControlSurfaceLayer::registerEvents(CObjectClassRecord* record) {
    // The base registers first, so an entry assigned below wins over one already set under the
    // same name.
    CObject::registerEvents(record);
    record->attrHandlerAt("base-point-num") = &entry<&CControlSurfaceLayer::attrBasePointNum>;
    record->attrHandlerAt("color") = &entry<&CControlSurfaceLayer::attrColor>;
    record->attrHandlerAt("color-swatch") = &entry<&CControlSurfaceLayer::attrColorSwatch>;
    record->attrHandlerAt("freeform-drawing-distance-threshold") =
        &entry<&CControlSurfaceLayer::attrFreeformDrawingDistanceThreshold>;
    record->attrHandlerAt("freeform-drawing-point-count") =
        &entry<&CControlSurfaceLayer::attrFreeformDrawingPointCount>;
    record->attrHandlerAt("is-balanced") = &entry<&CControlSurfaceLayer::attrIsBalanced>;
    record->attrHandlerAt("is-drag-segments") = &entry<&CControlSurfaceLayer::attrIsDragSegments>;
    record->attrHandlerAt("is-editable") = &entry<&CControlSurfaceLayer::attrIsEditable>;
    record->attrHandlerAt("is-fixed-x") = &entry<&CControlSurfaceLayer::attrIsFixedX>;
    record->attrHandlerAt("is-fixed-y") = &entry<&CControlSurfaceLayer::attrIsFixedY>;
    record->attrHandlerAt("is-sorted") = &entry<&CControlSurfaceLayer::attrIsSorted>;
    record->attrHandlerAt("is-vertical") = &entry<&CControlSurfaceLayer::attrIsVertical>;
    record->attrHandlerAt("is-hidden") = &entry<&CControlSurfaceLayer::attrIsHidden>;
    record->attrHandlerAt("linked-layer") = &entry<&CControlSurfaceLayer::attrLinkedLayer>;
    record->attrHandlerAt("kind") = &entry<&CControlSurfaceLayer::attrKind>;
    record->attrHandlerAt("min-distance") = &entry<&CControlSurfaceLayer::attrMinDistance>;
    record->attrHandlerAt("min-max-x") = &entry<&CControlSurfaceLayer::attrMinMaxX>;
    record->attrHandlerAt("min-max-y") = &entry<&CControlSurfaceLayer::attrMinMaxY>;
    record->attrHandlerAt("min-max-y-alt") = &entry<&CControlSurfaceLayer::attrMinMaxYAlt>;
}

bool CControlSurfaceLayer::provideCreator() {
    return CFactoryTable::provide(kTag, &CControlSurfaceLayer::create, &CControlSurfaceLayer::registerEvents);
}

// Takes over the error and wraps it with this layer's full name as context, which the positions
// added by entry lack.
CError CControlSurfaceLayer::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// Looks the record up by index on each call instead of keeping a pointer. Null until init has set
// m_surface, which is how the handlers tell that they ran too early.
CControlSurfaceStructs::LayerRecord* CControlSurfaceLayer::record() const {
    return m_surface ? m_surface->layerAt(m_layerIndex) : nullptr;
}

// --- Life cycle ----------------------------------------------------------------------

CError CControlSurfaceLayer::init() {
    if (CError error = CObject::init())
        return trail(std::move(error), kLineLayerInit);
    CControlSurface* surface = nullptr;
    // "^" is the path to the parent; the layer cannot work without a surface, so a failed find
    // ends init here.
    if (CError error = findObjectChecked(surface, CString("^")))
        return trail(std::move(error), kLineLayerInitFindSurface);
    m_surface = surface;
    // m_surface and m_layerIndex must both be set before record() is called, as it depends on the
    // two of them.
    m_layerIndex = m_surface->addLayer(getAttr(CString("name")));
    LayerRecord* r = record();
    // Template and orientation handlers may already have run and stored their values in the
    // members, so the new record starts from those.
    r->isVertical = m_isVertical;
    r->pointTemplate = m_pointTemplate;
    const CString list(getAttr(CString("filter-mode-value-list")));
    if (!list.isEmpty()) {
        // A list that cannot be found is not an error: the record then keeps the description of
        // the path instead of a full name.
        if (CObject* found = resolvePath(list))
            r->filterModeValueList = found->fullName();
        else
            r->filterModeValueList = describePath(list);
    }
    // Attributes whose handlers ran before the record existed.
    for (const char* name : kRecordAttributes) {
        // An attribute that was not given is skipped, so the record keeps its own default instead
        // of getting the handler's value for null.
        CAttrValue* value = attributes().findValue(CString(name));
        if (!value)
            continue;
        // Going through the class record runs the same entry as a normal attribute change,
        // including its error position. None of the listed attributes rebuilds points, so
        // createPoints is not run from this loop.
        CAttrHandler handler = classRecord() ? classRecord()->findAttrHandler(CString(name)) : nullptr;
        if (handler) {
            if (CError error = handler(this, value))
                return trail(std::move(error), kLineLayerInitRecordAttr);
        }
    }
    return nullptr;
}

CError CControlSurfaceLayer::initChilds() {
    // The base step comes first because createPoints may take its points from the children.
    if (CError error = CObject::initChilds())
        return trail(std::move(error), kLineLayerInitChilds);
    if (CError error = createPoints())
        return trail(std::move(error), kLineLayerInitChildsPoints);
    return nullptr;
}

CError CControlSurfaceLayer::createPoints() {
    LayerRecord* r = record();
    // No record yet means nothing to fill. This lets storeAndRebuild run before init: the value
    // stays in the member and is used by the call from initChilds.
    if (!r)
        return nullptr;
    const int32_t attrCount = getIntAttr(CString("point-count"));
    int32_t n = attrCount;
    const CString pointTag("ui:cs-point");
    // Only a "point-count" of exactly 0 falls back to counting child points. A negative one skips
    // this and, with n raised to 0 below, gives an empty list even if there are children.
    if (n == 0) {
        for (int32_t i = 0; i < childCount(); ++i) {
            if (children()[i]->tag() == pointTag)
                ++n;
        }
    }
    if (n < 0)
        n = 0;
    if (n > kMaxPoints)
        n = kMaxPoints;
    // Positions for a balanced layer run evenly from 0 to 1, and a lone point sits in the middle.
    // With n = 5 the step is 0.25, giving 0, 0.25, 0.5, 0.75 and 1; with n = 1 it is 0.5 with no
    // step, which also avoids dividing by zero.
    double p = n < 2 ? 0.5 : 0.0;
    const double step = n < 2 ? 0.0 : 1.0 / double(n - 1);
    // At most one axis is spread: x for a vertical layer, y otherwise. Without balance neither is,
    // and generated coordinates are 0.
    const bool spreadX = m_isVertical && m_isBalanced;
    const bool spreadY = m_isBalanced && !m_isVertical;

    CArray<PointRecord, 1> list;
    // Tests the attribute, not n, since n may by now hold the number of children.
    if (attrCount != 0) {
        for (int32_t i = 0; i < n; ++i, p += step) {
            PointRecord point;
            point.numberBase = m_pointTemplate.numberBase;
            point.colorIndex = m_pointTemplate.colorIndex;
            point.filterMode = m_pointTemplate.filterMode;
            point.isFixedX = m_pointTemplate.isFixedX;
            point.isFixedY = m_pointTemplate.isFixedY;
            point.x = spreadX ? p : 0.0;
            point.y = spreadY ? p : 0.0;
            list.add(point);
        }
    } else {
        // n was capped above, so child points beyond kMaxPoints are left out.
        for (int32_t i = 0; i < childCount() && list.count() < n; ++i) {
            CObject* child = children()[i];
            if (child->tag() != pointTag)
                continue;
            CAttrList& a = child->attributes();
            PointRecord point;
            const int32_t color = child->getIntAttr(CString("color"));
            // A colour of -1 on the child stands for the template's colour.
            point.colorIndex = color == -1 ? m_pointTemplate.colorIndex : color;
            // Looks for the value itself instead of reading a bool, so that an explicit false on
            // the child can override a true in the template.
            CAttrValue* v = a.findValue(CString("is-fixed-x"));
            point.isFixedX = v ? v->getBool() : m_pointTemplate.isFixedX;
            v = a.findValue(CString("is-fixed-y"));
            point.isFixedY = v ? v->getBool() : m_pointTemplate.isFixedY;
            const CString kind(child->getAttr(CString("kind")));
            // Same mapping as attrKind; any other text, or none, takes the template's mode.
            point.filterMode = kind == CString("anchor")  ? 3
                               : kind == CString("point") ? 0
                                                          : m_pointTemplate.filterMode;
            v = a.findValue(CString("x"));
            // A coordinate given on the child wins over the spread position.
            point.x = v ? v->getDouble() : spreadX ? p : 0.0;
            v = a.findValue(CString("y"));
            point.y = v ? v->getDouble() : spreadY ? p : 0.0;
            // An infinite or NaN attribute value would otherwise reach the surface. Finite values
            // outside 0..1 are passed on unchanged.
            if (!std::isfinite(point.x))
                point.x = 0.0;
            if (!std::isfinite(point.y))
                point.y = 0.0;
            list.add(point);
            // Advances only after a point was added, so children with other tags leave no gap in
            // the spread.
            p += step;
        }
    }
    r->pointTemplate = m_pointTemplate;
    // The count is set before the definitions are handed over; if it fails, the definitions are
    // not sent, though the record already has the new template.
    if (CError error = m_surface->setPointCount(m_layerIndex, list.count()))
        return trail(std::move(error), kLineCreatePointsCount);
    m_surface->setLayerPointDefinitions(m_layerIndex, list);
    return nullptr;
}

// --- Handlers ------------------------------------------------------------------------

template <class T>
CError CControlSurfaceLayer::storeAndRebuild(T& field, T value, int32_t line) {
    // Setting the same value again must not rebuild the list.
    if (field == value)
        return nullptr;
    // Stored before the rebuild because createPoints reads the member. The new value stays even
    // when the rebuild fails.
    field = value;
    if (CError error = createPoints())
        return trail(std::move(error), line);
    return nullptr;
}

template <class T>
CError CControlSurfaceLayer::findNamed(T*& out, CAttrValue* value, const char* attribute) {
    const CString path(textOf(value));
    // An empty path is a valid request to clear the reference, not a failed lookup.
    if (path.isEmpty()) {
        out = nullptr;
        return nullptr;
    }
    CObject* target = resolvePath(path);
    if (!target)
        return lookupError(kLookupAttrFind, path, CString(attribute));
    // An object that exists but has the wrong class is reported as a cast error, apart from one
    // that was not found.
    T* typed = dynamic_cast<T*>(target);
    if (!typed)
        return lookupError(kLookupAttrCast, path, CString(attribute));
    out = typed;
    return nullptr;
}

CError CControlSurfaceLayer::attrBasePointNum(CAttrValue* value) {
    const CString text(textOf(value));
    if (text.isEmpty())
        return nullptr;
    // Uses the code of the first character, so "1" gives 49, not 1. The cast makes both arguments
    // the same type, which storeAndRebuild needs to deduce T.
    return storeAndRebuild(m_pointTemplate.numberBase, int32_t(text.at(0)), kLineAttrBasePointNum);
}

CError CControlSurfaceLayer::attrColor(CAttrValue* value) {
    return storeAndRebuild(m_pointTemplate.colorIndex, value ? value->getInt() : 0, kLineAttrColor);
}

CError CControlSurfaceLayer::attrColorSwatch(CAttrValue* value) {
    LayerRecord* r = record();
    if (!r)
        return nullptr;
    // findNamed works on a local copy, so the change reaches the record through the surface's
    // setter and only after the lookup succeeded.
    CColorSwatch* swatch = r->colorSwatch;
    if (CError error = findNamed(swatch, value, "color-swatch"))
        return trail(std::move(error), kLineAttrColorSwatch);
    m_surface->setLayerColorSwatch(m_layerIndex, swatch);
    return nullptr;
}

CError CControlSurfaceLayer::attrFreeformDrawingDistanceThreshold(CAttrValue* value) {
    if (record())
        m_surface->setLayerFreeformDrawingDistanceThreshold(m_layerIndex, value ? value->getDouble() : 0.0);
    return nullptr;
}

CError CControlSurfaceLayer::attrFreeformDrawingPointCount(CAttrValue* value) {
    if (record())
        m_surface->setLayerFreeformDrawingPointCount(m_layerIndex, value ? value->getInt() : 0);
    return nullptr;
}

CError CControlSurfaceLayer::attrIsBalanced(CAttrValue* value) {
    return storeAndRebuild(m_isBalanced, boolOf(value), kLineAttrIsBalanced);
}

CError CControlSurfaceLayer::attrIsDragSegments(CAttrValue* value) {
    if (record())
        m_surface->setLayerDragSegments(m_layerIndex, boolOf(value));
    return nullptr;
}

CError CControlSurfaceLayer::attrIsEditable(CAttrValue* value) {
    if (record())
        m_surface->setLayerEditable(m_layerIndex, boolOf(value));
    return nullptr;
}

CError CControlSurfaceLayer::attrIsFixedX(CAttrValue* value) {
    return storeAndRebuild(m_pointTemplate.isFixedX, boolOf(value), kLineAttrIsFixedX);
}

CError CControlSurfaceLayer::attrIsFixedY(CAttrValue* value) {
    return storeAndRebuild(m_pointTemplate.isFixedY, boolOf(value), kLineAttrIsFixedY);
}

CError CControlSurfaceLayer::attrIsSorted(CAttrValue* value) {
    if (record())
        m_surface->setLayerSorted(m_layerIndex, boolOf(value));
    return nullptr;
}

CError CControlSurfaceLayer::attrIsVertical(CAttrValue* value) {
    // Kept even without a record, since init copies it and createPoints reads it. The points are
    // not rebuilt here; the spread axis follows at the next createPoints.
    m_isVertical = boolOf(value);
    if (record())
        m_surface->setLayerVertical(m_layerIndex, m_isVertical);
    return nullptr;
}

CError CControlSurfaceLayer::attrIsHidden(CAttrValue* value) {
    if (record())
        m_surface->setLayerVisible(m_layerIndex, !boolOf(value));
    return nullptr;
}

CError CControlSurfaceLayer::attrLinkedLayer(CAttrValue* value) {
    // Passed as text with no lookup, so naming a layer that does not exist raises no error here.
    // queueLinkedMove searches by name during a linked drag.
    if (record())
        m_surface->setLayerLinkedLayer(m_layerIndex, textOf(value));
    return nullptr;
}

CError CControlSurfaceLayer::attrKind(CAttrValue* value) {
    const CString kind(textOf(value));
    // Starts from the current mode, so unknown text changes nothing and storeAndRebuild returns at
    // once.
    int32_t mode = m_pointTemplate.filterMode;
    if (kind == CString("anchor"))
        mode = 3;
    else if (kind == CString("point"))
        mode = 0;
    return storeAndRebuild(m_pointTemplate.filterMode, mode, kLineAttrKind);
}

CError CControlSurfaceLayer::attrMinDistance(CAttrValue* value) {
    // Does not move existing points. dragSelectedPoint applies it when above 0: with 0.1 and a
    // left neighbour at x = 0.3, a point of a non-vertical layer stops at 0.4.
    if (LayerRecord* r = record())
        r->minDistance = value ? value->getDouble() : 0.0;
    return nullptr;
}

CError CControlSurfaceLayer::attrMinMaxX(CAttrValue* value) {
    LayerRecord* r = record();
    if (!r)
        return nullptr;
    CMinMax* axis = r->minMaxX;
    if (CError error = findNamed(axis, value, "min-max-x"))
        return trail(std::move(error), kLineAttrMinMaxX);
    m_surface->setLayerMinMaxX(m_layerIndex, axis);
    return nullptr;
}

CError CControlSurfaceLayer::attrMinMaxY(CAttrValue* value) {
    LayerRecord* r = record();
    if (!r)
        return nullptr;
    CMinMax* axis = r->minMaxY;
    if (CError error = findNamed(axis, value, "min-max-y"))
        return trail(std::move(error), kLineAttrMinMaxY);
    m_surface->setLayerMinMaxY(m_layerIndex, axis);
    return nullptr;
}

CError CControlSurfaceLayer::attrMinMaxYAlt(CAttrValue* value) {
    LayerRecord* r = record();
    if (!r)
        return nullptr;
    // Hands the record's field straight to findNamed, which writes it only on success, so no local
    // copy or setter is involved.
    if (CError error = findNamed(r->minMaxYAlt, value, "min-max-y-alt"))
        return trail(std::move(error), kLineAttrMinMaxYAlt);
    return nullptr;
}

// --- Update handler ------------------------------------------------------------------

void CControlSurfaceLayer::onRegisterUIParam(CUIParam* param) {
    LayerRecord* r = record();
    if (!param || !r)
        return;
    const CString& name = param->getAttr(CString("name"));
    for (int32_t i = 0; i < int32_t(sizeof(kSlotNames) / sizeof(kSlotNames[0])); ++i) {
        // A later parameter with the same name replaces the earlier one; a name outside the list
        // is ignored.
        if (name == CString(kSlotNames[i])) {
            *slotOf(*r, i) = param;
            // 7 is the index of "ui-param-count" in kSlotNames and must change if that order does.
            if (i == 7)
                m_countParam = param;
            return;
        }
    }
}

void CControlSurfaceLayer::onActivateUIParam(CUIParam* param) {
    if (record())
        m_surface->refreshLayerActivity(m_layerIndex, param);
}

void CControlSurfaceLayer::onDeactivateUIParam(CUIParam* param) {
    if (record())
        m_surface->setLayerInactive(m_layerIndex, param);
}

CError CControlSurfaceLayer::onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) {
    if (!record() || !param)
        return nullptr;
    // The count parameter changes how many points exist, so it is dealt with before the value
    // itself is applied.
    if (param == m_countParam) {
        double values[4] = {};
        double count = param->getPlainValue(values, 0, -1)[0];
        // NaN would pass through fmin and fmax as one of the limits, so it is turned into 0 first.
        if (!std::isfinite(count))
            count = 0.0;
        // Capped before it becomes the attribute createPoints reads.
        count = std::fmax(-double(kMaxPoints), std::fmin(count, double(kMaxPoints)));
        CAttrValue attr;
        // The clamp turns 20000 into 9999. A result of 0 makes createPoints count the child points
        // instead.
        attr.setInt(CControlSurfaceStructs::roundToInt32(count));
        if (CError error = setAttribute(this, CString("point-count"), attr))
            return trail(std::move(error), kLineUIParamPointCount);
        // "point-count" has no handler in registerEvents, so setting it does not rebuild the
        // points by itself.
        if (CError error = createPoints())
            return trail(std::move(error), kLineUIParamCreatePoints);
    }
    // Runs for the count parameter too, after the rebuild, so the surface applies the value to the
    // new point list.
    if (CError error = m_surface->applyLayerUIParam(m_layerIndex, param, elementOffset, elementCount))
        return trail(std::move(error), kLineUIParamApply);
    return nullptr;
}

} // namespace brm
