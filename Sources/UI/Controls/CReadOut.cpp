// CReadOut: a parameter's text, typed values and optional drag editing.
#include "UI/Controls/CReadOut.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CViewHandlerEntries.h"
#include "UI/Controls/CUIParamController.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CReadOut";
constexpr int32_t kLineHandlerElement = 40;
constexpr int32_t kLineInit = 120;
constexpr int32_t kLineInitUIParam = 146;
constexpr int32_t kLineInitController = 158;
constexpr int32_t kLineInitChilds = 180;
constexpr int32_t kLineInitChildsElement = 183;
constexpr int32_t kLineSetElementDisabled = 220;
constexpr int32_t kLineSetElementShow = 223;
constexpr int32_t kLineShowTitle = 260;
constexpr int32_t kLineEditTitle = 300;
constexpr int32_t kLinePlainTitle = 312;
constexpr int32_t kLineTextChanged = 316;
constexpr int32_t kLineMousePress = 340;
constexpr int32_t kLineMouseMove = 344;
constexpr int32_t kLineMouseRelease = 348;
constexpr int32_t kLineMouseWheel = 352;

// Both helpers let a mouse event without arguments count as zero movement and no shift key.
double argDouble(const CAttrList* args, const char* name) {
    return args != nullptr ? args->getDouble(CString(name)) : 0.0;
}

bool argBool(const CAttrList* args, const char* name) { return args != nullptr && args->getBool(CString(name)); }

} // namespace

CReadOut::CReadOut() = default;

CReadOut::~CReadOut() = default;

CObject* CReadOut::create(CObjectClassRecord* record) { return createObjectOf<CReadOut>(record); }

void CReadOut::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    CTextView::registerEvents(record);
    addAttr(record, "element", &attr<CReadOut, &CReadOut::attrElement, kLineHandlerElement>);
}

bool CReadOut::provideCreator() { return CFactoryTable::provide(kTag, &CReadOut::create, &CReadOut::registerEvents); }

CError CReadOut::roTrail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Life cycle ----------------------------------------------------------------------------

CError CReadOut::init() {
    if (CError error = CTextView::init())
        return roTrail(std::move(error), kLineInit);
    // -1 stands for no element. It also makes the first setElement from initChilds with a real
    // index differ from the current one, so that call is not skipped as a repeat.
    m_element = -1;
    const CString bridge(getAttr(CString("bridge")));
    const CString groupSelector(getAttr(CString("group-selector")));
    const CString sharedAttribute(getAttr(CString("shared-attribute")));
    // Kept for onTextChanged, which must tell a plain text view from one bound to a shared
    // attribute when no parameter is registered.
    m_hasSharedAttribute = !sharedAttribute.isEmpty();
    // With neither source this remains a plain text view: no parameter or controller child is
    // created here.
    if (bridge.isEmpty() && sharedAttribute.isEmpty())
        return nullptr;

    CAttrList list;
    list.setText(CString("bridge"), bridge);
    list.setText(CString("group-selector"), groupSelector);
    list.setText(CString("shared-attribute"), sharedAttribute);
    const CString sharedName(getAttr(CString("shared-attribute-name")));
    if (!sharedName.isEmpty()) {
        CString reference("{*/");
        reference.append(sharedAttribute);
        reference.append(CString(" "));
        reference.append(sharedName);
        reference.append(CString("}"));
        list.setText(CString("shared-attribute-value"), reference);
    }
    // The list goes in as the pending attributes, stored after the
    // template's own: the document's "ui:ui-param" declares every attribute
    // with an empty default, which would otherwise replace the bridge.
    CObject* param = nullptr;
    // The pointer returned here serves only to release a half-made child; m_uiParam is filled by
    // onRegisterUIParam.
    if (CError error = createChild(param, getAttr(CString("ui-param-tag")), CString("ui-param"), true, &list)) {
        if (param != nullptr)
            param->requestRelease();
        return roTrail(std::move(error), kLineInitUIParam);
    }

    if (getBoolAttr(CString("needs-ui-param-controller"))) {
        // The controller finds the UI parameter beside it: "^ui-param" (a
        // bare name would be looked up from the tree's root).
        CAttrList controllerList;
        controllerList.setText(CString("ui-param"), CString("^ui-param"));
        CObject* made = nullptr;
        CError error = createChild(made, getAttr(CString("ui-param-controller-tag")), CString("ui-param-controller"),
                                   true, &controllerList);
        // Unlike the parameter, the controller is optional: its failure is given a trail entry and
        // dropped, and init still succeeds with a text view that cannot be dragged.
        if (error != nullptr) {
            CErrorPtr(roTrail(std::move(error), kLineInitController)).reset();
            if (made != nullptr)
                made->requestRelease();
            made = nullptr;
        }
        // Null when creation failed or the template made another type; the code that uses
        // m_controller therefore tests it first.
        m_controller = dynamic_cast<CUIParamController*>(made);
    }
    return nullptr;
}

