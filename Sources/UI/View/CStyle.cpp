/*
 * Turns four boolean style switches into a set of derived attributes (image set, opacities,
 * colours, hidden flags), then has the open windows redraw. A change to a switch enters through
 * the class record's entry, goes to its setter and ends in applyStyle, which reads all four
 * switches again and rewrites the whole set. Errors travel back the same way and gain a position
 * at each level. The redraw finds the windows through the link that init sets up.
 */
#include "UI/View/CStyle.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/View/CView.h"
#include "UI/View/CEditorContext.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CStyle";
// Each number marks one call site in an error's trail. A failed write of "is-shadow-hidden" after
// a change of "ui-textures" collects 65 in applyStyle, 46 in setUiTextures and 28 in entry.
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

// Adapts a member handler to the plain function the class record stores. The cast is unchecked, so
// the object must be a CStyle or derived from it. The name stays empty here because the setters
// add it through trail.
template <CError (CStyle::*Handler)(CAttrValue*), int32_t Line>
CError CStyle::entry(CObject* object, CAttrValue* value) {
    if (CError error = (static_cast<CStyle*>(object)->*Handler)(value))
        return makeError(std::move(error), kReportedPath, Line, CString::empty(), CString::empty());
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

CError CStyle::trail(CError error, int32_t line) {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CError CStyle::init() {
    if (CError error = CObject::init())
        return trail(std::move(error), kLineInit);
    m_windowSharedData.initPath(this, CString(kWindowSharedDataPath));
    return nullptr;
}

// The passed value is ignored: applyStyle reads the attribute itself, so the new value must be
// stored before this handler runs. The other three setters work the same way and differ only in
// their position line.
CError CStyle::setUiFlatPanels(CAttrValue*) {
    if (CError error = applyStyle())
        return trail(std::move(error), kLineSetUiFlatPanels);
    return nullptr;
}

CError CStyle::setUiShadows(CAttrValue*) {
    if (CError error = applyStyle())
        return trail(std::move(error), kLineSetUiShadows);
    return nullptr;
}

CError CStyle::setUiSpotlight(CAttrValue*) {
    if (CError error = applyStyle())
        return trail(std::move(error), kLineSetUiSpotlight);
    return nullptr;
}

CError CStyle::setUiTextures(CAttrValue*) {
    if (CError error = applyStyle())
        return trail(std::move(error), kLineSetUiTextures);
    return nullptr;
}

// Recomputes the whole set each time, since several results depend on two switches and the order
// in which switches change must not matter. A failure leaves the earlier writes in place and skips
// the redraw.
CError CStyle::applyStyle() {
    const bool flat = getBoolAttr(CString("ui-flat-panels"));
    const bool shadows = getBoolAttr(CString("ui-shadows"));
    const bool spotlight = getBoolAttr(CString("ui-spotlight"));
    const bool textures = getBoolAttr(CString("ui-textures"));

    // Each step stores with the handler run now and bound views notified;
    // the first failure ends the derivation.
    if (CError error =
            setAttr(CString("button-image-set"), CString(flat ? "shared::is.buttonreal" : "shared::is.button"), true))
        return trail(std::move(error), kLineButtonImageSet);
    // The attribute states the opposite of the switch, so spotlight on stores 0; the shadow flag
    // below is inverted too.
    if (CError error = setAttrInt(CString("is-global-light-hidden"), spotlight ? 0 : 1, true))
        return trail(std::move(error), kLineGlobalLightHidden);
    if (CError error = setAttrInt(CString("is-shadow-hidden"), shadows ? 0 : 1, true))
        return trail(std::move(error), kLineShadowHidden);
    if (CError error = setAttr(CString("title-frame-spread"), CString(flat ? "1" : "0"), true))
        return trail(std::move(error), kLineTitleFrameSpread);
    // Flat gives 0 whatever the spotlight; otherwise the result is 0.66 with the spotlight on and
    // 1.0 with it off.
    if (CError error =
            setAttrDouble(CString("overlay-gradient-opacity"), (flat ? 0.0 : 1.0) * (spotlight ? 0.66 : 1.0), true))
        return trail(std::move(error), kLineOverlayGradientOpacity);
    if (CError error = setAttrDouble(CString("scroller-shadow-opacity"), shadows ? 0.33 : 0.0, true))
        return trail(std::move(error), kLineScrollerShadowOpacity);

    // Both branches write the same three attributes, so no value of the previous state survives a
    // change. The texture opacity is 0.5 when flat and 1.0 otherwise with textures on, 0.0 and
    // 0.33 with them off.
    if (textures) {
        if (CError error = setAttrDouble(CString("overlay-texture-opacity"), flat ? 0.5 : 1.0, true))
            return trail(std::move(error), kLineTextureOpacityOn);
        if (CError error = setAttr(CString("panel-color"), CString("Panel"), true))
            return trail(std::move(error), kLinePanelColorOn);
        if (CError error = setAttr(CString("panel-gradient-color"), CString("PanelGradient"), true))
            return trail(std::move(error), kLinePanelGradientColorOn);
    } else {
        if (CError error = setAttrDouble(CString("overlay-texture-opacity"), flat ? 0.0 : 0.33, true))
            return trail(std::move(error), kLineTextureOpacityOff);
        if (CError error = setAttr(CString("panel-color"), CString(flat ? "Panel" : "RealisticPanel"), true))
            return trail(std::move(error), kLinePanelColorOff);
        if (CError error = setAttr(CString("panel-gradient-color"), CString("RealisticPanelGradient"), true))
            return trail(std::move(error), kLinePanelGradientColorOff);
    }

    // Every open window redraws through its root view (the view whose
    // parent is the window object named in the list). Missing shared data
    // has been logged by the link; nothing is invalidated then.
    CEditorContext* shared = m_windowSharedData.get();
    // Not an error: the derived attributes are already stored by now.
    if (shared == nullptr)
        return nullptr;
    const CPtrArray<CString>& names = shared->windowNames();
    for (int32_t i = 0; i < names.count(); ++i) {
        const CString* name = names[i];
        if (name == nullptr)
            continue;
        CObject* window = resolvePath(*name);
        // A name that does not resolve is skipped so that the remaining windows still redraw.
        if (window == nullptr)
            continue;
        // The cast gives null for a missing parent or one that is no view, and that window is
        // passed over.
        if (CView* root = dynamic_cast<CView*>(window->parent()))
            root->invalidate();
    }
    return nullptr;
}

} // namespace brm
