/*
 * Builds a view and ties it into its window's tree: it registers the attribute and event names,
 * then prepares the colour table, root and parent links, draw slots and scroller links. The steps
 * of init run in a fixed order, because each stores fields that a later one reads, and the first
 * error ends the sequence. createChildren and initChilds then finish the work that needs the
 * children, ending with "view-ready". The colour table is reference counted and may belong to
 * several views, so it is taken and given back in matched pairs. Failures travel as CError values,
 * null meaning success, and gain a position line at each level they pass.
 */
#include "UI/View/CView.h"

#include "UI/View/CViewBasePlacementSites.h"
#include "UI/View/CViewSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"
#include "UI/View/CViewHandlerEntries.h"
#include "UI/View/CDynamicPalette.h"
#include "UI/View/CEditorContext.h"

namespace brm {

namespace {

using namespace view_sites;

// The text before the first space is a message key, and the rest is the English wording.
constexpr const char* kNoSharedColor = "@brmstr_CView_init_NoSharedColor Unable to find shared color.";
constexpr const char* kNoRootView = "@brmstr_CView_init_NoRootView Unable to find root view.";
constexpr const char* kNoSectorMap = "@brmstr_CView_init_NoSectorMap Unable to find sector map.";

} // namespace

CView::CView() = default;

// After a normal detach the table pointer is already null and this does nothing; it matters for a
// view destroyed without being detached.
CView::~CView() { releaseColorRecord(); }

CObject* CView::create(CObjectClassRecord* record) { return createObjectOf<CView>(record); }

// The lower layer registers first, then this layer adds its own names. Each entry is a template
// instance that fixes the method and its position line at compile time, so a new name needs its
// own line constant. Handlers that take a CAttrList use eventWithArgs; those without parameters
// use event.
void CView::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    CViewBaseCtlEvents::registerEvents(record);
    addAttr(record, "brush-set", &attr<CView, &CView::attrBrushSet, kLineHandlerBrushSet>);
    addAttr(record, "color", &attr<CView, &CView::attrColor, kLineHandlerColor>);
    addAttr(record, "image-set", &attr<CView, &CView::attrImageSet, kLineHandlerImageSet>);
    addAttr(record, "image-set-range", &attr<CView, &CView::attrImageSetRange, kLineHandlerImageSetRange>);
    addAttr(record, "is-gradient-animated",
            &attr<CView, &CView::attrIsGradientAnimated, kLineHandlerIsGradientAnimated>);
    addAttr(record, "palette", &attr<CView, &CView::attrPalette, kLineHandlerPalette>);
    addEvent(record, "close-window", &event<CView, &CView::onCloseWindow, kLineHandlerCloseWindow>);
    addEvent(record, "dynamic-palette-updated",
             &event<CView, &CView::onDynamicPaletteUpdated, kLineHandlerDynamicPaletteUpdated>);
    addEvent(record, "gradient-timer", &event<CView, &CView::onGradientTimer, kLineHandlerGradientTimer>);
    addEvent(record, "pre-close-window", &eventWithArgs<CView, &CView::onPreCloseWindow, kLineHandlerPreCloseWindow>);
    addEvent(record, "popup-closed", &event<CView, &CView::onPopupClosed, kLineHandlerPopupClosed>);
    addEvent(record, "popup-created", &eventWithArgs<CView, &CView::onPopupCreated, kLineHandlerPopupCreated>);
    addEvent(record, "popup-toggle", &eventWithArgs<CView, &CView::openPopup, kLineHandlerPopupToggle>);
    addEvent(record, "popup-result", &eventWithArgs<CView, &CView::handlePopupResult, kLineHandlerPopupResult>);
    addEvent(record, "request-view-area-updates",
             &event<CView, &CView::requestViewAreaUpdates, kLineHandlerRequestViewAreaUpdates>);
}

bool CView::provideCreators() {
    bool ok = CFactoryTable::provide("ui:view", &CView::create, &CView::registerEvents);
    // The call stands left of "&& ok" so that it runs even when the first registration failed;
    // swapping the operands would skip it.
    ok = CFactoryTable::provide("ui:knob-multichange-item", &CView::create, &CView::registerEvents) && ok;
    return ok;
}

// Wraps an existing error, keeping it as the inner cause, whereas viewError starts a new chain
// with a null cause.
CError CView::viewTrail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CError CView::viewError(int32_t line, const char* message, const CString& argument) const {
    return makeError(nullptr, kReportedPath, line, fullName(), CString(message), argument);
}

// The line number also picks the message: kLineFindError gives the "unable to find" text, and
// every other value gives the "incompatible type" text.
CError CView::viewLookupError(int32_t line, const CString& path) const {
    const char* message = line == kLineFindError
                              ? "@brmstr_CView_findObjectChecked_FindError Unable to find object '%1' ('%2')"
                              : "@brmstr_CView_findObjectChecked_CastError Incompatible type of object '%1' ('%2')";
    return makeError(nullptr, kLookupReportedPath, line, fullName(), CString(message), path, describePath(path));
}

