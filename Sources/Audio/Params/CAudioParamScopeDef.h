#pragma once
// A parameter scope ("audio:param-scope"): a child of a process or module
// definition that overrides, for the one parameter it names ("param-name"),
// the definition's own "is-group0" and "is-element0" settings. A parameter
// bound with is-group0 is read from group 0 whatever the process's group and
// listened to in all groups; is-element0 does the same for elements.
//
// A flag whose attribute is missing or empty is not given, and the
// definition's setting stays in force; a given flag is true for exactly "1"
// or "true" and false for any other text. The definition joins the scope to
// its parameter allocation of the same name (CAudioParamAllocDef::setScope).
//
// Threads: built by the thread that builds the shared tree; read-only
// afterwards.
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace brm {

class CAudioParamScopeDef : public CObject {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:param-scope";

    CAudioParamScopeDef() = default;
    ~CAudioParamScopeDef() override = default;

    /// CObject::init, then "param-name" (required: InvalidParamName when
    /// empty or missing), "is-group0" and "is-element0".
    CError init() override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();

    const CString& paramName() const { return m_paramName; }
    /// Whether "is-group0" is given, and its value.
    bool hasGroup0() const { return m_hasGroup0; }
    bool isGroup0() const { return m_isGroup0; }
    /// Whether "is-element0" is given, and its value.
    bool hasElement0() const { return m_hasElement0; }
    bool isElement0() const { return m_isElement0; }

private:
    CString m_paramName;
    bool m_hasGroup0 = false;
    bool m_isGroup0 = false;
    bool m_hasElement0 = false;
    bool m_isElement0 = false;
};

} // namespace brm
