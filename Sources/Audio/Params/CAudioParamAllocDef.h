#pragma once
// A parameter allocation ("audio:param-alloc"): a child of a process or
// module definition that names one parameter its processes read.
//
// It only holds what the document says: the parameter name ("param-name",
// required), its position among the definition's allocations ("index", 0
// when missing or not an integer) and whether the process listens to every
// group ("use-all-groups") or every element ("use-all-elements") of it
// instead of its own. The owning process definition joins it, while it
// builds its children, to the parameter definition and the parameter scope
// of the same name (setParamDef, setScope); both links are cleared by init.
//
// No attribute handlers or events of its own: its class registration is
// CObject::registerEvents.
//
// Threads: built by the thread that builds the shared tree; read-only
// afterwards.
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CAudioParamDef;
class CAudioParamScopeDef;

class CAudioParamAllocDef : public CObject {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:param-alloc";

    CAudioParamAllocDef() = default;
    ~CAudioParamAllocDef() override = default;

    /// CObject::init, then the fields from the attributes; an empty or
    /// missing "param-name" fails (InvalidParamName), leaving the fields
    /// read so far.
    CError init() override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();

    /// The text of "param-name".
    const CString& paramName() const { return m_paramName; }
    /// "index": the allocation's position in its definition.
    int32_t index() const { return m_index; }
    /// "use-all-groups" / "use-all-elements".
    bool useAllGroups() const { return m_useAllGroups; }
    bool useAllElements() const { return m_useAllElements; }

    /// The parameter definition of the same name, or none (set by the
    /// process definition).
    CAudioParamDef* paramDef() const { return m_paramDef; }
    void setParamDef(CAudioParamDef* def) { m_paramDef = def; }
    /// The parameter scope of the same name, or none (set by the process
    /// definition).
    CAudioParamScopeDef* scope() const { return m_scope; }
    void setScope(CAudioParamScopeDef* scope) { m_scope = scope; }

private:
    CString m_paramName;
    int32_t m_index = 0;
    bool m_useAllGroups = false;
    bool m_useAllElements = false;
    CAudioParamDef* m_paramDef = nullptr;
    CAudioParamScopeDef* m_scope = nullptr;
};

} // namespace brm