// Clears the field before releasing, so the view no longer points at the table while release runs,
// and a second call finds null and does nothing. It gives back exactly one reference, which is why
// detach and the destructor can both call it.
void CView::releaseColorRecord() {
    CViewColorTable* table = m_colorRecord;
    m_colorRecord = nullptr;
    if (table != nullptr)
        table->release();
}

// --- Life cycle ------------------------------------------------------------------------

CError CView::init() {
    // The base layers must be ready first, since the steps below read attributes and resolve paths
    // through them.
    if (CError error = CViewBase::init())
        return viewTrail(std::move(error), kLineInit);

    bindLinks();
    m_imageSetRangeInEffect = initialLook().imageSetRange;
    // The table has to exist before placeInTree, because on a root view updatePalette binds the
    // palette to it.
    if (CError error = takeColorTable())
        return error;
    if (CError error = placeInTree())
        return error;
    resetDrawSlots();
    // A sharing view must stop here: naming colours or slots would change the table for every view
    // that uses it.
    if (m_isColorShared)
        return nullptr; // the rest belongs to the table's owner
    // Runs last because it reads the root view's table through m_rootCView, which placeInTree
    // sets.
    nameOwnColors();
    return nullptr;
}

void CView::bindLinks() {
    m_getViewAtRedirect.init(this, CString("redirect-get-view-at"));
    m_sharedData.initPath(this, CString("ui.window-shared-data"));
    // Must be set before the first get() below for a missing object to be reported there.
    m_sharedData.setReportMissing(true);
    m_isAutoRatio = getBoolAttr(CString("is-auto-ratio"));
    m_isDebugArea = getBoolAttr(CString("debug-area")) ? 1 : 0;

    // The scratch layers every view of the editor shares; without the shared
    // data (the link has reported it) they stay null.
    CEditorContext* shared = m_sharedData.get();
    // These are borrowed pointers: the view does not release them, and their contents can be
    // overwritten by other views.
    m_ownBitmap = shared != nullptr ? shared->workBitmap(0) : nullptr;
    m_morphFromBitmap = shared != nullptr ? shared->workBitmap(1) : nullptr;
    m_morphToBitmap = shared != nullptr ? shared->workBitmap(2) : nullptr;
}

CError CView::takeColorTable() {
    // The colour table: another view's, or one of the view's own. The named
    // view must have run its init (an ancestor, or an earlier sibling).
    releaseColorRecord();
    // Reset before the lookup, so that a failed one leaves the view with no table and not marked
    // as sharing.
    m_isColorShared = false;
    const CString sharedName(getAttr(CString("shared-color")));
    // A root view ignores "shared-color" and always makes its own table.
    if (parentView() != nullptr && !sharedName.isEmpty()) {
        // The cast turns both an unresolved path and an object of another class into null, so one
        // test covers them together with a view that has no table yet.
        auto* owner = dynamic_cast<CView*>(resolvePath(sharedName));
        if (owner == nullptr || owner->m_colorRecord == nullptr)
            return viewError(kLineInitNoSharedColor, kNoSharedColor);
        m_colorRecord = owner->m_colorRecord;
        // Sharing adds a reference, while a new table is stored without one; either way the view
        // holds the single reference that releaseColorRecord gives back.
        m_colorRecord->addRef();
        m_isColorShared = true;
    } else {
        m_colorRecord = new CViewColorTable();
    }
    return nullptr;
}

CError CView::placeInTree() {
    m_rootCView = dynamic_cast<CView*>(rootView());
    if (m_rootCView == nullptr)
        return viewError(kLineInitNoRootView, kNoRootView);

    if (parentView() != nullptr) {
        // The direct parent is cast, not parentView(), so a view placed under an object that is
        // not a CView fails here.
        m_sectorMapView = dynamic_cast<CView*>(parent());
        if (m_sectorMapView == nullptr)
            return viewError(kLineInitNoSectorMap, kNoSectorMap);
    } else {
        // A bound attribute counts even while its text is empty, so updatePalette still gets to
        // run for it.
        if (!getAttr(CString("palette")).isEmpty() || isPaletteBound()) {
            if (CError error = updatePalette())
                return viewTrail(std::move(error), kLineInitPalette);
        } else {
            // No dynamic palette exists, so this always reports why the root
            // view has no colours.
            CDynamicPalette* dynamicPalette = nullptr;
            if (CError error = findObjectChecked(dynamicPalette, CString("ui.palette")))
                return viewTrail(std::move(error), kLineInitDynamicPalette);
        }
        m_isWindowDraggable = getBoolAttr(CString("is-window-draggable"));
        m_sectorMapView = nullptr;
    }
    return nullptr;
}

// Leaves exactly two reserved slots, so m_baseSlotIndex becomes 2 - 1 = 1 and the next addDrawSlot
// returns 2. Since deleteAll destroys the old slots, pointers to them must not be kept across this
// call.
void CView::resetDrawSlots() {
    m_drawSlots.deleteAll();
    appendDrawSlot();
    appendDrawSlot();
    m_baseSlotIndex = m_drawSlots.count() - 1;
    m_tileOrigin.width = CViewDrawSlot::kSectorSize;
    m_tileOrigin.height = CViewDrawSlot::kSectorSize;
}

