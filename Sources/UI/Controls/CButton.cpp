// CButton: class record, init, the state rules, the activity parameter, the
// list-derived state, the shared-attribute toggle and picture mode. The
// mouse, wheel and pop-up handlers are in CButtonMouse.cpp.
#include "UI/Controls/CButton.h"

#include "UI/Controls/CButtonSites.h"

#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Lists/CDynList.h"
#include "UI/Lists/CDynListValueList.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CViewHandlerEntries.h"

#include <cmath>

namespace brm {

namespace {

using namespace button_sites;

/// Half away from zero: 0.5 and -0.5 are on, anything strictly between off.
bool roundsToNonZero(double v) {
    // NaN and infinities count as off, and they never reach the rounding.
    if (!std::isfinite(v))
        return false;
    const double r = roundNearest(v);
    return r != 0.0;
}

} // namespace

CButton::CButton() = default;

CButton::~CButton() = default;

CObject* CButton::create(CObjectClassRecord* record) { return createObjectOf<CButton>(record); }

void CButton::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    // The base registers its names first, then the button adds its own to the same record.
    CView::registerEvents(record);
    addAttr(record, "image-set-index", &attr<CButton, &CButton::attrImageSetIndex, kLineHandlerImageSetIndex>);
    addAttr(record, "is-active", &attr<CButton, &CButton::attrIsActive, kLineHandlerIsActive>);
    addAttr(record, "is-item-list-empty", &attr<CButton, &CButton::attrIsItemListEmpty, kLineHandlerIsItemListEmpty>);
    addAttr(record, "is-temp-pushed", &attr<CButton, &CButton::attrIsTempPushed, kLineHandlerIsTempPushed>);
    addAttr(record, "selected-item", &attr<CButton, &CButton::attrSelectedItem, kLineHandlerSelectedItem>);
    addAttr(record, "title", &attr<CButton, &CButton::attrTitle, kLineHandlerTitle>);
    addAttr(record, "ui-style-shadow-hidden",
            &attr<CButton, &CButton::attrUIStyleShadowHidden, kLineHandlerUIStyleShadowHidden>);
    addEvent(record, "item-list-updated", &event<CButton, &CButton::onItemListUpdated, kLineHandlerItemListUpdated>);
    addEvent(record, "popup-toggle-check-press",
             &eventWithArgs<CButton, &CButton::onPopupToggleCheckPress, kLineHandlerPopupToggleCheckPress>);
    addEvent(record, "popup-toggle-check-release",
             &event<CButton, &CButton::onPopupToggleCheckRelease, kLineHandlerPopupToggleCheckRelease>);
    addEvent(record, "shared-attr-toggle", &event<CButton, &CButton::onSharedAttrToggle, kLineHandlerSharedAttrToggle>);
}

bool CButton::provideCreator() { return CFactoryTable::provide(kTag, &CButton::create, &CButton::registerEvents); }

// Wraps the error with the button's full name and a position line, so each caller that passes an
// error on adds one step to its trail.
CError CButton::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Life cycle ----------------------------------------------------------------------

CError CButton::init() {
    if (CError error = CFrame::init())
        return trail(std::move(error), kLineInitFrame);
    m_sharedAttribute.init(this, CString("shared-attribute"));
    // An unresolved shared attribute is not reported, because onSharedAttrToggle treats it as
    // nothing to do.
    m_sharedAttribute.setReportMissing(false);
    // The id is kept because setActive and updateDisabled look the parameter up by it, and the
    // notice handler compares against it.
    m_activityParamId = registerUIParam(CString(kActivityParamPath), true);
    m_isPicture = getBoolAttr(CString("is-picture"));
    m_isXButtonAllowed = getBoolAttr(CString("is-x-button-allowed"));
    if (m_isPicture) {
        const CString& h = getAttr(CString("pic-alignment-h"));
        // Any text other than "center" or "right", an empty one included, gives -1. The vertical
        // value below follows the same pattern with "bottom" for 1.
        m_picAlignH = equalsAscii(h, "center") ? 0 : equalsAscii(h, "right") ? 1 : -1;
        const CString& v = getAttr(CString("pic-alignment-v"));
        m_picAlignV = equalsAscii(v, "center") ? 0 : equalsAscii(v, "bottom") ? 1 : -1;
    }
    m_isInverse = getBoolAttr(CString("is-inverse"));
    m_isCheckbox = getBoolAttr(CString("is-checkbox"));
    m_isRightClickAllowed = getBoolAttr(CString("is-right-click-allowed"));
    // The list must be bound before updateValueState runs below, since that reads m_itemList.
    // Later changes arrive as "item-list-updated" and repeat the same computation.
    if (CError error =
            CDynListValueList::bindList(this, m_itemList, CString("item-list"), CString("item-list-updated")))
        return trail(std::move(error), kLineInitList);
    if (CError error = updateValueState())
        return trail(std::move(error), kLineInitValueState);
    return nullptr;
}

