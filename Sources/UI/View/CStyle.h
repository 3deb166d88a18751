#pragma once
// "ui:style" ("ui.style"): turns the four global look switches (flat panels,
// shadows, spotlight, textures) into the derived look attributes that the
// interface document binds views to ("{*/ui.style button-image-set}" and
// alike). Each switch handler derives all of them again and then asks the
// root view of every open window to redraw. "ui-flat-meters" is passed
// through to the level meters and has no handler.
//
// Errors carry a position line of "Sources/UI/CStyle": the class record's
// entries (25 to 28, no context), the switch operations (22, 30, 38, 46)
// and the derivation steps, each with the object's full name. A failing
// step stops the derivation; no window is invalidated then.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>

namespace brm {

class CAttrValue;
class CEditorContext;

class CStyle : public CObject {
public:
    static constexpr const char* kTag = "ui:style";
    static constexpr const char* kWindowSharedDataPath = "ui.window-shared-data";

    CStyle() = default;
    ~CStyle() override = default;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names, then the four switch attributes.
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and registration function of the tag.
    static bool provideCreator();

    /// CObject::init, then the link to "ui.window-shared-data".
    CError init() override;

    /// The switch handlers: the new value is already stored, so each
    /// derives the whole style again.
    virtual CError setUiFlatPanels(CAttrValue* value);
    virtual CError setUiShadows(CAttrValue* value);
    virtual CError setUiSpotlight(CAttrValue* value);
    virtual CError setUiTextures(CAttrValue* value);

    /// Derives the look attributes from the four switches (each set with
    /// its handler run and bound objects notified), then invalidates the
    /// root view of every open window.
    CError applyStyle();

private:
    template <CError (CStyle::*Handler)(CAttrValue*), int32_t Line>
    static CError entry(CObject* object, CAttrValue* value);
    CError trail(CError error, int32_t line);

    CTarget<CEditorContext*> m_windowSharedData;
};

} // namespace brm
