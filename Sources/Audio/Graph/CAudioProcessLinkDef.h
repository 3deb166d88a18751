#pragma once
// A link inside a container definition ("audio:process-link"): from an
// output port of a child (or the container's own input, "*") to an input
// port of a child (or the container's own output, "*").
//
// Attributes read by init:
//   "src", "dst"        a child name, optionally "/" and a port number
//                       (decimal, or hexadecimal after "0x", "#" or "$");
//                       port 0 when no "/" is given; ports above 31 fail
//                       (a process's slot tables hold 32)
//   "state-id"          the link state the link belongs to; only -1 (the
//                       default, also for a text that is not an integer) is
//                       ever active; below -1 fails
//   "bypass-state-id"   blank-separated ids of the container's bypass states
//                       that suppress the link; items that are not integers
//                       of 0 or above are dropped
// Names are taken as written: whether a child of that name exists is decided
// when the container counts its links.
//
// Threads: built by the thread that builds the shared tree; read-only
// afterwards.
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CAudioProcessLinkDef : public CObject {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:process-link";
    /// The highest port a link may name.
    static constexpr int32_t kMaxPort = 31;

    CAudioProcessLinkDef() = default;
    ~CAudioProcessLinkDef() override = default;

    /// CObject::init, then the fields from the attributes (see above). A
    /// failing step leaves the fields of the earlier steps set.
    CError init() override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();

    /// Splits a "src"/"dst" text into process name and port; false when the
    /// text after the first "/" is not an integer in [0, kMaxPort] (port
    /// error) — the name is then left empty — or the name is empty.
    static bool parseEnd(const CString& text, CString& process, int32_t& port, bool& portError);

    int32_t stateId() const { return m_stateId; }
    const CArray<uint32_t, 8>& bypassStateIds() const { return m_bypassStateIds; }
    const CString& srcProcess() const { return m_srcProcess; }
    int32_t srcPort() const { return m_srcPort; }
    const CString& dstProcess() const { return m_dstProcess; }
    int32_t dstPort() const { return m_dstPort; }

private:
    int32_t m_stateId = -1;
    CArray<uint32_t, 8> m_bypassStateIds;
    CString m_srcProcess;
    int32_t m_srcPort = 0;
    CString m_dstProcess;
    int32_t m_dstPort = 0;
};

} // namespace brm