// --- List access ---------------------------------------------------------------------

int32_t CButton::entryCount(CDynListObject* list) {
    CStringPtrArray texts;
    list->getItems(0, texts, false);
    return texts.count();
}

CString CButton::entryText(CDynListObject* list, int64_t index) {
    CStringPtrArray texts;
    list->getItems(0, texts, false);
    // The 64-bit index is checked against the count before it is narrowed, so a huge value cannot
    // wrap into a valid position. A null slot reads as an empty text, like an index outside the
    // list.
    if (index < 0 || index >= texts.count() || texts[static_cast<int32_t>(index)] == nullptr)
        return CString();
    return *texts[static_cast<int32_t>(index)];
}

bool CButton::hasNotAvailablePrefix(const CString& title) {
    // markNotAvailable strips the marker only from a text that begins with
    // it (first five units, across widths; shorter texts never do).
    CString stripped;
    // Detects the marker by its effect: the text is run through the stripping, and a changed
    // length means that the marker was there.
    markNotAvailable(stripped, title, true);
    return stripped.length() != title.length();
}

CDynListObject* CButton::resolveItemList() {
    // A link without an owner is reported as a miss and is not asked to resolve.
    if (m_itemList.owner() == nullptr) {
        m_itemList.reportNotFound(nullptr);
        return nullptr;
    }
    CDynListObject* list = m_itemList.getOrNull();
    m_itemList.reportNotFound(list);
    return list;
}

// --- State rules ---------------------------------------------------------------------

CError CButton::updateValueState() {
    // An unresolved list leaves this false, so a button that has no list is not disabled on the
    // list's account.
    bool empty = false;
    if (CDynListObject* list = m_itemList.getOrNull()) {
        CStringPtrArray texts;
        list->getItems(0, texts, false);
        // A single "---" entry is a placeholder and counts as no entry. The entries "---" and "A"
        // together count as a filled list.
        if (texts.count() == 0)
            empty = true;
        else if (texts.count() == 1 && equalsAscii(entryText(list, 0), "---"))
            empty = true;
    }
    const CString& title = getAttr(CString("title"));
    const bool undefinedTitle = equalsAscii(title, "---") || equalsAscii(title, "?");
    // The two attributes can differ: title "?" over a list of three entries gives
    // is-value-undefined 1 and is-item-list-empty 0.
    if (CError error = setAttrInt(CString("is-value-undefined"), (empty || undefinedTitle) ? 1 : 0, true))
        return trail(std::move(error), kLineValueState);
    // attrIsItemListEmpty is registered for this name and reapplies the disabled rule, so a list
    // that empties or fills also changes whether the button is enabled.
    if (CError error = setAttrInt(CString("is-item-list-empty"), empty ? 1 : 0, true))
        return trail(std::move(error), kLineValueState);
    return nullptr;
}

