#pragma once
// A numbered bypass state of a container definition
// ("audio:process-bypass-state"): a condition on the value of one parameter,
// optionally joined by "and" with a condition on a second one. While it is
// engaged, every child whose definition names its id in "bypass-state-id"
// and every link that lists its id is left out of the container's links.
//
// Attributes read by init: "id" (0 when absent), "param" (required),
// "value" or "range" (a range text, CAudioProcessBypassState.h; when a range
// is given the value is not read), "and-param", "and-value" or "and-range",
// "is-multiband", "is-inverted", "is-group0", "is-and-group0".
//
// Threads: built by the thread that builds the shared tree; read-only
// afterwards.
#include "Audio/Graph/CAudioProcessBypassState.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CAudioProcessBypassStateDef : public CObject {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:process-bypass-state";

    CAudioProcessBypassStateDef() = default;
    ~CAudioProcessBypassStateDef() override = default;

    /// CObject::init, then the fields from the attributes; fails on an
    /// empty "param" (InvalidParam) and on a refused "range" or "and-range"
    /// (InvalidRange, InvalidAndRange), leaving the fields read so far.
    CError init() override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();

    /// The id children and links name.
    int32_t id() const { return m_id; }
    /// "param": the state parameter's name, resolved against the container.
    const CString& param() const { return m_param; }
    /// "and-param": the second parameter's name; empty when there is none.
    const CString& andParam() const { return m_andParam; }
    /// Values, ranges and flags the test reads.
    const CAudioProcessBypassCondition& condition() const { return m_condition; }

private:
    int32_t m_id = 0;
    CString m_param;
    CString m_andParam;
    CAudioProcessBypassCondition m_condition;
};

} // namespace brm