void CView::nameOwnColors() {
    m_colorRecord->setRootColors(m_rootCView->m_colorRecord);
    m_colorRecord->setColorName(CString("Panel"));
    // The state is looked up by name and added when absent, so the stored index refers to an
    // existing entry.
    m_colorRecord->colorSetIndex = m_colorRecord->findOrAddColorState(initialLook().colorState);
    const CString slots(getAttr(CString("color-slots")));
    if (!slots.isEmpty()) {
        CStringPtrArray names;
        slots.split(names, '|', true);
        // The position in the split list is the slot number: "A|.|B" names slot 0 "A", gives slot
        // 1 the empty name and names slot 2 "B". The dot is needed because an empty piece would be
        // dropped and shift the later names down.
        for (int32_t i = 0; i < names.count(); ++i) {
            const CString& piece = *names[i];
            CViewColorSlot::setSlotName(m_colorRecord, i, piece == CString(".") ? CString::empty() : piece);
        }
    }
}

CError CView::createChildren() {
    if (CError error = CViewBase::createChildren())
        return viewTrail(std::move(error), kLineCreateChildren);
    // Runs only after the children were created successfully, so the relayout can take them into
    // account.
    if (CError error = handleViewAreaRelayout())
        return viewTrail(std::move(error), kLineCreateChildrenRelayout);
    return nullptr;
}

CError CView::initChilds() {
    if (CError error = CViewBase::initChilds())
        return viewTrail(std::move(error), kLineInitChilds);
    // Linked only now, after the base step; forwardMouseWheel later depends on the vertical link.
    if (isScrollable()) {
        m_scrollerH.initPath(this, CString(".scroller-h.bar"));
        m_scrollerV.initPath(this, CString(".scroller-v.bar"));
    }
    // Only the root view does this, because one layout pass from its area covers the whole tree.
    if (parentView() == nullptr) {
        if (area() != nullptr) {
            if (CError error = CViewArea::update(area())) {
                // Two position lines are added on purpose: first the placement layer's, then this
                // view's own.
                error = makeError(std::move(error), view_base_placement_sites::kReportedPath,
                                  kLinePlacementInitChildsLayout, fullName(), CString::empty());
                return viewTrail(std::move(error), kLineInitChildsLayout);
            }
        }
        // An empty name would resolve to the tree's root, which is no window.
        const CString windowName(getAttr(CString("window")));
        CObject* window = windowName.isEmpty() ? nullptr : resolvePath(windowName);
        if (window != nullptr) {
            if (CError error = window->runEventNoArgs(CString("content-ready")))
                return viewTrail(std::move(error), kLineInitChildsContentReady);
        }
    }
    // Comes last, so listeners see a view whose layout has been done, and a failing layout or
    // "content-ready" keeps the event from being sent.
    if (CError error = notify(CString("view-ready")))
        return viewTrail(std::move(error), kLineInitChildsViewReady);
    return nullptr;
}

// The array owns the slot and the returned pointer is borrowed. The first slot gets no parent,
// since the count is then 1; each later one is clipped by slot 0.
CViewDrawSlot* CView::appendDrawSlot() {
    auto* slot = new CViewDrawSlot();
    m_drawSlots.add(slot);
    if (m_drawSlots.count() >= 2)
        slot->parent = m_drawSlots[0];
    return slot;
}

int32_t CView::addDrawSlot() {
    appendDrawSlot();
    return m_drawSlots.count() - 1;
}

// The sector map entry is removed before CObject::detach, while the root view can still be reached
// from here. A view without an area passes an empty rectangle.
void CView::detach() {
    releaseColorRecord();
    CViewBasePlacement* root = rootView();
    if (root != nullptr && root->tileGrid() != nullptr)
        root->tileGrid()->removeView(this, area() != nullptr ? area()->clipRect() : CAreaRect{});
    CObject::detach();
}

// --- Windows and pop-ups -------------------------------------------------------------------

CError CView::requestViewAreaUpdates() {
    m_areaUpdatesRequested = true;
    return nullptr;
}

void CView::draw() {}

bool CView::updateLayout() { return true; }

// --- Wheel and the sector map ---------------------------------------------------------------

CError CView::forwardMouseWheel(CAttrList* args) {
    // A view without a vertical bar reports success, so the caller cannot tell from the result
    // whether the wheel was used.
    CView* bar = m_scrollerV.getOrNull();
    if (bar == nullptr)
        return nullptr;
    if (CError error = bar->runEvent(CString("mouse-wheel"), args))
        return viewTrail(std::move(error), kLineForwardMouseWheel);
    return nullptr;
}

CSectorMapView* CView::redirectTarget() { return m_getViewAtRedirect.getOrNull(); }

// The index counts all child objects, not just views, to match childCount(). Callers must
// therefore expect null for a valid index whose child is not a CView, as well as for one out of
// range.
CSectorMapView* CView::childView(int32_t i) const {
    if (i < 0 || i >= CObject::childCount())
        return nullptr;
    return dynamic_cast<CView*>(child(i));
}

} // namespace brm