CError CButton::setActive(bool value, bool writeParam) {
    // An unchanged value stops here. This ends the circle between button and parameter: a notice
    // caused by the button's own write brings back a value it already holds.
    if (value == m_isActive)
        return nullptr;
    // Stored before anything else, because updateShadow reads m_isActive and a parameter notice
    // must find the new value.
    m_isActive = value;
    if (CError error = updateShadow(m_isPressed))
        return trail(std::move(error), kLineSetActive);
    if (writeParam) {
        if (CUIParam* param = activeRegisteredUIParam(m_activityParamId)) {
            // The on/off value goes in the first slot as 1.0 or 0.0, and the write is bracketed by
            // beginChange and endChange. roundsToNonZero reads the same slot on the way back.
            const double record[4] = {m_isActive ? 1.0 : 0.0, 0.0, 0.0, 0.0};
            param->beginChange(false, -1, nullptr, 0);
            param->setPlainValue(0, record, -1);
            param->endChange();
        }
    }
    // The "active" look is set when exactly one of the two flags is true: an inverse button shows
    // it while its value is off and drops it when the value turns on.
    CError error =
        m_isActive != m_isInverse ? setState(CString("active"), false) : unsetState(CString("active"), false);
    return error ? trail(std::move(error), kLineSetActiveParam) : nullptr;
}

CError CButton::updateDisabled(bool requested) {
    // The activity parameter, when one is bound, decides by its own
    // activity; a missing one counts as active.
    bool paramActive = true;
    if (isRegistrationMode()) {
        if (auto* node = registrations().find(m_activityParamId)) {
            if (CUIParam* param = node->value.uiParam)
                paramActive = param->refreshActivity();
        }
    }
    // Any one reason is enough to disable. With an active parameter and requested false, an empty
    // list still keeps the button disabled.
    const bool disabled = !paramActive || requested || getBoolAttr(CString("is-item-list-empty"));
    if (CError error = setDisabled(disabled))
        return trail(std::move(error), kLineUpdateDisabled);
    return nullptr;
}

CError CButton::applyParamDisabled(bool disabled) {
    // The caller's decision stands in for the parameter's activity, which is not asked for again
    // here. With disabled false and "is-disabled" set, the result is still disabled.
    const bool all = disabled || getBoolAttr(CString("is-disabled")) || getBoolAttr(CString("is-item-list-empty"));
    if (CError error = setDisabled(all))
        return trail(std::move(error), kLineUpdateDisabled);
    return nullptr;
}

CError CButton::updateShadow(bool pressed) {
    bool hidden = getBoolAttr(CString("ui-style-shadow-hidden"));
    // The style attribute wins outright. Otherwise a pressed button loses its shadow, and so does
    // an active one unless it is a check box, which loses it only while pressed.
    if (!hidden)
        hidden = pressed || (m_isActive && !m_isCheckbox);
    if (CError error = setAttrInt(CString("is-shadow-hidden"), hidden ? 1 : 0, true))
        return trail(std::move(error), kLineUpdateShadow);
    return nullptr;
}

CError CButton::onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) {
    // Notices for other parameters, or without a parameter object, are ignored without error.
    if (notice.id != m_activityParamId || notice.uiParam == nullptr)
        return nullptr;
    double record[4] = {};
    notice.uiParam->getPlainValue(record, 0, -1);
    // The plain value is a double, so it is rounded to a switch: 0.4 is off, 0.5 and 1.0 are on.
    const bool on = roundsToNonZero(record[0]);
    if (on == m_isActive)
        return nullptr;
    // Queued form: the bindings hear now; the handler finds the value
    // unchanged when it runs.
    if (CError error = setAttrInt(CString("is-active"), on ? 1 : 0, false))
        return trail(std::move(error), kLineParamUpdate);
    // The value came from the parameter, so it is not written back to it.
    if (CError error = setActive(on, false))
        return trail(std::move(error), kLineParamUpdate);
    return nullptr;
}

// --- Attribute handlers --------------------------------------------------------------

CError CButton::attrImageSetIndex(CAttrValue* value) {
    m_imageIndex = value != nullptr ? value->getInt() : 0;
    // Only picture mode draws by this index, so a framed button needs no repaint here.
    if (m_isPicture)
        invalidate();
    return nullptr;
}

// The handler ignores its argument: updateDisabled reads the emptiness itself, and the current
// "is-disabled" is passed along so that it keeps its say.
CError CButton::attrIsItemListEmpty(CAttrValue*) { return updateDisabled(getBoolAttr(CString("is-disabled"))); }

