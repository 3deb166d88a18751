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

CErrorList* CReadOut::roTrail(CErrorList* error, int32_t line) const {
    return makeError(error, kReportedPath, line, fullName(), CString::empty());
}

// --- Life cycle ----------------------------------------------------------------------------

CErrorList* CReadOut::init() {
    if (CErrorList* error = CTextView::init())
        return roTrail(error, kLineInit);
    m_element = -1;
    const CString bridge(getAttr(CString("bridge")));
    const CString groupSelector(getAttr(CString("group-selector")));
    const CString sharedAttribute(getAttr(CString("shared-attribute")));
    m_hasSharedAttribute = !sharedAttribute.isEmpty();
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
    if (CErrorList* error = createChild(param, getAttr(CString("ui-param-tag")), CString("ui-param"), true, &list)) {
        if (param != nullptr)
            param->requestRelease();
        return roTrail(error, kLineInitUIParam);
    }

    if (getBoolAttr(CString("needs-ui-param-controller"))) {
        // The controller finds the UI parameter beside it: "^ui-param" (a
        // bare name would be looked up from the tree's root).
        CAttrList controllerList;
        controllerList.setText(CString("ui-param"), CString("^ui-param"));
        CObject* made = nullptr;
        CErrorList* error = createChild(made, getAttr(CString("ui-param-controller-tag")),
                                        CString("ui-param-controller"), true, &controllerList);
        if (error != nullptr) {
            CErrorPtr(roTrail(error, kLineInitController)).reset();
            if (made != nullptr)
                made->requestRelease();
            made = nullptr;
        }
        m_controller = dynamic_cast<CUIParamController*>(made);
    }
    return nullptr;
}

CErrorList* CReadOut::initChilds() {
    if (CErrorList* error = CTextView::initChilds())
        return roTrail(error, kLineInitChilds);
    if (CErrorList* error = setElement(getIntAttr(CString("element"))))
        return roTrail(error, kLineInitChildsElement);
    return nullptr;
}

void CReadOut::beforeRemoveChild(CObject* child) {
    if (child != nullptr && child == static_cast<CObject*>(m_uiParam))
        m_uiParam = nullptr;
    if (child != nullptr && child == static_cast<CObject*>(m_controller))
        m_controller = nullptr;
    CTextView::beforeRemoveChild(child);
}

// --- Element and display -----------------------------------------------------------------------

CErrorList* CReadOut::attrElement(CAttrValue* value) { return setElement(value != nullptr ? value->getInt() : 0); }

CErrorList* CReadOut::setElement(int32_t index) {
    if (m_uiParam == nullptr || index == m_element)
        return nullptr;
    m_element = index;
    if (CErrorList* error = updateDisabled())
        return roTrail(error, kLineSetElementDisabled);
    if (CErrorList* error = onHandleUIParam(m_uiParam, 0, 0))
        return roTrail(error, kLineSetElementShow);
    return nullptr;
}

CErrorList* CReadOut::updateDisabled() {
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

void CReadOut::onActivateUIParam(CUIParam* param) {
    if (param == nullptr || param != m_uiParam)
        return;
    CErrorPtr error(updateDisabled());
}

void CReadOut::onDeactivateUIParam(CUIParam* param) { onActivateUIParam(param); }

CErrorList* CReadOut::setTitleLiteral(const CString& text, int32_t line) {
    if (CErrorList* error = setAttrLiteral(CString("title"), text, true))
        return roTrail(error, line);
    return nullptr;
}

CErrorList* CReadOut::onHandleUIParam(CUIParam* param, int32_t, int32_t) {
    if (m_element != -1 && param != nullptr)
        param->getValueText(m_element, m_valueText, -1, -1);
    else
        m_valueText = CString();
    if (m_valueText.isEmpty())
        m_valueText = getAttr(CString("default-value"));
    return setTitleLiteral(m_valueText, kLineShowTitle);
}

// --- Typed text ---------------------------------------------------------------------------------

CErrorList* CReadOut::onTextChanged() {
    const CString typed(wrapper() != nullptr ? wrapper()->getParagraph(0).source : CString());
    if (m_uiParam != nullptr) {
        CString current;
        m_uiParam->getValueText(m_element, current, -1, -1);
        current = current.trim();
        CString entered = typed.trim();
        if (entered.isEmpty())
            entered = getAttr(CString("default-value"));
        if (CErrorList* error = setTitleLiteral(current, kLineEditTitle))
            return error;
        if (entered != current) {
            m_uiParam->beginChange(false, -1, nullptr, 0);
            m_uiParam->setTextValue(m_element, entered);
            m_uiParam->endChange();
        }
    } else if (!m_hasSharedAttribute) {
        if (CErrorList* error = setTitleLiteral(typed.trim(), kLinePlainTitle))
            return error;
    }
    if (CErrorList* error = CTextView::onTextChanged())
        return roTrail(error, kLineTextChanged);
    return nullptr;
}

// --- Mouse ---------------------------------------------------------------------------------------

CErrorList* CReadOut::onMousePress(CAttrList* args) {
    if (m_controller != nullptr)
        m_controller->beginDrag(1, m_element, 1, nullptr);
    if (CErrorList* error = CTextView::onMousePress(args))
        return roTrail(error, kLineMousePress);
    return nullptr;
}

CErrorList* CReadOut::onMouseMove(CAttrList* args) {
    if (m_controller != nullptr)
        m_controller->applyDrag(argBool(args, "is-shift"), false, true);
    if (CErrorList* error = CTextView::onMouseMove(args))
        return roTrail(error, kLineMouseMove);
    return nullptr;
}

CErrorList* CReadOut::onMouseRelease(CAttrList* args) {
    if (m_controller != nullptr)
        m_controller->endDrag();
    if (CErrorList* error = CTextView::onMouseRelease(args))
        return roTrail(error, kLineMouseRelease);
    return nullptr;
}

CErrorList* CReadOut::onMouseWheel(CAttrList* args) {
    if (m_controller != nullptr)
        m_controller->applyWheelDelta(argDouble(args, "delta"), m_element, 1, argBool(args, "is-shift"));
    if (CErrorList* error = CTextView::onMouseWheel(args))
        return roTrail(error, kLineMouseWheel);
    return nullptr;
}

} // namespace brm
