#pragma once
// CReadOut ("ui:readout"): a text view that shows the display text of one
// element of one parameter and takes a new value as typed text.
//
// The mode is fixed at init by the attributes:
//   - bound ("bridge" not empty): a UI parameter child "ui-param" made from
//     "ui-param-tag" follows an element of an audio parameter;
//   - shared ("shared-attribute" not empty): the child follows an attribute
//     of a shared attribute object ("shared-attribute-name" makes its
//     "shared-attribute-value" a binding to that attribute);
//   - plain (both empty): no child; typed text becomes the view's own title.
// With "needs-ui-param-controller" a controller child "ui-param-controller"
// (from "ui-param-controller-tag", its "ui-param" the sibling "^ui-param")
// drags and wheels the element.
//
// Display: every parameter notice sets the title again to the element's
// value text, or to "default-value" when that text is empty. The view is
// disabled while its parameter is inactive or the element is -1. Titles are
// stored literally: value texts of text-valued parameters (names from
// presets and hosts) and typed text are never expanded as references.
//
// Typed text (onTextChanged, the blur that takes the edit over) reaches the
// parameter only through CUIParam::setTextValue; the read-out parses
// nothing. A read-out disabled while its controller drags ends the drag, and
// the fields of the two children are cleared when they leave.
//
// Errors carry a position line of "Sources/UI/Controls/CReadOut" with the
// read-out's full name (the class-record entry: no name).
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Text/CString.h"
#include "UI/Text/CTextView.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace brm {

class CUIParam;
class CUIParamController;

class CReadOut : public CTextView, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:readout";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CReadOut";

    CReadOut();
    ~CReadOut() override;

    static CObject* create(CObjectClassRecord* record);
    /// The text view's names, then the attribute "element".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator of "ui:readout".
    static bool provideCreator();

    /// CTextView::init, element -1, the mode, and the children it needs.
    CError init() override;
    /// CTextView::initChilds, then setElement("element").
    CError initChilds() override;
    /// Clears uiParam and controller when those children leave.
    void beforeRemoveChild(CObject* child) override;

    /// The handler of "element": its integer value (0 when none), then
    /// setElement.
    virtual CError attrElement(CAttrValue* value);
    /// Nothing without a UI parameter or for the element already shown;
    /// otherwise the element, the disabled state and the display.
    CError setElement(int32_t index);

    // --- CUIParamUpdateHandler -------------------------------------------------------
    void onRegisterUIParam(CUIParam* param) override;
    void onActivateUIParam(CUIParam* param) override;
    void onDeactivateUIParam(CUIParam* param) override;
    /// The element's value text (or "default-value") into the title.
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    /// The typed text taken over: given to the parameter when it differs
    /// from the value text (the title shows the value text meanwhile), or in
    /// plain mode made the title; then "text-changed".
    CError onTextChanged() override;

    // --- Mouse: the controller first, then the text view ----------------------------
    CError onMousePress(CAttrList* args) override;
    CError onMouseMove(CAttrList* args) override;
    CError onMouseRelease(CAttrList* args) override;
    CError onMouseWheel(CAttrList* args) override;

    const CString& valueText() const noexcept { return m_valueText; }
    int32_t element() const noexcept { return m_element; }
    bool hasSharedAttribute() const noexcept { return m_hasSharedAttribute; }
    CUIParam* uiParam() const noexcept { return m_uiParam; }
    CUIParamController* controller() const noexcept { return m_controller; }

private:
    CError roTrail(CError error, int32_t line) const;
    /// Disabled while the parameter is inactive or the element is -1; a
    /// read-out disabled during a drag ends the drag.
    CError updateDisabled();
    CError setTitleLiteral(const CString& text, int32_t line);

    CString m_valueText;
    int32_t m_element = 0;
    bool m_hasSharedAttribute = false;
    CUIParam* m_uiParam = nullptr;
    CUIParamController* m_controller = nullptr;
};

} // namespace brm