// A change made through the attribute is written to the parameter as well, unlike one that arrives
// by notice. A null value means off.
CError CButton::attrIsActive(CAttrValue* value) { return setActive(value != nullptr && value->getBool(), true); }

CError CButton::attrIsTempPushed(CAttrValue* value) {
    const bool on = value != nullptr && value->getBool();
    // A repeated value leaves the state untouched, so "temp-pushed" is set or unset only on a real
    // change.
    if (on == m_isTempPushed)
        return nullptr;
    m_isTempPushed = on;
    CError error = on ? setState(CString("temp-pushed"), false) : unsetState(CString("temp-pushed"), false);
    return error ? trail(std::move(error), kLineTempPushed) : nullptr;
}

CError CButton::attrSelectedItem(CAttrValue*) { return updateValueState(); }

CError CButton::attrTitle(CAttrValue*) { return updateValueState(); }

CError CButton::attrUIStyleShadowHidden(CAttrValue*) { return updateShadow(m_isPressed); }

// --- Event handlers ------------------------------------------------------------------

CError CButton::onItemListUpdated() { return updateValueState(); }

CError CButton::onPopupToggleCheckPress(CAttrList* args) {
    if (CDynListObject* list = m_itemList.getOrNull()) {
        // A resolved list with two entries or fewer opens nothing on press; three or more run
        // "popup-toggle". Without a resolved list the event runs too.
        if (entryCount(list) <= 2)
            return nullptr;
    }
    if (CError error = runEvent(CString("popup-toggle"), args))
        return trail(std::move(error), kLineCheckPress);
    return nullptr;
}

CError CButton::onSharedAttrToggle() {
    CSharedAttribute* shared = m_sharedAttribute.getOrNull();
    if (shared == nullptr)
        return nullptr;
    // The shared object's "attribute" names the attribute that holds the switch, so the current
    // value takes two reads: first the name, then the boolean under it.
    const CString name(shared->getAttr(CString("attribute")));
    const bool current = shared->getBoolAttr(name);
    // The opposite value is saved as text, "false" when the switch is on and "true" when it is
    // off.
    if (CError error = shared->save(CString(current ? "false" : "true")))
        return trail(std::move(error), kLineSharedToggle);
    return nullptr;
}

CError CButton::onPushedChanged(bool) { return nullptr; }

// --- Picture mode --------------------------------------------------------------------

void CButton::draw() {
    if (!m_isPicture) {
        CFrame::draw();
        return;
    }
    // The position is the one handleViewAreaUpdate last computed; drawing does not align the image
    // again.
    drawSetImage(m_imageIndex, true, m_alignedImage, kMainSlot, 1.0);
}

bool CButton::updateLayout() { return m_isPicture ? true : CFrame::updateLayout(); }

CError CButton::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    // The frame handles the new area first, and if it fails the old image position stays.
    if (CError error = CFrame::handleViewAreaUpdate(total, clip))
        return trail(std::move(error), kLineAreaUpdate);
    if (m_isPicture)
        getAlignedImageCoords(m_imageIndex, true, m_picAlignH, m_picAlignV, kMainSlot, m_alignedImage);
    return nullptr;
}

CError CButton::handleViewAreaRelayout() {
    if (CError error = CFrame::handleViewAreaRelayout())
        return trail(std::move(error), kLineCompactSize);
    if (!m_isPicture)
        return nullptr;
    double width = 0.0;
    double height = 0.0;
    getImageSize(m_imageIndex, true, width, height);
    // A scale that is not finite, or not above 1e-6, is replaced by 1.0, so the divisions below
    // cannot give infinity or NaN through it. An image 48 wide at scale 1.5 gives a compact width
    // of 32.
    const double scale =
        std::isfinite(userInterfaceScale()) && userInterfaceScale() > 1e-6 ? userInterfaceScale() : 1.0;
    if (CError error = setAttrDouble(CString("compact-width"), width / scale, true))
        return trail(std::move(error), kLineCompactSize);
    if (CError error = setAttrDouble(CString("compact-height"), height / scale, true))
        return trail(std::move(error), kLineCompactSize);
    return nullptr;
}

} // namespace brm