CError CReadOut::initChilds() {
    if (CError error = CTextView::initChilds())
        return roTrail(std::move(error), kLineInitChilds);
    if (CError error = setElement(getIntAttr(CString("element"))))
        return roTrail(std::move(error), kLineInitChildsElement);
    return nullptr;
}

// Both members are plain pointers to children, so they are cleared before the base class goes on
// with the removal; later mouse or text events then find null instead of a removed object.
void CReadOut::beforeRemoveChild(CObject* child) {
    if (child != nullptr && child == static_cast<CObject*>(m_uiParam))
        m_uiParam = nullptr;
    if (child != nullptr && child == static_cast<CObject*>(m_controller))
        m_controller = nullptr;
    CTextView::beforeRemoveChild(child);
}

// --- Element and display -----------------------------------------------------------------------

CError CReadOut::attrElement(CAttrValue* value) { return setElement(value != nullptr ? value->getInt() : 0); }

CError CReadOut::setElement(int32_t index) {
    // Without a parameter the index is not even stored, so m_element keeps its old value.
    if (m_uiParam == nullptr || index == m_element)
        return nullptr;
    // Stored before the two calls below because both read it: updateDisabled tests for a negative
    // index and onHandleUIParam fetches this element's text.
    m_element = index;
    if (CError error = updateDisabled())
        return roTrail(std::move(error), kLineSetElementDisabled);
    if (CError error = onHandleUIParam(m_uiParam, 0, 0))
        return roTrail(std::move(error), kLineSetElementShow);
    return nullptr;
}

// Works out the disabled state afresh from the parameter and the element, so callers need not say
// what changed. The view is enabled only with an active parameter and an element of 0 or more.
CError CReadOut::updateDisabled() {
    if (m_uiParam == nullptr)
        return nullptr;
    m_uiParam->refreshActivity();
    const bool disabled = !m_uiParam->isActive() || m_element < 0;
    // A drag must not outlive the control that runs it: the pointer comes
    // back and the change closes.
    if (disabled && m_controller != nullptr && m_controller->isDragActive())
        m_controller->endDrag();
    return setDisabled(disabled);
}

void CReadOut::onRegisterUIParam(CUIParam* param) { m_uiParam = param; }

// Serves activation and deactivation alike, since updateDisabled asks the parameter for its state.
// Notices about any parameter other than the registered one are ignored.
void CReadOut::onActivateUIParam(CUIParam* param) {
    if (param == nullptr || param != m_uiParam)
        return;
    // This callback has no return value to carry an error, so the holder takes it and it ends
    // here.
    CErrorPtr error(updateDisabled());
}

void CReadOut::onDeactivateUIParam(CUIParam* param) { onActivateUIParam(param); }

// The caller passes its own site number, so the trail still tells which of the title updates
// failed.
CError CReadOut::setTitleLiteral(const CString& text, int32_t line) {
    if (CError error = setAttrLiteral(CString("title"), text, true))
        return roTrail(std::move(error), line);
    return nullptr;
}

