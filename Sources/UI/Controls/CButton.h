#pragma once
// CButton ("ui:button-base"): the editor's general button. One class serves
// every kind of button of the interface document: command buttons (their
// clicks run view commands), toggles over an on/off audio parameter (the
// child UI parameter ".ui-param-activity"), check boxes over a shared
// attribute ("shared-attr-toggle"), picture buttons (one image of the
// image-set range, "is-picture") and drop-downs over a dynamic or value list
// ("item-list").
//
// Derived attributes written on the button itself for the document's
// bindings: "is-value-undefined" (title "?" or "---", or an empty list),
// "is-item-list-empty" (no entry, or the single entry "---"),
// "is-shadow-hidden" (the shadow rule) and, in picture mode, "compact-width"
// and "compact-height" (the image's size over the user-interface scale).
//
// The disabled rule: the view is disabled when the activity parameter is
// inactive, when "is-disabled" is set, or when the item list is empty. The
// update handler's own activity decision goes through applyParamDisabled,
// which applies the whole rule, so a parameter notice never enables a
// button held disabled by "is-disabled" or by an empty list.
//
// Mouse: press, release and cancel run the command of the event's name
// first and then keep the look ("pushed", the pushed hook, the shadow rule);
// enter and exit change "hover" first and are ignored in a disabled tree.
// The wheel and the extra mouse buttons step through the item list; a
// choice always leaves the button as its own event "popup-result" with
// "index" (CButtonMouse.cpp).
//
// Safety: the selection arithmetic is done in 64 bits; stepping tries at
// most as many entries as the list holds; list texts are read through
// getItems only.
//
// Errors carry a position line of "Sources/UI/Controls/CButton" with the
// button's full name (class-record entries: no name).
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Pictures/CFrame.h"

#include <cstdint>

namespace brm {

class CDynListObject;
class CSharedAttribute;

class CButton : public CFrame, public CUIParamUpdateHandler {
public:
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CButton";
    static constexpr const char* kTag = "ui:button-base";
    static constexpr const char* kActivityParamPath = ".ui-param-activity";

    CButton();
    /// Stops the item list's listening; the links and bases go after.
    ~CButton() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then the button's seven attributes and four events.
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// CFrame::init, the shared-attribute link, the activity parameter, the
    /// attributes read once, the item list, then the value state.
    CError init() override;
    /// Picture mode: image `image index` of the current range at the
    /// aligned position; otherwise the frame.
    void draw() override;
    /// Picture mode: true at once; otherwise the frame's answer.
    bool updateLayout() override;
    /// The frame's handling, then, in picture mode, the aligned position.
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// The compact size in picture mode (the view base calls it after the
    /// children are made and on "image-set-range").
    CError handleViewAreaRelayout() override;

    /// The following of the activity parameter.
    CError onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) override;
    /// The update handler's decision, applied through the disabled rule.
    CError applyParamDisabled(bool disabled) override;

    // --- Mouse (CButtonMouse.cpp) ------------------------------------------------------
    CError attrIsDisabled(CAttrValue* value) override;
    CError onMouseCancel() override;
    CError onMouseCancelR() override;
    CError onMouseEnter() override;
    CError onMouseExit() override;
    CError onMousePress(CAttrList* args) override;
    CError onMousePressR(CAttrList* args) override;
    CError onMouseRelease(CAttrList* args) override;
    CError onMouseReleaseR(CAttrList* args) override;
    CError onMouseWheel(CAttrList* args) override;
    CError onMouseXbuttonRelease(CAttrList* args) override;
    CError onPopupClosed() override;
    CError openPopup(CAttrList* args) override;

    // --- Virtual operations, in slot order ---------------------------------------------
    virtual CError attrImageSetIndex(CAttrValue* value);
    virtual CError attrIsItemListEmpty(CAttrValue* value);
    virtual CError attrIsActive(CAttrValue* value);
    virtual CError attrIsTempPushed(CAttrValue* value);
    virtual CError attrSelectedItem(CAttrValue* value);
    virtual CError attrTitle(CAttrValue* value);
    virtual CError attrUIStyleShadowHidden(CAttrValue* value);
    virtual CError onItemListUpdated();
    virtual CError onPopupToggleCheckPress(CAttrList* args);
    virtual CError onPopupToggleCheckRelease();
    virtual CError onSharedAttrToggle();
    /// Moves the selection by `step` entries, skipping entries not
    /// available, and raises "popup-result" ("index", "combine-changes").
    virtual CError stepSelectedItem(int32_t step, bool combine);
    /// The pushed look went on or off. Nothing here.
    virtual CError onPushedChanged(bool pushed);

    // --- Operations ------------------------------------------------------------------
    /// The activation step.
    CError setActive(bool value, bool writeParam);
    /// The disabled rule with the requested value.
    CError updateDisabled(bool requested);
    /// The shadow rule with the pressed value.
    CError updateShadow(bool pressed);
    /// "is-value-undefined" and "is-item-list-empty" from the list and the
    /// title.
    CError updateValueState();

    // --- Fields ----------------------------------------------------------------------
    bool isActiveButton() const noexcept { return m_isActive; }
    bool isPressed() const noexcept { return m_isPressed; }
    bool isPicture() const noexcept { return m_isPicture; }
    bool isInverse() const noexcept { return m_isInverse; }
    bool isCheckbox() const noexcept { return m_isCheckbox; }
    bool isTempPushed() const noexcept { return m_isTempPushed; }
    bool isRightClickAllowed() const noexcept { return m_isRightClickAllowed; }
    bool isXButtonAllowed() const noexcept { return m_isXButtonAllowed; }
    int32_t imageIndex() const noexcept { return m_imageIndex; }
    int32_t picAlignH() const noexcept { return m_picAlignH; }
    int32_t picAlignV() const noexcept { return m_picAlignV; }
    int32_t activityParamId() const noexcept { return m_activityParamId; }
    CViewPixelPoint alignedImagePosition() const noexcept { return m_alignedImage; }
    CTargetListened<CDynListObject*>& itemList() noexcept { return m_itemList; }

    /// Whether `title` begins with the not-available marker (at most its
    /// first five units compared; a shorter text never does).
    static bool hasNotAvailablePrefix(const CString& title);

protected:
    CError trail(CError error, int32_t line) const;
    /// Number of entries in column 0 of `list`, and the text of entry
    /// `index` ("" outside).
    static int32_t entryCount(CDynListObject* list);
    static CString entryText(CDynListObject* list, int64_t index);
    /// Resolves the item list (reporting an unresolved link); null when
    /// there is none.
    CDynListObject* resolveItemList();
    /// Shared steps of press (on) and release/cancel (off).
    CError pressWith(const char* command, CAttrList* args);
    CError releaseWith(const char* command, CAttrList* args);

    int32_t m_picAlignH = -1;
    int32_t m_picAlignV = -1;
    int32_t m_imageIndex = 0;
    bool m_isActive = false;
    bool m_isInverse = false;
    bool m_isCheckbox = false;
    bool m_isPicture = false;
    bool m_isPressed = false;
    bool m_isRightClickAllowed = false;
    bool m_isTempPushed = false;
    bool m_isXButtonAllowed = false;
    CTargetListened<CDynListObject*> m_itemList;
    CViewPixelPoint m_alignedImage;
    CTarget<CSharedAttribute*> m_sharedAttribute;
    int32_t m_activityParamId = -1;
};

} // namespace brm
