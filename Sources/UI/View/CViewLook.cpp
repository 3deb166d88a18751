// CView's look: brush set, colour, image set and its range, palette and the
// animated gradient phase.
#include "UI/View/CView.h"

#include "UI/View/CViewSites.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Other/CBrush.h"
#include "Other/CBrushSet.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"

#include <cfloat>
#include <cmath>

namespace brm {

namespace {

using namespace view_sites;

constexpr const char* kNoPaletteObj = "@brmstr_CView_updatePalette_NoPaletteObj Unable to find palette object '%1'.";
constexpr const char* kNoPalette =
    "@brmstr_CView_updatePalette_NoPalette Unable to find palette in palette object '%1'.";
constexpr double kPi = 3.141592653589793;

// A null value reads as empty text, so a handler run without a value acts as if the attribute had
// been cleared.
const CString& textOf(CAttrValue* value) { return value != nullptr ? CAttr::getString(*value) : CString::empty(); }

// The default palette: the first palette object of the shared tree's "pal"
// that holds a loaded palette, or null.
CPaletteObject* defaultPalette(CObject* shared) {
    CObject* palettes = shared != nullptr ? shared->resolvePath(CString("pal")) : nullptr;
    // The null test sits in the loop condition, so a tree without "pal" falls through to the null
    // return. Children that are not palette objects, or hold no loaded palette, are skipped.
    for (int32_t i = 0; palettes != nullptr && i < palettes->childCount(); ++i) {
        auto* object = dynamic_cast<CPaletteObject*>(palettes->child(i));
        if (object != nullptr && object->palette() != nullptr)
            return object;
    }
    return nullptr;
}

} // namespace

// Resolves a path to an object of type T, with separate errors for a path that names nothing and
// for an object of another type. Callers deal with empty text first, and use `out` only when no
// error came back.
template <class T>
CError CView::findByText(T*& out, const CString& text, const char* attribute) const {
    CObject* target = resolvePath(text);
    if (target == nullptr)
        return lookupError(kLookupAttrFind, text, CString(attribute));
    out = dynamic_cast<T*>(target);
    return out != nullptr ? nullptr : lookupError(kLookupAttrCast, text, CString(attribute));
}

// Takes the brush whose nominal width is nearest to m_brushSize. The strict comparison lets the
// earlier brush win a tie: for size 3, widths 2 and 4 are both 1 away and the first one stays.
// When no brush is nearer than kBrushDistanceLimit, m_brush remains null and drawPolyline draws
// nothing.
void CView::chooseBrush() {
    m_brush = nullptr;
    if (m_brushSet == nullptr)
        return;
    double best = kBrushDistanceLimit;
    for (int32_t i = 0; i < m_brushSet->brushCount(); ++i) {
        CBrush* candidate = m_brushSet->brush(i);
        const double distance = std::fabs(candidate->nominalWidth() - m_brushSize);
        if (distance < best) {
            best = distance;
            m_brush = candidate;
        }
    }
}

CError CView::attrBrushSet(CAttrValue* value) {
    const CString text(textOf(value));
    CBrushSet* set = nullptr;
    if (!text.isEmpty()) {
        CBrushSetObject* object = nullptr;
        if (CError error = findByText(object, text, "brush-set"))
            return viewTrail(std::move(error), kLineAttrBrushSet);
        set = object->brushSet();
    }
    // Assigned only after the lookup succeeded, so a wrong name leaves the old set and brush in
    // use; empty text clears both. The brush is a pointer taken from the set, so it has to be
    // chosen again whenever the set changes.
    m_brushSet = set;
    chooseBrush();
    invalidate();
    return nullptr;
}

CError CView::attrColor(CAttrValue* value) {
    // A shared colour record also serves others, so this view must not rename its colour;
    // drawInLook leaves the record's state alone for the same reason.
    if (m_isColorShared)
        return nullptr;
    // setColorName marks the table only when the name changes.
    if (m_colorRecord != nullptr)
        m_colorRecord->setColorName(textOf(value));
    invalidate();
    return nullptr;
}

CError CView::attrImageSet(CAttrValue* value) {
    const CString text(textOf(value));
    CImageSet* set = nullptr;
    if (!text.isEmpty()) {
        CImageSetObject* object = nullptr;
        if (CError error = findByText(object, text, "image-set"))
            return viewTrail(std::move(error), kLineAttrImageSet);
        set = object->imageSet();
    }
    m_imageSet = set;
    invalidate();
    return nullptr;
}

CError CView::attrImageSetRange(CAttrValue* value) {
    // Stored before the relayout, so that the layout pass can already see the new range. If the
    // relayout fails, the new range stays.
    m_imageSetRange = textOf(value);
    if (CError error = handleViewAreaRelayout())
        return viewTrail(std::move(error), kLineAttrImageSetRange);
    invalidate();
    return nullptr;
}

CError CView::attrIsGradientAnimated(CAttrValue* value) {
    const bool animated = value != nullptr && value->getBool();
    // An unchanged flag must not restart the phase of a running animation.
    if (animated == m_isGradientAnimated)
        return nullptr;
    m_isGradientAnimated = animated;
    // Only the start is handled here. After a stop, the next onGradientTimer finds the flag off,
    // sets the phase back to 0 and ends the listening.
    if (animated) {
        m_gradientStartTime = uiTime();
        const CString window(m_rootCView != nullptr ? m_rootCView->getAttr(CString("window")) : CString::empty());
        // An empty name would name the instance root, which is no window.
        if (!window.isEmpty()) {
            listenObject(window, CString("render"), CString("gradient-timer"));
            wakeWindowRender();
        }
    }
    // Hands the flag down to the child views; the first one that fails ends the loop, and its
    // later siblings keep their old state.
    for (int32_t i = 0; i < CObject::childCount(); ++i) {
        auto* view = dynamic_cast<CView*>(child(i));
        if (view == nullptr)
            continue;
        CAttrValue flag;
        flag.setBool(animated);
        if (CError error = view->setAttrValue(CString("is-gradient-animated"), flag, true))
            return viewTrail(std::move(error), kLineAttrIsGradientAnimated);
    }
    return nullptr;
}

CError CView::attrPalette(CAttrValue* value) {
    (void)value;
    // The palette is handled by the root view alone. The value is not used because updatePalette
    // reads the "palette" attribute itself.
    if (parentView() != nullptr)
        return nullptr;
    if (CError error = updatePalette())
        return viewTrail(std::move(error), kLineAttrPalette);
    return nullptr;
}

CError CView::updatePalette() {
    if (parentView() != nullptr)
        return nullptr;
    const CString name(getAttr(CString("palette")));
    const bool isBound = isPaletteBound();
    // An empty name leaves the present palette in place unless the attribute is bound; a bound
    // empty name goes on to the default palette below.
    if (name.isEmpty() && !isBound)
        return nullptr;
    CObject* shared = CObject::sharedRoot();
    CString path("pal.");
    path.append(name);
    // A name "dark" is looked up as "pal.dark"; an empty one is never resolved and counts as not
    // found.
    auto* object =
        shared != nullptr && !name.isEmpty() ? dynamic_cast<CPaletteObject*>(shared->resolvePath(path)) : nullptr;
    if (object == nullptr || object->palette() == nullptr) {
        CError error = object == nullptr ? viewError(kLineUpdatePaletteNoPaletteObj, kNoPaletteObj, name)
                                         : viewError(kLineUpdatePaletteNoPalette, kNoPalette, name);
        // A bound name comes from the user's stored choice, which a damaged
        // or older store may hold empty or for a palette that no longer
        // exists: the window still opens, in the default palette.
        if (!isBound)
            return error;
        // The error is owned here and has to be freed, since it is not returned. Without a default
        // palette either, the call still succeeds and the colour record keeps the palette it has.
        CErrorPtr(std::move(error)).reset();
        object = defaultPalette(shared);
        if (object == nullptr)
            return nullptr;
    }
    if (m_colorRecord != nullptr)
        m_colorRecord->setPalette(object->palette());
    invalidate();
    return nullptr;
}

// Looks through the sources this view listens to for one that feeds "palette". The comparison is
// with the mapped value, not the key, so a source attribute of another name counts when it is
// mapped to "palette".
bool CView::isPaletteBound() {
    const CString palette("palette");
    for (auto source = boundSources().begin(); !source.atEnd(); source.next()) {
        auto* names = source->key->listenerMap().find(this);
        if (names == nullptr)
            continue;
        // An empty map forwards every attribute of the source by its own name.
        if (names->value.isEmpty() && !source->key->getAttr(palette).isEmpty())
            return true;
        for (auto name = names->value.begin(); !name.atEnd(); name.next())
            if (name->value == palette)
                return true;
    }
    return false;
}

CError CView::onDynamicPaletteUpdated() {
    // Only marks the colours for a later resolve; nothing is recalculated here.
    if (m_colorRecord != nullptr)
        m_colorRecord->isResolvePending = true;
    invalidate();
    return nullptr;
}

CError CView::onGradientTimer() {
    if (m_isGradientAnimated) {
        // The shift by a quarter turn makes the phase start at 0: at elapsed time 0 the sine is
        // -1, giving 0.5 * -1 + 0.5 = 0. It reaches 1 at pi * pi / 20, about 0.49, and is back at
        // 0 at about 0.99.
        const double phase = 0.5 * std::sin(((uiTime() - m_gradientStartTime) * 20.0) / kPi - kPi / 2.0) + 0.5;
        if (m_colorRecord != nullptr && std::fabs(phase - m_colorRecord->gradientPhase) > DBL_EPSILON) {
            m_colorRecord->gradientPhase = phase;
            m_colorRecord->isResolvePending = true;
        }
        invalidate();
        return nullptr;
    }
    // The animation has been switched off: the phase returns to 0 and the colours are marked once
    // more, so the gradient does not stay frozen midway.
    if (m_colorRecord != nullptr && std::fabs(m_colorRecord->gradientPhase) > DBL_EPSILON) {
        m_colorRecord->gradientPhase = 0.0;
        m_colorRecord->isResolvePending = true;
    }
    const CString window(m_rootCView != nullptr ? m_rootCView->getAttr(CString("window")) : CString::empty());
    unlistenObject(window, CString("render"));
    invalidate();
    return nullptr;
}

} // namespace brm
