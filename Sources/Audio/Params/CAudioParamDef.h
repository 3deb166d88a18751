#pragma once
// A parameter definition ("audio:param"): an object of the shared document
// that turns its attributes into one parameter information, which the
// registries hand to the parameter of the same name. It never holds values.
//
// Attributes read by init: "element-size", "data-type" ("string", "str" or
// "1": string; "raw": raw; anything else: float), "is-single-group",
// "is-single-element", "is-persistent", "is-storable" (only when not
// persistent), "is-global" (forced on when persistent or storable),
// "is-discrete", "is-undo-disabled", "visual-name", "param-registry",
// "converter", "converter2" ... up to the element size, "min-values",
// "max-values" and "def-values". The object's own name is the parameter
// name. No attribute handlers or events of its own: its class registration
// is CObject::registerEvents.
//
// Threads: built by the thread that builds the shared tree; read-only
// afterwards.
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CObject.h"

namespace brm {

class CAudioParamDef : public CObject {
public:
    CAudioParamDef() = default;
    ~CAudioParamDef() override = default;

    /// CObject::init, then the information from the attributes. The first
    /// failure ends it (the fields read before it keep their values) and
    /// comes back with this class's position added.
    CError init() override;

    /// The information; not set (a definition's never is).
    const CAudioParamInfo& info() const { return m_info; }

    /// Installs this class's creator for its factory tag; start-up calls it
    /// before the creator registry is built. False when the table refused.
    static bool provideFactory();

    /// The factory tag.
    static constexpr const char* kTag = "audio:param";

private:
    CAudioParamInfo m_info;
};

} // namespace brm