// Refreshes m_valueText and the title from the parameter. The text falls back to "default-value"
// in three cases: no element chosen, no parameter, or a parameter that gives an empty text.
CError CReadOut::onHandleUIParam(CUIParam* param, int32_t, int32_t) {
    if (m_element != -1 && param != nullptr)
        param->getValueText(m_element, m_valueText, -1, -1);
    else
        m_valueText = CString();
    if (m_valueText.isEmpty())
        m_valueText = getAttr(CString("default-value"));
    return setTitleLiteral(m_valueText, kLineShowTitle);
}

// --- Typed text ---------------------------------------------------------------------------------

CError CReadOut::onTextChanged() {
    // Copied first, because setting the title below replaces the text being edited.
    const CString typed(wrapper() != nullptr ? wrapper()->getParagraph(0).source : CString());
    if (m_uiParam != nullptr) {
        CString current;
        m_uiParam->getValueText(m_element, current, -1, -1);
        // Both sides are trimmed before they are compared, so typing " 5.0 " over "5.0" opens no
        // change.
        current = current.trim();
        CString entered = typed.trim();
        // Clearing the field is taken as entering the default value, not as an empty text.
        if (entered.isEmpty())
            entered = getAttr(CString("default-value"));
        // The title goes back to the parameter's present text before the entry is sent. With "5.0"
        // shown and "7" typed, the title is set to "5.0" and "7" goes only to setTextValue, so an
        // entry the parameter turns down does not stay on show from here.
        if (CError error = setTitleLiteral(current, kLineEditTitle))
            return error;
        if (entered != current) {
            // The value is set between beginChange and endChange, so each typed entry forms one
            // closed change; the two calls must stay paired.
            m_uiParam->beginChange(false, -1, nullptr, 0);
            m_uiParam->setTextValue(m_element, entered);
            m_uiParam->endChange();
        }
    } else if (!m_hasSharedAttribute) {
        // A plain text view simply keeps what was typed, less the outer blanks. With a shared
        // attribute but no parameter the title is left as it is.
        if (CError error = setTitleLiteral(typed.trim(), kLinePlainTitle))
            return error;
    }
    // Comes after the title is settled, so the base handling does not meet the raw typed text in
    // the attribute; a failed title update returns before it.
    if (CError error = CTextView::onTextChanged())
        return roTrail(std::move(error), kLineTextChanged);
    return nullptr;
}

// --- Mouse ---------------------------------------------------------------------------------------

CError CReadOut::onMousePress(CAttrList* args) {
    // The drag is started for the element shown at the moment of the press.
    if (m_controller != nullptr)
        m_controller->beginDrag(1, m_element, 1, nullptr);
    if (CError error = CTextView::onMousePress(args))
        return roTrail(std::move(error), kLineMousePress);
    return nullptr;
}

CError CReadOut::onMouseMove(CAttrList* args) {
    // Shift is read anew from each move event, so pressing or letting go of it during a drag
    // counts from the next move.
    if (m_controller != nullptr)
        m_controller->applyDrag(argBool(args, "is-shift"), false, true);
    if (CError error = CTextView::onMouseMove(args))
        return roTrail(std::move(error), kLineMouseMove);
    return nullptr;
}

CError CReadOut::onMouseRelease(CAttrList* args) {
    // Closes the drag before the base handling, so an error from that cannot leave it open.
    if (m_controller != nullptr)
        m_controller->endDrag();
    if (CError error = CTextView::onMouseRelease(args))
        return roTrail(std::move(error), kLineMouseRelease);
    return nullptr;
}

CError CReadOut::onMouseWheel(CAttrList* args) {
    // The wheel needs no drag around it: the element is passed along with the delta in a single
    // call.
    if (m_controller != nullptr)
        m_controller->applyWheelDelta(argDouble(args, "delta"), m_element, 1, argBool(args, "is-shift"));
    if (CError error = CTextView::onMouseWheel(args))
        return roTrail(std::move(error), kLineMouseWheel);
    return nullptr;
}

} // namespace brm
