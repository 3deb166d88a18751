#include "UI/View/CStyle.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/View/CView.h"
#include "UI/View/CEditorContext.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CStyle";
constexpr int32_t kLineInit = 11;
constexpr int32_t kLineSetUiFlatPanels = 22;
constexpr int32_t kLineHandlerUiFlatPanels = 25;
constexpr int32_t kLineHandlerUiShadows = 26;
constexpr int32_t kLineHandlerUiSpotlight = 27;
constexpr int32_t kLineHandlerUiTextures = 28;
constexpr int32_t kLineSetUiShadows = 30;
constexpr int32_t kLineSetUiSpotlight = 38;
constexpr int32_t kLineSetUiTextures = 46;
constexpr int32_t kLineButtonImageSet = 61;
constexpr int32_t kLineGlobalLightHidden = 64;
constexpr int32_t kLineShadowHidden = 65;
constexpr int32_t kLineTitleFrameSpread = 66;
constexpr int32_t kLineOverlayGradientOpacity = 69;
constexpr int32_t kLineScrollerShadowOpacity = 72;
constexpr int32_t kLineTextureOpacityOn = 77;
constexpr int32_t kLinePanelColorOn = 80;
constexpr int32_t kLinePanelGradientColorOn = 81;
constexpr int32_t kLineTextureOpacityOff = 86;
constexpr int32_t kLinePanelColorOff = 89;
constexpr int32_t kLinePanelGradientColorOff = 92;

} // namespace

template <CErrorList* (CStyle::*Handler)(CAttrValue*), int32_t Line>
CErrorList* CStyle::entry(CObject* object, CAttrValue* value) {
    if (CErrorList* error = (static_cast<CStyle*>(object)->*Handler)(value))
        return makeError(error, kReportedPath, Line, CString::empty(), CString::empty());
    return nullptr;
}

CObject* CStyle::create(CObjectClassRecord* record) { return createObjectOf<CStyle>(record); }

void CStyle::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("ui-flat-panels") = &entry<&CStyle::setUiFlatPanels, kLineHandlerUiFlatPanels>;
    record->attrHandlerAt("ui-shadows") = &entry<&CStyle::setUiShadows, kLineHandlerUiShadows>;
    record->attrHandlerAt("ui-spotlight") = &entry<&CStyle::setUiSpotlight, kLineHandlerUiSpotlight>;
    record->attrHandlerAt("ui-textures") = &entry<&CStyle::setUiTextures, kLineHandlerUiTextures>;
}

bool CStyle::provideCreator() { return CFactoryTable::provide(kTag, &CStyle::create, &CStyle::registerEvents); }

CErrorList* CStyle::trail(CErrorList* error, int32_t line) {
    return makeError(error, kReportedPath, line, fullName(), CString::empty());
}

CErrorList* CStyle::init() {
    if (CErrorList* error = CObject::init())
        return trail(error, kLineInit);
    m_windowSharedData.initPath(this, CString(kWindowSharedDataPath));
    return nullptr;
}

CErrorList* CStyle::setUiFlatPanels(CAttrValue*) {
    if (CErrorList* error = applyStyle())
        return trail(error, kLineSetUiFlatPanels);
    return nullptr;
}

CErrorList* CStyle::setUiShadows(CAttrValue*) {
    if (CErrorList* error = applyStyle())
        return trail(error, kLineSetUiShadows);
    return nullptr;
}

CErrorList* CStyle::setUiSpotlight(CAttrValue*) {
    if (CErrorList* error = applyStyle())
        return trail(error, kLineSetUiSpotlight);
    return nullptr;
}

CErrorList* CStyle::setUiTextures(CAttrValue*) {
    if (CErrorList* error = applyStyle())
        return trail(error, kLineSetUiTextures);
    return nullptr;
}

CErrorList* CStyle::applyStyle() {
    const bool flat = getBoolAttr(CString("ui-flat-panels"));
    const bool shadows = getBoolAttr(CString("ui-shadows"));
    const bool spotlight = getBoolAttr(CString("ui-spotlight"));
    const bool textures = getBoolAttr(CString("ui-textures"));

    // Each step stores with the handler run now and bound views notified;
    // the first failure ends the derivation.
    if (CErrorList* error =
            setAttr(CString("button-image-set"), CString(flat ? "shared::is.buttonreal" : "shared::is.button"), true))
        return trail(error, kLineButtonImageSet);
    if (CErrorList* error = setAttrInt(CString("is-global-light-hidden"), spotlight ? 0 : 1, true))
        return trail(error, kLineGlobalLightHidden);
    if (CErrorList* error = setAttrInt(CString("is-shadow-hidden"), shadows ? 0 : 1, true))
        return trail(error, kLineShadowHidden);
    if (CErrorList* error = setAttr(CString("title-frame-spread"), CString(flat ? "1" : "0"), true))
        return trail(error, kLineTitleFrameSpread);
    if (CErrorList* error =
            setAttrDouble(CString("overlay-gradient-opacity"), (flat ? 0.0 : 1.0) * (spotlight ? 0.66 : 1.0), true))
        return trail(error, kLineOverlayGradientOpacity);
    if (CErrorList* error = setAttrDouble(CString("scroller-shadow-opacity"), shadows ? 0.33 : 0.0, true))
        return trail(error, kLineScrollerShadowOpacity);

    if (textures) {
        if (CErrorList* error = setAttrDouble(CString("overlay-texture-opacity"), flat ? 0.5 : 1.0, true))
            return trail(error, kLineTextureOpacityOn);
        if (CErrorList* error = setAttr(CString("panel-color"), CString("Panel"), true))
            return trail(error, kLinePanelColorOn);
        if (CErrorList* error = setAttr(CString("panel-gradient-color"), CString("PanelGradient"), true))
            return trail(error, kLinePanelGradientColorOn);
    } else {
        if (CErrorList* error = setAttrDouble(CString("overlay-texture-opacity"), flat ? 0.0 : 0.33, true))
            return trail(error, kLineTextureOpacityOff);
        if (CErrorList* error = setAttr(CString("panel-color"), CString(flat ? "Panel" : "RealisticPanel"), true))
            return trail(error, kLinePanelColorOff);
        if (CErrorList* error = setAttr(CString("panel-gradient-color"), CString("RealisticPanelGradient"), true))
            return trail(error, kLinePanelGradientColorOff);
    }

    // Every open window redraws through its root view (the view whose
    // parent is the window object named in the list). Missing shared data
    // has been logged by the link; nothing is invalidated then.
    CEditorContext* shared = m_windowSharedData.get();
    if (shared == nullptr)
        return nullptr;
    const CPtrArray<CString>& names = shared->windowNames();
    for (int32_t i = 0; i < names.count(); ++i) {
        const CString* name = names[i];
        if (name == nullptr)
            continue;
        CObject* window = resolvePath(*name);
        if (window == nullptr)
            continue;
        if (CView* root = dynamic_cast<CView*>(window->parent()))
            root->invalidate();
    }
    return nullptr;
}

} // namespace brm
